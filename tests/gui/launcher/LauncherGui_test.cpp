// The launcher with its embedded script and skin on the gtk backend under an X server: the skinned
// start frame of the real program and the boss-key frame, saved as screenshots and compared with
// the skin's own pictures.
#include "launcher/app/Dispatch.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"

#include <gtk/gtk.h>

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

} // namespace

TEST(LauncherGui, RealProgramShowsTheSkinnedStartFrame) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    fs::path program = PackagedProgram();
    ASSERT_TRUE(fs::exists(program)) << "TIVOR_LAUNCHER";
    GdkPixbuf* background = SkinPicture("bg.png");
    ASSERT_NE(background, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_width(background), 1022);
    Sandbox box;
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    Child child = Launch(program, {}, box, box.run,
                         {std::string("DISPLAY=") + (display ? display : ""),
                          std::string("XAUTHORITY=") + (authority ? authority : ""), "TIVOR_PLATFORM=gtk"});
    GdkWindow* root = gdk_get_default_root_window();
    int left = gdk_window_get_width(root) / 2 - 511, top = gdk_window_get_height(root) / 2 - 305;
    double match = 0;
    GdkPixbuf* shot = nullptr;
    for (int i = 0; i < 100 && match < 0.9; ++i) {
        usleep(100000);
        if (shot != nullptr)
            g_object_unref(shot);
        shot = Screen();
        match = SkinMatch(shot, background, left, top);
    }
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
