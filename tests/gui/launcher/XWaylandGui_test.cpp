// The launcher on a Wayland desktop: weston's headless compositor with XWayland stands for the
// player's session. The launcher starts through XWayland by itself (the browser's processes too),
// loads the login page without a critical warning and ends cleanly on the session's close request;
// without any X server it says so in one line and ends. (XWayland here takes no injected input,
// so the player's clicks are walked on X servers with window managers instead.)
#include "gui/launcher/GuiSupport.h"
#include "unit/browser/OperatorProcess.h"

#include <algorithm>
#include <regex>

using namespace Tivor;
using namespace TivorTest;

namespace {

// weston --backend=headless-backend.so --xwayland in a runtime folder of its own.
struct Compositor {
    fs::path runtime;
    fs::path log;
    std::string socket = "tivor-test-wayland";
    pid_t pid = -1;

    explicit Compositor(const fs::path& folder) : runtime(folder / "runtime"), log(folder / "weston.log") {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            std::string logOption = "--log=" + log.string(), socketOption = "--socket=" + socket;
            execl("/usr/bin/weston", "weston", "--backend=headless-backend.so", "--xwayland", "--width=1920",
                  "--height=1080", socketOption.c_str(), logOption.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Compositor() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // The X display XWayland listens on, once the compositor has said so ("" when it never does).
    std::string XDisplay() {
        std::regex listening("xserver listening on display (:[0-9]+)");
        for (int i = 0; i < 100; ++i) {
            std::smatch found;
            std::string text = ReadText(log);
            if (std::regex_search(text, found, listening))
                return found[1];
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return "";
            }
            usleep(100000);
        }
        return "";
    }
};

// The launcher in the compositor's session: the session's variables only (no GDK_BACKEND; the
// launcher chooses X11 itself), and the desktop's choice of backend rather than the tests' headless.
Child LaunchInSession(const fs::path& program, const Sandbox& box, const Compositor& session, const std::string& display) {
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + session.runtime.string(), "WAYLAND_DISPLAY=" + session.socket,
                                 "TIVOR_PLATFORM="};
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    return Launch(program, {}, box, box.run, env);
}

} // namespace

TEST(XWaylandGui, TheLauncherRunsThroughXWaylandAndEndsOnTheCloseRequest) {
    ASSERT_TRUE(fs::exists("/usr/bin/weston") && fs::exists("/usr/bin/Xwayland"))
        << "weston and xwayland (scripts/install-deps installs them)";
    fs::path program = DevProgram();
    ASSERT_TRUE(fs::exists(program)) << "TIVOR_LAUNCHER_DEV";
    OperatorProcess operatorProcess;
    ASSERT_TRUE(operatorProcess.Running()) << "TIVOR_DEMO_OPERATOR";
    Sandbox box;
    Compositor session(box.root);
    std::string display = session.XDisplay();
    ASSERT_FALSE(display.empty()) << ReadText(session.log);

    ASSERT_TRUE(WriteScriptForOperator(box, operatorProcess.Port())) << "TIVOR_RESOURCES";
    Child child = LaunchInSession(program, box, session, display);

    // The login page was asked for and loaded, and the start frame is a visible X window.
    EXPECT_TRUE(child.WaitFor(", pagedone 1,", 60)) << ReadText(child.errors);
    EXPECT_NE(operatorProcess.LogWith("/entry.html").find("/entry.html"), std::string::npos);
    std::string frames = Output("DISPLAY=" + display + " xdotool search --onlyvisible --name '^Tivor Online$'");
    EXPECT_FALSE(frames.empty()) << "no start frame on XWayland";

    // The session's close request (as at log-out) ends it cleanly.
    EXPECT_EQ(child.Stop(20), 0) << ReadText(child.errors);
    std::string output = ReadText(child.output) + ReadText(child.errors);
    EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << output;
    EXPECT_EQ(output.find("No window system"), std::string::npos) << output;
}

TEST(XWaylandGui, WithoutAnXServerTheLauncherSaysSoInOneLine) {
    fs::path program = DevProgram();
    ASSERT_TRUE(fs::exists(program)) << "TIVOR_LAUNCHER_DEV";
    Sandbox box;
    WriteText(box.run / "launcher.lua", "_launcher.title = 'Tivor Online'\n");
    // A Wayland session whose XWayland is missing: no DISPLAY.
    Child child = Launch(program, {}, box, box.run, {"WAYLAND_DISPLAY=wayland-tivor-none", "TIVOR_PLATFORM="});
    EXPECT_EQ(child.Wait(20), 1);
    std::string errors = ReadText(child.errors);
    EXPECT_NE(errors.find("no X server: DISPLAY is not set"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}
