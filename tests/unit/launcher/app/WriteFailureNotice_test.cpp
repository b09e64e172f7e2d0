// A data folder that cannot be written: the verified loader has nowhere to go. The player is told
// in the launcher's message window (a system box without one) what failed and where, instead of a
// loading screen standing at 100 % for ever; once the folder is writable again the next attempt
// (what a refresh starts) writes the loader.
#include "Common/Digest.h"
#include "Platform/Headless/Headless.h"
#include "launcher/app/WriteFailureNotice.h"
#include "launcher/windows/FrameWindow.h"
#include "support/LoopbackServer.h"
#include "unit/launcher/LoaderTestSupport.h"

#include <unistd.h>

using namespace Tivor;
using namespace TivorTest;

namespace {

std::vector<std::string> gBoxes;

int RecordBox(HWND, StringPtr text, StringPtr, _dword) {
    gBoxes.push_back(StringToUtf8(text));
    return IDOK;
}

std::string MessageWindowText() {
    FrameWindow* f = GetFrameWindow(cFrameMessage);
    if (f == nullptr || !f->window.IsVisible())
        return "";
    for (const FrameLabel& l : f->labels)
        if (l.id == 1)
            return StringToUtf8(l.text);
    return "";
}

class WriteFailure : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        mModule = std::string(70000, 'm');
        mServer.server.Get("/tivor3d.lod", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(mModule, "application/octet-stream");
        });
        ASSERT_TRUE(mServer.Start());
        gBoxes.clear();
        Headless::SetMessageBoxAnswer(RecordBox);
    }
    void TearDown() override {
        unloadLoader();
        Headless::SetMessageBoxAnswer(nullptr);
        DestroyFrameWindow(cFrameMessage);
        LoaderFixture::TearDown();
    }
    void Aim(const fs::path& file) {
        loader.source.address = Wide(mServer.Url("/tivor3d.lod"));
        loader.source.digest = DigestText(BlockDigest(mModule.data(), _dword(mModule.size())));
        loader.loaderFile = Wide(file.string());
    }
    // Polls the ready check until the transfer has been dealt with.
    bool Settle() {
        bool ready = false;
        WaitFor([&] {
            ready = LoaderDownloadReady(loader);
            return ready || loader.download == nullptr;
        });
        return ready;
    }
    std::string mModule;
    LoopbackServer mServer;
};

} // namespace

TEST_F(WriteFailure, ThePlayerIsToldWhatFailedAndWhereAndARetryWrites) {
    struct Case {
        const char* name;
        bool messageWindow;
        bool modeOnly; // a folder without write permission (the superuser writes there anyway)
    } cases[] = {{"a file where the folder should be, message window", true, false},
                 {"a file where the folder should be, no message window", false, false},
                 {"a folder without write permission", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.modeOnly && geteuid() == 0)
            continue;
        fs::path folder = mBox.run / "data";
        fs::remove_all(folder);
        if (c.modeOnly) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms(0555));
        } else {
            WriteText(folder, "not a folder");
        }
        if (c.messageWindow) {
            ASSERT_TRUE(CreateFrameWindow(cFrameMessage, u"msg", 0, 0, 300, 150, 1));
            AddFrameLabel(0, 10, 10, 280, 20, u"", u"", 0xFFFFFF, 12, 0, cFrameMessage);
            AddFrameLabel(1, 10, 40, 280, 80, u"", u"", 0xFFFFFF, 12, 0, cFrameMessage);
        }
        gBoxes.clear();
        fs::path file = folder / "tivor3d.lod";
        Aim(file);
        StartLoaderDownload(loader);
        EXPECT_FALSE(Settle());
        std::string told = c.messageWindow ? MessageWindowText() : (gBoxes.empty() ? "" : gBoxes.back());
        EXPECT_NE(told.find(file.string()), std::string::npos) << told;
        EXPECT_NE(told.find("无法写入"), std::string::npos) << told;
        EXPECT_EQ(gBoxes.size(), c.messageWindow ? 0u : 1u);
        EXPECT_TRUE(HasLine("[MC] Failed to write " + file.string()));

        // Writable again: the next start of the loader (a refresh) fetches and writes it.
        fs::permissions(mBox.run, fs::perms(0755));
        if (c.modeOnly)
            fs::permissions(folder, fs::perms(0755));
        else
            fs::remove(folder);
        EXPECT_FALSE(LoaderFileReady(loader));
        EXPECT_TRUE(Settle());
        EXPECT_EQ(ReadText(file), mModule);
        unloadLoader();
        DestroyFrameWindow(cFrameMessage);
    }
}

TEST(WriteFailureText, NamesThePathAndTheSystemsReason) {
    std::string text = StringToUtf8(writeFailureText(u"/data/game/tivor3d.lod", ENOSPC));
    EXPECT_NE(text.find("/data/game/tivor3d.lod"), std::string::npos);
    EXPECT_NE(text.find(StringToUtf8(SystemErrorText(ENOSPC))), std::string::npos);
    EXPECT_FALSE(SystemErrorText(ENOSPC).IsEmpty());
}
