// The game stage's idle work on the headless backend: a real server-information answer from a
// loopback server reaches the title-bar items 1012-1015 and frame window 1, and one idle call runs
// its steps in order.
#include "Platform/Headless/Headless.h"
#include "Platform/Headless/HeadlessBrowser.h"
#include "Common/Digest.h"
#include "Platform/FileContent.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/GameIdle.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/LoaderState.h"
#include "launcher/app/ServerData.h"
#include "launcher/core/Launcher.h"
#include "launcher/web/WebPages.h"
#include "launcher/web/WebWindow.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Stages.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "unit/launcher/LoaderTestSupport.h"
#include "unit/launcher/MainWindowSupport.h"
#include "support/LoopbackServer.h"
#include "unit/window/SkinPictures.h"

#include <string>
#include <vector>

using namespace Tivor;
using namespace TivorTest;

namespace {

void RegisterPictures() {
    static PictureResources pictures;
    static bool done = false;
    if (done)
        return;
    done = true;
    pictures.Add(u"t.png", SolidPng(40, 30, 0xFF336699));
    pictures.Add(u"m.png", SolidPng(16, 16, 0xFF202020));
    pictures.Register();
}

// The three custom menus the server information reveals, frame 1 with its label and combo box,
// and the request template (the server is filled in by the test).
std::string Script(const std::string& infoUrl, const std::string& success, const std::string& userMember = "nick",
                   const std::string& signTemplate = "") {
    return R"(
local L = _launcher
L.title = "Tivor Test"
L.width, L.height = 800, 600
L:setCustomTitleBarBackground("t.png", "t.png", "t.png")
L:addCustomUserMenu(true, 1, "m.png", "m.png", "m.png", "user", ")" + userMember + R"(", "logoff", 0, "")
L:addCustomDropDownMenu(true, 2, "m.png", "m.png", "m.png", "current", "name", "url")
L:addCustomIMMenu(true, 3, "m.png", "m.png", "m.png", "IM", "im", "", 0, "", "")
L:newFrameWin(1, "servers", 0, 0, 300, 200, 2)
L:addLabel(0, 10, 10, 200, 20, "", "Sans", 0xFFFFFF, 12, 0, 1)
L:addComboBox(0, 10, 40, 200, 20, "Sans", 0xFFFFFF, 12, 0xFFFF00, 1)
L:setInfoServer(")" + infoUrl + R"(", "serverid", "", "status", ")" + success + R"(", ")" + signTemplate + R"(")
L:startGame("http://127.0.0.1:1/game?serverid=2")
)";
}

const char* cAnswer = R"({"status":"0","nick":"Zhang","logoff":"http://logoff","current":"Two","im":"http://im/vip",)"
                      R"("servers":[{"name":"One","url":"http://g/p?serverid=1"},)"
                      R"({"name":"Two","url":"http://g/p?serverid=2"},{"name":"Three","url":"http://g/p?serverid=3"}]})";

class GameIdleTest : public InProcessLauncher {
protected:
    void SetUp() override {
        InProcessLauncher::SetUp();
        RegisterPictures();
        mServer.server.Get("/info", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(mAnswer, "application/json");
        });
        mServer.server.Get("/lod", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(ReadText(ModuleFile()), "application/octet-stream");
        });
        ASSERT_TRUE(mServer.Start());
    }
    void Open(const std::string& success, const std::string& userMember = "nick", const std::string& sign = "") {
        fs::current_path(mBox.run);
        ASSERT_EQ(Start(Script(mServer.Url("/info?sid={serverid}"), success, userMember, sign)), StartupResult::Run);
        ASSERT_TRUE(createMainWindow());
    }
    static fs::path ModuleFile() {
        const char* dir = std::getenv("TIVOR_GAME_MODULE_DIR");
        return fs::path(dir != nullptr ? dir : "") / "plain" / "tivor3d.lod";
    }
    // Requests the information for the page and runs the step until the answer was read.
    void Answer(const std::string& body) {
        mAnswer = body;
        LogLines().clear();
        requestServerInfo(serverSlot, serverInfoSettings(), u"http://127.0.0.1:1/game?serverid=2");
        ASSERT_TRUE(WaitFor([] {
            serverDataStep(TickCount());
            return HasLine("[MC] Server data done");
        }));
    }
    HWND Combo() { return GetFrameWindow(cFrameServerList)->comboBoxes[0].control; }

    LoopbackServer mServer;
    std::string mAnswer;
};

TEST_F(GameIdleTest, SuccessFillsTheMenusAndTheServerPopup) {
    Open("0");
    ASSERT_NE(FindTitleBarItem(cKindUser), nullptr);
    EXPECT_EQ(FindTitleBarItem(cKindUser)->visibility, cItemHidden);
    Answer(cAnswer);
    EXPECT_EQ(FindTitleBarItem(cKindUser)->visibility, cItemAlways);
    EXPECT_EQ(StringToUtf8(FindTitleBarItem(cKindUser)->caption), "Zhang");
    EXPECT_EQ(FindTitleBarItem(cKindDropDown)->visibility, cItemAlways);
    // Without an IM flag member every answer asks for the IM page: the item takes its address and
    // stays hidden until the page names its service.
    EXPECT_EQ(StringToUtf8(FindTitleBarItem(cKindIM)->url), "http://im/vip");
    EXPECT_EQ(FindTitleBarItem(cKindIM)->visibility, cItemHidden);
    EXPECT_EQ(ComboEntries(Combo()), (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
    EXPECT_EQ(SendMessage(Combo(), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(StringToUtf8(GetFrameWindow(cFrameServerList)->labels[0].text), "Two");
    EXPECT_EQ(StringToUtf8(serverSlot.userText2), "http://logoff");
}

TEST_F(GameIdleTest, FailedStatusRevealsMenusOnlyWithAKnownServerList) {
    Open("0");
    // A failure before any list: nothing is revealed.
    Answer(R"({"status":"7"})");
    EXPECT_EQ(FindTitleBarItem(cKindUser)->visibility, cItemHidden);
    EXPECT_EQ(FindTitleBarItem(cKindDropDown)->visibility, cItemHidden);
    // A list from an earlier answer: the menus show, but the pop-up is not refilled.
    serverSlot.serverNames.Append(String(u"Old"));
    Answer(R"({"status":"7"})");
    EXPECT_EQ(FindTitleBarItem(cKindUser)->visibility, cItemAlways);
    EXPECT_EQ(FindTitleBarItem(cKindDropDown)->visibility, cItemAlways);
    EXPECT_TRUE(ComboEntries(Combo()).empty());
}

TEST_F(GameIdleTest, CurrentServerMissingFromTheComboSelectsTheFirstEntry) {
    Open("0");
    Answer(R"({"status":"0","nick":"N","current":"",)"
           R"("servers":[{"name":"A","url":"http://g/p?serverid=8"},{"name":"B","url":"http://g/p?serverid=9"}]})");
    // A current name that no entry equals selects entry 0.
    serverSlot.currentServer = u"Nowhere";
    refreshServerList();
    EXPECT_EQ(SendMessage(Combo(), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(StringToUtf8(GetFrameWindow(cFrameServerList)->labels[0].text), "Nowhere");
}

TEST_F(GameIdleTest, ASignedRequestWithoutAUserMemberTakesTheSimpleAnswer) {
    struct Case {
        const char* answer;
        const char* im; // the IM page opened, or empty
    } cases[] = {{R"({"status":"0","data":{"im":"http://im/simple","nick":"N"}})", "http://im/simple"},
                 {R"({"status":"7","data":{"im":"http://im/simple"}})", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Open("0", "", "sign={serverid}");
        launcher.pluginURL = Utf8ToString(mServer.Url("/setup").c_str());
        launcher.pluginDigest = u"0123456789abcdef0123456789abcdef"; // fetched only with a digest
        Answer(c.answer);
        EXPECT_EQ(StringToUtf8(FindTitleBarItem(cKindIM)->url), c.im);
        EXPECT_EQ(FindTitleBarItem(cKindIM)->visibility, cItemHidden);
        EXPECT_EQ(FindTitleBarItem(cKindUser)->visibility, cItemHidden) << "the menus stay as they were";
        WebWindow* im = imWindow();
        EXPECT_EQ(im != nullptr, *c.im != 0);
        if (im != nullptr) {
            EXPECT_EQ(StringToUtf8(GetWindowText(im->Handle())), "VIP专线");
            EXPECT_EQ(StringToUtf8(Headless::HeadlessBrowserOf(im->Handle())->Navigations().back()), c.im);
        }
        EXPECT_TRUE(HasLine("[MC] Start download plugin from " + mServer.Url("/setup")));
        ShutdownLauncher();
        mStarted = false;
        ResetLauncher();
    }
}

// One idle call: a verified download is loaded and draws its first frame, a finished answer is
// read, the flashing advances, refreshing is cleared, and then the page's parameters are read
// (which ask for the server information again, so they must come after the answer was taken).
TEST_F(GameIdleTest, OneIdleCallRunsEveryStepInOrder) {
    Open("0");
    fs::path record = mBox.root / "game-calls.txt";
    setenv("TIVOR_DEMO_GAME_RECORD", record.c_str(), 1);
    WindowClass wc;
    wc.name = u"Idle Test Game";
    wc.procedure = DefWindowProc;
    RegisterWindowClass(wc);
    HWND game = CreateWindowEx(0, u"Idle Test Game", u"", WS_VISIBLE, 0, 0, 400, 300, nullptr);
    ASSERT_NE(game, nullptr);
    loader.source.address = Utf8ToString(mServer.Url("/lod").c_str());
    loader.source.digest = DigestText(FileDigest(Utf8ToString(ModuleFile().c_str())));
    loader.loaderFile = Utf8ToString((mBox.run / "tivor3d.lod").c_str());
    startLoaderOnWindow(game);
    ASSERT_FALSE(isGameModuleLoaded());
    mAnswer = cAnswer;
    requestServerInfo(serverSlot, serverInfoSettings(), u"http://127.0.0.1:1/game?serverid=2");
    ASSERT_TRUE(WaitFor([] { return loader.loaderProgress == 1.0f && serverSlot.progress == 1.0f; }));
    WebWindow* page = showMainPage(-1, u"", true);
    ASSERT_NE(page, nullptr);
    Array<NameValue> pairs;
    pairs.Append(NameValue{u"libmd5", u"0123456789abcdef0123456789abcdef"});
    pairs.Append(NameValue{u"liburl", u"http://127.0.0.1:1/tivor3d.lod"});
    Headless::HeadlessBrowserOf(page->Handle())->SetElements(u"param", pairs);
    stage.gameStage = 1;
    MainWindow& main = TheMainWindow();
    main.StartFlash(cKindIM);
    stage.refreshing = true;
    LogLines().clear();

    EXPECT_EQ(gameStageIdle(0), 1);
    EXPECT_TRUE(isGameModuleLoaded());
    EXPECT_NE(ReadText(record).find("first frame"), std::string::npos) << "loaded, then stepped";
    EXPECT_TRUE(HasLine("[MC] Server data done"));
    EXPECT_EQ(FindTitleBarItem(cKindUser)->visibility, cItemAlways);
    EXPECT_NE(main.flashTime, 0u) << "the flashing took its time";
    EXPECT_FALSE(stage.refreshing);
    EXPECT_EQ(stage.gameStage, 2);
    EXPECT_TRUE(HasLine("[MC] Start download server info from"));

    // Two refreshes in one burst reach the game once; the next idle call lets the next one through.
    auto refreshes = [&] {
        std::string calls = ReadText(record);
        int n = 0;
        for (size_t at = calls.find("refresh 1"); at != std::string::npos; at = calls.find("refresh 1", at + 1))
            ++n;
        return n;
    };
    stage.gameWindow = game;
    stage.loginDone = true;
    commandHandler(cKindRefresh, u"", u"");
    commandHandler(cKindRefresh, u"", u"");
    EXPECT_EQ(refreshes(), 1);
    gameStageIdle(0);
    commandHandler(cKindRefresh, u"", u"");
    EXPECT_EQ(refreshes(), 2);

    stage.gameWindow = nullptr;
    stage.loginDone = false;
    unloadLoader();
    unsetenv("TIVOR_DEMO_GAME_RECORD");
    DestroyWindow(game);
}

} // namespace
