/*
 * Runs the web download functions against a loopback HTTP server whose routes serve whole,
 * chunked, cut, failing, redirected, stalled and endless answers. A test starts a transfer into a
 * buffer or a callback, follows it through a volatile progress float, then compares the bytes with
 * what the server sent and with the requests noted by the handlers. Progress starts at 0, reaches
 * 1 on success and takes cTransferRefused when a transfer is given up for good. A time limit of 0
 * yields a background thread, which the test must close and then delete before it reads the
 * buffer; with -1 or a positive limit the call returns null once the transfer is over. Contexts
 * are prepared first, passed to transfers and finished last.
 */
#include "Platform/Http.h"
#include "Platform/Thread.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Tivor;
using TivorTest::LogCapture;
using TivorTest::LoopbackServer;
using TivorTest::WaitFor;

namespace {

// Builds a repeatable body in which a lost, doubled or shifted piece shows up in a comparison. The
// step of 7 walks through all 26 letters, and i / 251 adds a shift every 251 bytes so that the
// text is not one 26-byte cycle: index 0 gives 'a', index 1 gives 'h', and index 251 gives (1757 +
// 1) % 26 = 16, which is 'q'.
std::string Body(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = char('a' + (i * 7 + i / 251) % 26);
    return body;
}

// Takes the length from the buffer and not from a terminator, so zero bytes inside the data
// survive and an empty buffer gives an empty string.
std::string Text(const ByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

// What the server saw, per path.
struct Seen {
    // Handlers run on the server's threads while the test thread asks for counts, so the maps are
    // touched under this lock. It is not recursive: a method that holds it must not call another
    // one that takes it.
    std::mutex mutex;
    std::map<std::string, int> hits;
    // One entry per request in order of arrival, with an empty string for a request without a
    // Range header, so the size of the list equals the number of hits.
    std::map<std::string, std::vector<std::string>> ranges;
    std::map<std::string, std::string> headers; // "path|Header" -> value
    size_t longestPath = 0;

    // Handlers call this before they look at Hits, so the request being answered is already
    // counted and the first one sees 1.
    void Record(const httplib::Request& request) {
        std::lock_guard<std::mutex> guard(mutex);
        ++hits[request.path];
        ranges[request.path].push_back(request.get_header_value("Range"));
        // An absent header is stored as an empty string, and a later request to the same path
        // overwrites the values of the earlier one.
        for (const char* name : {"Cookie", "Accept", "Connection", "User-Agent", "Host", "X-Extra"})
            headers[request.path + "|" + name] = request.get_header_value(name);
        if (request.path.size() > longestPath)
            longestPath = request.path.size();
    }
    // Indexing the map makes an unknown path read as 0, which lets tests ask about paths that were
    // never requested.
    int Hits(const std::string& path) {
        std::lock_guard<std::mutex> guard(mutex);
        return hits[path];
    }
    std::vector<std::string> Ranges(const std::string& path) {
        std::lock_guard<std::mutex> guard(mutex);
        return ranges[path];
    }
    std::string Header(const std::string& path, const std::string& name) {
        std::lock_guard<std::mutex> guard(mutex);
        return headers[path + "|" + name];
    }
};

class HttpTest : public ::testing::Test {
protected:
    // Registers the routes before the server starts. The handlers capture the fixture and read its
    // body, counters and release flag while requests run.
    void SetUp() override {
        auto& s = server.server;
        s.Get("/plain", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_content(plain, "application/octet-stream");
        });
        // Sends the body without a Content-Length, so the client can't know the size in advance.
        // The 100000 bytes go out as 24 pieces of 4096 and a last one of 1696; the next call finds
        // the offset at the end and finishes the stream.
        s.Get("/chunked", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                if (offset >= plain.size()) {
                    sink.done();
                    return true;
                }
                size_t n = std::min<size_t>(4096, plain.size() - offset);
                sink.write(plain.data() + offset, n);
                return true;
            });
        });
        s.Get("/missing", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.status = 404;
            rs.set_content("gone", "text/plain");
        });
        // The first request is cut after 1000 bytes; later ones are served whole (ranges included).
        s.Get("/cut", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            // Fixed when the request arrives and captured by value. Asking again inside the
            // provider could give another answer once the retry has raised the count.
            bool cut = seen.Hits("/cut") == 1;
            rs.set_content_provider(plain.size(), "application/octet-stream",
                                    [this, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                        // Returning false breaks the connection although the
                                        // header promised 100000 bytes, and this is what the
                                        // client sees as a cut transfer.
                                        if (cut && offset >= 1000)
                                            return false;
                                        // In the cut answer the call at offset 0 is capped at 1000
                                        // - 0 bytes, and the next call, at offset 1000, fails. A
                                        // resumed request begins with the offset from its Range
                                        // header and gets up to 8192 bytes a call.
                                        size_t n = std::min<size_t>(length, cut ? 1000 - offset : 8192);
                                        sink.write(plain.data() + offset, n);
                                        return true;
                                    });
        });
        s.Get("/flaky", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            // The 503 carries a body of its own, so a client that kept error pages would end up
            // with this text in front of the real data.
            if (seen.Hits("/flaky") == 1) {
                rs.status = 503;
                rs.set_content("busy, try again later", "text/html");
            } else {
                rs.set_content(plain, "application/octet-stream");
            }
        });
        s.Get("/range", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_content(plain, "application/octet-stream");
        });
        // Endless chain of redirects, cycling through the three followed codes.
        s.Get(R"(/loop/(\d+))", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            int n = std::stoi(rq.matches[1]);
            static const int codes[] = {301, 302, 303};
            // With n = 0 the answer is a 301 to /loop/1, with n = 8 a 303 to /loop/9. The body
            // names n, so a test can tell which answer the client stopped at.
            rs.set_redirect("/loop/" + std::to_string(n + 1), codes[n % 3]);
            rs.set_content("redirect " + std::to_string(n), "text/plain");
        });
        s.Get("/chain", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_redirect("/chain2", 301);
        });
        s.Get("/chain2", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            // This hop uses an absolute URL, while the one before it gives a bare path, so the
            // client has to resolve both forms.
            rs.set_redirect(server.Url("/final"), 302);
        });
        s.Get("/final", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_content("the final body", "text/plain");
        });
        s.Get("/stall", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            // Promises the whole body, sends 100 bytes and then goes silent for up to 300 waits of
            // 10 ms, about three seconds. The release flag ends the wait early so that a finished
            // test isn't held up.
            rs.set_content_provider(plain.size(), "application/octet-stream",
                                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                                        if (offset == 0) {
                                            sink.write(plain.data(), 100);
                                            return true;
                                        }
                                        // Hold the connection without sending until released.
                                        for (int i = 0; i < 300 && !release.load(); ++i)
                                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                        return false;
                                    });
        });
        s.Get("/late", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            // Longer than the 500 ms limit a test asks for but shorter than a full second, so the
            // answer arrives only if the limit is rounded up.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            rs.set_content("late", "text/plain");
        });
        // Answers after several seconds, or when the test ends.
        s.Get("/later", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            for (int i = 0; i < 500 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rs.set_content("later", "text/plain");
        });
        s.Get("/host", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            if (rq.get_header_value("Host") == "cdn.example.com")
                rs.set_content("host ok", "text/plain");
            else
                rs.status = 400;
        });
        s.Get("/cookie", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_content("cookie", "text/plain");
        });
        s.Get(R"(/long/.*)", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_content("long", "text/plain");
        });
        // Redirects that lead out of the web: to a local file and to another protocol.
        s.Get("/to-file", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_redirect("file://" + secretFile, 302);
        });
        s.Get("/to-ftp", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_redirect("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x", 301);
        });
        // A body without end, in pieces of 64 KiB, until the client goes or the test ends.
        s.Get("/endless", [this](const httplib::Request& rq, httplib::Response& rs) {
            seen.Record(rq);
            rs.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                static const std::string piece(65536, 'e');
                // The release flag is checked first, so nothing more is written once the test
                // ends. A failed write means the client has gone, and it ends the body too.
                return !release.load() && sink.write(piece.data(), piece.size());
            });
        });
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        // Must come before the stop: the stalled, later and endless handlers loop until they see
        // it, and would otherwise keep running while the server shuts down.
        release = true;
        server.Stop();
    }

    String Url(const std::string& path) { return String(server.Url16(path).c_str()); }

    std::string plain = Body(100000);
    std::string secretFile = "/proc/self/cmdline"; // any local file the server names
    std::atomic<bool> release{false};
    Seen seen;
    // Declared last and so destroyed first, while the body, the flag and the records that its
    // handlers use still exist.
    LoopbackServer server;
};

TEST_F(HttpTest, ForegroundDownloadWithAndWithoutLength) {
    for (const char* path : {"/plain", "/chunked"}) {
        SCOPED_TRACE(path);
        ByteBuffer target;
        // Old content and a progress of 0.5 are put in beforehand to show that a transfer replaces
        // what the buffer held and sets the progress itself.
        target.Append("old", 3);
        volatile float progress = 0.5f;
        EXPECT_EQ(DownloadToMemory(Url(path), &target, -1, &progress), nullptr);
        EXPECT_EQ(progress, 1.0f);
        EXPECT_EQ(Text(target), plain);
    }
    EXPECT_EQ(seen.Header("/plain", "User-Agent"), "libcurl-agent/1.0");
    EXPECT_EQ(seen.Header("/plain", "Accept"), "*/*");
    EXPECT_EQ(seen.Header("/plain", "Connection"), "Keep-Alive");
}

TEST_F(HttpTest, BackgroundDownloadReportsThroughProgress) {
    ByteBuffer target;
    volatile float progress = 0.25f;
    Thread* thread = DownloadToMemory(Url("/plain"), &target, 0, &progress);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(WaitFor([&] { return AtomicRead(&progress) == 1.0f; }));
    // The thread is closed before the buffer is read, so the worker is done with it. The caller
    // owns the returned object and deletes it.
    thread->Close();
    delete thread;
    EXPECT_EQ(Text(target), plain);
}

TEST_F(HttpTest, CallbackDownloadGetsEveryPieceInOrder) {
    struct Collected {
        std::string bytes;
        bool countsMatch = true;
    } collected;
    int tag = 7;
    // Captures nothing and gets its state through the two user pointers. The received argument is
    // the count before the current piece: it is 0 on the first call, and if that call brings 4096
    // bytes the second one must say 4096. Comparing it with the collected size exposes a lost or
    // repeated piece.
    auto callback = [](const void* data, _dword bytes, _dword received, void* user1, void* user2) {
        auto* c = static_cast<Collected*>(user1);
        if (received != c->bytes.size() || *static_cast<int*>(user2) != 7)
            c->countsMatch = false;
        c->bytes.append(static_cast<const char*>(data), bytes);
    };
    volatile float progress = 0;
    EXPECT_EQ(DownloadWithCallback(Url("/plain"), callback, &collected, &tag, -1, &progress), nullptr);
    EXPECT_EQ(progress, 1.0f);
    EXPECT_TRUE(collected.countsMatch);
    EXPECT_EQ(collected.bytes, plain);
}

TEST_F(HttpTest, NotFoundRetriesEverySecondUntilClosed) {
    LogCapture log;
    ByteBuffer target;
    volatile float progress = 0;
    Thread* thread = DownloadToMemory(Url("/missing"), &target, 0, &progress);
    ASSERT_NE(thread, nullptr);
    // The numbers in brackets are the requested range, here the defaults: start 0 and end -1,
    // which stands for an open end.
    std::u16string line = u"[WS] Web download error : " + server.Url16("/missing") + u"(0 - -1), HTTP code 404";
    // The server counts a request before the client has logged its answer: wait for both.
    EXPECT_TRUE(WaitFor([&] { return seen.Hits("/missing") >= 3 && log.Count(line) >= 3; }));
    EXPECT_EQ(AtomicRead(&progress), 0.0f);
    thread->Close();
    delete thread;
    // The count is taken after the close and compared again 1.3 seconds later. That pause is
    // longer than the one-second retry interval, so a worker that was still alive would have added
    // a hit.
    int hits = seen.Hits("/missing");
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(seen.Hits("/missing"), hits) << "a closed download kept retrying";
    EXPECT_GE(log.Count(line), 3u);
    // The error page never counts as received bytes, so no attempt asks for a range.
    for (const std::string& range : seen.Ranges("/missing"))
        EXPECT_EQ(range, "");
    EXPECT_EQ(target.Size(), 0u);
}

TEST_F(HttpTest, CutConnectionResumesAfterReceivedBytes) {
    ByteBuffer target;
    volatile float progress = 0;
    Thread* thread = DownloadToMemory(Url("/cut"), &target, 0, &progress);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(WaitFor([&] { return AtomicRead(&progress) == 1.0f; }));
    thread->Close();
    delete thread;
    // The second request must ask for what is missing, and the 1000 bytes already stored must
    // stay: 1000 + 99000 gives the full body. A restart from zero would show an empty second
    // range, and a wrong join would show in the final comparison.
    auto ranges = seen.Ranges("/cut");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "bytes=1000-");
    EXPECT_EQ(Text(target), plain);
}

TEST_F(HttpTest, ErrorPageIsNotKeptBeforeTheRetry) {
    ByteBuffer target;
    volatile float progress = 0;
    Thread* thread = DownloadToMemory(Url("/flaky"), &target, 0, &progress);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(WaitFor([&] { return AtomicRead(&progress) == 1.0f; }));
    thread->Close();
    delete thread;
    // One refused attempt and one good one. The first brought an error page, which must be gone
    // from the buffer when the retry fills it.
    EXPECT_EQ(seen.Hits("/flaky"), 2);
    EXPECT_EQ(Text(target), plain);
}

TEST_F(HttpTest, RangesGoOutAsRequested) {
    ByteBuffer target;
    volatile float progress = 0;
    // The end is exclusive here but inclusive in the HTTP header: 100 to 200 goes out as
    // bytes=100-199 and brings 100 bytes.
    DownloadToMemory(Url("/range"), &target, -1, &progress, 100, 200);
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(Text(target), plain.substr(100, 100));
    // An end of -1 leaves the range open, so this returns everything from byte 500 on. It reuses
    // the buffer, and the first 100 bytes must not remain in it.
    DownloadToMemory(Url("/range"), &target, -1, &progress, 500, -1);
    EXPECT_EQ(Text(target), plain.substr(500));
    auto ranges = seen.Ranges("/range");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "bytes=100-199");
    EXPECT_EQ(ranges[1], "bytes=500-");
}

TEST_F(HttpTest, ReusedContextDropsTheOptionsOfEarlierTransfers) {
    WebContext context = PrepareWebContext();
    ASSERT_NE(context, nullptr);
    ByteBuffer target;
    volatile float progress = 0;
    // The first transfer sets a range and a cookie on the shared context. The second gives
    // neither, and must go out without them and bring the whole body.
    DownloadToMemory(Url("/range"), &target, -1, &progress, 100, 200, context, u"a=1");
    DownloadToMemory(Url("/plain"), &target, -1, &progress, 0, -1, context);
    EXPECT_EQ(Text(target), plain);
    EXPECT_EQ(seen.Ranges("/plain").at(0), "");
    EXPECT_EQ(seen.Header("/plain", "Cookie"), "");
    FinishWebContext(context);
}

TEST_F(HttpTest, RedirectChainIsLearnedByTheContext) {
    LogCapture log;
    WebContext context = PrepareWebContext();
    ByteBuffer target;
    volatile float progress = 0;
    DownloadToMemory(Url("/chain"), &target, -1, &progress, 0, -1, context);
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(Text(target), "the final body");
    // Two hops are remembered under the URL first asked for: index 0 is /chain2 and index 1 is
    // /final.
    ASSERT_EQ(WebRedirectCount(context, Url("/chain")), 2u);
    EXPECT_TRUE(WebRedirectTarget(context, Url("/chain"), 1).Equals(Url("/final")));
    // The second redirect was taken from a learned target, so it is logged.
    EXPECT_TRUE(log.Contains(u"[WS] Web download redirect : " + server.Url16("/chain") + u" -> " +
                             server.Url16("/final")));

    // The second transfer goes straight to the learned end of the chain, so the two redirecting
    // paths stay at one hit while /final rises to 2.
    DownloadToMemory(Url("/chain"), &target, -1, &progress, 0, -1, context);
    EXPECT_EQ(Text(target), "the final body");
    EXPECT_EQ(seen.Hits("/chain"), 1);
    EXPECT_EQ(seen.Hits("/chain2"), 1);
    EXPECT_EQ(seen.Hits("/final"), 2);
    FinishWebContext(context);
}

TEST_F(HttpTest, NinthRedirectIsNotFollowed) {
    for (bool ownContext : {false, true}) {
        SCOPED_TRACE(ownContext);
        WebContext context = ownContext ? PrepareWebContext() : nullptr;
        ByteBuffer target;
        volatile float progress = 0;
        // The fixture's counters carry over from the first round to the second, so the test
        // compares the difference. Summing 20 paths leaves room to notice a client that goes past
        // the expected nine.
        int before = 0;
        for (int i = 0; i < 20; ++i)
            before += seen.Hits("/loop/" + std::to_string(i));
        DownloadToMemory(Url("/loop/0"), &target, -1, &progress, 0, -1, context);
        int after = 0;
        for (int i = 0; i < 20; ++i)
            after += seen.Hits("/loop/" + std::to_string(i));
        // Eight redirects are followed, which makes nine requests, /loop/0 to /loop/8. The answer
        // of /loop/8 is the ninth redirect and is kept as the result.
        EXPECT_EQ(after - before, 9);
        // The unfollowed 3xx answer is the outcome, and it counts as success.
        EXPECT_EQ(progress, 1.0f);
        EXPECT_EQ(Text(target), "redirect 8");
        if (context != nullptr) {
            EXPECT_EQ(WebRedirectCount(context, Url("/loop/0")), 8u);
            FinishWebContext(context);
        }
    }
}

TEST_F(HttpTest, StalledServerFailsWithinTheTimeLimit) {
    ByteBuffer target;
    volatile float progress = 0.5f;
    // 500 ms becomes one second for libcurl; the stalled body makes the attempt fail.
    DownloadToMemory(Url("/stall"), &target, 500, &progress);
    EXPECT_LT(progress, 1.0f);
    EXPECT_GT(progress, 0.0f) << "progress rises while the first bytes arrive";
    // Running out of time keeps the bytes that had arrived, unlike a refused transfer, which
    // leaves the buffer empty.
    EXPECT_EQ(target.Size(), 100u);
}

TEST_F(HttpTest, ShortTimeLimitIsRoundedUpToOneSecond) {
    // 500 ms become a whole second: an answer after 600 ms arrives...
    ByteBuffer target;
    volatile float progress = 0;
    DownloadToMemory(Url("/late"), &target, 500, &progress);
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(Text(target), "late");
    // ...and one after five seconds does not: the limit holds.
    ByteBuffer slow;
    volatile float slowProgress = 0;
    DownloadToMemory(Url("/later"), &slow, 500, &slowProgress);
    EXPECT_LT(slowProgress, 1.0f);
    EXPECT_NE(Text(slow), "later");
    // A transfer with a time limit makes one attempt and is not repeated after it fails.
    EXPECT_EQ(seen.Hits("/later"), 1);
}

TEST_F(HttpTest, ClosingAStalledBackgroundDownloadAbortsIt) {
    LogCapture log;
    ByteBuffer target;
    volatile float progress = 0;
    Thread* thread = DownloadToMemory(Url("/stall"), &target, 0, &progress);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(WaitFor([&] { return seen.Hits("/stall") >= 1; }));
    // Built while the thread object still exists, since its id can't be read after the delete. The
    // id is plain digits, so widening it character by character gives valid UTF-16.
    std::u16string line = u"[WS] Web download aborted at thread " + [&] {
        std::string id = std::to_string(thread->Id());
        return std::u16string(id.begin(), id.end());
    }();
    thread->Close();
    delete thread;
    EXPECT_TRUE(log.Contains(line));
    EXPECT_LT(AtomicRead(&progress), 1.0f);
}

TEST_F(HttpTest, ContextAbortSourceStopsTransfersWithoutTheirOwn) {
    WebContext context = PrepareWebContext();
    Thread stopper;
    ASSERT_TRUE(stopper.Create());
    // A foreground transfer has no thread of its own that could be closed, so the context names
    // one to watch. That thread object is declared in this scope and outlives the transfer.
    SetWebAbortSource(context, &stopper);
    // The test thread is blocked inside the transfer, so a helper does the closing. It waits until
    // the server has seen the request, so that a running transfer is stopped and not one that has
    // yet to begin.
    std::thread closer([&] {
        WaitFor([&] { return seen.Hits("/stall") >= 1; });
        stopper.Close();
    });
    ByteBuffer target;
    volatile float progress = 0;
    DownloadToMemory(Url("/stall"), &target, -1, &progress, 0, -1, context);
    closer.join();
    EXPECT_LT(progress, 1.0f);
    FinishWebContext(context);
}

// A listening socket whose accept queue is full: connects to it hang in the handshake.
struct BlackHole {
    int listener = -1;
    std::vector<int> fillers;
    int port = 0;
    // Binds to port 0 so that the system picks a free one, then reads the number back. It returns
    // false if binding or listening fails; the destructor still closes a listener that was opened.
    bool Open() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 0) != 0)
            return false;
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because the connects that no longer fit the queue would otherwise hang
            // here. The results are ignored: the sockets just have to stay open to keep the queue
            // full.
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(s);
        }
        return true;
    }
    ~BlackHole() {
        for (int s : fillers)
            close(s);
        if (listener >= 0)
            close(listener);
    }
};

TEST(HttpConnect, ClosingDuringAStalledConnectAbortsIt) {
    BlackHole hole;
    ASSERT_TRUE(hole.Open());
    LogCapture log;
    ByteBuffer target;
    volatile float progress = 0;
    std::string url = "http://127.0.0.1:" + std::to_string(hole.port) + "/loader";
    Thread* thread = DownloadToMemory(String(std::u16string(url.begin(), url.end()).c_str()), &target, 0, &progress);
    ASSERT_NE(thread, nullptr);
    // No handler can report that the client has arrived, as the connection never completes, so the
    // test waits a fixed time for the connect to be under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    thread->Close();
    delete thread;
    EXPECT_TRUE(log.Contains(u"[WS] Web download aborted at thread"));
    EXPECT_EQ(AtomicRead(&progress), 0.0f);
}

TEST_F(HttpTest, HostHeaderReachesTheServerForAnAddress) {
    WebContext context = PrepareWebContext();
    ByteBuffer target;
    volatile float progress = 0;
    DownloadToMemory(Url("/host"), &target, -1, &progress, 0, -1, context);
    EXPECT_EQ(progress, 0.0f) << "without the header the server refuses";
    // A header added after earlier transfers goes out with the later ones.
    AddWebHeader(u"Host: cdn.example.com", context);
    // An empty header added afterwards must not disturb the Host header set just before it.
    AddWebHeader(u"", context);
    DownloadToMemory(Url("/host"), &target, -1, &progress, 0, -1, context);
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(Text(target), "host ok");
    FinishWebContext(context);
}

TEST_F(HttpTest, CookieReachesTheServerAndStaysOutOfTheLog) {
    LogCapture log;
    ByteBuffer target;
    volatile float progress = 0;
    DownloadToMemory(Url("/cookie"), &target, -1, &progress, 0, -1, nullptr, u"session=s3cr3t; uin=42");
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(seen.Header("/cookie", "Cookie"), "session=s3cr3t; uin=42");
    EXPECT_FALSE(log.AnyContains(u"s3cr3t"));
    // Shows that the transfer was logged, so the missing cookie in the check above doesn't come
    // from an empty log.
    EXPECT_TRUE(log.Contains(u"[WS] Web download finish : 127.0.0.1:"));
}

TEST_F(HttpTest, LongUrlIsCutTo1023Bytes) {
    std::string path = "/long/" + std::string(3000, 'x');
    ByteBuffer target;
    volatile float progress = 0;
    DownloadToMemory(Url(path), &target, -1, &progress);
    EXPECT_EQ(progress, 1.0f);
    // The limit covers the whole URL, so the server sees what the scheme, address and port leave
    // over. With a base of 22 bytes the path is 1001 bytes long instead of 3006.
    EXPECT_EQ(seen.longestPath, 1023 - server.Url("").size());
}

TEST(HttpContext, NullAndRecordlessHandlesAreHarmless) {
    // Each call with a null handle has to return without effect, and the redirect count of a null
    // context is 0.
    FinishWebContext(nullptr);
    AddWebHeader(u"X-Extra: 1", nullptr);
    SetWebAbortSource(nullptr, nullptr);
    EXPECT_EQ(WebRedirectCount(nullptr, u"http://x/"), 0u);
    LogCapture log;
    WebContext context = PrepareWebContext();
    ASSERT_NE(context, nullptr);
    FinishWebContext(context);
    EXPECT_TRUE(log.Contains(u"[WS] Prepare web context : "));
    EXPECT_TRUE(log.Contains(u"[WS] Finish web context : "));
}

TEST(HttpConnect, RefusedConnectionLeavesProgressAlone) {
    // A port that was bound and released again refuses connections.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    ByteBuffer target;
    volatile float progress = 0.5f;
    EXPECT_EQ(DownloadToMemory(String(std::u16string(url.begin(), url.end()).c_str()), &target, 3000, &progress),
              nullptr);
    EXPECT_EQ(progress, 0.0f) << "set to 0 at the start, then left alone by the failure";
    EXPECT_EQ(target.Size(), 0u);
}

} // namespace

namespace {

// Waits for a background transfer's end and gives its thread back.
void CloseWhenRefused(Thread* thread, volatile float& progress) {
    EXPECT_TRUE(WaitFor([&] { return AtomicRead(&progress) == cTransferRefused; }));
    thread->Close();
    delete thread;
}

// Covers both ways to leave HTTP: an address that starts with another scheme, and an HTTP answer
// that redirects to one. Both must end as refused, with an empty buffer and a single log line.
TEST_F(HttpTest, OnlyHttpAndHttpsAreSpokenRedirectsIncluded) {
    struct Case {
        std::string url;
        const char* path; // what the server sees; null: nothing reaches it
    } cases[] = {
        {server.Url("/to-file"), "/to-file"},
        {server.Url("/to-ftp"), "/to-ftp"},
        {"file://" + secretFile, nullptr},
        {"ftp://127.0.0.1:" + std::to_string(server.Port()) + "/plain", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Created anew for each case, so the count of refusals starts at zero every time.
        LogCapture log;
        ByteBuffer target;
        volatile float progress = 0;
        Thread* thread = DownloadToMemory(String(std::u16string(c.url.begin(), c.url.end()).c_str()), &target, 0,
                                          &progress);
        ASSERT_NE(thread, nullptr);
        CloseWhenRefused(thread, progress);
        EXPECT_EQ(target.Size(), 0u) << Text(target);
        EXPECT_EQ(log.Count(u"[WS] Web download refused"), 1u);
        if (c.path != nullptr)
            EXPECT_EQ(seen.Hits(c.path), 1) << "a refused transfer is not tried again";
    }
    // Through a context, the refused target is not learned for later transfers either.
    WebContext context = PrepareWebContext();
    ByteBuffer target;
    volatile float progress = 0;
    EXPECT_EQ(DownloadToMemory(Url("/to-file"), &target, -1, &progress, 0, -1, context), nullptr);
    EXPECT_EQ(progress, cTransferRefused);
    EXPECT_EQ(WebRedirectCount(context, Url("/to-file")), 0u);
    FinishWebContext(context);
}

TEST_F(HttpTest, ABodyPastItsBoundIsRefusedAndDiscarded) {
    struct Case {
        const char* path;
        // The largest number of body bytes a transfer may take. A body of exactly this size still
        // passes, so 100000 bytes fit a bound of 100000 but not one of 99999.
        _qword limit;
        bool whole; // the body fits the bound
    } cases[] = {
        {"/plain", 100000, true},    // exactly the bound
        {"/plain", 99999, false},    // announced too long: nothing is taken
        {"/chunked", 100000, true},  // no announced length
        {"/chunked", 50000, false},  // stopped while it arrives
        {"/endless", 1 << 20, false}, // no end at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
        ByteBuffer target;
        volatile float progress = 0;
        EXPECT_EQ(DownloadToMemory(Url(c.path), &target, -1, &progress, 0, -1, nullptr, StringPtr(), c.limit), nullptr);
        EXPECT_EQ(progress, c.whole ? 1.0f : cTransferRefused);
        // A refused body leaves nothing behind, even when part of it had arrived before the bound
        // was crossed, as with the chunked body and a bound of 50000.
        EXPECT_EQ(Text(target), c.whole ? plain : "");
        std::string received;
        auto collect = [](const void* data, _dword bytes, _dword, void* user1, void*) {
            static_cast<std::string*>(user1)->append(static_cast<const char*>(data), bytes);
        };
        // Cleared so that the result of the buffer transfer can't pass for the result of the
        // callback transfer.
        progress = 0;
        DownloadWithCallback(Url(c.path), collect, &received, nullptr, -1, &progress, 0, -1, nullptr, StringPtr(),
                             c.limit);
        EXPECT_EQ(progress, c.whole ? 1.0f : cTransferRefused);
        // Pieces already handed to a callback can't be taken back, so a refused transfer may have
        // delivered some. What is required is that their total never passes the bound.
        EXPECT_LE(received.size(), c.limit);
    }
    // In the background the endless body ends once, logged, and is not fetched again.
    LogCapture log;
    ByteBuffer target;
    volatile float progress = 0;
    Thread* thread = DownloadToMemory(Url("/endless"), &target, 0, &progress, 0, -1, nullptr, StringPtr(), 1 << 20);
    ASSERT_NE(thread, nullptr);
    CloseWhenRefused(thread, progress);
    EXPECT_EQ(target.Size(), 0u);
    EXPECT_EQ(log.Count(u"is larger than 1048576 bytes"), 1u);
    EXPECT_EQ(seen.Hits("/endless"), 3) << "the two bounded transfers above and this one";
}

} // namespace
