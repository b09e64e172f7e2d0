// The launcher with its embedded script and skin on the gtk backend under an X server: the skinned
// start frame of the real program and the boss-key frame, saved as screenshots and compared with
// the skin's own pictures.
#include "launcher/app/Dispatch.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"

#include <gtk/gtk.h>

#include <cstdio>

using namespace Tivor;
using namespace TivorTest;

namespace {

GdkPixbuf* Screen() {
    GdkWindow* root = gdk_get_default_root_window();
    return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

void SaveScreenshot(GdkPixbuf* shot, const std::string& name) {
    const char* folder = std::getenv("TIVOR_SCREENSHOT_DIR");
    fs::path dir = folder != nullptr ? fs::path(folder) : fs::temp_directory_path();
    fs::create_directories(dir);
    std::string path = (dir / name).string();
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
    std::printf("screenshot: %s\n", path.c_str());
}

struct Rgba {
    int r, g, b, a;
};

Rgba PixelOf(GdkPixbuf* p, int x, int y) {
    int n = gdk_pixbuf_get_n_channels(p);
    const guchar* at = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * n;
    return Rgba{at[0], at[1], at[2], n == 4 ? at[3] : 255};
}

// Share of opaque skin pixels on a grid that the screen shows at (left, top) + the same point.
double SkinMatch(GdkPixbuf* screen, GdkPixbuf* skin, int left, int top) {
    int w = gdk_pixbuf_get_width(skin), h = gdk_pixbuf_get_height(skin);
    int total = 0, same = 0;
    for (int y = 3; y < h; y += h / 12 + 1)
        for (int x = 3; x < w; x += w / 12 + 1) {
            Rgba s = PixelOf(skin, x, y);
            if (s.a != 255 || left + x >= gdk_pixbuf_get_width(screen) || top + y >= gdk_pixbuf_get_height(screen))
                continue;
            Rgba d = PixelOf(screen, left + x, top + y);
            ++total;
            if (std::abs(s.r - d.r) <= 8 && std::abs(s.g - d.g) <= 8 && std::abs(s.b - d.b) <= 8)
                ++same;
        }
    return total > 0 ? double(same) / total : 0.0;
}

GdkPixbuf* SkinPicture(const char* name) {
    const char* folder = std::getenv("TIVOR_RESOURCES");
    if (folder == nullptr)
        return nullptr;
    return gdk_pixbuf_new_from_file((fs::path(folder) / name).c_str(), nullptr);
}

void Pump(int ms) {
    _dword start = GetTickCount();
    Message m;
    while (GetTickCount() - start < _dword(ms)) {
        while (PeekMessage(m, nullptr, PM_REMOVE)) {
            TranslateMessage(m);
            DispatchMessage(m);
        }
        WaitMessage(5);
    }
}

// Runs a command and returns what it printed.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

struct ScreenBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// The visible top-level windows with exactly this title, as the X server places them.
std::vector<ScreenBox> WindowsTitled(const std::string& title) {
    std::vector<ScreenBox> boxes;
    std::istringstream ids(Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
    std::string id;
    while (ids >> id) {
        std::istringstream shell(Output("xdotool getwindowgeometry --shell " + id));
        ScreenBox box;
        for (std::string line; std::getline(shell, line);) {
            size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            int value = std::atoi(line.c_str() + eq + 1);
            std::string key = line.substr(0, eq);
            if (key == "X")
                box.x = value;
            else if (key == "Y")
                box.y = value;
            else if (key == "WIDTH")
                box.width = value;
            else if (key == "HEIGHT")
                box.height = value;
        }
        boxes.push_back(box);
    }
    return boxes;
}

// A real pointer click, as the player makes it.
void ClickAt(int x, int y) {
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The question box: the window with the launcher's title that is not the start frame.
bool WaitForQuestion(ScreenBox& question, bool shown) {
    for (int i = 0; i < 100; ++i) {
        bool found = false;
        for (const ScreenBox& box : WindowsTitled("Tivor Online"))
            if (box.width > 0 && box.width < 600 && box.height < 400) {
                question = box;
                found = true;
            }
        if (found == shown)
            return true;
        usleep(100000);
    }
    return false;
}

// Waits until the screen shows the skin picture at (left, top); the last screenshot stays in shot.
double WaitForPicture(GdkPixbuf* picture, int left, int top, GdkPixbuf*& shot) {
    double match = 0;
    for (int i = 0; i < 100 && match < 0.9; ++i) {
        usleep(100000);
        if (shot != nullptr)
            g_object_unref(shot);
        shot = Screen();
        match = SkinMatch(shot, picture, left, top);
    }
    return match;
}

Child LaunchOnTheDisplay(const fs::path& program, const Sandbox& box) {
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    return Launch(program, {}, box, box.run,
                  {std::string("DISPLAY=") + (display ? display : ""),
                   std::string("XAUTHORITY=") + (authority ? authority : ""), "TIVOR_PLATFORM=gtk"});
}

} // namespace

TEST(LauncherGui, RealProgramShowsTheSkinnedStartFrame) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    fs::path program = PackagedProgram();
    ASSERT_TRUE(fs::exists(program)) << "TIVOR_LAUNCHER";
    GdkPixbuf* background = SkinPicture("bg.png");
    ASSERT_NE(background, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(background), 1022);
    Sandbox box;
    Child child = LaunchOnTheDisplay(program, box);
    GdkWindow* root = gdk_get_default_root_window();
    int left = gdk_window_get_width(root) / 2 - 511, top = gdk_window_get_height(root) / 2 - 305;
    GdkPixbuf* shot = nullptr;
    double match = WaitForPicture(background, left, top, shot);
    ASSERT_NE(shot, nullptr);
    SaveScreenshot(shot, "launcher-start-frame.png");
    EXPECT_GE(match, 0.9) << ReadText(child.errors);
    g_object_unref(shot);
    g_object_unref(background);
    EXPECT_EQ(child.Stop(), 0);
}

TEST(LauncherGui, BossKeyFrameWithTheEmbeddedScript) {
    Sandbox box;
    fs::path old = fs::current_path();
    box.Enter();
    ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
    ASSERT_EQ(CurrentWindowBackend(), WindowBackend::Gtk);
    ResetLauncherRecord();
    ASSERT_EQ(StartLauncher(""), StartupResult::Run);
    ASSERT_NE(GetFrameWindow(2), nullptr);
    GdkPixbuf* bossSkin = SkinPicture("setboss_bg.png");
    ASSERT_NE(bossSkin, nullptr);
    showFrame(2, 0, 0, true, u"", u"", 0);
    Rect r = GetFrameWindow(2)->window.WindowRect();
    EXPECT_EQ(r.Width(), 349);
    double match = 0;
    GdkPixbuf* shot = nullptr;
    for (int i = 0; i < 40 && match < 0.8; ++i) {
        Pump(100);
        if (shot != nullptr)
            g_object_unref(shot);
        shot = Screen();
        match = SkinMatch(shot, bossSkin, r.left, r.top);
    }
    SaveScreenshot(shot, "launcher-boss-frame.png");
    // The check box and the hot-key box cover part of the picture.
    EXPECT_GE(match, 0.8);
    g_object_unref(shot);
    g_object_unref(bossSkin);
    ShutdownLauncher();
    ResetLauncherRecord();
    fs::current_path(old);
}

TEST(LauncherGui, TheStartFramesCloseButtonAsksAndEndsTheRealProgram) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool";
    fs::path program = PackagedProgram();
    ASSERT_TRUE(fs::exists(program)) << "TIVOR_LAUNCHER";
    GdkPixbuf* background = SkinPicture("bg.png");
    ASSERT_NE(background, nullptr);
    Sandbox box;
    Child child = LaunchOnTheDisplay(program, box);
    GdkWindow* root = gdk_get_default_root_window();
    int left = gdk_window_get_width(root) / 2 - 511, top = gdk_window_get_height(root) / 2 - 305;
    GdkPixbuf* shot = nullptr;
    ASSERT_GE(WaitForPicture(background, left, top, shot), 0.9) << ReadText(child.errors);
    g_object_unref(shot);
    g_object_unref(background);
    // The skin's close button: 61 x 41 pixels at (791, 0) of the start frame.
    const int closeX = left + 791 + 30, closeY = top + 20;

    // Declined: the launcher stays.
    ClickAt(closeX, closeY);
    ScreenBox question;
    ASSERT_TRUE(WaitForQuestion(question, true)) << ReadText(child.errors);
    shot = Screen();
    SaveScreenshot(shot, "launcher-exit-question.png");
    g_object_unref(shot);
    // The box's buttons fill its bottom row: "Yes" on the left half, "No" on the right.
    ClickAt(question.x + question.width * 3 / 4, question.y + question.height - 12);
    ASSERT_TRUE(WaitForQuestion(question, false));
    EXPECT_EQ(child.Wait(1), -1) << "declining must not end the launcher";

    // Dismissed with Escape: a question put away is a no, never a yes.
    ClickAt(closeX, closeY);
    ASSERT_TRUE(WaitForQuestion(question, true)) << ReadText(child.errors);
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    ASSERT_TRUE(WaitForQuestion(question, false));
    EXPECT_EQ(child.Wait(1), -1) << "dismissing the question must not end the launcher";

    // Confirmed: the process ends with 0 and does not come back to the start frame.
    ClickAt(closeX, closeY);
    ASSERT_TRUE(WaitForQuestion(question, true)) << ReadText(child.errors);
    ClickAt(question.x + question.width / 4, question.y + question.height - 12);
    int code = child.Wait(20);
    if (code < 0)
        child.Stop();
    EXPECT_EQ(code, 0) << ReadText(child.errors);
}
