// The dispatchers: the main window's message handler, the frame filter, the command handler and
// showFrame, driven by messages as the pages, the script and the frames send them.
#include "Common/Digest.h"
#include "Platform/Headless/Headless.h"
#include "Platform/Headless/HeadlessBrowser.h"
#include "Platform/Library.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/ExitConfirmation.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Stages.h"
#include "launcher/script/LauncherButton.h"
#include "launcher/web/HallLink.h"
#include "launcher/web/WebPages.h"
#include "launcher/web/WebWindow.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/TrayIcon.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "support/HallLibrary.h"

#include <algorithm>

using namespace Tivor;
using namespace TivorTest;

namespace {

// Frames 2 (boss key) and 3 (message window) as the embedded script builds them.
const char* cDialogs =
    "_launcher.title = 'Game'\n"
    "_launcher:newFrameWin(2, 'boss', 0, 0, 349, 164, 2)\n"
    "_launcher:addCheckBox(0, 51, 112, 15, 15, 2)\n"
    "_launcher:addHotkeyBox(0, 132, 68, 100, 20, '', 0xFFF064, 12, 0xFFFF00, 2)\n"
    "_launcher:newFrameWin(3, 'msg', 0, 0, 300, 150, 1)\n"
    "_launcher:addLabel(0, 10, 10, 200, 20, '', '', 0xFFFFFF, 12, 0, 3)\n"
    "_launcher:addLabel(1, 10, 40, 200, 20, '', '', 0xFFFFFF, 12, 0, 3)\n";

// A missing frame and a missing label both give an empty string, so a comparison with a non-empty
// text also proves that the frame and the label exist.
String LabelText(int frame, int id) {
    FrameWindow* f = GetFrameWindow(frame);
    if (f != nullptr)
        for (const FrameLabel& l : f->labels)
            if (l.id == id)
                return l.text;
    return String();
}

class DispatchTest : public InProcessLauncher {
protected:
    // The script must run first, because the tests reach its frames 2 and 3 by number and the main
    // window is created on top of that start-up. QuitPosted clears the request it reports, so the
    // discarded call at the end keeps a quit left over from start-up out of the first check of a
    // test.
    void SetUp() override {
        InProcessLauncher::SetUp();
        ASSERT_EQ(Start(cDialogs), StartupResult::Run);
        ASSERT_TRUE(createMainWindow());
        mMain = TheMainWindow().Handle();
        QuitPosted();
    }
    // SendMessage returns after the handler has run, so a test may check the effects on the next
    // line without pumping and may pass pointers to its own locals.
    LRESULT Send(_dword message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessage(mMain, message, wParam, lParam);
    }
    HWND mMain = nullptr;
};

} // namespace


struct ConfirmCase {
    int busy;
    int exitAfter;
    bool quit;
    bool cleans;   // reaches the cache cleaning
    bool reloads;  // reaches the refresh, which without a game reloads the start page
};

class DispatchConfirm : public DispatchTest, public ::testing::WithParamInterface<ConfirmCase> {};

// The message window's confirm button carries no meaning of its own: launcher.busyState, set when
// the question was put, selects the action. 1 leaves the launcher, 2 cleans the cache, 3 refreshes
// and 0 merely closes the window. Each case also expects the state back at 0, so that a later
// confirm cannot repeat the action.
TEST_P(DispatchConfirm, ConfirmActsByBusyState) {
    FrameWindow* message = GetFrameWindow(3);
    // The window is shown beforehand because the check that the handler hid it would otherwise
    // pass without any work done.
    message->window.Show(true);
    launcher.busyState = GetParam().busy;
    // A cache file that only the cleaning removes (the current folder is the data folder).
    WriteText("tivor3d.tob", "pack");
    // A shown start page, which the refresh without a game reloads.
    ASSERT_TRUE(addWebWindow(0, 0, 100, 100, u"http://start", 2, false, cFrameStart));
    startPage()->ForceShow();
    Headless::HeadlessBrowser* browser = Headless::HeadlessBrowserOf(startPage()->Handle());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(Send(MSG_CONFIRM, 3), 0); // handled: the procedure answers 0
    EXPECT_FALSE(message->window.IsVisible());
    EXPECT_EQ(exitState, GetParam().exitAfter);
    EXPECT_EQ(QuitPosted(), GetParam().quit);
    EXPECT_EQ(launcher.busyState, 0);
    // The file was written just above, so its absence means the cleaning ran. For the row {2, 0,
    // false, true, false} it must be gone, with exitState still 0, no quit posted and no refresh
    // counted.
    EXPECT_EQ(!fs::exists("tivor3d.tob"), GetParam().cleans);
    EXPECT_EQ(browser->Refreshes(), GetParam().reloads ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(BusyStates, DispatchConfirm,
                         ::testing::Values(ConfirmCase{0, 0, false, false, false}, ConfirmCase{1, 1, true, false, false},
                                           ConfirmCase{2, 0, false, true, false},
                                           ConfirmCase{3, 0, false, false, true}));

// The same message goes to the frame's own handle here instead of the main window's, so the frame
// filter has to act on it with the same result.
TEST_F(DispatchTest, ConfirmFromTheFrameFilterToo) {
    launcher.busyState = 1;
    SendMessage(GetFrameWindow(3)->Handle(), MSG_CONFIRM, 3, 0);
    EXPECT_EQ(exitState, 1);
    EXPECT_TRUE(QuitPosted());
}

// One press of the boss key window's OK button. A key holds the virtual key in its low byte and
// the modifiers in the high byte, Shift 1, Ctrl 2 and Alt 4: 0x27B is Ctrl (0x200) with F12
// (0x7B). The members bossKey and enabled count where stored is true; a refused row is compared
// with the earlier setting instead.
struct BossCase {
    const char* name;
    _word key;
    bool check;
    bool stored;
    _dword bossKey;
    bool enabled;
};

class DispatchBossKey : public DispatchTest, public ::testing::WithParamInterface<BossCase> {};

// A key without modifier is refused while the box is checked, and the old setting, the missing
// file and the open dialog all show that nothing was saved. Unchecked, the same 0x7B is accepted
// but stored as 0, whereas 0x27B keeps its value with the enabled flag off.
TEST_P(DispatchBossKey, SetBossRefusesAKeyWithoutModifier) {
    const BossCase& c = GetParam();
    // The earlier key differs from the keys in the table, so a refused save that changed it anyway
    // would show.
    launcher.bossKey = 0x441; // Alt+A from before
    launcher.bossKeyEnabled = true;
    // The dialog is opened before its controls are set, because showFrame fills the hot key box
    // itself and would replace a value put there earlier.
    showFrame(2, 0, 0, true, u"", u"", 0);
    SetFrameHotKey(2, 0, c.key);
    SetFrameCheck(2, 0, c.check);
    Send(MSG_SETBOSS, 2, 0);
    EXPECT_EQ(launcher.bossKey, c.stored ? c.bossKey : 0x441u);
    EXPECT_EQ(launcher.bossKeyEnabled, c.stored ? c.enabled : true);
    EXPECT_EQ(fs::exists("mcconfig.ini"), c.stored);
    EXPECT_EQ(GetFrameWindow(2)->window.IsVisible(), !c.stored);
    if (!c.stored) {
        EXPECT_TRUE(GetFrameWindow(3)->window.IsVisible());
        EXPECT_EQ(StringToUtf8(LabelText(3, 1)), "设置的老板键太简单，请至少使用Ctrl，Alt或Shift中的一个键");
        // The refusal uses the same message window as the questions. With busyState at 0 its
        // confirm button closes it and triggers no exit, cleaning or refresh.
        EXPECT_EQ(launcher.busyState, 0);
    } else {
        std::string bytes = ReadText("mcconfig.ini");
        ASSERT_EQ(bytes.size(), 8u);
        // The key is stored low byte first: 0x27B is written as 0x7B, 0x02 and read back as 0x7B |
        // (0x02 << 8). The casts to _byte matter where char is signed, since a byte of 0x80 or
        // more would otherwise extend its sign over the upper bits. The enabled flag is at offset
        // 4.
        EXPECT_EQ(_byte(bytes[0]) | (_byte(bytes[1]) << 8), int(c.bossKey));
        EXPECT_EQ(bytes[4], c.enabled ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, DispatchBossKey,
                         ::testing::Values(BossCase{"CtrlF12", 0x27B, true, true, 0x27B, true},
                                           BossCase{"F12Checked", 0x7B, true, false, 0, false},
                                           BossCase{"F12Unchecked", 0x7B, false, true, 0, false},
                                           BossCase{"CtrlF12Unchecked", 0x27B, false, true, 0x27B, false}),
                         [](const ::testing::TestParamInfo<BossCase>& info) { return info.param.name; });

// With false as the fourth argument a second call hides the window again; with true the call shows
// it. Without a stored key the box offers 0x200, which is Ctrl with no key yet.
TEST_F(DispatchTest, ShowFrameTogglesAndFillsTheDialogs) {
    launcher.bossKey = 0;
    launcher.bossKeyEnabled = false;
    showFrame(2, 0, 0, false, u"", u"", 0);
    FrameWindow* boss = GetFrameWindow(2);
    EXPECT_TRUE(boss->window.IsVisible());
    EXPECT_EQ(GetFrameHotKey(2, 0), 0x200);
    // Centred over the main window.
    Rect main = TheMainWindow().window.WindowRect();
    Rect r = boss->window.WindowRect();
    // The position 0, 0 asks for centring, and 349 is the width the script gave frame 2. A main
    // window 1000 wide would put the dialog (1000 - 349) / 2 = 325 to the right of its left edge,
    // the half pixel being dropped.
    EXPECT_EQ(r.left, main.left + (main.Width() - 349) / 2);
    showFrame(2, 0, 0, false, u"", u"", 0);
    EXPECT_FALSE(boss->window.IsVisible());
    // A position other than 0, 0 is taken as given. The two texts go into labels 0 and 1, and the
    // last argument becomes busyState, which later tells the confirm button what was asked.
    showFrame(3, 15, 25, true, u"cap", u"question", 2);
    FrameWindow* message = GetFrameWindow(3);
    EXPECT_TRUE(message->window.IsVisible());
    EXPECT_EQ(message->window.WindowRect().left, 15);
    EXPECT_EQ(launcher.busyState, 2);
    EXPECT_EQ(StringToUtf8(LabelText(3, 0)), "cap");
    EXPECT_EQ(StringToUtf8(LabelText(3, 1)), "question");
    showFrame(5, 0, 0, true, u"", u"", 0); // missing: nothing
}

// A page call arrives with its function name in wParam and a PageInvocation in lParam. The
// upper-case name comes first, while loginDone is still false, so a match that ignored case would
// be caught.
TEST_F(DispatchTest, PageInvocationsMatchNamesExactly) {
    PageInvocation none;
    Send(WM_PAGE_INVOKE, WPARAM(u"LOGINDONE"), LPARAM(&none));
    EXPECT_FALSE(stage.loginDone);
    Send(WM_PAGE_INVOKE, WPARAM(u"logindone"), LPARAM(&none));
    EXPECT_TRUE(stage.loginDone);
    EXPECT_TRUE(HasLine("[MC] _WM_INVOKE called, logindone"));
    // "openvideo" needs six arguments.
    Variable result;
    PageInvocation few;
    // The result slot is supplied although the call is refused, so the test can tell that a wrong
    // argument count leaves it untouched.
    few.result = &result;
    for (int i = 0; i < 3; ++i) {
        Variable v;
        v.SetInt32(i);
        few.arguments.Append(v);
    }
    Send(WM_PAGE_INVOKE, WPARAM(u"openvideo"), LPARAM(&few));
    EXPECT_TRUE(HasLine("[MC] Open video param count error 3"));
    EXPECT_TRUE(result.IsEmpty());
    // The kick function with neither exit page nor log-off address: nothing.
    launcher.kickFunc = u"back_login";
    // The name in launcher.kickFunc is recognised like a built-in one. The first call finds no
    // address and does nothing; the second differs in exitURL alone, so that address is what makes
    // it log off and quit.
    Send(WM_PAGE_INVOKE, WPARAM(u"back_login"), LPARAM(&none));
    EXPECT_FALSE(QuitPosted());
    launcher.exitURL = u"http://exit";
    Send(WM_PAGE_INVOKE, WPARAM(u"back_login"), LPARAM(&none));
    EXPECT_TRUE(HasLine("[MC] Logoff to http://exit"));
    EXPECT_TRUE(QuitPosted());
    // "refresh" without arguments does nothing; a null name is logged as empty.
    Send(WM_PAGE_INVOKE, WPARAM(u"refresh"), 0);
    EXPECT_FALSE(QuitPosted());
    Send(WM_PAGE_INVOKE, 0, 0);
    EXPECT_TRUE(HasLine("[MC] _WM_INVOKE called, "));
}

// Closing frame 7, which does not exist, is still answered with 0 and must leave the visible frame
// 2 alone. The close notification at the end leaves without asking: exitState is 1 at once.
TEST_F(DispatchTest, CloseNotificationHotKeyAndFrameMessages) {
    GetFrameWindow(2)->window.Show(true);
    EXPECT_EQ(Send(MSG_CLOSEFRM, 7), 0);
    EXPECT_TRUE(GetFrameWindow(2)->window.IsVisible());
    Send(MSG_CLOSEFRM, 2);
    EXPECT_FALSE(GetFrameWindow(2)->window.IsVisible());
    // MSG_CS with a frame id out of range or no combo box: ignored.
    Send(MSG_CS, 9, 0);
    Send(MSG_CS, 2, 5);
    EXPECT_FALSE(QuitPosted());
    Send(WM_CLOSE_NOTIFY);
    EXPECT_TRUE(HasLine("[MC] Notify to be closed"));
    EXPECT_EQ(exitState, 1);
    EXPECT_TRUE(QuitPosted());
}

TEST_F(DispatchTest, CommandsReachTheirTargets) {
    commandHandler(1017, u"", u"");
    EXPECT_TRUE(GetFrameWindow(2)->window.IsVisible());
    commandHandler(1017, u"", u"");
    EXPECT_FALSE(GetFrameWindow(2)->window.IsVisible());
    // The command just puts the question and sets busyState to 2; the cleaning itself waits for
    // MSG_CONFIRM.
    commandHandler(1003, u"", u"");
    EXPECT_TRUE(GetFrameWindow(3)->window.IsVisible());
    EXPECT_EQ(launcher.busyState, 2);
    EXPECT_EQ(StringToUtf8(LabelText(3, 1)), "确定清理游戏缓存数据吗？");
    // The close command asks through the message window; its confirm button decides.
    commandHandler(1007, u"", u"");
    EXPECT_TRUE(HasLine("[MC] Exit to "));
    EXPECT_FALSE(QuitPosted());
    EXPECT_EQ(launcher.busyState, 1);
    EXPECT_EQ(StringToUtf8(LabelText(3, 1)), "是否确定退出微端？");
    Send(MSG_CONFIRM, 3);
    EXPECT_EQ(exitState, 1);
    EXPECT_TRUE(QuitPosted());
    // The classic menu commands come back through WM_COMMAND.
    launcher.shortcutRequested = true;
    TheMainWindow().AddClassicMenu(1002, u"link", u"My Game.exe", 0, false);
    Send(WM_COMMAND, 1002, 0);
    // The shortcut takes its name from the menu entry with the ending .exe dropped, so "My
    // Game.exe" becomes "My Game.desktop" on the desktop of the test's own home folder.
    EXPECT_TRUE(fs::exists(mBox.home / "Desktop" / "My Game.desktop"));
}

// Closing the message window hides it and leaves the launcher running. Closing frame 4 ends the
// run, and with exitState 2, not the 1 that a confirmed exit sets.
TEST_F(DispatchTest, FrameCloseButtons) {
    launcher.mcType = 1;
    GetFrameWindow(3)->window.Show(true);
    SendMessage(GetFrameWindow(3)->Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(GetFrameWindow(3)->window.IsVisible());
    EXPECT_EQ(exitState, 0);
    EXPECT_FALSE(QuitPosted());
    ASSERT_EQ(Eval("_launcher:newFrameWin(4, 'p', 0, 0, 50, 50, 0)").Kind(), VarNone);
    SendMessage(GetFrameWindow(4)->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(exitState, 2);
    EXPECT_TRUE(QuitPosted());
}

// ---- the exit confirmation ----

namespace {

// What the replaced message box was asked, and the answer it gives. The start value -1 for
// exitStateDuring is none of the states these tests use, so it cannot pass for a recorded one.
struct BoxSeen {
    int count = 0;
    std::string text, caption;
    _dword type = 0;
    HWND owner = nullptr;
    int exitStateDuring = -1;
    int answer = IDYES;
};
BoxSeen gBox;

// Answers at once in place of a real box. It copies exitState while the question is open, because
// confirmExit sets another value as soon as the answer is in and the test could not see the state
// in between.
int AnswerBox(HWND owner, StringPtr text, StringPtr caption, _dword type) {
    ++gBox.count;
    gBox.text = StringToUtf8(text);
    gBox.caption = StringToUtf8(caption);
    gBox.type = type;
    gBox.owner = owner;
    gBox.exitStateDuring = exitState;
    return gBox.answer;
}

class ExitConfirmation : public DispatchTest {
protected:
    // gBox outlives a single test, so it is reset here for the counts to start at 0. TearDown
    // removes the hook again, which keeps later tests from being answered by this one.
    void SetUp() override {
        DispatchTest::SetUp();
        gBox = BoxSeen();
        Headless::SetMessageBoxAnswer(AnswerBox);
    }
    void TearDown() override {
        Headless::SetMessageBoxAnswer(nullptr);
        DispatchTest::TearDown();
    }
    HWND StartFrame() { return GetFrameWindow(cFrameStart)->Handle(); }
};

} // namespace

// With exitState 1 or 2 an exit is already decided, so confirmExit agrees without a question. With
// 3 a question is open, and refusing keeps a second one from being put on top of it. In each case
// the state stays as it was.
TEST_F(ExitConfirmation, AnExitUnderWayIsAllowedAndAnOpenQuestionRefused) {
    struct Case {
        int before;
        bool allowed;
    } cases[] = {{1, true}, {2, true}, {3, false}};
    for (const Case& c : cases) {
        exitState = c.before;
        EXPECT_EQ(confirmExit(StartFrame(), u""), c.allowed) << c.before;
        EXPECT_EQ(exitState, c.before);
    }
    EXPECT_EQ(gBox.count, 0);
    EXPECT_FALSE(GetFrameWindow(cFrameMessage)->window.IsVisible());
}

// The message window exists here, yet it is not used: a given exit address takes precedence over
// the question. The call succeeds although exitState stays 0.
TEST_F(ExitConfirmation, AnExitAddressIsShownInsteadOfAsking) {
    EXPECT_TRUE(confirmExit(mMain, u"http://exit"));
    EXPECT_TRUE(HasLine("[MC] Switch location to: http://exit, restart 0"));
    EXPECT_EQ(exitState, 0);
    EXPECT_EQ(gBox.count, 0);
}

// The message window cannot answer within the call, so confirmExit returns false for now. The
// decision comes later through MSG_CONFIRM, for which busyState 1 is left behind.
TEST_F(ExitConfirmation, TheMessageWindowAsksWhenItExists) {
    EXPECT_FALSE(confirmExit(StartFrame(), u""));
    EXPECT_TRUE(GetFrameWindow(cFrameMessage)->window.IsVisible());
    EXPECT_EQ(StringToUtf8(LabelText(cFrameMessage, 1)), "是否确定退出微端？");
    EXPECT_EQ(launcher.busyState, 1);
    EXPECT_EQ(exitState, 0);
    EXPECT_EQ(gBox.count, 0);
}

// Unlike the message window, the box answers within the call. exitState is 3 while it is open,
// then 1 for yes and 0 for no or cancel. An answer of 0, when no box could be shown, counts as
// yes, so the user is not kept from leaving.
TEST_F(ExitConfirmation, WithoutTheMessageWindowAYesNoBoxDecides) {
    DestroyLauncherFrame(cFrameMessage);
    struct Case {
        int answer;
        bool allowed;
        int exitAfter;
    } cases[] = {{IDYES, true, 1}, {IDNO, false, 0}, {IDCANCEL, false, 0}, {0, true, 1}}; // 0: no box
    for (const Case& c : cases) {
        // A confirmed case leaves exitState at 1, and the next call would then be allowed without
        // asking, so each case starts from 0.
        exitState = 0;
        gBox.answer = c.answer;
        EXPECT_EQ(confirmExit(StartFrame(), u""), c.allowed) << c.answer;
        EXPECT_EQ(exitState, c.exitAfter) << c.answer;
        EXPECT_EQ(gBox.exitStateDuring, 3);
        EXPECT_EQ(gBox.text, "是否确定退出微端？");
        EXPECT_EQ(gBox.caption, "Game");
        EXPECT_EQ(gBox.type, _dword(MB_YESNO | MB_ICONQUESTION));
        EXPECT_EQ(gBox.owner, StartFrame());
    }
}

TEST_F(ExitConfirmation, TheStartFramesCloseButtonLeavesForGood) {
    DestroyLauncherFrame(cFrameMessage);
    Eval("_launcher:addCloseButton(10, 10, 20, 20, '', '', '', 0)");
    FrameWindow* start = GetFrameWindow(cFrameStart);
    MoveFrameWindow(cFrameStart, 0, 0, 400, 300);
    start->window.Show(true);
    // Declined, the launcher stays; confirmed, the stage loop does not start another pass.
    struct Case {
        int answer;
        int exitAfter;
        // The declined case has to come first: it leaves exitState at 0, so the second click asks
        // again. After a confirmed one, no further box would appear.
        bool quit;
    } cases[] = {{IDNO, 0, false}, {IDYES, 1, true}};
    for (const Case& c : cases) {
        gBox.answer = c.answer;
        int boxesBefore = gBox.count;
        // The button covers 10 to 30 in both directions and the frame lies at 0, 0, so the click
        // lands in its middle. The click is queued, and its effects show after the messages have
        // been pumped.
        Headless::Click(20, 20);
        Headless::PumpMessages();
        EXPECT_EQ(gBox.count, boxesBefore + 1) << c.answer;
        EXPECT_EQ(exitState, c.exitAfter) << c.answer;
        EXPECT_EQ(QuitPosted(), c.quit) << c.answer;
    }
}

// ---- the rows of the main window's handler ----

struct TrayCase {
    const char* name;
    WPARAM id;
    _dword mouse;
    bool toggles;
};

class DispatchTrayRow : public DispatchTest, public ::testing::WithParamInterface<TrayCase> {};

// The same message is sent twice. For a left press on icon 0 the first hides the window and the
// second restores it; for the other rows the window stays visible through both, and the answer is
// 0 all the same.
TEST_P(DispatchTrayRow, OnlyALeftPressOnIconZeroHidesAndRestores) {
    const TrayCase& c = GetParam();
    MainWindow& main = TheMainWindow();
    main.window.Show(true);
    ASSERT_TRUE(IsTrayIconShown(mMain, cTrayIconId));
    EXPECT_EQ(Send(WM_TRAY_NOTIFY, c.id, LPARAM(c.mouse)), 0); // handled either way
    EXPECT_EQ(main.IsVisible(), !c.toggles);
    // The icon stays: the tray restores what it hid.
    EXPECT_TRUE(IsTrayIconShown(mMain, cTrayIconId));
    Send(WM_TRAY_NOTIFY, c.id, LPARAM(c.mouse));
    EXPECT_TRUE(main.IsVisible());
}

INSTANTIATE_TEST_SUITE_P(MouseCodes, DispatchTrayRow,
                         ::testing::Values(TrayCase{"LeftDown", 0, WM_LBUTTONDOWN, true},
                                           TrayCase{"LeftUp", 0, WM_LBUTTONUP, false},
                                           TrayCase{"LeftDouble", 0, WM_LBUTTONDBLCLK, false},
                                           TrayCase{"RightDown", 0, WM_RBUTTONDOWN, false},
                                           TrayCase{"RightUp", 0, WM_RBUTTONUP, false},
                                           TrayCase{"Move", 0, WM_MOUSEMOVE, false},
                                           TrayCase{"OtherIcon", 1, WM_LBUTTONDOWN, false}),
                         [](const ::testing::TestParamInfo<TrayCase>& info) { return info.param.name; });

// Goes through the icon itself rather than a hand-made message, which checks that a real click
// carries the icon id and mouse code the handler expects.
TEST_F(DispatchTest, ATrayIconClickReachesTheTrayRow) {
    TheMainWindow().window.Show(true);
    ASSERT_TRUE(Headless::ClickTrayIcon(mMain, cTrayIconId));
    Headless::PumpMessages();
    EXPECT_FALSE(TheMainWindow().IsVisible());
    ASSERT_TRUE(Headless::ClickTrayIcon(mMain, cTrayIconId));
    Headless::PumpMessages();
    EXPECT_TRUE(TheMainWindow().IsVisible());
}

// The boss key hides more than a tray click does: the icon goes too, so the same key has to bring
// back both.
TEST_F(DispatchTest, TheBossKeySetInItsWindowHidesEverythingWithTheIcon) {
    TheMainWindow().window.Show(true);
    SetFrameHotKey(cFrameBossKey, 0, 0x341); // Ctrl+Shift+A
    SetFrameCheck(cFrameBossKey, 0, true);
    Send(MSG_SETBOSS, cFrameBossKey, 0);
    ASSERT_EQ(launcher.bossKey, 0x341u);
    // The stored modifiers and the MOD_ values number Shift differently. 0x341 holds 3, Shift 1
    // plus Ctrl 2, while MOD_CONTROL | MOD_SHIFT is 2 | 4 = 6, so this press is recognised only if
    // the key was translated when it was registered.
    Headless::PressHotKey(MOD_CONTROL | MOD_SHIFT, 'A');
    Headless::PumpMessages();
    EXPECT_FALSE(TheMainWindow().IsVisible());
    EXPECT_FALSE(IsTrayIconShown(mMain, cTrayIconId));
    Headless::PressHotKey(MOD_CONTROL | MOD_SHIFT, 'A');
    Headless::PumpMessages();
    EXPECT_TRUE(TheMainWindow().IsVisible());
    EXPECT_TRUE(IsTrayIconShown(mMain, cTrayIconId));
}

// The message carries no address; it is taken from serverSlot.userText2. While that is empty
// nothing is logged and nothing quits, and once it is set the same message switches the location
// and quits.
TEST_F(DispatchTest, LogOffGoesToTheServerInformationsAddress) {
    Send(MSG_LOGOFF);
    EXPECT_FALSE(QuitPosted());
    EXPECT_FALSE(HasLine("[MC] Logoff to"));
    serverSlot.userText2 = u"http://logoff";
    EXPECT_EQ(Send(MSG_LOGOFF), 0);
    EXPECT_TRUE(HasLine("[MC] Logoff to http://logoff"));
    EXPECT_TRUE(HasLine("[MC] Switch location to: http://logoff, restart 0"));
    EXPECT_TRUE(QuitPosted());
}

// The item starts hidden and a new message makes it flash without showing it. The server name
// becomes its caption and makes it visible, and clearing the blur state ends the flashing.
TEST_F(DispatchTest, PageBridgeMessagesDriveTheIMItem) {
    Eval("_launcher:addCustomIMMenu(false, 1, '', '', '', 'IM', 'a', 'b', 0, '', '')");
    MainWindow& main = TheMainWindow();
    ASSERT_EQ(main.leftItems.Number(), 1u);
    EXPECT_EQ(main.leftItems[0].visibility, cItemHidden);
    Send(WM_PAGE_NEWMSG);
    EXPECT_TRUE(HasLine("[MC] Got new message"));
    EXPECT_EQ(main.flashKind, _dword(cKindIM));
    Send(WM_PAGE_GSNAME, WPARAM(u"一区 S1"));
    EXPECT_TRUE(HasLine("[MC] Got gs name: 一区 S1"));
    EXPECT_EQ(StringToUtf8(main.leftItems[0].caption), "一区 S1");
    EXPECT_EQ(main.leftItems[0].visibility, cItemAlways);
    Send(WM_PAGE_CLEARBLUR);
    EXPECT_TRUE(HasLine("[MC] Clear blur state"));
    EXPECT_EQ(main.flashKind, 0u);
}

// A record is passed on when kind and value are both non-zero. The test module notes the calls it
// receives, so the test can compare what arrived with a message built from the same four values.
TEST_F(DispatchTest, HallMessagesArePassedOnWhenKindAndValueAreSet) {
    const char* folder = std::getenv("TIVOR_NET_MODULES");
    ASSERT_NE(folder, nullptr) << "TIVOR_NET_MODULES";
    std::string path = std::string(folder) + "/QQGameProcMsgHelper.dll";
    ASSERT_TRUE(createHallClient(u"hall argument", Utf8ToString(path.c_str())));
    static Library library;
    // The path is the one given to createHallClient, so HallTestRecord returns the state that the
    // client's calls are noted in. The static object keeps the library loaded beyond this test.
    ASSERT_TRUE(library.Load(Utf8ToString(path.c_str()), true));
    auto record = reinterpret_cast<HallTestRecordFunction>(library.Symbol("HallTestRecord"));
    ASSERT_NE(record, nullptr);
    HallTestState* hall = record();
    struct Case {
        _dword kind, value;
        bool sent;
    } cases[] = {{0, 7, false}, {5, 0, false}, {5, 7, true}};
    for (const Case& c : cases) {
        // The notes are cleared for each case, so a "send" found afterwards belongs to this case
        // and not to an earlier one.
        hall->calls.clear();
        HallMessageRecord message{c.kind, c.value, u"text one", u"text two"};
        EXPECT_EQ(Send(WM_HALL_MESSAGE, WPARAM(&message)), 0);
        bool sent = std::find(hall->calls.begin(), hall->calls.end(), "send") != hall->calls.end();
        EXPECT_EQ(sent, c.sent) << c.kind << " " << c.value;
        if (sent) {
            std::vector<_byte> built(cHallMessageBuffer);
            _dword bytes = buildHallMessage(built.data(), c.kind, c.value, u"text one", u"text two");
            ASSERT_EQ(hall->lastByteCount, bytes);
            // The buffer is larger than the message, so the comparison runs over the length that
            // was sent; the byte count was checked just before.
            EXPECT_TRUE(std::equal(hall->lastMessage.begin(), hall->lastMessage.end(), built.begin()));
        }
    }
    EXPECT_EQ(Send(WM_HALL_MESSAGE, 0), 0); // no record: nothing
}

// ---- the plug-in prompt's button (frame filter) ----

class PluginSetupRow : public DispatchTest {
protected:
    // Frames 4 and 5 stand for the two plug-in prompts, which the common script does not build.
    // PATH is kept because the tests change it for the whole process, and TearDown puts it back
    // for those that follow.
    void SetUp() override {
        DispatchTest::SetUp();
        ASSERT_EQ(Eval("_launcher:newFrameWin(4, 'p', 0, 0, 50, 50, 0) _launcher:newFrameWin(5, 'q', 0, 0, 50, 50, 0)")
                      .Kind(),
                  VarNone);
        const char* path = std::getenv("PATH");
        mOldPath = path != nullptr ? path : "";
        mBin = mBox.root / "bin";
        fs::create_directories(mBin);
    }
    void TearDown() override {
        setenv("PATH", mOldPath.c_str(), 1);
        DispatchTest::TearDown();
    }
    // An elevation helper that records what it was asked to start and ends with code (0 granted,
    // 126 prompt dismissed), without starting anything.
    void InstallRecordingElevation(int code = 0) {
        // The script writes its arguments one to a line into a file named after itself,
        // pkexec.args in the same folder. That folder goes to the front of PATH, so this helper is
        // found before one installed on the machine.
        WriteText(mBin / "pkexec",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit " + std::to_string(code) + "\n");
        fs::permissions(mBin / "pkexec", fs::perms::owner_all);
        setenv("PATH", (mBin.string() + ":" + mOldPath).c_str(), 1);
    }
    std::string ElevatedArguments() { return fs::exists(mBin / "pkexec.args") ? ReadText(mBin / "pkexec.args") : ""; }
    // The message goes to the start frame's handle, so the frame filter handles it; wParam names
    // the prompt to be closed, which is shown first so that its closing can be seen.
    void SendSetup() {
        GetFrameWindow(cFramePluginPrompt)->window.Show(true);
        SendMessage(GetFrameWindow(cFrameStart)->Handle(), MSG_SETUPPLUGIN, cFramePluginPrompt, 0);
    }
    std::string mOldPath;
    fs::path mBin;
};

std::string DigestOf(const std::string& bytes) {
    return StringToUtf8(DigestText(BlockDigest(bytes.data(), _dword(bytes.size()))));
}

// An installer that writes its arguments beside itself and ends with the code; saved as a download
// used to be, without an execute bit.
std::string Installer(int code) {
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit " + std::to_string(code) + "\n";
}

// One run of the installer. Its code 77 asks for more rights, which makes the launcher start it
// again through the elevation helper. The digest "RIGHT" is the correct one in capitals.
struct SetupCase {
    const char* name;
    int installerCode;
    int elevationCode;   // -1: no elevation helper on the path
    const char* digest;  // "right", "wrong" or "" (none given)
    bool ranAsPlayer;
    bool elevated;
    bool secondPrompt;   // else the launcher quits
};

class PluginSetup : public PluginSetupRow, public ::testing::WithParamInterface<SetupCase> {};

// The digest is checked before anything runs; a wrong or empty one means no start and a deleted
// file. Otherwise code 0 leads to the second prompt, 77 to an elevated run whose own code decides,
// and other codes quit. With 77 and 126 the installer runs as the player, the helper records the
// path and -s, and the launcher quits.
TEST_P(PluginSetup, TheCheckedInstallerRunsAsThePlayerAndItsExitCodeDecides) {
    const SetupCase& c = GetParam();
    // Without the helper PATH holds just the empty test folder. The installer still runs there,
    // because its interpreter is named by a full path and printf is built into the shell.
    if (c.elevationCode >= 0)
        InstallRecordingElevation(c.elevationCode);
    else
        setenv("PATH", mBin.c_str(), 1); // no elevation helper at all
    std::string installer = Installer(c.installerCode);
    fs::path file = fs::current_path() / "tivorsetup.exe";
    WriteText(file, installer);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    launcher.pluginURL = u"http://plugin";
    std::string kind = c.digest, digest;
    if (kind == "right" || kind == "RIGHT")
        digest = DigestOf(installer);
    else if (kind == "wrong")
        digest = DigestOf("another installer");
    // Capitals must be accepted as well, so the comparison of digests may not depend on case.
    if (kind == "RIGHT")
        std::transform(digest.begin(), digest.end(), digest.begin(), [](char ch) { return char(std::toupper(ch)); });
    launcher.pluginDigest = Utf8ToString(digest.c_str());
    SendSetup();
    EXPECT_FALSE(GetFrameWindow(cFramePluginPrompt)->window.IsVisible());
    EXPECT_EQ(GetFrameWindow(cFramePluginSecondPrompt)->window.IsVisible(), c.secondPrompt);
    EXPECT_EQ(QuitPosted(), !c.secondPrompt);
    // Run straight (no helper in between) with its switch, or not at all.
    EXPECT_EQ(fs::exists(file.string() + ".args"), c.ranAsPlayer);
    if (c.ranAsPlayer) {
        EXPECT_EQ(ReadText(file.string() + ".args"), "-s\n");
    }
    EXPECT_EQ(ElevatedArguments(), c.elevated ? file.string() + "\n-s\n" : "");
    // An installer nobody vouches for is not kept to be offered again.
    EXPECT_EQ(fs::exists(file), c.ranAsPlayer);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, PluginSetup,
    ::testing::Values(SetupCase{"Succeeds", 0, 0, "right", true, false, true},
                      SetupCase{"Fails", 3, 0, "right", true, false, false},
                      SetupCase{"AsksForMoreAndIsGranted", 77, 0, "right", true, true, true},
                      SetupCase{"AsksForMoreAndThePromptIsDismissed", 77, 126, "right", true, true, false},
                      SetupCase{"AsksForMoreWithoutAHelper", 77, -1, "right", true, false, false},
                      SetupCase{"DigestInCapitals", 0, 0, "RIGHT", true, false, true},
                      SetupCase{"WrongDigest", 0, 0, "wrong", false, false, false},
                      SetupCase{"NoDigest", 0, 0, "", false, false, false}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

// Without an address there is nothing to install, so the second prompt follows directly. The
// recording helper is in place so that an elevation, if one were started, would leave its
// arguments behind.
TEST_F(PluginSetupRow, WithoutAnInstallerAddressNothingIsStartedAndTheSecondPromptShows) {
    InstallRecordingElevation();
    SendSetup();
    EXPECT_TRUE(GetFrameWindow(cFramePluginSecondPrompt)->window.IsVisible());
    EXPECT_FALSE(QuitPosted());
    EXPECT_EQ(ElevatedArguments(), "") << "the plug-ins go into the player's own store";
}

// The address and a digest are set, so the missing file alone decides: the first prompt closes,
// the second does not appear and the launcher quits.
TEST_F(PluginSetupRow, AMissingInstallerQuits) {
    launcher.pluginURL = u"http://plugin";
    launcher.pluginDigest = u"0123456789abcdef0123456789abcdef";
    SendSetup();
    EXPECT_FALSE(GetFrameWindow(cFramePluginPrompt)->window.IsVisible());
    EXPECT_FALSE(GetFrameWindow(cFramePluginSecondPrompt)->window.IsVisible());
    EXPECT_TRUE(QuitPosted());
}
