// The game stage's server-data step on the headless backend: a real server-information answer
// from a loopback server reaches the title-bar items 1012-1015 and frame window 1.
#include "Platform/Headless/Headless.h"
#include "launcher/app/GameIdle.h"
#include "launcher/app/ServerData.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Stages.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"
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
std::string Script(const std::string& infoUrl, const std::string& success) {
    return R"(
local L = _launcher
L.title = "Tivor Test"
L.width, L.height = 800, 600
L:setCustomTitleBarBackground("t.png", "t.png", "t.png")
L:addCustomUserMenu(true, 1, "m.png", "m.png", "m.png", "user", "nick", "logoff", 0, "")
L:addCustomDropDownMenu(true, 2, "m.png", "m.png", "m.png", "current", "name", "url")
L:addCustomIMMenu(true, 3, "m.png", "m.png", "m.png", "IM", "im", "", 0, "", "")
L:newFrameWin(1, "servers", 0, 0, 300, 200, 2)
L:addLabel(0, 10, 10, 200, 20, "", "Sans", 0xFFFFFF, 12, 0, 1)
L:addComboBox(0, 10, 40, 200, 20, "Sans", 0xFFFFFF, 12, 0xFFFF00, 1)
L:setInfoServer(")" + infoUrl + R"(", "serverid", "", "status", ")" + success + R"(", "")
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
        ASSERT_TRUE(mServer.Start());
    }
    void Open(const std::string& success) {
        fs::current_path(mBox.run);
        ASSERT_EQ(Start(Script(mServer.Url("/info?sid={serverid}"), success)), StartupResult::Run);
        ASSERT_TRUE(createMainWindow());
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

TEST_F(GameIdleTest, IdleClearsRefreshingEveryCall) {
    Open("0");
    stage.refreshing = true;
    EXPECT_EQ(gameStageIdle(0), 1);
    EXPECT_FALSE(stage.refreshing);
}

} // namespace
