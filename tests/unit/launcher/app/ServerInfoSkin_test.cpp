// The embedded launcher.lua's server-information section on the headless backend, with the real
// skin images: the settings it gives, the hidden user, server and VIP menus, frame windows 1 and 3
// with their controls, and an answer shaped like the stand-in operator's that reveals the menus
// and fills the server list. The windows are saved as screenshots.
#include "Platform/Headless/Headless.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/GameIdle.h"
#include "launcher/app/ServerData.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Stages.h"
#include "launcher/script/LauncherButton.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "unit/launcher/MainWindowSupport.h"
#include "support/LoopbackServer.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace Tivor;
using namespace TivorTest;

namespace {

constexpr _dword cMsgChangeServer = 1124, cMsgConfirm = 1127;
// Height of the title bar images; the menus stay above its two bottom lines.
constexpr int cTitleImageHeight = 52;

// The embedded script without the steps that reach outside: its locals, the main window's title
// bar and the server-information section, with the game address instead of the start pages.
std::string EmbeddedScript() {
    const char* folder = std::getenv("TIVOR_RESOURCES");
    if (folder == nullptr)
        return std::string();
    std::string text = ReadText(fs::path(folder) / "launcher.lua");
    size_t identity = text.find("-- 1. Identity"), bar = text.find("-- 3. Main window"),
           frame = text.find("-- 6. Start frame"), section = text.find("-- 15. Server information");
    if (identity == std::string::npos || bar == std::string::npos || frame == std::string::npos ||
        section == std::string::npos)
        return std::string();
    size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return text.substr(bom, identity - bom) + "L.title = 'Tivor Online'\n" + text.substr(bar, frame - bar) +
           text.substr(section) + "L.width, L.height = 1350, 850\n" +
           "L:startGame('http://localhost:18080/game.html?serverid=2')\n";
}

// The stand-in operator's answer for a logged-in player on server 2: names as \u escapes, the
// members inside "data".
const char* cOperatorAnswer =
    R"({"status":"1","data":{"servers":[)"
    R"({"name":"\u9752\u9f99\u670d","url":"http://localhost:18080/game.html?serverid=1"},)"
    R"({"name":"\u767d\u864e\u670d","url":"http://localhost:18080/game.html?serverid=2"},)"
    R"({"name":"\u6731\u96c0\u670d","url":"http://localhost:18080/game.html?serverid=3"},)"
    R"({"name":"\u7384\u6b66\u670d","url":"http://localhost:18080/game.html?serverid=4"}],)"
    R"("user":"player1","user2":"http://127.0.0.1:18080/logout.html","current":"\u767d\u864e\u670d",)"
    R"("im":"http://127.0.0.1:18080/im.html?serverid=2","imflag":"1"}})";

std::u16string ScreenshotPath(const char* name) {
    const char* folder = std::getenv("TIVOR_SCREENSHOT_DIR");
    fs::path dir = folder != nullptr ? fs::path(folder) : fs::temp_directory_path();
    fs::create_directories(dir);
    std::string path = (dir / name).string();
    std::printf("screenshot: %s\n", path.c_str());
    return std::u16string(path.begin(), path.end());
}

struct SentMessage {
    _dword message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SentMessage> gSent;
LRESULT RecordingFilter(const FrameMessage& m) {
    if (m.message >= WM_USER)
        gSent.push_back({m.message, m.wParam, m.lParam});
    return 0;
}

class ServerInfoSkin : public InProcessLauncher {
protected:
    void SetUp() override {
        InProcessLauncher::SetUp();
        gSent.clear();
    }
    void TearDown() override {
        frameMessageFilter = launcherFrameFilter;
        InProcessLauncher::TearDown();
    }
    void Open() {
        std::string script = EmbeddedScript();
        ASSERT_FALSE(script.empty()) << "TIVOR_RESOURCES";
        fs::current_path(mBox.run);
        ASSERT_EQ(Start(script), StartupResult::Run);
    }
    // Answers the section's request from a loopback server in the operator's form and runs the
    // game stage's server-data step until the answer was read.
    void AnswerAsTheOperator() {
        mServer.server.Get("/serverinfo", [this](const httplib::Request& request, httplib::Response& response) {
            mAskedFor = request.get_param_value("serverid");
            response.set_content(cOperatorAnswer, "application/json; charset=utf-8");
        });
        ASSERT_TRUE(mServer.Start());
        ServerInfoSettings settings = serverInfoSettings();
        std::string url = StringToUtf8(settings.urlTemplate);
        const std::string origin = "http://127.0.0.1:18080";
        ASSERT_EQ(url.rfind(origin, 0), 0u) << url;
        settings.urlTemplate = Utf8ToString(mServer.Url(url.substr(origin.size())).c_str());
        launcher.infoServer.urlTemplate = settings.urlTemplate;
        LogLines().clear();
        requestServerInfo(serverSlot, settings, u"http://localhost:18080/game.html?serverid=2");
        ASSERT_TRUE(WaitFor([] {
            serverDataStep(TickCount());
            return HasLine("[MC] Server data done");
        }));
    }
    void Click(int frameId, size_t button) {
        FrameWindow* f = GetFrameWindow(frameId);
        ASSERT_NE(f, nullptr);
        ASSERT_LT(button, f->buttons.Number());
        OnFrameButtonClicked(f->buttons[_dword(button)].kind, f->buttons[_dword(button)].userButton, f);
    }

    LoopbackServer mServer;
    std::string mAskedFor;
};

} // namespace

TEST_F(ServerInfoSkin, SettingsAndHiddenMenus) {
    Open();
    const char* expected[] = {"http://127.0.0.1:18080/serverinfo?serverid={serverid}", "serverid", "", "status", "1",
                              ""};
    const ServerInfoSettings& s = launcher.infoServer;
    const String* given[] = {&s.urlTemplate, &s.parameterName, &s.altParameterName,
                             &s.statusMember, &s.successValue, &s.signTemplate};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(StringToUtf8(*given[i]), expected[i]) << i;
    ServerInfoMembers members = serverInfoMembers();
    EXPECT_EQ(StringToUtf8(members.userMember), "user");
    EXPECT_EQ(StringToUtf8(members.userMember2), "user2");
    EXPECT_EQ(StringToUtf8(members.currentServerMember), "current");
    EXPECT_EQ(StringToUtf8(members.serverNameMember), "name");
    EXPECT_EQ(StringToUtf8(members.serverAddressMember), "url");
    EXPECT_EQ(StringToUtf8(members.imMember), "im");
    EXPECT_TRUE(members.imFlagMember.IsEmpty());

    // User, server drop-down and VIP on the left, in that order, all hidden, with their images.
    const Array<TitleBarItem>& left = TheMainWindow().Items(false);
    ASSERT_EQ(left.Number(), 3u);
    const _dword kinds[] = {cKindUser, cKindDropDown, cKindIM};
    for (_dword i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i]);
        EXPECT_EQ(left[i].kind, kinds[i]);
        EXPECT_EQ(left[i].order, i + 1);
        EXPECT_EQ(left[i].visibility, cItemHidden);
        EXPECT_NE(left[i].normalImage, nullptr);
        EXPECT_NE(left[i].hoverImage, nullptr);
        EXPECT_EQ(left[i].Bounds(), (Rect{cNotLaidOut, cNotLaidOut, cNotLaidOut, cNotLaidOut}));
    }
    EXPECT_NE(left[0].blurImage, nullptr);
    EXPECT_TRUE(left[1].caption.IsEmpty());
    EXPECT_EQ(StringToUtf8(left[2].caption), "VIP专线");
    EXPECT_NE(left[2].blurImage, nullptr);
    EXPECT_NE(left[2].blurHoverImage, nullptr);
    EXPECT_EQ(launcher.imWidth, 320u);
    EXPECT_EQ(launcher.imHeight, 520u);
    EXPECT_EQ(StringToUtf8(launcher.imTitleBackground), "im_title_bg.png");
    EXPECT_EQ(StringToUtf8(launcher.imCloseNormal), "imclose01.png");
    EXPECT_EQ(StringToUtf8(launcher.imCloseHover), "imclose02.png");
}

TEST_F(ServerInfoSkin, ServerListAndMessageFrames) {
    Open();
    FrameWindow* list = GetFrameWindow(cFrameServerList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->style, 2);
    EXPECT_EQ(list->width, 260);
    EXPECT_EQ(list->height, 152);
    EXPECT_NE(list->background, nullptr);
    EXPECT_FALSE(list->window.IsVisible());
    ASSERT_EQ(list->labels.Number(), 1u);
    EXPECT_EQ(list->labels[0].id, 0);
    ASSERT_EQ(list->comboBoxes.Number(), 1u);
    EXPECT_EQ(list->comboBoxes[0].id, 0);
    EXPECT_NE(list->comboBoxes[0].control, nullptr);
    ASSERT_EQ(list->buttons.Number(), 2u);
    EXPECT_EQ(list->buttons[0].kind, cButtonUser);
    EXPECT_EQ(list->buttons[1].kind, cButtonClose);

    FrameWindow* message = GetFrameWindow(cFrameMessage);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->style, 2);
    EXPECT_NE(message->background, nullptr);
    ASSERT_EQ(message->labels.Number(), 2u);
    EXPECT_EQ(message->labels[0].id, 0);
    EXPECT_EQ(message->labels[1].id, 1);
    ASSERT_EQ(message->buttons.Number(), 3u);
    EXPECT_EQ(message->buttons[0].kind, cButtonUser);
    EXPECT_EQ(message->buttons[1].kind, cButtonClose);
    EXPECT_EQ(message->buttons[2].kind, cButtonClose);
    // Every button has its pictures.
    for (FrameWindow* f : {list, message})
        for (const FrameButton& b : f->buttons) {
            EXPECT_NE(b.normalImage, nullptr);
            EXPECT_NE(b.hoverImage, nullptr);
        }

    // OK of frame 1 changes to the server in combo box 0; OK of frame 3 confirms.
    frameMessageFilter = RecordingFilter;
    Click(cFrameServerList, 0);
    Click(cFrameMessage, 0);
    frameMessageFilter = launcherFrameFilter;
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].message, cMsgChangeServer);
    EXPECT_EQ(gSent[0].wParam, WPARAM(cFrameServerList));
    EXPECT_EQ(gSent[0].lParam, LPARAM(0));
    EXPECT_EQ(gSent[1].message, cMsgConfirm);
    EXPECT_EQ(gSent[1].wParam, WPARAM(cFrameMessage));

    // Both the cancel and the corner button of the message window only hide it.
    for (size_t button : {1, 2}) {
        message->window.Show(true);
        Click(cFrameMessage, button);
        EXPECT_FALSE(message->window.IsVisible()) << button;
        EXPECT_FALSE(QuitPosted());
    }
}

TEST_F(ServerInfoSkin, TheOperatorsAnswerRevealsTheMenusAndFillsTheServerList) {
    Open();
    ASSERT_TRUE(createMainWindow());
    TheMainWindow().window.Show(true);
    Headless::PumpMessages();
    QuitPosted();
    AnswerAsTheOperator();
    EXPECT_EQ(mAskedFor, "2");
    EXPECT_EQ(FindTitleBarItem(cKindUser)->visibility, cItemAlways);
    EXPECT_EQ(StringToUtf8(FindTitleBarItem(cKindUser)->caption), "player1");
    EXPECT_EQ(FindTitleBarItem(cKindDropDown)->visibility, cItemAlways);
    EXPECT_EQ(StringToUtf8(FindTitleBarItem(cKindIM)->url), "http://127.0.0.1:18080/im.html?serverid=2");
    EXPECT_EQ(StringToUtf8(serverSlot.userText2), "http://127.0.0.1:18080/logout.html");
    FrameWindow* list = GetFrameWindow(cFrameServerList);
    EXPECT_EQ(StringToUtf8(list->labels[0].text), "白虎服");
    HWND combo = list->comboBoxes[0].control;
    EXPECT_EQ(ComboEntries(combo), (std::vector<std::u16string>{u"青龙服", u"白虎服", u"朱雀服", u"玄武服"}));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);

    // The VIP page names its server (message 1225): the VIP menu shows with that name.
    std::u16string gsName = u"白虎服";
    SendMessage(TheMainWindow().Handle(), 1225, reinterpret_cast<WPARAM>(gsName.c_str()), 0);
    Headless::PumpMessages();
    EXPECT_EQ(FindTitleBarItem(cKindIM)->visibility, cItemAlways);
    EXPECT_TRUE(Headless::WriteWindowPng(TheMainWindow().Handle(), ScreenshotPath("main-window-server-menus.png").c_str()));

    // The three menus sit side by side from the left margin, inside the band under the title,
    // clear of the right-hand menus.
    const TitleBarItem* user = FindTitleBarItem(cKindUser);
    const TitleBarItem* drop = FindTitleBarItem(cKindDropDown);
    const TitleBarItem* vip = FindTitleBarItem(cKindIM);
    EXPECT_EQ(user->left, 2 + 150 + 2);
    EXPECT_EQ(user->top, 2 + 24);
    EXPECT_EQ(drop->left, user->right + 2);
    EXPECT_EQ(vip->left, drop->right + 2);
    for (const TitleBarItem* item : {user, drop, vip})
        EXPECT_LE(item->bottom, 2 + cTitleImageHeight - 3);
    int rightmost = 1 << 30;
    for (const TitleBarItem& item : TheMainWindow().Items(true))
        if (item.left != cNotLaidOut)
            rightmost = std::min(rightmost, item.left);
    EXPECT_LT(vip->right, rightmost);

    // The pop-up opens under the drop-down menu, right edges aligned.
    commandHandler(cKindDropDown, u"", u"");
    ASSERT_TRUE(list->window.IsVisible());
    Rect popup = list->window.WindowRect();
    Rect main = TheMainWindow().window.WindowRect();
    EXPECT_EQ(popup.right, main.left + drop->right);
    EXPECT_EQ(popup.top, main.top + drop->bottom);
    Headless::PumpMessages();
    EXPECT_TRUE(Headless::WriteWindowPng(list->window.handle, ScreenshotPath("server-list-popup.png").c_str()));
}

// Every question the launcher puts in the message window fits its text label in at most three
// lines, and the window is saved with the longest of them.
TEST_F(ServerInfoSkin, MessageWindowTexts) {
    Open();
    FrameWindow* message = GetFrameWindow(cFrameMessage);
    ASSERT_NE(message, nullptr);
    const FrameLabel& text = message->labels[1];
    TextStyle style;
    style.face = text.face;
    style.pixelSize = text.height;
    style.wrap = false;
    const char16_t* questions[] = {u"是否确定退出微端？", u"当前服与要切换的服一致，继续将导致游戏界面刷新，请确认是否继续？",
                                   u"设置的老板键太简单，请至少使用Ctrl，Alt或Shift中的一个键"};
    for (const char16_t* question : questions) {
        Size size = Canvas::MeasureText(question, style);
        int width = text.right - text.left;
        // Wrapping breaks between characters, losing at most one glyph's width on each line.
        int lines = (size.width + width - style.pixelSize - 1) / (width - style.pixelSize);
        EXPECT_LE(lines, 3) << StringToUtf8(question);
        EXPECT_LE(lines * size.height, text.bottom - text.top) << StringToUtf8(question);
    }
    showFrame(cFrameMessage, 0, 0, true, u"", questions[1], 3);
    EXPECT_TRUE(message->window.IsVisible());
    EXPECT_EQ(launcher.busyState, 3);
    EXPECT_EQ(StringToUtf8(message->labels[1].text), StringToUtf8(questions[1]));
    EXPECT_TRUE(Headless::WriteWindowPng(message->window.handle, ScreenshotPath("message-window.png").c_str()));
    showFrame(cFrameMessage, 0, 0, true, u"清理缓存", questions[0], 1);
    EXPECT_TRUE(
        Headless::WriteWindowPng(message->window.handle, ScreenshotPath("message-window-caption.png").c_str()));
}
