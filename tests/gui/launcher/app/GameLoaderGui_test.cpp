// The game loader under an X server: the demo module draws into a real X11 child window, and the
// whole way from the stand-in operator's game page (its own host answering 404, the first CDN entry
// stalling) to a verified module rendering frames, with _TivorDelete at unload.
#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/Http.h"
#include "gui/launcher/GuiSupport.h"
#include "unit/launcher/LoaderTestSupport.h"

#include <regex>
#include <set>

using namespace Tivor;
using namespace TivorTest;

namespace {

// The window procedure adds nothing of its own: the tests run the loader through Drive and hand
// keys over with offerToGame, so no game behaviour hides behind the window messages.
LRESULT PlainProc(HWND w, _dword m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// Gives each test a top-level window with an 800 x 600 child for the game to draw in. The loader,
// stage and launcher objects are globals that outlive a test, so SetUp resets the loader state and
// TearDown unloads whatever a failed assertion left loaded.
class GameLoaderGui : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before the sandbox is entered, since TearDown returns to this folder.
        mOld = fs::current_path();
        mBox.Enter();
        setenv("TIVOR_PLATFORM", "gtk", 1);
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
        unsetenv("[TIVOR-3D]");
        mRecord = mBox.root / "game-calls.txt";
        // Must be set before a module starts: Called finds the module's calls in this file.
        setenv("TIVOR_DEMO_GAME_RECORD", mRecord.c_str(), 1);
        ResetLoaderState();
        WindowClass wc;
        wc.name = u"Game Loader Gui";
        wc.procedure = PlainProc;
        RegisterWindowClass(wc);
        mTop = CreateWindowEx(0, u"Game Loader Gui", u"Tivor Game", WS_OVERLAPPEDWINDOW, 100, 100, 800, 600, nullptr);
        ASSERT_NE(mTop, nullptr);
        mGame = CreateWindowEx(0, u"Game Loader Gui", u"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, mTop);
        ASSERT_NE(mGame, nullptr);
        ShowWindow(mTop, SW_SHOW);
        // Lets the window system's events for showing the window be handled before the child takes
        // the focus.
        Pump(500);
        SetFocus(mGame);
    }
    void TearDown() override {
        // Comes before ShutdownWindowing, so the module goes while the window it draws into still
        // exists.
        unloadLoader();
        SetLoaderClock(nullptr);
        if (mOperator.pid > 0)
            mOperator.Stop();
        ShutdownWindowing();
        unsetenv("TIVOR_DEMO_GAME_RECORD");
        unsetenv("[TIVOR-3D]");
        fs::current_path(mOld);
    }
    bool Called(const std::string& prefix) const {
        // The record is read afresh on each call, so it includes calls made since the last check.
        // Only the start of a line is compared: "delete" also matches "delete 123".
        std::stringstream in(ReadText(mRecord));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // The idle steps of the game stage for a while, or until the module renders.
    bool Drive(int ms, bool untilRendering) {
        _dword start = GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        while (GetTickCount() - start < _dword(ms)) {
            Message m;
            while (PeekMessage(m, nullptr, PM_REMOVE)) {
                TranslateMessage(m);
                DispatchMessage(m);
            }
            // Loading goes before the frame step, so a module that becomes ready in this pass can
            // already get its step.
            loadModuleWhenReady();
            gameFrameStep();
            if (untilRendering && loader.rendering)
                return true;
            Sleep(5);
        }
        // Reached when the time is up; the result then tells whether the module renders at that
        // moment, whichever mode was asked for.
        return loader.rendering;
    }
    // The screen's pixels inside the game window: how many differ from the loading screen's grey,
    // and how many distinct colours a coarse grid shows.
    void Inspect(GdkPixbuf* shot, int& notGrey, int& colours) {
        Rect r;
        GetWindowRect(mGame, r);
        std::set<int> seen;
        notGrey = 0;
        // With a margin of 5 and a step of 7, an 800 x 600 window gives 113 x 85 = 9605 samples,
        // the scale for the limits the tests set.
        for (int y = r.top + 5; y < r.bottom - 5; y += 7)
            for (int x = r.left + 5; x < r.right - 5; x += 7) {
                Rgba p = PixelOf(shot, x, y);
                notGrey += !(p.r == 17 && p.g == 17 && p.b == 17);
                // Keeps the top four bits of each channel, so close shades count as one colour:
                // (17, 17, 17) becomes 0x111.
                seen.insert((p.r >> 4) << 8 | (p.g >> 4) << 4 | (p.b >> 4));
            }
        colours = int(seen.size());
    }

    Sandbox mBox;
    fs::path mOld, mRecord;
    HWND mTop = nullptr, mGame = nullptr;
    Child mOperator;
};

TEST_F(GameLoaderGui, TheDemoModuleDrawsIntoTheGameWindowAndIsDeletedAtUnload) {
    fs::path module = GameModuleDir() / "plain" / "tivor3d.lod";
    // The expected digest is taken from the file itself, so this test covers loading and drawing,
    // not the refusal of a wrong module.
    loader.source = LoaderSource::LocalFile(Wide(module.string()), DigestText(FileDigest(Wide(module.string()))));
    loader.loaderFile = Wide((mBox.run / "tivor3d.lod").string());
    AddStartParameter(loader, u"", u"serverid=2");
    AddStartParameter(loader, u"", u"account=gui");
    startLoaderOnWindow(mGame);
    // Holds without a call to Drive: a local source is loaded before startLoaderOnWindow returns.
    ASSERT_TRUE(isGameModuleLoaded());
    EXPECT_TRUE(Called("create " + std::to_string(GetNativeWindowId(mGame)) + " 1 window")) << ReadText(mRecord);
    ASSERT_TRUE(Drive(3000, true));
    // Goes on past the first rendering step so that drawn frames reach the screen before the
    // screenshot.
    Drive(800, false);
    GdkPixbuf* shot = Screen();
    SaveScreenshot(shot, "game-loader-demo-scene.png");
    int notGrey = 0, colours = 0;
    Inspect(shot, notGrey, colours);
    EXPECT_GT(notGrey, 1000) << "the scene, not the loading screen";
    EXPECT_GT(colours, 8);
    g_object_unref(shot);
    // The key is offered directly, without an X event; 'K' is 75, the number the record must show.
    EXPECT_EQ(offerToGame(mGame, WM_KEYDOWN, 'K', 0), 1);
    EXPECT_TRUE(Called("key 75"));
    unloadLoader();
    EXPECT_TRUE(Called("delete " + std::to_string(GetNativeWindowId(mGame))));
}

// The game page's "param" elements as a page would collect them.
void ReadParams(const std::string& html, FakePage& page) {
    // Matches just this spelling: name before value, double quotes, single spaces. An empty value
    // still matches.
    std::regex param("<param name=\"([^\"]*)\" value=\"([^\"]*)\">");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), param); it != std::sregex_iterator(); ++it)
        page.pairs.Append(NameValue{Wide((*it)[1]), Wide((*it)[2])});
}

TEST_F(GameLoaderGui, FromTheOperatorsGamePageToFramesThroughTheCdnEntries) {
    const char* program = std::getenv("TIVOR_DEMO_OPERATOR");
    ASSERT_NE(program, nullptr);
    fs::path portFile = mBox.root / "port", log = mBox.root / "operator.log";
    // Port 0 lets the system pick a free port, which the test learns from the port file. The
    // not-found option makes the page's own host refuse the module, which forces the loader on to
    // the CDN entries.
    mOperator = Launch(program,
                       {"--port", "0", "--port-file", portFile.string(), "--log", log.string(), "--game-module",
                        (GameModuleDir() / "tivor3d.lod").string(), "--not-found", "/files/tivor3d.lod"},
                       mBox, mBox.run);
    // Waits at most 5 seconds, 100 times 50 ms.
    for (int i = 0; i < 100 && !fs::exists(portFile); ++i)
        usleep(50000);
    std::string port = ReadText(portFile);
    // Cuts trailing newlines. For an empty file npos + 1 wraps to 0, the text stays empty and the
    // next assertion stops the test.
    port.erase(port.find_last_not_of("\n") + 1);
    ASSERT_FALSE(port.empty());
    std::string origin = "http://127.0.0.1:" + port;

    ByteBuffer html;
    volatile float progress = 0;
    DownloadToMemory(Wide(origin + "/game.html?serverid=2&account=gui"), &html, 3000, &progress);
    ASSERT_EQ(progress, 1.0f);
    FakePage page;
    page.location = Wide(origin + "/game.html?serverid=2&account=gui");
    ReadParams(std::string(reinterpret_cast<char*>(html.Data()), html.Size()), page);
    stage.gameStage = 1;
    launcher.appName = u"GuiGame";
    ReadGameParameters(loader, &page, nullptr);
    ASSERT_EQ(stage.gameStage, 2);
    ASSERT_EQ(loader.cdnList.Number(), 2u);

    startLoaderOnWindow(mGame);
    // Unlike the local file, the module has yet to be downloaded; the loader gets on with it
    // during Drive.
    EXPECT_FALSE(isGameModuleLoaded());
    Drive(1500, false);
    GdkPixbuf* loading = Screen();
    SaveScreenshot(loading, "game-loader-loading-screen.png");
    int notGrey = 0, colours = 0;
    Inspect(loading, notGrey, colours);
    EXPECT_LT(notGrey, 400) << "the loading screen is mostly dark grey";
    g_object_unref(loading);

    // The long limit leaves time to give up on the stalled entry; Drive returns as soon as the
    // module renders.
    ASSERT_TRUE(Drive(40000, true)) << ReadText(log);
    Drive(800, false);
    GdkPixbuf* scene = Screen();
    SaveScreenshot(scene, "game-loader-operator-scene.png");
    Inspect(scene, notGrey, colours);
    EXPECT_GT(notGrey, 1000);
    g_object_unref(scene);
    EXPECT_TRUE(Called("setup serverid=2"));
    EXPECT_TRUE(Called("setup cdnip=127.0.0.2:" + port + "|127.0.0.3:" + port));

    // Own host (404), the first entry (stalled), the second (served), each named by the own host.
    std::string text = ReadText(log);
    std::string host = " host=127.0.0.1:" + port;
    EXPECT_NE(text.find("GET /files/tivor3d.lod 404 80 cookies=- at=127.0.0.1" + host), std::string::npos) << text;
    // Only the request's arrival at the stalled entry is checked, not a status.
    EXPECT_NE(text.find("at=127.0.0.2" + host), std::string::npos) << text;
    // The size is that of the packed file the operator serves, while the cache is compared with
    // the plain one.
    EXPECT_NE(text.find("GET /files/tivor3d.lod 200 " + std::to_string(fs::file_size(GameModuleDir() / "tivor3d.lod")) +
                        " cookies=- at=127.0.0.3" + host),
              std::string::npos)
        << text;
    // The cache holds the verified, unpacked module.
    EXPECT_TRUE(CompareFiles(loader.loaderFile, Wide((GameModuleDir() / "plain" / "tivor3d.lod").string())));
    unloadLoader();
    EXPECT_TRUE(Called("delete"));
}

} // namespace
