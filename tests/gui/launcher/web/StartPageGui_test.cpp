// The real program (tivor-launcher-dev with the embedded script pointed at a stand-in operator on a
// free port) under an X server with WebKitGTK: the login page appears glued in the skinned start
// frame, saved as a screenshot.
#include "gui/launcher/GuiSupport.h"
#include "unit/browser/OperatorProcess.h"

#include <regex>

using namespace Tivor;
using namespace TivorTest;

namespace {

// Share of grid points inside the area where the screen no longer shows the skin picture.
double CoveredShare(GdkPixbuf* screen, GdkPixbuf* skin, int left, int top, const Rect& area) {
    int total = 0, covered = 0;
    for (int y = area.top + 5; y < area.bottom - 5; y += 17)
        for (int x = area.left + 5; x < area.right - 5; x += 17) {
            Rgba s = PixelOf(skin, x, y);
            Rgba d = PixelOf(screen, left + x, top + y);
            ++total;
            if (std::abs(s.r - d.r) > 24 || std::abs(s.g - d.g) > 24 || std::abs(s.b - d.b) > 24)
                ++covered;
        }
    return total > 0 ? double(covered) / total : 0.0;
}

// Share of grid points inside the area that are not near white (the page has drawn its content).
double InkShare(GdkPixbuf* screen, int left, int top, const Rect& area) {
    int total = 0, ink = 0;
    for (int y = area.top + 5; y < area.bottom - 5; y += 7)
        for (int x = area.left + 5; x < area.right - 5; x += 7) {
            Rgba d = PixelOf(screen, left + x, top + y);
            ++total;
            if (d.r < 200 || d.g < 200 || d.b < 200)
                ++ink;
        }
    return total > 0 ? double(ink) / total : 0.0;
}

} // namespace

TEST(StartPageGui, TheLoginPageAppearsGluedInTheStartFrame) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    fs::path program = DevProgram();
    ASSERT_TRUE(fs::exists(program)) << "TIVOR_LAUNCHER_DEV";
    OperatorProcess operatorProcess;
    ASSERT_TRUE(operatorProcess.Running()) << "TIVOR_DEMO_OPERATOR";
    GdkPixbuf* background = SkinPicture("bg.png");
    ASSERT_NE(background, nullptr);

    // The embedded script, pointed at this operator.
    Sandbox box;
    ASSERT_TRUE(WriteScriptForOperator(box, operatorProcess.Port())) << "TIVOR_RESOURCES";
    Child child = LaunchOnTheDisplay(program, box);

    GdkWindow* root = gdk_get_default_root_window();
    int left = gdk_window_get_width(root) / 2 - 511, top = gdk_window_get_height(root) / 2 - 305;
    GdkPixbuf* shot = nullptr;
    ASSERT_GE(WaitForPicture(background, left, top, shot), 0.5) << ReadText(child.errors);
    EXPECT_NE(operatorProcess.LogWith("/entry.html").find("/entry.html"), std::string::npos);
    // The page covers the frame's page area (67, 42, 708 x 557) once loaded; the frame's edges stay.
    Rect pageArea{67, 42, 67 + 708, 42 + 557};
    double covered = 0, ink = 0;
    for (int i = 0; i < 150 && (covered < 0.6 || ink < 0.05); ++i) {
        usleep(100000);
        g_object_unref(shot);
        shot = Screen();
        covered = CoveredShare(shot, background, left, top, pageArea);
        ink = InkShare(shot, left, top, pageArea);
    }
    SaveScreenshot(shot, "launcher-start-page.png");
    EXPECT_GE(covered, 0.6) << ReadText(child.errors);
    EXPECT_GE(ink, 0.05) << "the login page drew its content";
    EXPECT_GE(SkinMatch(shot, background, left, top), 0.3) << "the frame around the page";
    g_object_unref(shot);
    g_object_unref(background);
    EXPECT_EQ(child.Stop(), 0);
}

// A login page that is missing, redirects for ever, never completes or is hostile: the real launcher
// keeps its frame, logs what went wrong, and still leaves through its close button.
TEST(StartPageGui, BadLoginPagesKeepTheLauncherResponsive) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool";
    const char* resources = std::getenv("TIVOR_RESOURCES");
    ASSERT_NE(resources, nullptr);
    struct Case {
        std::vector<std::string> operatorArguments;
        const char* page; // replaces the login page's address
        const char* logLine;
    };
    const Case cases[] = {
        {{"--not-found", "/entry.html"}, "/entry.html", "visit error"},
        {{"--redirect-loop", "/entry.html"}, "/entry.html", "visit error"},
        {{"--stall", "/entry.html"}, "/entry.html", "[MC] Add page at:"},
        {{}, "/lab/flood.html", "[MC] Add page at:"},
        // Hostile pages: a print request, a download the player never asked for, a flood past the
        // bridge, texts of 10 MB, a frame of another origin asked for its parameters.
        {{}, "/lab/print.html", "Print request of page"},
        {{}, "/lab/download.html?mode=navigate", "navigated.bin refused"},
        {{}, "/lab/forged.html?flood=20000", "dropped"},
        {{}, "/lab/bridge.html?big=10485760", "[MC] Add page at:"},
        {{}, "/lab/steal.html", "[MC] Add page at:"},
    };
    GdkWindow* root = gdk_get_default_root_window();
    int left = gdk_window_get_width(root) / 2 - 511, top = gdk_window_get_height(root) / 2 - 305;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operatorArguments.empty() ? c.page : c.operatorArguments[0]);
        OperatorProcess operatorProcess(c.operatorArguments);
        ASSERT_TRUE(operatorProcess.Running());
        Sandbox box;
        std::string script = ReadText(fs::path(resources) / "launcher.lua");
        script = std::regex_replace(script, std::regex("18080"), std::to_string(operatorProcess.Port()));
        script = std::regex_replace(script, std::regex("/entry\\.html\""), std::string(c.page) + "\"");
        WriteText(box.run / "launcher.lua", script);
        Child child = LaunchOnTheDisplay(DevProgram(), box);
        EXPECT_TRUE(child.WaitFor(c.logLine, 30)) << ReadText(child.errors);
        sleep(2);
        ASSERT_EQ(child.Wait(0), -1) << "the launcher ended by itself";

        // The close button still asks, and OK ends the launcher with 0.
        ClickAt(left + 791 + 30, top + 20);
        ScreenBox question;
        ASSERT_TRUE(WaitForQuestion(question, true)) << ReadText(child.errors);
        usleep(300000);
        ClickAt(question.x + 82 + 35, question.y + 124 + 10);
        int code = child.Wait(20);
        if (code < 0)
            child.Stop();
        EXPECT_EQ(code, 0) << ReadText(child.errors);
    }
}
