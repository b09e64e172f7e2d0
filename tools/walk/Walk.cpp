// tivor-walk: plays the launcher from the login page to the game on the current X display, the
// way a player would (pointer and keys through xdotool), against the stand-in operator and the
// demo game module, keeps a screenshot of every stage, opens the VIP page, refreshes, and leaves
// through the close button's question. With --wm it first starts a window manager (openbox or
// xfwm4, which composites) on the display, as a player's desktop has one. It waits for what the
// player would wait for (a page drawn, the game scene on the screen) and fails when a stage is not
// drawn. The run command uses it when there is no display (under Xvfb); the end-to-end test checks
// what it leaves behind.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Settings {
    fs::path build;
    fs::path out;
    std::string account = "player1";
    std::string windowManager; // empty: none
};

struct Child {
    pid_t pid = -1;
    int status = -1;
    bool Running() {
        if (pid <= 0)
            return false;
        int s = 0;
        pid_t done = waitpid(pid, &s, WNOHANG);
        if (done == pid) {
            status = s;
            pid = -1;
            return false;
        }
        return true;
    }
    void Stop() {
        if (Running()) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 50 && Running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Running()) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
            }
        }
    }
};

Child gOperator, gLauncher, gWindowManager;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Child Spawn(const std::vector<std::string>& argv, const fs::path& log) {
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

bool WaitFor(const std::function<bool()>& condition, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        Sleep(100);
    }
    return condition();
}

int Run(const std::string& command) { return std::system(command.c_str()); }

void Click(int x, int y) {
    Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
    Sleep(300);
}

void Type(const std::string& text) { Run("xdotool type --delay 40 '" + text + "'"); }

void Key(const std::string& key) { Run("xdotool key " + key); }

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The launcher's question window: a small visible window titled like the launcher.
bool FindQuestion(Box& question) {
    FILE* p = popen("xdotool search --onlyvisible --name '^Tivor Online$' getwindowgeometry --shell %@ 2>/dev/null", "r");
    if (p == nullptr)
        return false;
    bool found = false;
    Box box;
    char line[256];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::sscanf(line, "X=%d", &box.x);
        std::sscanf(line, "Y=%d", &box.y);
        std::sscanf(line, "WIDTH=%d", &box.width);
        if (std::sscanf(line, "HEIGHT=%d", &box.height) == 1 && box.width > 0 && box.width < 600 && box.height < 400) {
            question = box;
            found = true;
        }
    }
    pclose(p);
    return found;
}

bool Screenshot(const Settings& s, const std::string& name) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (shot == nullptr)
        return false;
    fs::path path = s.out / (name + ".png");
    bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    std::printf("walk: %-22s %s\n", name.c_str(), path.c_str());
    std::fflush(stdout);
    return saved;
}

// A region of the screen as the player sees it now.
struct Shot {
    GdkPixbuf* pixels = nullptr;
    explicit Shot(const Box& b) {
        pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), b.x, b.y, b.width, b.height);
    }
    ~Shot() {
        if (pixels != nullptr)
            g_object_unref(pixels);
    }
    // Share of the pixels for which the test holds (sampled every step-th pixel each way).
    template <typename Test> double Share(Test test, int step = 4) const {
        if (pixels == nullptr)
            return 0;
        int n = 0, hit = 0, stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
        const guchar* data = gdk_pixbuf_get_pixels(pixels);
        for (int y = 0; y < gdk_pixbuf_get_height(pixels); y += step)
            for (int x = 0; x < gdk_pixbuf_get_width(pixels); x += step) {
                const guchar* p = data + y * stride + x * channels;
                ++n;
                hit += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        return n > 0 ? double(hit) / n : 0;
    }
};

bool Whitish(int r, int g, int b) { return r > 235 && g > 235 && b > 235; }
// The demo pages and the game scene are dark blue and green: a page or game that is not drawn
// shows white (or the black of an empty screen).
bool Dark(int r, int g, int b) { return r < 90 && g < 140 && b < 140; }

bool DrawnDark(const Box& region, double share = 0.6) {
    Shot shot(region);
    return shot.Share(Dark) >= share;
}

// The game's floor: the demo scene's green.
bool GameFloor(int r, int g, int b) { return g > r + 40 && g > b + 20; }

struct Walk {
    Settings s;
    int width = 0, height = 0;
    int step = 0;

    std::string OperatorLog() { return ReadAll(s.out / "operator.log"); }
    std::string GameCalls() { return ReadAll(s.out / "game-calls.txt"); }
    std::string LauncherLog() { return ReadAll(s.out / "launcher.log"); }
    bool Requested(const std::string& path, size_t times = 1) {
        return Count(OperatorLog(), " " + path) >= times;
    }
    bool Fail(const std::string& what) {
        Screenshot(s, "failed-at-step-" + std::to_string(step));
        std::fprintf(stderr, "walk: failed at step %d: %s (logs in %s)\n", step, what.c_str(), s.out.c_str());
        return false;
    }
    // The login page's fields are on the screen (the frame's own picture below the page is dark too).
    bool LoginFieldsDrawn() const {
        Box border{FrameX(169), FrameY(241) - 15, 250, 30};
        return Shot(border).Share([](int r, int g, int b) { return r > 40 && r < 140 && g > 70 && b > 100; }, 1) > 0.02;
    }
    // Clicks a field of the login box (at y in the frame) and types once the page shows the field
    // focused (its border lights up), as a player waits for the caret: the browser may take a click
    // after keys sent right behind it. The typed text (white, unlike the grey hint) must then show.
    bool TypeInto(int y, const std::string& text, const std::string& field) {
        Box border{FrameX(169), FrameY(y) - 15, 250, 30}, inside{FrameX(181), FrameY(y) - 10, 150, 20};
        auto focused = [&] {
            return Shot(border).Share([](int r, int g, int b) { return r < 140 && g > 180 && b > 160; }, 1) > 0.02;
        };
        auto shown = [&] {
            return Shot(inside).Share([](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }, 1) > 0.005;
        };
        Click(FrameX(293), FrameY(y));
        if (!WaitFor(focused, 10000))
            return Fail("clicking the " + field + " field did not focus it");
        Type(text);
        if (!WaitFor(shown, 5000))
            return Fail("the " + field + " field did not get the keys");
        return true;
    }
    bool LauncherLogHas(const std::string& line, size_t times = 1) { return Count(LauncherLog(), line) >= times; }
    // The login box of the demo's login and server pages, inside the start frame.
    Box LoginBox() const { return Box{FrameX(110), FrameY(190), 600, 150}; }
    // The game fills the maximised main window's client area: the whole screen below the title bar,
    // edge to edge (its floor reaches the bottom row), and never white.
    std::string GameProblem() const {
        Shot area(Box{0, cTitleBottom, width, height - cTitleBottom});
        if (area.Share([](int r, int g, int b) { return Whitish(r, g, b); }) > 0.05)
            return "white in the game area";
        if (area.Share([](int r, int g, int b) { return Dark(r, g, b) || GameFloor(r, g, b); }) < 0.9)
            return "the game area is not the game's scene";
        for (Box edge : {Box{0, height - 2, width, 2}, Box{0, height * 3 / 4, 2, height / 4 - 2},
                         Box{width - 2, height * 3 / 4, 2, height / 4 - 2}})
            if (Shot(edge).Share([](int r, int g, int b) { return GameFloor(r, g, b); }) < 0.9)
                return "the game does not reach the screen's edges";
        return "";
    }
    bool GameOnScreen() const { return GameProblem().empty(); }
    // The start frame is centred on the screen by launcher.lua.
    int FrameX(int x) const { return width / 2 - 511 + x; }
    int FrameY(int y) const { return height / 2 - 305 + y; }

    // The window manager takes the screen before the launcher starts, as on a player's desktop.
    bool StartWindowManager() {
        if (s.windowManager.empty() || s.windowManager == "none")
            return true;
        std::vector<std::string> argv;
        if (s.windowManager == "openbox")
            argv = {"/usr/bin/openbox", "--sm-disable"};
        else if (s.windowManager == "xfwm4")
            argv = {"/usr/bin/dbus-run-session", "--", "/usr/bin/xfwm4", "--compositor=on", "--sm-client-disable"};
        else
            return Fail("unknown window manager " + s.windowManager + " (openbox, xfwm4 or none)");
        if (!fs::exists(argv[0]))
            return Fail(argv[0] + " is missing (scripts/install-deps installs it)");
        gWindowManager = Spawn(argv, s.out / "window-manager.log");
        GdkScreen* screen = gdk_screen_get_default();
        if (!WaitFor([&] {
                return !gWindowManager.Running() ||
                       gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
            }, 15000) || !gWindowManager.Running())
            return Fail("the window manager " + s.windowManager + " did not start");
        std::printf("walk: window manager %s\n", gdk_x11_screen_get_window_manager_name(screen));
        Sleep(1000); // its compositor, when it has one, comes up after the manager
        return true;
    }

    bool Start() {
        // What an earlier walk left here (the player's cookies, logs) must not answer for this one.
        fs::remove_all(s.out / "home");
        fs::create_directories(s.out / "home");
        for (const char* old : {"game-calls.txt", "operator.log", "operator.err", "launcher.log", "window-manager.log"})
            fs::remove(s.out / old);
        for (const auto& entry : fs::directory_iterator(s.out))
            if (entry.path().extension() == ".png")
                fs::remove(entry.path());
        setenv("HOME", (s.out / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (s.out / "home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (s.out / "home/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (s.out / "home/.cache").c_str(), 1);
        setenv("TIVOR_DEMO_GAME_RECORD", (s.out / "game-calls.txt").c_str(), 1);
        setenv("TIVOR_PLATFORM", "gtk", 1);
        if (!StartWindowManager())
            return false;
        gOperator = Spawn({(s.build / "tivor-demo-operator").string(), "--log", (s.out / "operator.log").string()},
                          s.out / "operator.err");
        if (!WaitFor([&] { return Count(OperatorLog(), "listening on") > 0 || !gOperator.Running(); }, 10000) ||
            !gOperator.Running())
            return Fail("the stand-in operator did not start (is 127.0.0.1:18080 taken?)");
        gLauncher = Spawn({(s.build / "tivor-launcher").string()}, s.out / "launcher.log");
        return true;
    }

    bool Login() {
        step = 1;
        if (!WaitFor([&] { return Requested("/entry.html"); }, 30000))
            return Fail("the login page was never asked for");
        // The player types once the page is on the screen: the login box and the fields.
        if (!WaitFor([&] { return LauncherLogHas(cPageShown) && LoginFieldsDrawn(); }, 30000)) {
            Screenshot(s, "1-login");
            return Fail("the login page was not drawn in the start frame");
        }
        Sleep(1000);
        Screenshot(s, "1-login");
        size_t shown = Count(LauncherLog(), cPageShown);
        if (!TypeInto(241, s.account, "account") || !TypeInto(279, "secret", "password"))
            return false;
        Key("Return");
        step = 2;
        if (!WaitFor([&] { return Requested("/servers.html"); }, 15000))
            return Fail("logging in did not reach the server list");
        if (!WaitFor([&] { return LauncherLogHas(cPageShown, shown + 1) && DrawnDark(LoginBox()); }, 20000)) {
            Screenshot(s, "2-servers");
            return Fail("the server list was not drawn");
        }
        Sleep(1000);
        return Screenshot(s, "2-servers");
    }

    bool ChooseServer() {
        step = 3;
        Click(FrameX(cServerX), FrameY(cServerY));
        if (!WaitFor([&] { return Requested("/game.html"); }, 15000))
            return Fail("choosing a server did not reach the game page");
        Sleep(2500);
        Screenshot(s, "3-game-page");
        step = 4;
        if (!WaitFor([&] { return Count(GameCalls(), "first frame") > 0; }, 40000))
            return Fail("the game module never drew its first frame");
        if (!WaitFor([&] { return Requested("/serverinfo"); }, 10000))
            return Fail("the server information was never asked for");
        if (!WaitFor([&] { return GameOnScreen(); }, 15000)) {
            Screenshot(s, "4-game");
            return Fail("the game scene is not on the screen (" + GameProblem() + ")");
        }
        Sleep(1000);
        return Screenshot(s, "4-game");
    }

    // The player presses L in the game, which tells the launcher the login is done.
    bool Play() {
        step = 5;
        Click(width / 2, height / 2);
        Key("L");
        if (!WaitFor([&] { return Count(GameCalls(), "logindone") > 0; }, 5000))
            return Fail("the game did not get the key");
        Sleep(1000);
        return Screenshot(s, "5-playing");
    }

    // The VIP menu of the title bar shows the VIP page's window; its page talks through the bridge.
    bool OpenVip() {
        step = 6;
        Click(cVipX, cTitleY);
        if (!WaitFor([&] { return Requested("/im.html"); }, 10000))
            return Fail("the VIP page was never asked for");
        if (!WaitFor([&] { return Count(LauncherLog(), "LOG: IM page ready") > 0; }, 10000))
            return Fail("the VIP page's bridge calls did not arrive");
        Sleep(1500);
        return Screenshot(s, "6-vip");
    }

    // The refresh menu, once the game said the login is done, asks the game to refresh itself.
    bool Refresh() {
        step = 7;
        Click(cRefreshX, cTitleY);
        if (!WaitFor([&] { return Count(GameCalls(), "refresh 1") > 0; }, 5000))
            return Fail("the refresh menu did not reach the game");
        return true;
    }

    // The main window's close button leaves the game for the operator's server list (the script's
    // exit address); the start frame's close button then asks: "cancel" keeps the launcher, OK ends it.
    bool Leave() {
        step = 8;
        Click(cCloseX, cCloseY);
        if (!WaitFor([&] { return Count(LauncherLog(), "[MC] Exit to ") > 0; }, 5000))
            return Fail("the main window's close button did not leave the game");
        if (!WaitFor([&] { return Count(GameCalls(), "delete") > 0; }, 10000))
            return Fail("leaving the game did not delete the game module");
        Sleep(2500);
        Screenshot(s, "7-servers-again");
        step = 9;
        Box question;
        Click(FrameX(cFrameCloseX), FrameY(cFrameCloseY));
        if (!WaitFor([&] { return FindQuestion(question); }, 5000))
            return Fail("the close button did not ask");
        Sleep(500);
        Screenshot(s, "8-exit-question");
        Click(question.x + 168 + 35, question.y + 124 + 10);
        if (!WaitFor([&] { return !FindQuestion(question); }, 5000))
            return Fail("cancel did not close the question");
        Sleep(1000);
        if (!gLauncher.Running())
            return Fail("cancel ended the launcher");
        step = 10;
        Click(FrameX(cFrameCloseX), FrameY(cFrameCloseY));
        if (!WaitFor([&] { return FindQuestion(question); }, 5000))
            return Fail("the close button did not ask a second time");
        Sleep(500);
        Click(question.x + 82 + 35, question.y + 124 + 10);
        if (!WaitFor([&] { return !gLauncher.Running(); }, 15000))
            return Fail("OK did not end the launcher");
        if (!WIFEXITED(gLauncher.status) || WEXITSTATUS(gLauncher.status) != 0)
            return Fail("the launcher did not end with exit code 0");
        return true;
    }

    // Where the demo pages and the skin put what the walk clicks (screen 1920 x 1080).
    static constexpr int cServerX = 470, cServerY = 275;
    // The start frame's close button.
    static constexpr int cFrameCloseX = 791 + 30, cFrameCloseY = 20;
    // The maximised main window's title band: the VIP menu, the refresh menu and the close button.
    static constexpr int cTitleY = 33, cVipX = 370, cRefreshX = 1577, cCloseX = 1897, cCloseY = 9;
    static constexpr int cTitleBottom = 60; // below the title band, in the game
    // The launcher shows a start page once it is loaded.
    static constexpr const char* cPageShown = ", pagedone 1, ready 0, force 0";

};

} // namespace

int main(int argc, char** argv) {
    Walk walk;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--screenshot" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--build" && i + 1 < argc)
            walk.s.build = argv[++i];
        else if (a == "--out" && i + 1 < argc)
            walk.s.out = argv[++i];
        else if (a == "--wm" && i + 1 < argc)
            walk.s.windowManager = argv[++i];
        else {
            std::fprintf(stderr, "usage: tivor-walk --build BUILD_DIR --out FOLDER [--wm openbox|xfwm4|none] | "
                                 "--screenshot FILE.png\n");
            return 2;
        }
    }
    if (!only.empty()) {
        // Just a screenshot of the display, for looking at a stage by hand.
        if (!gdk_init_check(&argc, &argv))
            return 2;
        walk.s.out = fs::absolute(fs::path(only).parent_path());
        return Screenshot(walk.s, fs::path(only).stem().string()) ? 0 : 1;
    }
    if (walk.s.build.empty() || walk.s.out.empty()) {
        std::fprintf(stderr, "usage: tivor-walk --build BUILD_DIR --out FOLDER\n");
        return 2;
    }
    walk.s.build = fs::absolute(walk.s.build);
    walk.s.out = fs::absolute(walk.s.out);
    if (!gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "walk: no X display\n");
        return 2;
    }
    GdkWindow* root = gdk_get_default_root_window();
    walk.width = gdk_window_get_width(root);
    walk.height = gdk_window_get_height(root);
    bool ok = walk.Start() && walk.Login() && walk.ChooseServer() && walk.Play() && walk.OpenVip() && walk.Refresh() && walk.Leave();
    gLauncher.Stop();
    gOperator.Stop();
    gWindowManager.Stop();
    if (ok)
        std::printf("walk: login, server list, game, VIP page, refresh and leaving all done; screenshots in %s\n",
                    walk.s.out.c_str());
    return ok ? 0 : 1;
}
