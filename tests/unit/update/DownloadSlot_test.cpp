/*
 * Drives the launcher's download slots by polling them, the way their user does. A slot holds a
 * running transfer, its progress and the bytes received; each poll looks at these and, at the end,
 * saves, unpacks or discards the bytes according to the slot's purpose. Some tests set the
 * progress by hand beside an idle thread and pass the time in, so that stalls need no waiting.
 * Others fetch from a local HTTP server and poll until the transfer is gone. The program size
 * limit is shared by all slots, so the test that lowers it sets it back.
 */
#include "Common/Compression.h"
#include "Platform/File.h"
#include "Platform/Thread.h"
#include "launcher/update/DownloadSlot.h"
#include "launcher/update/ServerInfo.h"
#include "launcher/update/TransferLimits.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Tivor;
using TivorTest::LogCapture;
using TivorTest::LoopbackServer;
using TivorTest::WaitFor;

namespace {

// Widens byte by byte, which is right for the ASCII paths and texts used here.
String Wide(const std::string& text) { return String(std::u16string(text.begin(), text.end()).c_str()); }

// A transfer that is only a thread: the poll sees whatever progress the test sets.
Thread* IdleTransfer() {
    Thread* thread = new Thread;
    thread->Create();
    return thread;
}

// Times are in milliseconds. Without movement 4 s are tolerated and 6 s are not, but only the
// launcher's own update then reports an end; the other purposes keep waiting.
TEST(PollSlot, StallRuleGivesUpOnlyForTheSelfUpdate) {
    struct Case {
        _int purpose;
        float progress;
        bool finishedAfterSixSeconds;
    } cases[] = {
        {cPurposeLauncher, 0.5f, true}, {cPurposeLauncher, 0.0f, true}, {cPurposePlugin, 0.5f, false},
        {cPurposeServerInfo, 0.0f, false}, {cPurposeLauncher, 0.25f, true}, {cPurposePlugin, 0.25f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purpose);
        DownloadSlot slot;
        slot.purpose = c.purpose;
        slot.transfer = IdleTransfer();
        slot.progress = c.progress;
        // The first poll starts the stall clock, whatever the time is.
        EXPECT_FALSE(pollAndFinish(slot, 100000));
        EXPECT_FALSE(pollAndFinish(slot, 104000)) << "4 s is not yet a stall";
        EXPECT_EQ(pollAndFinish(slot, 106000), c.finishedAfterSixSeconds);
        EXPECT_NE(slot.transfer, nullptr) << "the transfer keeps running";
        // Movement starts the stall clock again.
        slot.progress = 0.3f;
        EXPECT_FALSE(pollAndFinish(slot, 107000));
        // Going back to the old value is a change too and restarts the clock at 108000. At 112000
        // only 4 s have passed since then, although 12 s have passed since the first poll.
        slot.progress = c.progress;
        EXPECT_FALSE(pollAndFinish(slot, 108000));
        EXPECT_FALSE(pollAndFinish(slot, 112000)) << "4 s since the last change";
    }
    // A slot without a transfer has nothing to finish and answers false.
    DownloadSlot empty;
    EXPECT_FALSE(pollAndFinish(empty, 1));
}

class SlotFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tivor-slot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    // An empty root, left by a failed SetUp, makes rm do nothing.
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

// The answer and the saving are separate: the plug-in saves but answers false, the launcher does
// both, and the server information answers true and saves nothing, even though a target is set
// here.
TEST_F(SlotFiles, FinishedTransferIsSavedForPluginAndLauncher) {
    struct Case {
        _int purpose;
        bool finished;
        bool saved;
    } cases[] = {
        {cPurposePlugin, false, true}, {cPurposeLauncher, true, true}, {cPurposeServerInfo, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purpose);
        LogCapture log;
        std::string target = root + "/file" + std::to_string(c.purpose);
        DownloadSlot slot;
        slot.purpose = c.purpose;
        slot.transfer = IdleTransfer();
        slot.targetFile = Wide(target);
        slot.received.Append("body", 4);
        // A progress of 1 marks the transfer as complete; the next poll then handles the bytes.
        slot.progress = 1.0f;
        EXPECT_EQ(pollAndFinish(slot, 5), c.finished);
        // Transfer and progress are cleared even when nothing is saved, so the slot is free again.
        EXPECT_EQ(slot.transfer, nullptr);
        EXPECT_EQ(slot.progress, 0.0f);
        EXPECT_EQ(FileExists(Wide(target)), c.saved);
        if (c.saved) {
            EXPECT_TRUE(slot.targetFile.IsEmpty());
            EXPECT_TRUE(log.Contains(u"[MC] Save file to " + std::u16string(Wide(target).Str()) + u", 1"));
        }
    }
}

// The plug-in purpose answers false both times, so whether the file exists is the one thing that
// tells success from failure.
TEST_F(SlotFiles, APackedInstallerIsSavedUnpackedAndABrokenOneNotAtAll) {
    std::string program(20000, 'I');
    ByteBuffer packed;
    packed.Append(program.data(), _dword(program.size()));
    ASSERT_TRUE(Compress(packed, CompressionMethod::Lzma));
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        std::string target = root + (broken ? "/broken.exe" : "/setup.exe");
        DownloadSlot slot;
        slot.purpose = cPurposePlugin;
        slot.transfer = IdleTransfer();
        slot.targetFile = Wide(target);
        // Half of the packed data still begins like a compressed file, so it must be unpacked and
        // found damaged, not saved as it came.
        slot.received.Append(packed.Data(), broken ? packed.Size() / 2 : packed.Size());
        slot.progress = 1.0f;
        EXPECT_FALSE(pollAndFinish(slot, 5));
        EXPECT_EQ(slot.transfer, nullptr);
        ByteBuffer saved;
        EXPECT_EQ(LoadFile(Wide(target), saved), !broken);
        if (!broken)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.Data()), saved.Size()), program);
    }
}

struct Served {
    LoopbackServer server;
    std::atomic<int> reports{0};
    std::atomic<bool> stopping{false};
    // The flag goes first: the endless body checks it before each piece and ends, so that stopping
    // the server does not wait for a handler that never returns.
    ~Served() {
        stopping = true;
        server.Stop();
    }
    Served() {
        // A body without end and without an announced length.
        server.server.Get("/endless", [this](const httplib::Request&, httplib::Response& rs) {
            // Sent in chunks, the body announces no length, so the receiver can notice its size
            // only by counting what has arrived.
            rs.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                static const std::string piece(65536, 'E');
                return !stopping && sink.write(piece.data(), piece.size());
            });
        });
        server.server.Get("/setup.exe", [](const httplib::Request&, httplib::Response& rs) {
            rs.set_content(std::string(50000, 'P'), "application/octet-stream");
        });
        server.server.Get("/report", [this](const httplib::Request&, httplib::Response& rs) {
            ++reports;
            rs.set_content("ignored", "text/plain");
        });
        server.server.Get("/mc.md5", [](const httplib::Request&, httplib::Response& rs) {
            rs.set_content("0123456789abcdef0123456789abcdef", "text/plain");
        });
    }
    String Url(const std::string& path) { return String(server.Url16(path).c_str()); }
};

TEST_F(SlotFiles, PluginDownloadSavesItsFileAndSkipsAnExistingOne) {
    Served served;
    ASSERT_TRUE(served.server.Start());
    LogCapture log;
    std::string target = root + "/tivorsetup.exe";
    DownloadSlot slot;
    startPluginDownload(slot, served.Url("/setup.exe"), Wide(target), nullptr);
    EXPECT_EQ(slot.purpose, cPurposePlugin);
    ASSERT_NE(slot.transfer, nullptr);
    // The plug-in step watches for the saved file rather than the poll's answer.
    EXPECT_TRUE(WaitFor([&] {
        // The poll answers false throughout, so the loop watches for the transfer to become null.
        EXPECT_FALSE(pollAndFinish(slot));
        return slot.transfer == nullptr;
    }));
    ByteBuffer saved;
    ASSERT_TRUE(LoadFile(Wide(target), saved));
    EXPECT_EQ(saved.Size(), 50000u);

    // A fresh slot: because the file exists, no transfer starts and the purpose stays at none. The
    // empty address below starts nothing either.
    DownloadSlot again;
    startPluginDownload(again, served.Url("/setup.exe"), Wide(target), nullptr);
    EXPECT_EQ(again.transfer, nullptr);
    EXPECT_EQ(again.purpose, cPurposeNone);
    EXPECT_TRUE(log.Contains(u"[MC] Plugin file exists " + std::u16string(Wide(target).Str())));
    startPluginDownload(again, u"", u"", nullptr);
    EXPECT_EQ(again.transfer, nullptr);
}

TEST_F(SlotFiles, HallDownloadReplacesTheOldFile) {
    Served served;
    ASSERT_TRUE(served.server.Start());
    std::string target = root + "/hall.exe";
    // The old content is 3 bytes long, so the size of 50000 at the end proves that it was
    // replaced.
    ASSERT_TRUE(SaveFile(Wide(target), "old", 3));
    HallSlot hall;
    EXPECT_FALSE(pollHall(hall));
    startHallDownload(hall, served.Url("/setup.exe"), Wide(target));
    EXPECT_FALSE(FileExists(Wide(target))) << "the old file goes first";
    // Unlike the plug-in slot, the hall slot does report its end, once; before the start and after
    // that report it answers false.
    EXPECT_TRUE(WaitFor([&] { return pollHall(hall); }));
    EXPECT_FALSE(pollHall(hall)) << "the end is reported once";
    ByteBuffer saved;
    ASSERT_TRUE(LoadFile(Wide(target), saved));
    EXPECT_EQ(saved.Size(), 50000u);
}

TEST(ShortRequests, ReportAndDigestText) {
    Served served;
    ASSERT_TRUE(served.server.Start());
    LogCapture log;
    report(served.Url("/report"));
    // The count is already 1 when report returns, so the request runs to its end inside the call.
    // The empty address leaves the count as it is.
    EXPECT_EQ(served.reports.load(), 1);
    report(u"");
    EXPECT_EQ(served.reports.load(), 1);
    EXPECT_TRUE(log.Contains(u"[MC] Report to url " + served.server.Url16("/report")));
    EXPECT_EQ(std::u16string(fetchText(served.Url("/mc.md5")).Str()), u"0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(log.Contains(u"[MC] Start download mc md5 from " + served.server.Url16("/mc.md5")));
    // The server sends 50000 characters here; the text is cut to 1023, not refused.
    EXPECT_EQ(fetchText(served.Url("/setup.exe")).Length(), 1023u) << "at most 1023 characters";
}

TEST_F(SlotFiles, AnEndlessBodyIsRefusedAndNothingIsSaved) {
    Served served;
    ASSERT_TRUE(served.server.Start());
    // A low limit lets the endless body reach it quickly.
    setProgramDownloadLimit(2 * cMegabyte);
    struct Case {
        _int purpose;
        bool finished; // what the poll answers: only the plug-in step watches for its file instead
    } cases[] = {{cPurposePlugin, false}, {cPurposeLauncher, true}, {cPurposeServerInfo, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purpose);
        LogCapture log;
        std::string target = root + "/program.exe";
        DownloadSlot slot;
        if (c.purpose == cPurposePlugin) {
            startPluginDownload(slot, served.Url("/endless"), Wide(target), nullptr);
        } else {
            // The server information's text bound; the poll then answers as for the purpose.
            ServerInfoSettings settings;
            settings.urlTemplate = served.Url("/endless");
            requestServerInfo(slot, settings, u"http://127.0.0.1:1/game");
            slot.purpose = c.purpose;
            slot.targetFile = c.purpose == cPurposeLauncher ? Wide(target) : String();
        }
        ASSERT_NE(slot.transfer, nullptr);
        // Keeps the answer of the last poll, the one that let go of the transfer.
        bool answer = false;
        EXPECT_TRUE(WaitFor([&] {
            answer = pollAndFinish(slot);
            return slot.transfer == nullptr;
        }));
        EXPECT_EQ(answer, c.finished);
        EXPECT_EQ(slot.received.Size(), 0u) << "discarded";
        EXPECT_FALSE(FileExists(Wide(target)));
        EXPECT_TRUE(log.Contains(u"[MC] Download refused"));
    }
    HallSlot hall;
    std::string hallTarget = root + "/hall.exe";
    startHallDownload(hall, served.Url("/endless"), Wide(hallTarget));
    // The hall slot reports its end after a refusal as well, so the answer alone does not mean
    // that a file was saved.
    EXPECT_TRUE(WaitFor([&] { return pollHall(hall); }));
    EXPECT_FALSE(FileExists(Wide(hallTarget)));
    EXPECT_EQ(hall.received.Size(), 0u);
    // A text answer is bounded by its own small limit.
    EXPECT_EQ(fetchText(served.Url("/endless")).Length(), 0u);
    // A small packed installer whose header announces more than the bound is not unpacked.
    DownloadSlot packed;
    packed.purpose = cPurposePlugin;
    packed.targetFile = Wide(root + "/tivorsetup.exe");
    // 3 megabytes of zeros exceed the limit of 2 once unpacked but pack to less than 100000 bytes.
    // The received size is thus well within the limit, and the announced size is what must stop
    // the unpacking.
    packed.received.Allocate(3 * cMegabyte);
    std::memset(packed.received.Data(), 0, packed.received.Size());
    ASSERT_TRUE(Compress(packed.received, CompressionMethod::Zlib));
    ASSERT_LT(packed.received.Size(), 100000u);
    packed.transfer = IdleTransfer();
    packed.progress = 1.0f;
    EXPECT_FALSE(pollAndFinish(packed));
    EXPECT_FALSE(FileExists(Wide(root + "/tivorsetup.exe")));
    // The limit belongs to the whole process, so it is put back for the tests that run after this
    // one.
    setProgramDownloadLimit(cDefaultProgramLimit);
    EXPECT_EQ(programDownloadLimit(), cDefaultProgramLimit);
}

} // namespace
