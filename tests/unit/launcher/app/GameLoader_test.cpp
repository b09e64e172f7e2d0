// The game loader without a network: start parameters, the game parameters read from the page, the
// cache-folder choice, the loading screen, and loading, driving and unloading game modules.
#include "Common/Path.h"
#include "Platform/CloseRequest.h"
#include "Platform/Window/BrowserHost.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/Stages.h"
#include "launcher/Startup.h"
#include "launcher/app/Settings.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/update/DownloadSlot.h"
#include "Common/Compression.h"
#include "unit/window/SkinPictures.h"

#include <csignal>
#include <fstream>
#include "unit/launcher/LoaderTestSupport.h"

using namespace Tivor;
using namespace TivorTest;

namespace {

// ---- start parameters ----

struct SplitCase {
    const char16_t* name;
    const char16_t* value;
    const char* wantName;
    const char* wantValue;
};

// The text before the first equals sign replaces the name passed in, and everything after it is
// the value, so "a=b=c" gives "a" and "b=c". Without an equals sign the passed name stays and the
// whole text is the value. "=v" still counts as split and leaves an empty name.
TEST(StartParameters, SplitAtTheFirstEqualsSign) {
    const SplitCase cases[] = {
        {u"", u"a=b", "a", "b"},
        {u"", u"a=b=c", "a", "b=c"},
        {u"param1", u"serverid=3", "serverid", "3"},
        {u"param4", u"plain", "param4", "plain"},
        {u"", u"plain", "", "plain"},
        {u"", u"=v", "", "v"},
        {u"x", u"", "x", ""},
    };
    for (const SplitCase& c : cases) {
        // The argument list grows with each call, so it is emptied per case; otherwise the count
        // of 1 and the look at index 0 would fail from the second case on.
        ResetLoaderState();
        AddStartParameter(loader, c.name, c.value);
        ASSERT_EQ(loader.loaderArgs.Number(), 1u);
        EXPECT_EQ(Narrow(loader.loaderArgs[0].name), c.wantName) << Narrow(c.value);
        EXPECT_EQ(Narrow(loader.loaderArgs[0].value), c.wantValue) << Narrow(c.value);
    }
    // These tests run without a fixture and share the global loader, so they hand it back empty to
    // whatever runs next.
    ResetLoaderState();
}

TEST(StartParameters, CdnipFillsTheTrimmedList) {
    ResetLoaderState();
    // The value is cut at the bar and blanks and tabs are stripped from both ends of each piece,
    // while the port stays part of its entry. The name comes from the text, not from the "param4"
    // passed in.
    AddStartParameter(loader, u"param4", u"cdnip= 10.0.0.1 |\t10.0.0.2:80\t");
    ASSERT_EQ(loader.cdnList.Number(), 2u);
    EXPECT_EQ(Narrow(loader.cdnList[0]), "10.0.0.1");
    EXPECT_EQ(Narrow(loader.cdnList[1]), "10.0.0.2:80");
    // Only the exact name counts.
    ResetLoaderState();
    // The reset before this call matters: the two entries of the first call would otherwise still
    // be in the list and hide whether this one added any.
    AddStartParameter(loader, u"", u"CDNIP=10.0.0.1|10.0.0.2");
    EXPECT_EQ(loader.cdnList.Number(), 0u);
    ResetLoaderState();
}

// ---- the game parameters on the page ----

bool IsFrameAddress(StringPtr address) { return String(address).StartsWith(u"http://frames/"); }

// Reads the page through a fake one and a test clock, so a timeout is reached by adding to the
// clock instead of waiting. Reading moves the stage from 1 to 2 on success, or back to 0 for a
// frame address.
class GameParameters : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        launcher.appTimeout = 3000;
        launcher.appName = u"Game";
        stage.gameStage = 1;
        // The timer is state that outlives a single read, so a start time left by an earlier test
        // would shift every timeout measured here.
        resetGameParameterTimer();
    }
};

TEST_F(GameParameters, AtMostOnePairReloadsEveryTimeout) {
    FakePage page;
    page.Add(u"libmd5", u"0123456789abcdef0123456789abcdef");
    ReadGameParameters(loader, &page, IsFrameAddress); // starts the timer
    // One millisecond short of the 3000 set in the fixture: the reload must come when the elapsed
    // time reaches the timeout, not before.
    TestClockValue() += 2999;
    ReadGameParameters(loader, &page, IsFrameAddress);
    EXPECT_EQ(page.refreshes, 0);
    TestClockValue() += 1;
    ReadGameParameters(loader, &page, IsFrameAddress);
    EXPECT_EQ(page.refreshes, 1);
    EXPECT_TRUE(HasLine("[MC] Timeout of getting game param, refresh http://127.0.0.1:1/game.html"));
    // The timer restarted at the reload.
    TestClockValue() += 2999;
    ReadGameParameters(loader, &page, IsFrameAddress);
    EXPECT_EQ(page.refreshes, 1);
    TestClockValue() += 1;
    ReadGameParameters(loader, &page, IsFrameAddress);
    EXPECT_EQ(page.refreshes, 2);
    // "libmd5" alone never reaches stage 2.
    EXPECT_EQ(stage.gameStage, 1);
    EXPECT_FALSE(QuitQueued());
}

TEST_F(GameParameters, AFrameAddressResetsTheGameStageInsteadOfReloading) {
    FakePage page;
    page.location = u"http://frames/part.html";
    ReadGameParameters(loader, &page, IsFrameAddress);
    TestClockValue() += 3000;
    ReadGameParameters(loader, &page, IsFrameAddress);
    EXPECT_EQ(page.refreshes, 0);
    EXPECT_EQ(stage.gameStage, 0);
}

// Two pairs are more than the one that still counts as an unfinished page, so even 10000 ms, over
// three timeouts, cause no reload. With "liburl" absent the stage cannot advance either.
TEST_F(GameParameters, DigestOrAddressMissingWaitsWithoutReloading) {
    FakePage page;
    page.Add(u"libmd5", u"0123456789abcdef0123456789abcdef");
    page.Add(u"size", u"10");
    ReadGameParameters(loader, &page, IsFrameAddress);
    TestClockValue() += 10000;
    ReadGameParameters(loader, &page, IsFrameAddress);
    EXPECT_EQ(page.refreshes, 0);
    EXPECT_EQ(stage.gameStage, 1);
}

// One complete page is read twice with different launcher settings. It also fixes the details of
// reading: tabs around the address are removed, the digest keeps its letter case, and the
// parameter names must match in case.
TEST_F(GameParameters, AllParametersEndThePageStage) {
    FakePage page;
    page.Add(u"libmd5", u"0123456789ABCDEF0123456789abcdef");
    page.Add(u"liburl", u"\thttp://127.0.0.1:9/files/tivor3d.lod\t");
    page.Add(u"size", u"1");
    page.Add(u"param1", u"serverid=2");
    page.Add(u"Param2", u"ignored=1");
    page.Add(u"param3", u"cdnip=127.0.0.2:9|127.0.0.3:9");
    // The page's services: the server information when its address is set, else the installer.
    struct Case {
        const char16_t* infoServer;
        _int purpose;
        const char* line;
    } cases[] = {{u"http://127.0.0.1:9/info", cPurposeServerInfo, "[MC] Start download server info from http://127.0.0.1:9/info"},
                 {u"", cPurposePlugin, "[MC] Start download plugin from http://127.0.0.1:9/setup"}};
    // The installer is configured in both cases, so the first case shows that the server
    // information takes precedence and the second that the installer is used once that address is
    // empty.
    launcher.pluginURL = u"http://127.0.0.1:9/setup";
    launcher.pluginDigest = u"0123456789abcdef0123456789abcdef"; // fetched only with a digest
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Both services use the same slot. The transfer of the previous case is ended and its
        // purpose cleared, so that the purpose checked below can only come from this read.
        endTransfer(serverSlot);
        serverSlot.purpose = cPurposeNone;
        ResetLoaderState();
        stage.gameStage = 1;
        launcher.infoServer.urlTemplate = c.infoServer;
        ReadGameParameters(loader, &page, IsFrameAddress);
        EXPECT_EQ(serverSlot.purpose, c.purpose);
        EXPECT_TRUE(HasLine(c.line));
    }
    endTransfer(serverSlot);
    EXPECT_EQ(stage.gameStage, 2);
    EXPECT_TRUE(QuitQueued());
    EXPECT_TRUE(HasLine("[MC] Use remote loader: "));
    EXPECT_EQ(Narrow(loader.source.address), "http://127.0.0.1:9/files/tivor3d.lod");
    EXPECT_EQ(Narrow(loader.source.digest), "0123456789ABCDEF0123456789abcdef");
    EXPECT_FALSE(loader.source.IsLocal());
    // Three parameter pairs are on the page but "Param2" has a capital letter and is skipped,
    // which leaves "serverid" and "cdnip". The latter is kept as an argument and also fills the
    // address list with its two entries.
    ASSERT_EQ(loader.loaderArgs.Number(), 2u);
    EXPECT_EQ(Narrow(loader.loaderArgs[0].name), "serverid");
    EXPECT_EQ(Narrow(loader.loaderArgs[1].name), "cdnip");
    EXPECT_EQ(loader.cdnList.Number(), 2u);
    // The cache folder was chosen: the per-user folder, entered, with the loader's file name in it.
    std::string folder = (mBox.home / ".local/share" / "Game").string();
    EXPECT_EQ(Narrow(loader.loaderFile), folder + "/tivor3d.lod");
    // Choosing the cache folder changes the working directory of the whole process, so relative
    // paths mean something else after a successful read.
    EXPECT_EQ(fs::current_path().string(), folder);
}

TEST_F(GameParameters, AnExistingLocalLoaderWins) {
    fs::path local = mBox.run / "mine.lod";
    // The file has to exist for the local path to win; its content does not matter here because
    // nothing is loaded.
    WriteText(local, "x");
    launcher.loaderPath = Wide(local.string());
    FakePage page;
    page.Add(u"libmd5", u"0123456789abcdef0123456789abcdef");
    page.Add(u"liburl", u"http://127.0.0.1:9/files/tivor3d.lod");
    ReadGameParameters(loader, &page, IsFrameAddress);
    EXPECT_TRUE(HasLine("[MC] Use local loader: " + local.string()));
    EXPECT_EQ(Narrow(loader.source.localPath), local.string());
    // The page did offer an address and a digest. Both must stay empty, so that the source is
    // either local or remote and not a mixture.
    EXPECT_TRUE(loader.source.address.IsEmpty());
    EXPECT_TRUE(loader.source.digest.IsEmpty());
}

// Only http and https addresses are taken, with the scheme compared without regard to case and
// leading tabs removed first. Everything that names a file on this machine is refused, whether by
// a "local" or "file" scheme or as a bare path, because the page must not choose which local file
// gets run.
TEST_F(GameParameters, APageNamesTheModuleByAnHttpAddressOnly) {
    fs::path planted = mBox.run / "planted.so";
    WriteText(planted, "whatever the page wants run");
    struct Case {
        std::string address;
        bool taken;
    } cases[] = {
        {"local:///" + planted.string(), false},
        {"local:\\\\" + planted.string(), false},
        {"LOCAL://" + planted.string(), false},
        {"file://" + planted.string(), false},
        {"ftp://127.0.0.1/tivor3d.lod", false},
        {planted.string(), false},
        {"\thttp://127.0.0.1:9/files/tivor3d.lod", true},
        {"HTTPS://127.0.0.1:9/files/tivor3d.lod", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ResetLoaderState();
        stage.gameStage = 1;
        LogLines().clear();
        FakePage page;
        page.Add(u"libmd5", u"0123456789abcdef0123456789abcdef");
        page.Add(u"liburl", Wide(c.address).Str());
        ReadGameParameters(loader, &page, IsFrameAddress);
        // The second read meets the same refused address, since the stage is still 1. It shows
        // that the refusal is logged once and not on every pass.
        ReadGameParameters(loader, &page, IsFrameAddress);
        endTransfer(serverSlot);
        EXPECT_EQ(stage.gameStage, c.taken ? 2 : 1);
        // A refused address leaves no trace in the source, so no later step can start from a
        // half-filled one.
        EXPECT_EQ(loader.source.IsEmpty(), !c.taken);
        EXPECT_FALSE(loader.source.IsLocal());
        int refusals = 0;
        for (const std::string& line : LogLines())
            refusals += line.rfind("[MC] Loader address refused", 0) == 0;
        EXPECT_EQ(refusals, c.taken ? 0 : 1) << "logged once";
        QuitQueued();
    }
}

// ---- the cache folder ----

struct FakeDisks {
    // Free bytes reported for any path that is not listed as a mount, which includes the per-user
    // folder.
    static _qword homeFree;
    // The list sits in a function so that both callbacks, which are plain function pointers
    // without an object, can reach the same data. Its order is the order in which the chooser is
    // offered the mounts.
    static std::vector<std::pair<std::string, _qword>>& Mounts() {
        static std::vector<std::pair<std::string, _qword>> mounts;
        return mounts;
    }
    // Only the exact mount path matches. A folder below a mount is answered with the home figure,
    // so the chooser has to ask about the mount itself.
    static _qword Free(StringPtr path) {
        std::string p = Narrow(path);
        for (auto& m : Mounts())
            if (p == m.first)
                return m.second;
        return homeFree;
    }
    static Array<String> List() {
        Array<String> list;
        for (auto& m : Mounts())
            list.Append(Wide(m.first));
        return list;
    }
};
_qword FakeDisks::homeFree = 0;

class CacheFolder : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        // The mounts are static and survive a test, so they are cleared here. The home figure is
        // not, and a test whose result depends on it sets its own.
        FakeDisks::Mounts().clear();
        SetCacheFolderSystem(CacheFolderSystem{FakeDisks::Free, FakeDisks::List});
    }
    void TearDown() override {
        // The callbacks are process-wide; taking the fakes out keeps them from answering for tests
        // of other fixtures.
        SetCacheFolderSystem(CacheFolderSystem{nullptr, nullptr});
        LoaderFixture::TearDown();
    }
    // The record lies in the per-user folder even when the chosen folder is on another file
    // system, so there is one fixed place to look up an earlier choice.
    fs::path Record() const { return mBox.home / ".local/share" / "Game" / "install.inf"; }
};

// The size handed to the chooser counts in these units while the disk callbacks report bytes: a
// size of 100 is compared with 104857600.
constexpr _qword cMiB = 1048576;

TEST_F(CacheFolder, ThePerUserFolderFirstWhenItHasRoom) {
    FakeDisks::homeFree = 101 * cMiB;
    String folder = ChooseCacheFolder(loader, u"Game", 100, false);
    std::string want = (mBox.home / ".local/share" / "Game").string();
    EXPECT_EQ(Narrow(folder), want);
    // The record: UTF-16LE code units, no byte-order mark, no terminator.
    EXPECT_EQ(ReadText(Record()), Utf16(want));
    EXPECT_EQ(Narrow(loader.loaderFile), want + "/tivor3d.lod");
    EXPECT_EQ(fs::current_path().string(), want);
}

TEST_F(CacheFolder, MountedFileSystemsInOrderWhenTheHomeIsFull) {
    fs::path small = mBox.root / "a-small", big = mBox.root / "b-big", bigger = mBox.root / "c-bigger";
    FakeDisks::homeFree = 100 * cMiB; // exactly the size is not more than it
    // The first mount with more than 100 MiB free wins, not the one with the most: 50 is too
    // small, 200 is taken, and 900 is not preferred although it is larger.
    FakeDisks::Mounts() = {{small.string(), 50 * cMiB}, {big.string(), 200 * cMiB}, {bigger.string(), 900 * cMiB}};
    String folder = ChooseCacheFolder(loader, u"Game", 100, false);
    std::string want = (big / "Game").string();
    EXPECT_EQ(Narrow(folder), want);
    EXPECT_TRUE(fs::is_directory(want));
    EXPECT_EQ(ReadText(Record()), Utf16(want));
    // The record decides from now on, whatever the disks say.
    FakeDisks::homeFree = 1000 * cMiB;
    // With 1000 MiB free at home a fresh choice would go there. Keeping the recorded folder means
    // files already stored in it are found again.
    EXPECT_EQ(Narrow(ChooseCacheFolder(loader, u"Game", 100, false)), want);
}

// Neither place has more than 100 MiB, yet a folder is still returned: lack of room does not make
// the choice fail.
TEST_F(CacheFolder, NoRoomAnywhereFallsBackToThePerUserFolder) {
    FakeDisks::homeFree = 10 * cMiB;
    FakeDisks::Mounts() = {{(mBox.root / "m").string(), 10 * cMiB}};
    EXPECT_EQ(Narrow(ChooseCacheFolder(loader, u"Game", 100, false)), (mBox.home / ".local/share" / "Game").string());
}

TEST_F(CacheFolder, NoNameOrForcedMeansTheCurrentFolder) {
    std::string here = fs::current_path().string();
    EXPECT_EQ(Narrow(ChooseCacheFolder(loader, u"", 100, false)), here);
    EXPECT_EQ(Narrow(ChooseCacheFolder(loader, u"Game", 100, true)), here);
    // Neither an empty name nor the forced current folder leaves a record, so such a run does not
    // influence a later normal choice.
    EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(CacheFolder, AFolderSomeoneElseCanWriteIsNeverChosen) {
    // Home is short of room on purpose. The roomy shared mount would win by size alone, so only
    // its permissions can explain why the per-user folder is returned.
    FakeDisks::homeFree = 10 * cMiB;
    std::string perUser = (mBox.home / ".local/share" / "Game").string();
    fs::path shared = mBox.root / "shared";
    fs::create_directories(shared / "Game");
    // The permissions are opened on the parent only, not on "Game" itself. That is enough to rule
    // the folder out, because whoever can write the parent can rename the folder and put another
    // in its place.
    fs::permissions(shared, fs::perms::all); // a world-writable partition, without the sticky bit
    // Recorded earlier, or picked on a mount with room: either way the per-user folder instead.
    WriteText(Record(), Utf16((shared / "Game").string()));
    EXPECT_EQ(Narrow(ChooseCacheFolder(loader, u"Game", 100, false)), perUser);
    EXPECT_EQ(ReadText(Record()), Utf16(perUser)) << "the record is mended";
    // With the record gone the chooser has to go through the mounts, which tests the second way to
    // the same folder.
    fs::remove(Record());
    FakeDisks::Mounts() = {{shared.string(), 900 * cMiB}};
    EXPECT_EQ(Narrow(ChooseCacheFolder(loader, u"Game", 100, false)), perUser);
    EXPECT_EQ(ReadText(Record()), Utf16(perUser));
    EXPECT_EQ(fs::current_path().string(), perUser);
}

TEST_F(CacheFolder, ARecordNamingAMissingFolderIsChosenAgain) {
    FakeDisks::homeFree = 500 * cMiB;
    WriteText(Record(), Utf16((mBox.root / "gone").string()));
    EXPECT_EQ(Narrow(ChooseCacheFolder(loader, u"Game", 100, false)), (mBox.home / ".local/share" / "Game").string());
}

// ---- the loading screen ----

TEST(LoadingScreenText, ThreeWideWithPercentSign) {
    // The nearest float to 0.95 lies slightly below it, so cutting off the product computed in
    // double precision would show 94. The number is padded to three places, which keeps the text
    // four characters long from 0 to 100 percent.
    EXPECT_EQ(Narrow(LoadingText(0.95f)), " 95%");
    EXPECT_EQ(Narrow(LoadingText(0.0f)), "  0%");
    EXPECT_EQ(Narrow(LoadingText(0.051f)), "  5%");
    EXPECT_EQ(Narrow(LoadingText(1.0f)), "100%");
}

class LoadingScreen : public LoaderFixture {};

TEST_F(LoadingScreen, DarkGreyPictureAndWhiteText) {
    LoadLoadingPicture(loader);
    ASSERT_NE(loader.picture, nullptr) << "IDR_LOADING is embedded";
    EXPECT_GE(loader.picture->FrameCount(), 1u);
    loader.loaderProgress = 0.95f;
    Surface surface(400, 300);
    Canvas canvas(surface);
    DrawLoadingScreen(loader, canvas, 400, 300, 0);
    EXPECT_EQ(surface.Pixel(0, 0), 0xFF111111u);
    EXPECT_EQ(surface.Pixel(399, 299), 0xFF111111u);
    int pw = loader.picture->Width(), ph = loader.picture->Height();
    // The picture is centred as if it were two pixels wider and higher than it is. A picture 100
    // wide on a surface of 400 would start at (400 - 100 - 2) / 2 = 149.
    int x = (400 - pw - 2) / 2, y = (300 - ph - 2) / 2;
    // The picture sits where the rule puts it: something other than the background inside it.
    int differing = 0;
    for (int j = y; j < y + ph; ++j)
        for (int i = x; i < x + pw; ++i)
            differing += surface.Pixel(i, j) != 0xFF111111u;
    EXPECT_GT(differing, 0);
    // The column just left of the computed edge is still background, which catches a picture drawn
    // too far to the left; the count above only proves that something was drawn in the area.
    EXPECT_EQ(surface.Pixel(x - 1, y + ph / 2), 0xFF111111u);
    fs::create_directories(mBox.root);
    surface.WritePng(Wide((mBox.root / "loading.png").string()));
}

TEST_F(LoadingScreen, PictureFramesAdvanceAfter83Milliseconds) {
    LoadLoadingPicture(loader);
    ASSERT_NE(loader.picture, nullptr);
    Surface surface(100, 100);
    Canvas canvas(surface);
    // Elapsed times add up and a frame ends when the sum exceeds 83. Exactly 83 keeps frame 0, and
    // one more millisecond makes 84 and moves on. The sum then restarts at 0, without carrying
    // over the excess.
    DrawLoadingScreen(loader, canvas, 100, 100, 83);
    EXPECT_EQ(loader.frameIndex, 0);
    DrawLoadingScreen(loader, canvas, 100, 100, 1);
    EXPECT_EQ(loader.frameIndex, 1);
    EXPECT_EQ(loader.frameTime, 0);
    // From 23 the next index is 0, so the animation runs through 24 frames.
    loader.frameIndex = 23;
    DrawLoadingScreen(loader, canvas, 100, 100, 84);
    EXPECT_EQ(loader.frameIndex, 0);
}

TEST_F(LoadingScreen, TheTextIsWhiteAndCentredWithoutAPicture) {
    loader.loaderProgress = 1.0f;
    Surface surface(200, 100);
    Canvas canvas(surface);
    DrawLoadingScreen(loader, canvas, 200, 100, 0);
    int minX = 200, maxX = -1;
    // Finds the leftmost and rightmost columns with bright red content. The background has 0x11
    // there and stays below the 0x80 limit, so only the text counts.
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 200; ++i)
            if ((surface.Pixel(i, j) & 0xFF0000) > 0x800000) {
                minX = std::min(minX, i);
                maxX = std::max(maxX, i);
            }
    ASSERT_GE(maxX, 0) << "white text drawn";
    int middle = (minX + maxX) / 2;
    // The columns run from 0 to 199, so the middle is 99 in whole numbers; the tolerance of 4
    // allows for the uneven space fonts leave beside their glyphs.
    EXPECT_NEAR(middle, 99, 4);
}

// ---- modules ----

class GameModules : public LoaderFixture {
protected:
    fs::path Plain() const { return GameModuleDir() / "plain" / "tivor3d.lod"; }
};

// Follows one module through its life: creation, hand-over of the parameters, first frame,
// messages, unloading. The module writes its calls to a record, and the order of those lines is
// what is checked.
TEST_F(GameModules, TheDemoModuleLoadsRendersAndUnloadsCleanly) {
    ASSERT_TRUE(fs::exists(Plain())) << Plain();
    fs::path picture = mBox.root / "scene.png";
    setenv("TIVOR_DEMO_GAME_PNG", picture.c_str(), 1);
    UseLocalModule(Plain());
    AddStartParameter(loader, u"", u"serverid=2");
    AddStartParameter(loader, u"", u"account=ann");
    AddStartParameter(loader, u"", u"plain");
    AddStartParameter(loader, u"", u"after=no");
    // Set before the start because the value is handed over during loading. It arrives as eight
    // hexadecimal digits, 0xabc as "00000abc".
    loaderBlock.ocxContainer = 0xabc;
    startLoaderOnWindow(mWindow);
    ASSERT_TRUE(isGameModuleLoaded());
    EXPECT_EQ(loader.loaderProgress, 1.0f);
    EXPECT_EQ(loaderBlock.gameWindow, _dword(GetNativeWindowId(mWindow)));
    EXPECT_EQ(LoaderVariable(), Narrow(LoaderBlockAddressText()));
    // The environment variable carries the address of the loader block as hexadecimal text.
    // Reading it back must give the very address, since that is how a module in this process can
    // find the block.
    EXPECT_EQ(std::strtoull(LoaderVariable().c_str(), nullptr, 16), (unsigned long long)(uintptr_t)&loaderBlock);
    std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].rfind("create ", 0), 0u);
    EXPECT_NE(calls[0].find(" 1 image"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1], "setup serverid=2");
    EXPECT_EQ(calls[2], "setup account=ann");
    // The pair without a name stops the hand-over; the containers follow.
    EXPECT_EQ(calls[3], "setup _ocx_container=00000abc");
    EXPECT_FALSE(Called("setup after"));

    // Messages reach it only after the first frame.
    EXPECT_EQ(offerToGame(mWindow, WM_KEYDOWN, 'A', 0), 0);
    EXPECT_FALSE(Called("key"));
    SetFocus(mWindow);
    // The step that draws the first frame also opens the way for messages: the same key that
    // returned 0 before is taken with 1 afterwards.
    TestClockValue() += 20;
    gameFrameStep();
    EXPECT_TRUE(loader.rendering);
    EXPECT_TRUE(Called("first frame"));
    EXPECT_TRUE(TestSleeps().empty()) << "focused: no sleep";
    EXPECT_EQ(offerToGame(mWindow, WM_KEYDOWN, 'A', 0), 1);
    EXPECT_TRUE(Called("key 65"));

    unloadLoader();
    unsetenv("TIVOR_DEMO_GAME_PNG");
    EXPECT_FALSE(isGameModuleLoaded());
    EXPECT_TRUE(Called("delete "));
    // Without an X window the module drew off-screen and wrote its last frame.
    EXPECT_GT(fs::exists(picture) ? fs::file_size(picture) : 0, 1000u);
    if (const char* dir = std::getenv("TIVOR_SCREENSHOT_DIR")) {
        fs::create_directories(dir);
        fs::copy_file(picture, fs::path(dir) / "game-loader-headless-module.png", fs::copy_options::overwrite_existing);
    }
    // Unloading clears the arguments, the source and the block as well as the module, so a new
    // start has to set all of them again.
    EXPECT_EQ(LoaderVariable(), "00000000");
    EXPECT_EQ(loaderBlock.gameWindow, 0u);
    EXPECT_EQ(loaderBlock.ocxContainer, 0u);
    EXPECT_EQ(loader.loaderArgs.Number(), 0u);
    EXPECT_TRUE(loader.source.IsEmpty());
    EXPECT_FALSE(loader.rendering);
    EXPECT_EQ(loader.loaderProgress, 0.0f);
}

TEST_F(GameModules, WithoutFocusEveryStepSleepsAndTellsTheGame) {
    UseLocalModule(Plain());
    startLoaderOnWindow(mWindow);
    ASSERT_TRUE(isGameModuleLoaded());
    SetFocus(nullptr);
    // Counts over the whole record, so the expected numbers below are running totals and not
    // counts per step.
    auto told = [this] {
        int n = 0;
        for (const std::string& line : Calls())
            n += line.rfind("focus lost", 0) == 0;
        return n;
    };
    gameFrameStep();
    EXPECT_TRUE(loader.rendering);
    EXPECT_EQ(told(), 0) << "not before the first frame";
    for (int i = 0; i < 2; ++i) {
        TestClockValue() += 20;
        gameFrameStep();
    }
    EXPECT_EQ(told(), 2);
    // Minimised, the step gives more time back.
    ShowWindow(mWindow, SW_MINIMIZE);
    gameFrameStep();
    EXPECT_EQ(told(), 3);
    // The first frame slept 10 without telling the game, the next two steps slept 10 each and told
    // it, and the minimised step slept 100 and told it: four sleeps but three messages. The
    // focused step at the end must add to neither.
    EXPECT_EQ(TestSleeps(), (std::vector<_dword>{10, 10, 10, 100}));
    ShowWindow(mWindow, SW_RESTORE);
    SetFocus(mWindow);
    gameFrameStep();
    EXPECT_EQ(told(), 3);
    EXPECT_EQ(TestSleeps().size(), 4u);
}

TEST_F(GameModules, BeforeTheFirstFrameTheLoadingScreenIsPainted) {
    fs::path none = mBox.run / "missing.lod";
    UseLocalModule(none);
    loader.loaderFile = String(); // not ready at all
    startLoaderOnWindow(mWindow);
    EXPECT_FALSE(isGameModuleLoaded());
    gameFrameStep();
    const Surface* pixels = GetWindowSurface(mWindow);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->Pixel(1, 1), 0xFF111111u);
}

struct BadModuleCase {
    const char* what;
    std::string file; // relative to the game-module folder, or "text" for a text file
    // Whether the module's delete is expected. A module that opens but lacks an entry must still
    // be cleaned up, while a file that cannot be opened has nothing to call.
    bool deleteCalled;
};

TEST_F(GameModules, ModulesThatCannotRunAreNotLoaded) {
    const BadModuleCase cases[] = {
        {"missing _TivorRender", "variants/norender.lod", true},
        {"not a shared object", "text", false},
        {"no file", "none", false},
    };
    for (const BadModuleCase& c : cases) {
        // The record is appended to across loads, so a delete from the previous case would
        // otherwise be taken for one of this case.
        fs::remove(mRecord);
        fs::path file = c.file == "text" ? mBox.run / "text.lod" : GameModuleDir() / c.file;
        if (c.file == "text")
            WriteText(file, "not a module at all\n");
        ResetLoaderState();
        UseLocalModule(file); // with its own digest: the module itself is what fails
        loader.loaderFile = Wide(file.string());
        // The load is called directly and not through the start on a window, so the window and the
        // file have to be set by hand.
        loader.gameWindow = mWindow;
        EXPECT_FALSE(LoadGameModule(loader)) << c.what;
        EXPECT_FALSE(isGameModuleLoaded()) << c.what;
        EXPECT_EQ(Called("delete"), c.deleteCalled) << c.what;
        EXPECT_EQ(LoaderVariable(), "00000000") << c.what;
        gameFrameStep(); // stays on the loading screen, no crash
    }
}

TEST_F(GameModules, OnlyAFileWithTheDigestItWasWrittenWithIsLoaded) {
    fs::path copy = mBox.run / "tivor3d.lod";
    fs::copy_file(Plain(), copy);
    // Taken from the untouched copy. The same text serves the case that loads and, further down,
    // the one where the file no longer matches it.
    std::string right = Narrow(DigestText(FileDigest(Wide(copy.string()))));
    struct Case {
        const char* what;
        std::string digest;
        bool loads;
    } cases[] = {{"another digest", "0123456789abcdef0123456789abcdef", false},
                 {"no digest", "", false},
                 {"the zero digest", std::string(32, '0'), false},
                 {"its digest", right, true}};
    for (const Case& c : cases) {
        ResetLoaderState();
        loader.source = LoaderSource::LocalFile(Wide(copy.string()), Wide(c.digest));
        loader.loaderFile = Wide((mBox.run / "cache.lod").string());
        startLoaderOnWindow(mWindow);
        EXPECT_EQ(isGameModuleLoaded(), c.loads) << c.what;
        unloadLoader();
    }
    // Nor a file changed after it was checked: the check is made again right before loading.
    ResetLoaderState();
    loader.source = LoaderSource::LocalFile(Wide(copy.string()), Wide(right));
    loader.loaderFile = Wide(copy.string());
    loader.gameWindow = mWindow;
    // The stream is a temporary and closes at the end of the statement, so the four extra bytes
    // are in the file before the load reads it.
    std::ofstream(copy, std::ios::app) << "tail";
    EXPECT_FALSE(LoadGameModule(loader));
    EXPECT_EQ(LoaderVariable(), "00000000");
}

// A failed create only suppresses the parameters. Frames are still drawn, and unloading still
// calls delete.
TEST_F(GameModules, AFailedCreateHandsOverNothingButTheModuleStillRuns) {
    setenv("TIVOR_DEMO_GAME_FAIL", "create", 1);
    UseLocalModule(Plain());
    AddStartParameter(loader, u"", u"serverid=2");
    startLoaderOnWindow(mWindow);
    ASSERT_TRUE(isGameModuleLoaded());
    EXPECT_TRUE(Called("create "));
    EXPECT_FALSE(Called("setup"));
    SetFocus(mWindow);
    gameFrameStep();
    EXPECT_TRUE(loader.rendering);
    unloadLoader();
    EXPECT_TRUE(Called("delete"));
}

TEST_F(GameModules, AnotherLoaderInTheProcessBlocksLoading) {
    // A non-zero value means that another loader block is in use in this process. It has to be in
    // place before the start, which then does not even create the module, and unloading must leave
    // a value it did not set.
    setenv("[TIVOR-3D]", "0000abcd", 1);
    UseLocalModule(Plain());
    startLoaderOnWindow(mWindow);
    EXPECT_FALSE(isGameModuleLoaded());
    EXPECT_FALSE(Called("create"));
    unloadLoader();
    EXPECT_EQ(LoaderVariable(), "0000abcd") << "someone else's value stays";
    // A zero value does not block.
    setenv("[TIVOR-3D]", "00000000", 1);
    UseLocalModule(Plain());
    startLoaderOnWindow(mWindow);
    EXPECT_TRUE(isGameModuleLoaded());
}

TEST_F(GameModules, TheLoaderCanBeStartedAgainAfterUnload) {
    for (int round = 0; round < 2; ++round) {
        // The source is set in each round because unloading empties it. Two full rounds show that
        // the zero value left in the environment variable does not block the next load.
        UseLocalModule(Plain());
        startLoaderOnWindow(mWindow);
        ASSERT_TRUE(isGameModuleLoaded()) << round;
        unloadLoader();
    }
    int creates = 0, deletes = 0;
    for (const std::string& line : Calls()) {
        creates += line.rfind("create", 0) == 0;
        deletes += line.rfind("delete", 0) == 0;
    }
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(deletes, 2);
}

TEST_F(GameModules, TheModuleAsksForAPageInvocationThroughTheProgramsEntry) {
    ASSERT_EQ(Start("_launcher.title = 'Game'\n"), StartupResult::Run);
    // The module's request goes through the program's own message entry, so the program has to be
    // started with its main window before the module can reach it.
    ASSERT_TRUE(createMainWindow());
    UseLocalModule(Plain());
    startLoaderOnWindow(mWindow);
    ASSERT_TRUE(isGameModuleLoaded());
    SetFocus(mWindow);
    gameFrameStep();
    ASSERT_TRUE(loader.rendering);
    EXPECT_FALSE(stage.loginDone);
    // This key makes the demo module ask for the login invocation. The effect is checked on both
    // sides: the module records an answer other than -1, and the program sets its own flag.
    EXPECT_EQ(offerToGame(mWindow, WM_KEYDOWN, 'L', 0), 1);
    EXPECT_TRUE(Called("logindone ")) << "the module found the entry";
    EXPECT_FALSE(Called("logindone -1"));
    EXPECT_TRUE(stage.loginDone);
    EXPECT_TRUE(HasLine("[MC] _WM_INVOKE called, logindone"));
}

TEST_F(GameModules, ACloseRequestFromOutsideEndsTheGameWithDelete) {
    ASSERT_EQ(Start("_launcher.title = 'Game'\n"), StartupResult::Run);
    launcher.mcType = cMcLoader;
    UseLocalModule(Plain());
    startLoaderOnWindow(mWindow);
    ASSERT_TRUE(isGameModuleLoaded());
    // Watching must begin before the signal is raised, since the default action of SIGTERM would
    // end the test process.
    WatchCloseRequests();
    std::raise(SIGTERM);
    ASSERT_TRUE(TakeCloseRequest());
    mainWindowMessageHandler(nullptr, WM_CLOSE_NOTIFY, 0, 0);
    // The notice only marks the exit as confirmed. The module is still loaded at this point, and
    // unloading is left to the stage loop, so the game is not torn down from inside a message
    // handler.
    EXPECT_EQ(exitState, int(cExitConfirmed));
    // The pass of the stage loop ends and unloads the game before the program leaves.
    RunStageLoop();
    EXPECT_FALSE(isGameModuleLoaded());
    EXPECT_TRUE(Called("delete"));
    EXPECT_EQ(LoaderVariable(), "00000000");
    StopWatchingCloseRequests();
}

// ---- the loader the script carries ----

// The demo module, compressed as the build embeds a loader, under the resource name "game.lod".
void RegisterCarriedLoader() {
    // The resources are registered once per process and are static, so they stay alive for all
    // tests that use them, while the fixture calls this before each test.
    static PictureResources resources;
    static bool done = false;
    if (done)
        return;
    done = true;
    std::string plain = ReadText(GameModuleDir() / "plain" / "tivor3d.lod");
    ByteBuffer packed;
    packed.Append(plain.data(), _dword(plain.size()));
    ASSERT_TRUE(Compress(packed));
    resources.Add(u"game.lod", std::vector<uint8_t>(packed.Data(), packed.Data() + packed.Size()));
    resources.Register();
}

class CarriedLoader : public GameModules {
protected:
    void SetUp() override {
        GameModules::SetUp();
        RegisterCarriedLoader();
        // The application name is needed besides the title because the per-user cache folder is
        // named after it.
        ASSERT_EQ(Start("_launcher.title = 'Game'\n_launcher.appName = 'Game'\n"), StartupResult::Run);
    }
    fs::path Folder() const { return fs::path(Narrow(dataFolder())); }
};

TEST_F(CarriedLoader, SetLoaderWritesItUnpackedOnceUnlessForced) {
    std::string plain = ReadText(Plain());
    struct Case {
        const char* call;
        // The first says whether the loader goes into the "data" subfolder, the second whether an
        // older file is already at the target.
        bool currentPath, existing;
        std::string target; // relative to the data folder; empty: loaderPath stays empty
        bool rewritten;
    } cases[] = {
        {"setLoader('game.lod', false)", false, false, "game.lod", true},
        {"setLoader('game.lod', false)", false, true, "", false},
        {"setLoader('game.lod', true)", false, true, "game.lod", true},
        {"setLoader('game.lod', false)", true, false, "data/game.lod", true},
        {"setLoader('missing.lod', true)", false, false, "", false},
        {"setLoader('', true)", false, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        launcher.loaderPath = String();
        launcher.useCurrentPath = c.currentPath;
        fs::path written = Folder() / (c.currentPath ? "data/game.lod" : "game.lod");
        // Removing the subfolder as well shows that the call creates it when it writes there.
        fs::remove_all(Folder() / "data");
        fs::remove(Folder() / "game.lod");
        if (c.existing)
            WriteText(written, "older");
        Eval("_launcher:" + std::string(c.call));
        EXPECT_EQ(Narrow(launcher.loaderPath), c.target.empty() ? "" : (Folder() / c.target).string());
        std::string got = fs::exists(written) ? ReadText(written) : "(none)";
        // The unpacked module is replaced by a short label before comparing, so a failure prints
        // readable words and not binary data. An older file that was kept shows as "older", and a
        // target that was not written as "(none)".
        EXPECT_EQ(got == plain ? "(the loader)" : got, c.rewritten ? "(the loader)" : c.existing ? "older" : "(none)");
    }
    launcher.useCurrentPath = false;
}

TEST_F(CarriedLoader, StartLoaderRunsTheLoaderStageWithItsStrings) {
    Eval("_launcher:startLoader('missing.lod')");
    EXPECT_EQ(launcher.mcType, cMcLoader);
    EXPECT_EQ(Narrow(launcher.loaderPath), (Folder() / "missing.lod").string()) << "set even without the resource";
    // Of the four strings the empty one is dropped, which leaves three arguments and puts "plain"
    // at index 1. Having no equals sign, it gets an empty name.
    Eval("_launcher:startLoader('game.lod', 'serverid=2', '', 'plain', 'after=no')");
    std::string target = (Folder() / "game.lod").string();
    EXPECT_EQ(Narrow(launcher.loaderPath), target);
    EXPECT_EQ(ReadText(target), ReadText(Plain()));

    // Turns the strings and the path into loader state and shows the main window; the module
    // itself is loaded later, by the start on a window.
    runLoaderStage();
    ASSERT_TRUE(TheMainWindow().Exists());
    EXPECT_TRUE(TheMainWindow().window.IsVisible());
    EXPECT_EQ(Narrow(loader.source.localPath), target);
    EXPECT_TRUE(loader.source.address.IsEmpty());
    // The digest of the bytes it wrote: what the file must still have when it is loaded.
    EXPECT_EQ(Narrow(loader.source.digest), Narrow(DigestText(FileDigest(Wide(target)))));
    std::string cache = (mBox.home / ".local/share" / "Game").string();
    EXPECT_EQ(Narrow(loader.loaderFile), cache + "/tivor3d.lod");
    EXPECT_EQ(fs::current_path().string(), cache);
    ASSERT_EQ(loader.loaderArgs.Number(), 3u);
    EXPECT_EQ(Narrow(loader.loaderArgs[1].name), "");
    EXPECT_EQ(Narrow(loader.loaderArgs[1].value), "plain");

    // The hand-over stops at the string without a name.
    startLoaderOnWindow(mWindow);
    // The file written from the compressed resource passes the digest check and loads, so
    // unpacking gave back the exact module.
    ASSERT_TRUE(isGameModuleLoaded());
    EXPECT_TRUE(Called("setup serverid=2"));
    EXPECT_FALSE(Called("setup after"));
}

} // namespace
