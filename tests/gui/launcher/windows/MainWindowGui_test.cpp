// The real program's main window under an X server: the painted title bar of the embedded skin,
// the window manager's drags from the caption band and from an edge, the close button asking the
// exit question, the classic menu bar of a script without title images, and maximising under a
// window manager.
#include "gui/launcher/GuiSupport.h"

// After the test framework: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>

using namespace Tivor;
using namespace TivorTest;

namespace {

// The title bar of the embedded launcher.lua on a main window of 1350 x 850 that the page stage
// shows (the game page itself is not this program's concern here).
std::string TitleBarScript() {
    const char* folder = std::getenv("TIVOR_RESOURCES");
    std::string text = folder != nullptr ? ReadText(fs::path(folder) / "launcher.lua") : std::string();
    size_t from = text.find("-- 3. Main window"), to = text.find("-- 6. Start frame");
    if (from == std::string::npos || to == std::string::npos)
        return std::string();
    return "local L = _launcher\nL.title = 'Tivor Online'\n" + text.substr(from, to - from) +
           "L.maximAtStart = false\nL.width, L.height = 1350, 850\nL:startGame('http://127.0.0.1:1/')\n";
}

// The main window: the large visible window with the launcher's title.
bool WaitForMainWindow(ScreenBox& main, int minimumWidth = 600) {
    for (int i = 0; i < 100; ++i) {
        for (const ScreenBox& box : WindowsTitled("Tivor Online"))
            if (box.width >= minimumWidth) {
                main = box;
                return true;
            }
        usleep(100000);
    }
    return false;
}

// Waits until the main window's geometry satisfies the test.
template <class Test>
bool WaitForGeometry(ScreenBox& main, Test test) {
    for (int i = 0; i < 50; ++i) {
        if (WaitForMainWindow(main) && test(main))
            return true;
        usleep(100000);
    }
    return false;
}

// A press, a move in steps and a release, as a player drags.
void Drag(int fromX, int fromY, int toX, int toY) {
    std::string command = "xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
                          " mousedown 1 sleep 0.3";
    for (int step = 1; step <= 4; ++step)
        command += " mousemove " + std::to_string(fromX + (toX - fromX) * step / 4) + " " +
                   std::to_string(fromY + (toY - fromY) * step / 4) + " sleep 0.1";
    command += " mouseup 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void Prepare(const Sandbox& box, const std::string& script) {
    WriteText(box.run / "launcher.lua", "\xEF\xBB\xBF" + script);
}

// The real program with the embedded skin's title bar, until its main window shows.
void LaunchTitleBar(const Sandbox& box, Child& child, ScreenBox& main) {
    std::string script = TitleBarScript();
    ASSERT_FALSE(script.empty()) << "TIVOR_RESOURCES";
    Prepare(box, script);
    child = LaunchOnTheDisplay(DevProgram(), box);
    ASSERT_TRUE(WaitForMainWindow(main)) << ReadText(child.errors);
    // The game page's browser starts after the window's first paint; drags wait for it.
    EXPECT_TRUE(WaitForBrowserProcess(child.pid, 20));
}

} // namespace

TEST(MainWindowGui, TheTitleBarIsPaintedDragsMoveAndResizeAndCloseAsks) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool";
    Sandbox box;
    Child child;
    ScreenBox main;
    ASSERT_NO_FATAL_FAILURE(LaunchTitleBar(box, child, main));
    EXPECT_EQ(main.width, 1350);
    EXPECT_EQ(main.height, 850);

    // The middle title image (tiled from x = 2 + 320) and the border.
    GdkPixbuf* middle = SkinPicture("bg_top_m.png");
    ASSERT_NE(middle, nullptr);
    GdkPixbuf* shot = nullptr;
    EXPECT_GE(WaitForPicture(middle, main.x + 2 + 320, main.y + 2, shot), 0.9) << ReadText(child.errors);
    SaveScreenshot(shot, "main-window-gtk.png");
    Rgba border = PixelOf(shot, main.x + 1, main.y + 400);
    EXPECT_EQ(border.r, 0x80);
    EXPECT_EQ(border.g, 0x61);
    EXPECT_EQ(border.b, 0x42);
    g_object_unref(shot);
    g_object_unref(middle);

    // The bottom-right corner resizes it.
    Drag(main.x + main.width - 2, main.y + main.height - 2, main.x + main.width + 58, main.y + main.height + 38);
    EXPECT_TRUE(WaitForGeometry(main, [](const ScreenBox& b) { return b.width == 1410 && b.height == 890; }))
        << main.width << " x " << main.height;
    // The caption band moves the window (up and left, so that it stays on the screen)
    const int startX = main.x, startY = main.y;
    Drag(main.x + 600, main.y + 15, main.x + 500, main.y - 85);
    EXPECT_TRUE(WaitForGeometry(main, [&](const ScreenBox& b) { return b.x == startX - 100 && b.y == startY - 100; }))
        << main.x << ", " << main.y;
    shot = TivorTest::Screen();
    SaveScreenshot(shot, "main-window-gtk-resized.png");
    g_object_unref(shot);

    // The close button (44 x 22 at 2 + gap from the right edge) asks before the launcher ends.
    ClickAt(main.x + main.width - 2 - 2 - 22, main.y + 12);
    ScreenBox question;
    ASSERT_TRUE(WaitForQuestion(question, true)) << ReadText(child.errors);
    shot = TivorTest::Screen();
    SaveScreenshot(shot, "main-window-gtk-exit-question.png");
    g_object_unref(shot);
    ClickAt(question.x + question.width / 4, question.y + question.height - 12);
    int code = child.Wait(20);
    if (code < 0)
        child.Stop();
    EXPECT_EQ(code, 0) << ReadText(child.errors);
}

// Under a window manager a double click on the title band maximises through the manager: the window
// covers the work area with its title images at the top edge (no frame lies off the screen), and
// the launcher takes that geometry as final: no request of its own follows, so the window stays
// still instead of bouncing between the manager's geometry and a placement of its own.
TEST(MainWindowGui, UnderAWindowManagerTheMaximisedWindowStaysOnTheWorkArea) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    WindowManager manager;
    ASSERT_TRUE(manager.Running()) << "openbox did not start (scripts/install-deps installs it)";
    Sandbox box;
    Child child;
    ScreenBox main;
    ASSERT_NO_FATAL_FAILURE(LaunchTitleBar(box, child, main));
    std::string id = Output("xdotool search --onlyvisible --name '^Tivor Online$' | head -1");
    ASSERT_FALSE(id.empty());

    std::string doubleClick = "xdotool mousemove " + std::to_string(main.x + 700) + " " + std::to_string(main.y + 6) +
                              " click --repeat 2 --delay 120 1";
    ASSERT_EQ(std::system(doubleClick.c_str()), 0);
    GdkRectangle work;
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &work);
    EXPECT_TRUE(WaitForGeometry(main, [&](const ScreenBox& b) {
        return b.x == work.x && b.y == work.y && b.width == work.width && b.height == work.height;
    })) << main.x << ", " << main.y << ", " << main.width << " x " << main.height;
    GdkPixbuf* middle = SkinPicture("bg_top_m.png");
    ASSERT_NE(middle, nullptr);
    GdkPixbuf* shot = nullptr;
    EXPECT_GE(WaitForPicture(middle, work.x + 320, work.y, shot), 0.9);
    SaveScreenshot(shot, "main-window-gtk-maximised-openbox.png");
    g_object_unref(shot);
    g_object_unref(middle);

    // Every geometry change the X server reports for the window in the next two seconds.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window window = std::strtoul(id.c_str(), nullptr, 10);
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);
    int configures = 0;
    for (int i = 0; i < 200; ++i) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            configures += event.type == ConfigureNotify ? 1 : 0;
        }
        usleep(10000);
    }
    XCloseDisplay(display);
    EXPECT_LE(configures, 2) << "the window keeps changing: the launcher answers the manager's geometry";
    child.Stop();
}

TEST(MainWindowGui, TheClassicMenuBarShowsAndItsItemsReachTheLauncher) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Sandbox box;
    Prepare(box, R"(
local L = _launcher
L.title = "Tivor Online"
L.width, L.height = 800, 500
L:createShortcut(L.title)
L:addShortcutMenu("Shortcut", "Menu Game", 0, false)
L:addURLMenu(5, "Home", "http://127.0.0.1:1/home", 0, false)
L:addRefreshMenu("Refresh", 0, true)
L:startGame("http://127.0.0.1:1/")
)");
    Child child = LaunchOnTheDisplay(DevProgram(), box);
    ScreenBox main;
    ASSERT_TRUE(WaitForMainWindow(main)) << ReadText(child.errors);
    usleep(500000);
    GdkPixbuf* shot = TivorTest::Screen();
    SaveScreenshot(shot, "main-window-gtk-classic-menu.png");
    // The captions show in the bar's first rows; the client area below is white.
    auto dark = [&](int left, int right, int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                Rgba p = PixelOf(shot, x, y);
                count += p.r + p.g + p.b < 3 * 128;
            }
        return count;
    };
    EXPECT_GT(dark(main.x, main.x + 120, main.y, main.y + 20), 20) << "Shortcut, Home";
    EXPECT_GT(dark(main.x + main.width - 80, main.x + main.width, main.y, main.y + 20), 10) << "Refresh at the right";
    EXPECT_EQ(dark(main.x, main.x + main.width, main.y + 60, main.y + 200), 0);
    g_object_unref(shot);
    // The first item is the shortcut menu: its command makes the desktop shortcut of that name.
    fs::path link = box.home / "Desktop" / "Menu Game.desktop";
    EXPECT_FALSE(fs::exists(link));
    ClickAt(main.x + 20, main.y + 10);
    for (int i = 0; i < 100 && !fs::exists(link); ++i)
        usleep(100000);
    EXPECT_TRUE(fs::exists(link)) << ReadText(child.errors);
    EXPECT_EQ(child.Stop(), 0);
}
