// Tray icon, boss key, the hide/restore toggle and the launcher's message loop (headless). The main
// window here only records what reaches it; the launcher's own rows that route the tray callback
// and the hot key to the toggle are driven in the dispatch tests.
#include "Platform/Headless/Headless.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MessageLoop.h"
#include "launcher/windows/TrayIcon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tivor;

namespace {

// The hooks set up below read these globals when they are called, so they follow whatever windows
// the current test has made.
HWND gMain = nullptr;
HWND gIM = nullptr;
// Written by the hide hook and read by the restore hook, so restoring does not show a window that
// was already hidden before.
bool gIMWasVisible = false;
int gPopupsDestroyed = 0;
std::vector<_dword> gMainMessages;
std::vector<LPARAM> gTrayMouse; // the mouse codes of the tray callbacks

// Both windows are of the class "Main", so this procedure serves the two of them. It only takes
// notes: every message still goes on to DefWindowProc, which keeps showing, hiding and minimising
// at their usual behaviour.
LRESULT MainProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if (m == WM_HOTKEY)
        gMainMessages.push_back(m);
    // The callback carries the icon's id in wp and the mouse code in lp; a callback for another id
    // is not recorded.
    if (m == WM_TRAY_NOTIFY && wp == cTrayIconId) {
        gMainMessages.push_back(m);
        gTrayMouse.push_back(lp);
    }
    return DefWindowProc(w, m, wp, lp);
}

class TrayAndBossKey : public ::testing::Test {
protected:
    // The order matters: the backend comes first, the class must exist before its windows, and
    // gMain must exist before it is passed to gIM. The globals outlive a test, so they are cleared
    // here for the next one.
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Headless));
        WindowClass wc;
        wc.name = u"Main";
        wc.procedure = MainProc;
        RegisterWindowClass(wc);
        gMain = CreateWindowEx(0, u"Main", u"main", WS_POPUP, 0, 0, 800, 600, nullptr);
        gIM = CreateWindowEx(0, u"Main", u"im", WS_POPUP, 0, 0, 200, 300, gMain);
        gIMWasVisible = false;
        gPopupsDestroyed = 0;
        gMainMessages.clear();
        gTrayMouse.clear();
        // A handle whose window is gone is reported as null rather than handed to the toggle.
        hideRestoreHooks.mainWindow = [] { return IsWindow(gMain) ? gMain : nullptr; };
        hideRestoreHooks.hideIMWindow = [] {
            // Visibility has to be read before hiding; the other way round it would be false each
            // time and gIM would never come back.
            gIMWasVisible = IsWindowVisible(gIM);
            ShowWindow(gIM, SW_HIDE);
        };
        hideRestoreHooks.restoreIMWindow = [] {
            if (gIMWasVisible)
                ShowWindow(gIM, SW_SHOW);
        };
        hideRestoreHooks.destroyPopup = [] { ++gPopupsDestroyed; };
        hideRestoreHooks.title = [] { return u"Tivor"; };
    }
    // Frame windows go while windowing is still up, and the hooks return to their defaults so that
    // no later test calls these lambdas.
    void TearDown() override {
        DestroyAllFrameWindows();
        hideRestoreHooks = HideRestoreHooks{};
        ShutdownWindowing();
    }
};

// The low byte is the virtual key and the high byte the control flags: 1 shift, 2 control, 4 alt.
// 0x0341 is thus 'A' with 1 + 2. On Windows the MOD_ values number shift and alt the other way
// round, so the byte cannot be passed on as it is. 0xFA is 1111 1010 in binary, and its low three
// bits leave control.
TEST(BossKeyModifiers, TranslatesTheHotKeyControlByte) {
    struct Case {
        _word key;
        _dword modifiers;
    } cases[] = {
        {0x0341, MOD_CONTROL | MOD_SHIFT},
        {0x0241, MOD_CONTROL},
        {0x0441, MOD_ALT},
        {0x0141, MOD_SHIFT},
        {0x0741, MOD_CONTROL | MOD_ALT | MOD_SHIFT},
        {0x0827, 0},           // the extended-key flag alone: no modifiers
        {0xFA41, MOD_CONTROL}, // other high bits are dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(BossKeyModifiers(c.key), c.modifiers) << std::hex << c.key;
}

TEST_F(TrayAndBossKey, RegisteringReplacesTheOldKeyAndZeroRegistersNothing) {
    ASSERT_TRUE(registerBossKey(gMain, cBossKeyId, 0x0341));
    // The press only queues WM_HOTKEY; MainProc sees it once the messages are pumped.
    Headless::PressHotKey(MOD_CONTROL | MOD_SHIFT, 'A');
    Headless::PumpMessages();
    EXPECT_EQ(std::count(gMainMessages.begin(), gMainMessages.end(), WM_HOTKEY), 1);
    ASSERT_TRUE(registerBossKey(gMain, cBossKeyId, 0x0442)); // Alt+B replaces Ctrl+Shift+A
    gMainMessages.clear();
    Headless::PressHotKey(MOD_CONTROL | MOD_SHIFT, 'A');
    Headless::PumpMessages();
    EXPECT_TRUE(gMainMessages.empty());
    // Key 0 returns false although it has an effect: the earlier key of this id is dropped.
    EXPECT_FALSE(registerBossKey(gMain, cBossKeyId, 0));
    Headless::PressHotKey(MOD_ALT, 'B');
    Headless::PumpMessages();
    EXPECT_TRUE(gMainMessages.empty()); // key 0 unregistered the old one
    // 0x27 is VK_RIGHT and the flag 8 adds no modifier, so the bare key must fire. The list was
    // still empty, so a size of 1 counts this press alone.
    ASSERT_TRUE(registerBossKey(gMain, cBossKeyId, 0x0827));
    Headless::PressHotKey(0, VK_RIGHT);
    Headless::PumpMessages();
    EXPECT_EQ(gMainMessages.size(), 1u);
}

TEST_F(TrayAndBossKey, TrayTipIsCutAt127Characters) {
    // On Windows the tip field has 128 units, the last one for the closing zero, which leaves 127
    // of these 200.
    std::u16string longTitle(200, u'字');
    ASSERT_TRUE(addTrayIcon(gMain, cTrayIconId, longTitle.c_str(), WM_TRAY_NOTIFY, cProgramIconResource));
    EXPECT_EQ(Headless::TrayTip(gMain, cTrayIconId).Length(), 127u);
    EXPECT_TRUE(removeTrayIcon(gMain, cTrayIconId));
    EXPECT_FALSE(IsTrayIconShown(gMain, cTrayIconId));
}

TEST_F(TrayAndBossKey, NothingHappensWhileTheStartFrameShows) {
    ASSERT_TRUE(CreateFrameWindow(0, u"start", 0, 0, 100, 100, 0));
    GetFrameWindow(0)->window.Show(true);
    ShowWindow(gMain, SW_SHOW);
    // Frame 0 is visible here, and that alone must keep the toggle from hiding gMain.
    toggleHidden(true);
    EXPECT_TRUE(IsWindowVisible(gMain));
}

TEST_F(TrayAndBossKey, HidingWithTheIconHidesEverythingAndRestoresBoth) {
    // Frame 0 exists but is never shown, so it does not block the toggle as in the test before.
    ASSERT_TRUE(CreateFrameWindow(0, u"start", 0, 0, 100, 100, 0));
    ASSERT_TRUE(CreateFrameWindow(2, u"boss", 0, 0, 100, 100, 2));
    GetFrameWindow(2)->window.Show(true);
    ShowWindow(gMain, SW_SHOW);
    ShowWindow(gIM, SW_SHOW);
    addTrayIcon(gMain, cTrayIconId, u"Tivor", WM_TRAY_NOTIFY, cProgramIconResource);
    toggleHidden(true); // the boss key
    EXPECT_FALSE(IsWindowVisible(gMain));
    EXPECT_FALSE(IsWindowVisible(gIM));
    EXPECT_FALSE(IsWindowVisible(GetFrameWindow(2)->Handle()));
    EXPECT_EQ(gPopupsDestroyed, 1);
    EXPECT_FALSE(IsTrayIconShown(gMain, cTrayIconId));
    // A click where the icon was does nothing: it is gone.
    EXPECT_FALSE(Headless::ClickTrayIcon(gMain, cTrayIconId));
    // The argument is the same as for hiding, so it does not choose the direction; the second call
    // restores.
    toggleHidden(true);
    EXPECT_TRUE(IsWindowVisible(gMain));
    EXPECT_TRUE(IsWindowVisible(gIM));
    EXPECT_TRUE(IsTrayIconShown(gMain, cTrayIconId));
    EXPECT_FALSE(IsWindowVisible(GetFrameWindow(2)->Handle())); // frames stay hidden
}

TEST_F(TrayAndBossKey, TrayHidesKeepsTheIconWhoseClickReportsAndRestoresAMinimisedWindow) {
    ShowWindow(gMain, SW_SHOW);
    ShowWindow(gMain, SW_MINIMIZE);
    addTrayIcon(gMain, cTrayIconId, u"Tivor", WM_TRAY_NOTIFY, cProgramIconResource);
    toggleHidden(false); // the tray button
    EXPECT_FALSE(IsWindowVisible(gMain));
    EXPECT_TRUE(IsTrayIconShown(gMain, cTrayIconId));
    // The click arrives as the callback message with the press and the release.
    ASSERT_TRUE(Headless::ClickTrayIcon(gMain, cTrayIconId));
    Headless::PumpMessages();
    EXPECT_EQ(gTrayMouse, (std::vector<LPARAM>{LPARAM(WM_LBUTTONDOWN), LPARAM(WM_LBUTTONUP)}));
    // MainProc only records the click, so the test makes the call itself.
    toggleHidden(false); // what the launcher's row makes of the press
    EXPECT_TRUE(IsWindowVisible(gMain));
    // Restoring must also undo the minimising, not just show the window as an icon again.
    EXPECT_FALSE(IsIconic(gMain));
    EXPECT_FALSE(IsWindowVisible(gIM)); // it was not visible before
}

TEST_F(TrayAndBossKey, WithoutATrayTheTrayButtonMinimisesInstead) {
    Headless::SetTrayAvailable(false);
    ShowWindow(gMain, SW_SHOW);
    addTrayIcon(gMain, cTrayIconId, u"Tivor", WM_TRAY_NOTIFY, cProgramIconResource);
    toggleHidden(false);
    // A minimised window still counts as visible, so both checks hold; hidden without an icon, it
    // would leave the user nothing to click.
    EXPECT_TRUE(IsWindowVisible(gMain));
    EXPECT_TRUE(IsIconic(gMain));
    // The fixture does not reset this setting, so the test puts it back for those that follow.
    Headless::SetTrayAvailable(true);
}

// ---- the message loop ----

int gIdleCalls = 0;
std::vector<_dword> gKeysHooked;

TEST_F(TrayAndBossKey, LoopEndsOnQuitWithItsCode) {
    // An ordinary message is queued ahead of the quit, so the loop has to get past it before it
    // returns the 4. Null is accepted for both callbacks.
    PostMessage(gMain, WM_USER + 5);
    PostQuitMessage(4);
    EXPECT_EQ(runMessageLoop(gMain, nullptr, nullptr, true), 4);
}

TEST_F(TrayAndBossKey, IdleRunsWhenTheQueueIsEmptyAndZeroLeaves) {
    gIdleCalls = 0;
    // The calls return 1, 1 and 0, so the third ends the loop with result 0 although no quit was
    // posted.
    EXPECT_EQ(runMessageLoop(gMain, nullptr, [](_dword) { return ++gIdleCalls < 3 ? 1 : 0; }, true), 0);
    EXPECT_EQ(gIdleCalls, 3);
}

TEST_F(TrayAndBossKey, KeyDownsAreOfferedToTheHookFirst) {
    ShowWindow(gMain, SW_SHOW);
    SetFocus(gMain);
    gKeysHooked.clear();
    Headless::PressKey('Q', u'q');
    Headless::PressKey(VK_BACK);
    // Queued last, so both keys are handled before the loop ends.
    PostQuitMessage(0);
    runMessageLoop(gMain, [](const Message& m) { gKeysHooked.push_back(_dword(m.wParam)); }, nullptr, false);
    // An assertion, because the lines below index the vector. The 2 also shows that the hook gets
    // nothing else a key press may queue.
    ASSERT_EQ(gKeysHooked.size(), 2u);
    EXPECT_EQ(gKeysHooked[0], _dword('Q'));
    EXPECT_EQ(gKeysHooked[1], VK_BACK);
}

TEST_F(TrayAndBossKey, IdleGetsTheElapsedTime) {
    // Static, so that the lambda can use it without a capture; set to 0 separately because a
    // static's initialiser runs only once, even when the test is repeated.
    static _dword total = 0;
    total = 0;
    ShowWindow(gMain, SW_SHOW);
    // The loop ends only when the reported times add up to 50, so an idle call that got 0 each
    // time would never let it finish.
    runMessageLoop(gMain, nullptr, [](_dword elapsed) {
        total += elapsed;
        return total >= 50 ? 0 : 1;
    }, true);
    EXPECT_GE(total, 50u);
}

} // namespace
