// Helpers of the launcher's tests under an X server: screenshots, skin pictures, the windows the
// X server shows (through xdotool), real pointer clicks and the real program on the display.
#pragma once

#include "unit/launcher/LauncherTestSupport.h"

#include <gtk/gtk.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>

namespace TivorTest {

using namespace Tivor;

inline GdkPixbuf* Screen() {
    GdkWindow* root = gdk_get_default_root_window();
    return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

inline void SaveScreenshot(GdkPixbuf* shot, const std::string& name) {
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

inline Rgba PixelOf(GdkPixbuf* p, int x, int y) {
    int n = gdk_pixbuf_get_n_channels(p);
    const guchar* at = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * n;
    return Rgba{at[0], at[1], at[2], n == 4 ? at[3] : 255};
}

// Share of opaque skin pixels on a grid that the screen shows at (left, top) + the same point.
inline double SkinMatch(GdkPixbuf* screen, GdkPixbuf* skin, int left, int top) {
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

inline GdkPixbuf* SkinPicture(const char* name) {
    const char* folder = std::getenv("TIVOR_RESOURCES");
    if (folder == nullptr)
        return nullptr;
    return gdk_pixbuf_new_from_file((fs::path(folder) / name).c_str(), nullptr);
}

inline void Pump(int ms) {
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
inline std::string Output(const std::string& command) {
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
inline std::vector<ScreenBox> WindowsTitled(const std::string& title) {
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
inline void ClickAt(int x, int y) {
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The question box: the window with the launcher's title that is not the start frame.
inline bool WaitForQuestion(ScreenBox& question, bool shown) {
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
inline double WaitForPicture(GdkPixbuf* picture, int left, int top, GdkPixbuf*& shot) {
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

// openbox on the test's X server for as long as the object lives, as a player's desktop has a
// window manager (it maximises through EWMH, and keeps a window where its client puts it).
struct WindowManager {
    pid_t pid = -1;
    WindowManager() {
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // True once the manager has taken the screen.
    bool Running() {
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            if (Output("xprop -root _NET_SUPPORTED 2>/dev/null").find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos)
                return true;
            usleep(100000);
        }
        return false;
    }
};

// The embedded launcher.lua pointed at a stand-in operator on another port, as the sandbox's script;
// false without TIVOR_RESOURCES.
inline bool WriteScriptForOperator(const Sandbox& box, int port) {
    const char* resources = std::getenv("TIVOR_RESOURCES");
    if (resources == nullptr)
        return false;
    std::string script = ReadText(fs::path(resources) / "launcher.lua");
    WriteText(box.run / "launcher.lua", std::regex_replace(script, std::regex("18080"), std::to_string(port)));
    return true;
}

// True once a browser content process started below parent runs (its start-up, on the launcher's
// main thread, is over by then): a synthetic drag before it may find the launcher busy.
inline bool WaitForBrowserProcess(pid_t parent, int seconds) {
    auto parentOf = [](pid_t pid) {
        std::string status = ReadText(fs::path("/proc") / std::to_string(pid) / "status");
        size_t at = status.find("PPid:");
        return at == std::string::npos ? pid_t(0) : pid_t(std::atoi(status.c_str() + at + 5));
    };
    for (int i = 0; i < seconds * 10; ++i) {
        std::error_code ec; // processes come and go while the folder is read
        for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            pid_t pid = pid_t(std::atoi(it->path().filename().c_str()));
            if (pid <= 0 || ReadText(it->path() / "comm").rfind("WebKitWebProces", 0) != 0)
                continue;
            for (pid_t up = parentOf(pid); up > 1; up = parentOf(up))
                if (up == parent)
                    return true;
        }
        usleep(100000);
    }
    return false;
}

inline Child LaunchOnTheDisplay(const fs::path& program, const Sandbox& box) {
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    return Launch(program, {}, box, box.run,
                  {std::string("DISPLAY=") + (display ? display : ""),
                   std::string("XAUTHORITY=") + (authority ? authority : ""), "TIVOR_PLATFORM=gtk"});
}


} // namespace TivorTest
