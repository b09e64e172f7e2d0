// The loader download against loopback servers of the test's own: the stall counter, the rotation
// over the CDN entries with the "Host" header, digest mismatches, truncated transfers and the
// temporary name, and that nothing unverified ever reaches the loader file.
#include "Common/Compression.h"
#include "Common/Digest.h"
#include "Common/StringFormatter.h"
#include "Platform/Thread.h"
#include "launcher/app/UpdateSignature.h"
#include "launcher/core/Launcher.h"
#include "launcher/update/TransferLimits.h"
#include "support/KeyPair.h"
#include "support/LogCapture.h"
#include "unit/launcher/LoaderTestSupport.h"

#include <httplib.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

using namespace Tivor;
using namespace TivorTest;

namespace {

// ---- the stall counter ----

struct StallStep {
    // Fraction of the transfer that is done, from 0 to 1. The steps also let it fall, and a fall
    // counts as movement just as a rise does.
    float progress;
    _dword now;
    bool timedOut;
};

// The steps share one counter, so their order matters: each answer depends on when the value last
// changed. At 0.5 the value first appears at 8000, is still within bounds at 13000 (exactly 5000
// ms) and times out at 13001. The gap from 0.51 at 13002 to 0.0 at 20000 is longer than five
// seconds but no stall, because the value differs.
TEST(LoaderStall, ZeroHalfAndAnyValueThatStandsStillCountAfterFiveSeconds) {
    const StallStep steps[] = {
        {0.0f, 1000, false},  {0.0f, 6000, false}, {0.0f, 6001, true},  // more than 5000 ms
        {0.3f, 7000, false},                                           // progress clears the stall
        {0.5f, 8000, false},  {0.5f, 13000, false}, {0.5f, 13001, true},
        {0.51f, 13002, false}, {0.0f, 20000, false}, {1.0f, 30000, false}, {0.0f, 30001, false},
        {0.0f, 35002, true},
        // A transfer stuck at another fraction is a stall as well.
        {0.37f, 40000, false}, {0.37f, 45000, false}, {0.37f, 45001, true},
        // Moving progress is not.
        {0.38f, 46000, false}, {0.39f, 52000, false}, {0.40f, 58000, false},
    };
    // The counter lives in the global loader, so it is cleared before the steps and again after
    // them to keep other tests independent.
    ResetLoaderState();
    for (const StallStep& s : steps)
        EXPECT_EQ(LoaderStallTimedOut(loader, s.progress, s.now), s.timedOut) << s.progress << " at " << s.now;
    ResetLoaderState();
}

TEST(LoaderAddress, HostAndCdnReplacement) {
    // The port belongs to the host. Blanks around the name are dropped, text without "//" comes
    // back whole, and an address with nothing after the slashes gives an empty host.
    EXPECT_EQ(Narrow(AddressHost(u"http://127.0.0.1:8/files/a.lod")), "127.0.0.1:8");
    EXPECT_EQ(Narrow(AddressHost(u"https:// host.example /x")), "host.example");
    EXPECT_EQ(Narrow(AddressHost(u"local:\\x")), "local:\\x");
    EXPECT_EQ(Narrow(AddressHost(u"http://")), "");
    ResetLoaderState();
    loader.source.address = u"http://127.0.0.1:8/files/a.lod";
    // The double bar leaves an empty second entry, so the list has three places, of which only the
    // first and third name a host.
    AddStartParameter(loader, u"", u"cdnip=10.0.0.1:8||10.0.0.3:8");
    // Index 0 is the own host and index n the n-th entry. Index 2 meets the empty entry and index
    // 4 lies past the end of the list; both fall back to the own host. Only host and port are
    // swapped, the path stays.
    const char* expected[] = {"http://127.0.0.1:8/files/a.lod", "http://10.0.0.1:8/files/a.lod",
                              "http://127.0.0.1:8/files/a.lod", "http://10.0.0.3:8/files/a.lod",
                              "http://127.0.0.1:8/files/a.lod"};
    for (int index = 0; index < 5; ++index) {
        loader.cdnIndex = index;
        EXPECT_EQ(Narrow(LoaderDownloadAddress(loader)), expected[index]) << index;
    }
    ResetLoaderState();
}

// ---- loopback servers ----

// Endless: a body that announces 8 GiB and never ends; Bomb: a packed body whose header announces
// far more than the module may be; ToFile: a redirect to a local file that holds the module.
enum class Answer { Good, Wrong, Stall, Cut, Endless, Bomb, ToFile };

struct Served {
    int server;
    std::string host;
};

class LoopbackCdn {
public:
    explicit LoopbackCdn(const std::string& module) : mModule(module) {
        ByteBuffer packed;
        packed.Attach(module.data(), _dword(module.size()), true);
        Compress(packed, CompressionMethod::Zlib);
        mPacked.assign(reinterpret_cast<const char*>(packed.Data()), packed.Size());
        ByteBuffer bomb;
        // 4 MiB of zeros pack into a small body, so a limit on the bytes received does not stop
        // it; only a check on the unpacked size does.
        bomb.Allocate(4u << 20);
        std::memset(bomb.Data(), 0, bomb.Size());
        Compress(bomb, CompressionMethod::Zlib);
        mBomb.assign(reinterpret_cast<const char*>(bomb.Data()), bomb.Size());
        for (int i = 0; i < 3; ++i) {
            mServers.push_back(std::make_unique<httplib::Server>());
            Route(i);
        }
        // The first server takes whatever port is free. The others must then get that same port on
        // their own addresses, which can fail, so the result is kept in bound for the fixture to
        // assert.
        port = mServers[0]->bind_to_any_port("127.0.0.1");
        bound = true;
        for (int i = 1; i < 3; ++i)
            bound = mServers[i]->bind_to_port(("127.0.0." + std::to_string(i + 1)).c_str(), port) && bound;
        for (auto& s : mServers) {
            httplib::Server* server = s.get();
            mThreads.emplace_back([server] { server->listen_after_bind(); });
        }
        // A request sent before a server accepts would fail and disturb the expected order of
        // hits, so the constructor returns only once all three are running.
        for (auto& s : mServers)
            while (!s->is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LoopbackCdn() {
        // Set before the servers are stopped: the Stall and Endless bodies loop until they see it,
        // and the joins below would otherwise wait on them for as long as a client stays
        // connected.
        stopping = true;
        for (auto& s : mServers)
            s->stop();
        for (auto& t : mThreads)
            t.join();
    }
    // Answers of one server by hit number; the last repeats.
    void Plan(int server, std::vector<Answer> answers) {
        // The handlers read the plans on server threads. A new plan does not restart the count of
        // hits, so a plan of several answers set after earlier requests begins further down its
        // list.
        std::lock_guard<std::mutex> guard(mLock);
        mPlans[server] = std::move(answers);
    }
    // Returns a copy taken under the lock, so the caller can walk it while servers go on
    // recording.
    std::vector<Served> Hits() {
        std::lock_guard<std::mutex> guard(mLock);
        return mHits;
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/files/tivor3d.lod"; }
    std::string Cdn(int entry) const { return "127.0.0." + std::to_string(entry + 1) + ":" + std::to_string(port); }

    int port = 0;
    bool bound = false;
    std::atomic<bool> stopping{false};
    std::string localFile;      // where ToFile leads
    // Handlers read this without the lock, so tests set it before they start the transfer that
    // asks for it.
    std::string signature;      // served at "<module>.sig"; empty: 404
    // Counts over all three servers and is not reset between cases; tests compare it with an
    // earlier reading.
    std::atomic<int> signatureRequests{0};

private:
    void Route(int index) {
        mServers[index]->Get("/files/tivor3d.lod.sig", [this](const httplib::Request&, httplib::Response& r) {
            ++signatureRequests;
            if (signature.empty())
                r.status = 404;
            else
                r.set_content(signature, "application/octet-stream");
        });
        mServers[index]->Get("/files/tivor3d.lod", [this, index](const httplib::Request& q, httplib::Response& r) {
            Answer answer;
            {
                std::lock_guard<std::mutex> guard(mLock);
                // Counted before this request is added, so the first hit takes answer 0. With the
                // plan Wrong, Good the hits get Wrong, Good, Good and so on; a server without a
                // plan answers Good.
                int count = 0;
                for (const Served& s : mHits)
                    count += s.server == index;
                // The Host header shows which name the client asked for, which may differ from the
                // address it connected to.
                mHits.push_back(Served{index, q.get_header_value("Host")});
                const std::vector<Answer>& plan = mPlans[index];
                answer = plan.empty() ? Answer::Good : plan[std::min<size_t>(count, plan.size() - 1)];
            }
            // The wrong body has the same length as the right one, so a check of the size alone
            // would not notice it.
            std::string body = answer == Answer::Wrong ? std::string(mPacked.size(), 'w') : mPacked;
            if (answer == Answer::Good || answer == Answer::Wrong || answer == Answer::Bomb) {
                r.set_content(answer == Answer::Bomb ? mBomb : body, "application/octet-stream");
                return;
            }
            if (answer == Answer::ToFile) {
                r.set_redirect("file://" + localFile, 302);
                return;
            }
            if (answer == Answer::Endless) {
                // The size is widened before the shift because 8 << 30 does not fit a 32-bit int.
                // The body ends only when the servers stop or a write fails, as it does once the
                // client has hung up.
                r.set_content_provider(size_t(8) << 30, "application/octet-stream",
                                       [this](size_t, size_t, httplib::DataSink& sink) {
                                           static const std::string piece(65536, 'e');
                                           return !stopping && sink.write(piece.data(), piece.size());
                                       });
                return;
            }
            bool stall = answer == Answer::Stall;
            // Stall and Cut both announce the full length and send only the first half. The body
            // is captured by value because the provider runs after this handler has returned and
            // its locals are gone.
            r.set_content_provider(body.size(), "application/octet-stream",
                                   [this, body, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                       // The first call starts at offset 0 and sends half; the
                                       // next one comes with the offset at half and falls through
                                       // to the ending below.
                                       if (offset < body.size() / 2) {
                                           sink.write(body.data() + offset, body.size() / 2 - offset);
                                           return true;
                                       }
                                       // Stall holds the connection open without sending until the
                                       // client leaves or the servers stop. Cut skips the loop and
                                       // breaks off at once.
                                       while (stall && !stopping && sink.is_writable())
                                           std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                       // False aborts the response, so the connection closes with
                                       // fewer bytes than were announced.
                                       return false;
                                   });
        });
    }

    std::string mModule, mPacked, mBomb;
    std::vector<std::unique_ptr<httplib::Server>> mServers;
    std::vector<std::thread> mThreads;
    std::mutex mLock;
    std::map<int, std::vector<Answer>> mPlans;
    std::vector<Served> mHits;
};

// Three 64 KiB blocks and 57 bytes: the digest runs over pieces and ends with a short block.
std::string ModuleBytes(size_t size = 3 * 65536 + 57) {
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes on each run.
    _dword x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        // Takes the high byte, since the low bits of such a generator repeat after short periods.
        c = char(x >> 24);
    }
    return bytes;
}

// Gives each test a module, the servers that offer it and a loader that points at server 0 with a
// cache path inside the sandbox. Tests add CDN entries and plans, start the download and drive it
// with PollReady, which stands in for the idle loop.
class LoaderDownload : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        // ModuleSize is virtual and is called here, not in a constructor, so a derived fixture's
        // size takes effect.
        mModule = ModuleBytes(ModuleSize());
        mCdn = std::make_unique<LoopbackCdn>(mModule);
        ASSERT_GT(mCdn->port, 0);
        ASSERT_TRUE(mCdn->bound) << "127.0.0.2 and 127.0.0.3 take the same port";
        Prepare();
    }
    // The source and the cache file of a fresh loader state.
    void Prepare() {
        loader.source.address = Wide(mCdn->Url());
        // The digest covers the unpacked module, while the servers send it packed; the loader has
        // to unpack before it can compare.
        loader.source.digest = DigestText(BlockDigest(mModule.data(), _dword(mModule.size())));
        loader.source.digest.Uppercase(); // compared without regard to case
        fs::create_directories(mBox.run / "cache");
        loader.loaderFile = Wide((mBox.run / "cache" / "tivor3d.lod").string());
    }
    void TearDown() override {
        unloadLoader(); // the transfer ends before its server does
        mCdn.reset();
        LoaderFixture::TearDown();
    }
    // Polls the ready check as the idle function does, the loader's clock running 25 times faster.
    bool PollReady(int rounds) {
        // Each round adds 500 ms to the loader's clock and sleeps 20 ms, so a limit of more than
        // 5000 ms passes in 11 rounds, about a quarter of a second. The number of rounds bounds
        // the real wait: 600 rounds are at least 12 seconds.
        for (int i = 0; i < rounds; ++i) {
            if (LoaderDownloadReady(loader))
                return true;
            TestClockValue() += 500;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    virtual size_t ModuleSize() const { return 3 * 65536 + 57; }
    // Reads whatever path the loader holds now, which a finished download may have changed to a
    // temporary name.
    std::string FileText() const { return ReadText(Narrow(loader.loaderFile)); }

    std::string mModule;
    std::unique_ptr<LoopbackCdn> mCdn;
};

TEST_F(LoaderDownload, CyclesOwnHostThenEachEntryThenOwnHostWithTheOwnHostHeader) {
    AddStartParameter(loader, u"", Wide("cdnip=" + mCdn->Cdn(1) + "|" + mCdn->Cdn(2)));
    // Only the own host's second answer is good, so success requires a full trip: wrong digest at
    // 0, stall at 1, wrong digest at 2, then 0 again.
    mCdn->Plan(0, {Answer::Wrong, Answer::Good});
    mCdn->Plan(1, {Answer::Stall});
    mCdn->Plan(2, {Answer::Wrong});
    StartLoaderDownload(loader);
    bool ready = PollReady(600);
    std::vector<Served> hits = mCdn->Hits();
    std::string seen;
    for (const Served& s : hits)
        seen += std::to_string(s.server) + " ";
    ASSERT_TRUE(ready) << "hits: " << seen << " progress " << loader.loaderProgress << " index " << loader.cdnIndex;
    std::vector<int> order;
    for (const Served& s : hits) {
        // Hits in a row on one server are folded into one, so the check is on the order of the
        // servers and not on how often each was asked.
        if (order.empty() || order.back() != s.server)
            order.push_back(s.server);
        EXPECT_EQ(s.host, "127.0.0.1:" + std::to_string(mCdn->port));
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(loader.cdnIndex, 0);
    // What reached the disk is the verified, decompressed module.
    EXPECT_EQ(FileText(), mModule);
    EXPECT_FALSE(loader.deleteOnUnload);
    EXPECT_FALSE(LoaderDownloadReady(loader)) << "once written, the transfer is gone";
}

TEST_F(LoaderDownload, AWrongDigestNeverReachesTheDisk) {
    mCdn->Plan(0, {Answer::Wrong});
    StartLoaderDownload(loader);
    // There are no CDN entries here, so the retries go back to the own host, which repeats its
    // wrong answer.
    EXPECT_FALSE(PollReady(40));
    EXPECT_GE(mCdn->Hits().size(), 2u) << "tried again";
    EXPECT_FALSE(fs::exists(Narrow(loader.loaderFile)));
    loadModuleWhenReady();
    EXPECT_FALSE(isGameModuleLoaded());
}

TEST_F(LoaderDownload, ATruncatedTransferIsNeverWritten) {
    mCdn->Plan(0, {Answer::Cut});
    StartLoaderDownload(loader);
    EXPECT_FALSE(PollReady(60));
    EXPECT_FALSE(fs::exists(Narrow(loader.loaderFile)));
    // The whole directory must be empty, which also rules out a partial file under another name.
    for (const auto& entry : fs::directory_iterator(mBox.run / "cache"))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// A module of whole 64 KiB blocks: its digest has no final padding block.
class LoaderDownloadWholeBlocks : public LoaderDownload {
    size_t ModuleSize() const override { return 2 * 65536; }
};

TEST_F(LoaderDownloadWholeBlocks, ANameThatCannotBeReplacedGivesATemporaryOneDeletedAtUnload) {
    // A directory under the loader file's own name stands in the way of the final write.
    fs::create_directories(Narrow(loader.loaderFile)); // something there that will not go
    StartLoaderDownload(loader);
    ASSERT_TRUE(PollReady(200));
    std::string name = fs::path(Narrow(loader.loaderFile)).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("tivor3d-[0-9a-f]{8}\\.lod"))) << name;
    // The suffix is the calling thread's id as eight hex digits: id 4660 would give
    // tivor3d-00001234.lod.
    EXPECT_EQ(name, "tivor3d-" + Narrow(Format(u"%.8x", ThreadId())) + ".lod");
    EXPECT_TRUE(loader.deleteOnUnload);
    EXPECT_EQ(FileText(), mModule);
    // Saved before the unload, so the check does not depend on what the unload leaves in
    // loader.loaderFile.
    std::string path = Narrow(loader.loaderFile);
    unloadLoader();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(mBox.run / "cache" / "tivor3d.lod"));
}

TEST_F(LoaderDownload, AVerifiedFileInTheCacheIsUsedWithoutADownload) {
    // Stored compressed, as an earlier download may have left it: unpacked in place and checked.
    ByteBuffer packed;
    packed.Attach(mModule.data(), _dword(mModule.size()), true);
    ASSERT_TRUE(Compress(packed, CompressionMethod::Zlib));
    WriteText(Narrow(loader.loaderFile), std::string(reinterpret_cast<char*>(packed.Data()), packed.Size()));
    EXPECT_TRUE(LoaderFileReady(loader));
    EXPECT_EQ(loader.loaderProgress, 1.0f);
    EXPECT_EQ(FileText(), mModule);
    EXPECT_TRUE(mCdn->Hits().empty());
    // A file with another digest is fetched again.
    WriteText(Narrow(loader.loaderFile), "stale");
    // The failed check starts the transfer itself: no StartLoaderDownload follows, yet the polling
    // below succeeds.
    EXPECT_FALSE(LoaderFileReady(loader));
    EXPECT_TRUE(PollReady(200));
    EXPECT_EQ(FileText(), mModule);
}

// ---- hostile servers ----

TEST_F(LoaderDownload, AnAddressThatPassesItsBoundOrLeavesTheWebGivesWayToTheNextEntry) {
    fs::path elsewhere = mBox.root / "elsewhere.lod";
    WriteText(elsewhere, mModule); // the right bytes, but not from the web
    mCdn->localFile = elsewhere.string();
    struct Case {
        Answer answer;
        std::u16string logged;
    } cases[] = {
        {Answer::Endless, u"[MC] Loader download refused"},
        {Answer::Bomb, u"[MC] Loader file unpacks to more than 1048576 bytes"},
        {Answer::ToFile, u"[MC] Loader download refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        LogCapture log;
        unloadLoader();
        // The previous case left a good module here; without the removal the final content check
        // could pass on the old file.
        fs::remove(mBox.run / "cache" / "tivor3d.lod");
        Prepare();
        // 1048576 bytes, the number in the expected log line. The module's 196665 bytes fit, while
        // the 4 MiB bomb and the 8 GiB body do not.
        loader.sizeLimit = 1 << 20;
        AddStartParameter(loader, u"", Wide("cdnip=" + mCdn->Cdn(1)));
        // Hits add up over the cases, so each one looks only at those after this point. Exactly
        // two are expected: a refused answer moves on to the next entry at once, without a second
        // try at the same host.
        size_t before = mCdn->Hits().size();
        mCdn->Plan(0, {c.answer});
        mCdn->Plan(1, {Answer::Good});
        StartLoaderDownload(loader);
        ASSERT_TRUE(PollReady(300));
        std::vector<Served> hits = mCdn->Hits();
        ASSERT_EQ(hits.size() - before, 2u) << "once each: the own host, then entry 1";
        EXPECT_EQ(hits[before].server, 0);
        EXPECT_EQ(hits[before + 1].server, 1);
        EXPECT_EQ(loader.cdnIndex, 1);
        EXPECT_EQ(FileText(), mModule);
        EXPECT_TRUE(log.Contains(c.logged));
    }
}

TEST_F(LoaderDownload, TheModulesBoundIsWhatItsPageAnnouncesUpToTheCeiling) {
    struct Case {
        int announcedMb;
        // Zero and negative announcements mean no usable figure and get the ceiling, as does one
        // above it. Values between pass through: 1 MB gives 1048576 bytes. The cast comes before
        // the shift so that it is done in the wider type.
        _qword bound;
    } cases[] = {{0, _qword(cModuleCeilingMb) << 20}, {-3, _qword(cModuleCeilingMb) << 20}, {1, 1 << 20},
                 {64, 64u << 20}, {cModuleCeilingMb * 4, _qword(cModuleCeilingMb) << 20}};
    for (const Case& c : cases)
        EXPECT_EQ(moduleDownloadLimit(c.announcedMb), c.bound) << c.announcedMb;
}

// With the operator's key only a module signed by that key is written, kept and loaded.
class SignedModules : public LoaderDownload {
protected:
    void SetUp() override {
        LoaderDownload::SetUp();
        // Setting a key is what switches the signature check on, so the tests inherited from the
        // base fixture's setup run without one.
        launcher.updateKey = Wide(operatorKey.PublicText());
        ASSERT_TRUE(signaturesRequired());
    }
    void TearDown() override {
        // The key belongs to launcher, not to loader, so it is cleared here; otherwise later tests
        // would demand signatures too.
        launcher.updateKey = String();
        LoaderDownload::TearDown();
    }
    std::string SignaturePath() const { return Narrow(loader.loaderFile) + ".sig"; }
    KeyPair operatorKey, otherKey;
};

TEST_F(SignedModules, OnlyTheOperatorsSignatureOverTheUnpackedBytesIsTaken) {
    std::string changed = operatorKey.Sign(mModule);
    // One flipped bit leaves the length as it was, so the refusal must come from the verification
    // itself.
    changed[7] ^= 1;
    ByteBuffer packed; // as the servers send it
    packed.Attach(mModule.data(), _dword(mModule.size()), true);
    Compress(packed, CompressionMethod::Zlib);
    struct Case {
        const char* name;
        std::string signature;
        bool taken;
        std::u16string logged;
    } cases[] = {
        {"unsigned", "", false, u"[MC] Get signature fail"},
        {"another key", otherKey.Sign(mModule), false, u"[MC] Signature mismatch"},
        {"over the packed bytes", operatorKey.Sign(std::string(reinterpret_cast<const char*>(packed.Data()), packed.Size())),
         false, u"[MC] Signature mismatch"},
        {"changed", changed, false, u"[MC] Signature mismatch"},
        {"the operator's", operatorKey.Sign(mModule), true, u"[MC] Signature verified"},
    };
    // The accepted case comes last. Its module and signature stay in the cache, and an earlier
    // place would make the checks for absent files fail in the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        unloadLoader();
        Prepare();
        mCdn->signature = c.signature;
        int asked = mCdn->signatureRequests;
        StartLoaderDownload(loader);
        // A refused case uses up all its rounds, so it gets only 30; the accepted one returns as
        // soon as it is ready.
        EXPECT_EQ(PollReady(c.taken ? 200 : 30), c.taken);
        EXPECT_GE(mCdn->signatureRequests - asked, 1);
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_EQ(fs::exists(Narrow(loader.loaderFile)), c.taken) << "nothing unsigned reaches the disk";
        EXPECT_EQ(fs::exists(SignaturePath()), c.taken);
    }
    // The cached module is covered by the signature kept beside it.
    EXPECT_EQ(ReadText(SignaturePath()), operatorKey.Sign(mModule));
    EXPECT_TRUE(LoaderFileTrusted(loader));
    StopLoaderDownload(loader);
    EXPECT_TRUE(LoaderFileReady(loader));
    // First a signature by the wrong key, then none at all. The module file is untouched, so the
    // refusal comes from the signature alone.
    for (const std::string& stored : {otherKey.Sign(mModule), std::string()}) {
        if (stored.empty())
            fs::remove(SignaturePath());
        else
            WriteText(SignaturePath(), stored);
        EXPECT_FALSE(LoaderFileTrusted(loader));
        EXPECT_FALSE(LoaderFileReady(loader)) << "fetched again instead";
        // The failed check above has started a new transfer; it is stopped so that it cannot write
        // a good signature over the next case.
        StopLoaderDownload(loader);
    }
}

TEST_F(SignedModules, TheDemoModuleIsLoadedOnlyWithItsSignatureBesideIt) {
    fs::path module = GameModuleDir() / "plain" / "tivor3d.lod";
    fs::path cached = mBox.run / "cache" / "tivor3d.lod";
    fs::copy_file(module, cached, fs::copy_options::overwrite_existing);
    std::string bytes = ReadText(cached);
    // The digest is made to match the copied module, so the signature is the only thing that
    // differs between the cases.
    loader.source.digest = DigestText(BlockDigest(bytes.data(), _dword(bytes.size())));
    loader.gameWindow = mWindow;
    struct Case {
        const char* name;
        std::string signature; // empty: none beside it
        bool loads;
    } cases[] = {{"none", "", false}, {"another key", otherKey.Sign(bytes), false},
                 {"the operator's", operatorKey.Sign(bytes), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored; removing a file that is not there is no error.
        fs::remove(SignaturePath());
        if (!c.signature.empty())
            WriteText(SignaturePath(), c.signature);
        EXPECT_EQ(LoadGameModule(loader), c.loads);
        EXPECT_EQ(isGameModuleLoaded(), c.loads);
        // Unloaded before the next round, so a module from one case cannot pass as loaded in
        // another.
        FreeGameModule(loader);
        setenv("[TIVOR-3D]", "00000000", 1);
    }
}

} // namespace
