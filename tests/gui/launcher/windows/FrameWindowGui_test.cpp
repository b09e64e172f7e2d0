// Frame windows on the gtk backend under an X server: what reaches the screen, clicks and drags
// sent by xdotool, the boss key grabbed on the server, and the combo box.
#include "Platform/Window/Window.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/TrayIcon.h"
#include "gui/launcher/GuiSupport.h"
#include "unit/window/SkinPictures.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Tivor;
using TivorTest::Pump;

namespace {

// The fills are opaque 0xFFRRGGBB values, the same layout ScreenPixel returns, so a test can
// compare them with a screen pixel directly.
constexpr _dword cBack = 0xFF2050A0;
constexpr _dword cNormal = 0xFF10C040;
constexpr _dword cHover = 0xFFF0D020;

// A non-zero exit status fails the test with the command in the message. ASSERT_EQ returns from
// this helper alone, so the calling test still runs on.
void Xdotool(const std::string& arguments) {
    std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The screen's pixel (0xFFRRGGBB) as the X server shows it.
_dword ScreenPixel(int x, int y) {
    // Grabs one pixel of the root window, so x and y are screen coordinates. A failed grab gives
    // 0, which matches none of the opaque fills.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!shot)
        return 0;
    const guchar* p = gdk_pixbuf_read_pixels(shot);
    // Bytes 20 50 A0 become 0xFF2050A0, which is cBack.
    _dword rgb = 0xFF000000u | (_dword(p[0]) << 16) | (_dword(p[1]) << 8) | p[2];
    g_object_unref(shot);
    return rgb;
}

std::vector<int> gClicked;
std::vector<_dword> gHotKeys;

class GtkFrames : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, GtkFrameStyles included. The static object
    // outlives the call, so the pictures stay available to the tests.
    static void SetUpTestSuite() {
        static TivorTest::PictureResources pictures;
        pictures.Add(u"gui-back.png", TivorTest::SolidPng(16, 16, cBack));
        pictures.Add(u"gui-normal.png", TivorTest::SolidPng(8, 8, cNormal));
        pictures.Add(u"gui-hover.png", TivorTest::SolidPng(8, 8, cHover));
        pictures.Register();
    }
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
        ASSERT_EQ(CurrentWindowBackend(), WindowBackend::Gtk) << "no X display";
        gClicked.clear();
        // Records the button's kind in place of a real close or minimise, so a test can check
        // which button fired.
        frameButtonClicked = [](int kind, TivorLauncherButton*, FrameWindow*) { gClicked.push_back(kind); };
    }
    void TearDown() override {
        // The frames go while the hook is still set; it is cleared after that, so no later test
        // inherits it.
        DestroyAllFrameWindows();
        frameButtonClicked = nullptr;
        Pump(50);
    }
    // Puts frame 1 at (200, 150) on the screen. The close button then covers x 220 to 280 and the
    // minimise button x 300 to 360, both y 170 to 210.
    FrameWindow* ShowFrame(int style) {
        EXPECT_TRUE(CreateFrameWindow(1, u"gui", 200, 150, 400, 300, style));
        SetFrameBackground(u"gui-back.png", 1);
        AddFrameButton(cButtonClose, 1, 20, 20, 60, 40, u"gui-normal.png", u"gui-hover.png", u"", 0, nullptr);
        AddFrameButton(cButtonMinimize, 1, 100, 20, 60, 40, u"gui-normal.png", u"gui-hover.png", u"", 0, nullptr);
        FrameWindow* f = GetFrameWindow(1);
        f->window.Show(true);
        // Parks the pointer outside the frame, so that both buttons start with their normal
        // picture.
        Xdotool("mousemove 10 10");
        Pump(400);
        return f;
    }
};

class GtkFrameStyles : public GtkFrames, public ::testing::WithParamInterface<int> {};

TEST_P(GtkFrameStyles, BackgroundAndButtonsReachTheScreen) {
    ShowFrame(GetParam());
    EXPECT_EQ(ScreenPixel(200 + 5, 150 + 5), cBack);
    EXPECT_EQ(ScreenPixel(200 + 390, 150 + 290), cBack);
    EXPECT_EQ(ScreenPixel(200 + 50, 150 + 40), cNormal);
    EXPECT_EQ(ScreenPixel(200 + 130, 150 + 40), cNormal);
    EXPECT_NE(ScreenPixel(200 + 405, 150 + 40), cBack); // outside the frame
    // The pointer over a button: the hover picture.
    Xdotool("mousemove 250 190");
    Pump(300);
    EXPECT_EQ(ScreenPixel(200 + 50, 150 + 40), cHover);
    // The hover picture belongs to the button under the pointer; its neighbour must keep the
    // normal one.
    EXPECT_EQ(ScreenPixel(200 + 130, 150 + 40), cNormal);
}

INSTANTIATE_TEST_SUITE_P(LayeredAndPainted, GtkFrameStyles, ::testing::Values(0, 1));

TEST_F(GtkFrames, PressAndReleaseOnAButtonRunsTheClickHook) {
    ShowFrame(cFramePainted);
    // The middle of the minimise button: 200 + 100 + 30 and 150 + 20 + 20.
    Xdotool("mousemove 330 190");
    Pump(150);
    Xdotool("mousedown 1");
    Pump(150);
    Xdotool("mouseup 1");
    Pump(300);
    ASSERT_EQ(gClicked.size(), 1u);
    EXPECT_EQ(gClicked[0], cButtonMinimize);
}

TEST_F(GtkFrames, PressOutsideTheButtonsMovesTheWindow) {
    FrameWindow* f = ShowFrame(cFramePainted);
    // Frame position (300, 250), clear of both buttons, so the press starts a drag.
    Xdotool("mousemove 500 400");
    Pump(150);
    Xdotool("mousedown 1");
    Pump(200);
    Xdotool("mousemove 560 430");
    Pump(200);
    Xdotool("mousemove 600 450");
    Pump(200);
    Xdotool("mouseup 1");
    Pump(400);
    Rect r = f->window.WindowRect();
    // The pointer went from (500, 400) to (600, 450), so the frame moves by the same 100 and 50:
    // from (200, 150) to (300, 200).
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_TRUE(gClicked.empty());
    EXPECT_EQ(ScreenPixel(300 + 5, 200 + 5), cBack);
}

LRESULT HotKeyProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if (m == WM_HOTKEY)
        gHotKeys.push_back(_dword(lp));
    return DefWindowProc(w, m, wp, lp);
}

TEST_F(GtkFrames, BossKeyOnTheServerFiresHotKeyMessage) {
    WindowClass wc;
    wc.name = u"Gui Main";
    wc.procedure = HotKeyProc;
    RegisterWindowClass(wc);
    // Created without WS_VISIBLE: the key has to arrive through the server's grab, not through
    // keyboard focus.
    HWND main = CreateWindowEx(0, u"Gui Main", u"main", WS_POPUP, 0, 0, 100, 100, nullptr);
    gHotKeys.clear();
    ASSERT_TRUE(registerBossKey(main, cBossKeyId, 0x0341)); // Ctrl+Shift+A
    Pump(100);
    Xdotool("key ctrl+shift+a");
    Pump(300);
    ASSERT_EQ(gHotKeys.size(), 1u);
    // The message packs the key differently from the 0x0341 registered above: modifiers in the low
    // word, key code in the high word.
    EXPECT_EQ(gHotKeys[0], _dword(MakeLParam(MOD_CONTROL | MOD_SHIFT, 'A')));
    Xdotool("key ctrl+a"); // not the boss key
    Pump(200);
    EXPECT_EQ(gHotKeys.size(), 1u);
    unregisterBossKey(main, cBossKeyId);
    // With the grab released, the same keys must leave the count at 1.
    Xdotool("key ctrl+shift+a");
    Pump(200);
    EXPECT_EQ(gHotKeys.size(), 1u);
    DestroyWindow(main);
}

std::vector<int> gSelections;
// The notification code is in the high word of wParam and the combo box's handle in lParam, so the
// new index is read back from the control itself.
LRESULT FilterSelections(const FrameMessage& m) {
    if (m.message == WM_COMMAND && HiWord(m.wParam) == CBN_SELCHANGE)
        gSelections.push_back(int(SendMessage(reinterpret_cast<HWND>(m.lParam), CB_GETCURSEL)));
    return 0;
}

TEST_F(GtkFrames, ComboBoxFillsAndReportsTheSelection) {
    ASSERT_TRUE(CreateFrameWindow(1, u"servers", 200, 150, 300, 200, cFrameTool));
    AddFrameComboBox(0, 20, 20, 200, 28, u"", 0, 14, 0, 1);
    HWND combo = GetFrameComboBox(1, 0);
    for (const char16_t* name : {u"一区 青龙", u"二区 白虎", u"三区 朱雀"})
        SendMessage(combo, CB_ADDSTRING, 0, LPARAM(name));
    // Starts at index 0, so two Down keys end at index 2. The filter is installed later and does
    // not record this selection.
    SendMessage(combo, CB_SETCURSEL, 0);
    GetFrameWindow(1)->window.Show(true);
    gSelections.clear();
    frameMessageFilter = FilterSelections;
    Pump(300);
    // The player opens the list and takes the third entry with the keyboard.
    Xdotool("mousemove 320 184 click 1");
    Pump(400);
    Xdotool("key Down Down Return");
    Pump(400);
    frameMessageFilter = nullptr;
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL), 2);
    ASSERT_FALSE(gSelections.empty());
    // Checks the last report, so one for an entry passed on the way does no harm.
    EXPECT_EQ(gSelections.back(), 2);
    char16_t text[32];
    SendMessage(combo, CB_GETLBTEXT, 2, LPARAM(text));
    EXPECT_EQ(std::u16string(text), u"三区 朱雀");
    // The game window's handle for the game module: a real X window of its own.
    EXPECT_NE(GetNativeWindowId(GetFrameWindow(1)->Handle()), 0u);
}

} // namespace
