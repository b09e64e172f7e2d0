// The launcher with its embedded script and skin on the gtk backend under an X server: the skinned
// start frame of the real program and the boss-key frame, saved as screenshots and compared with
// the skin's own pictures.
#include "launcher/app/Dispatch.h"
#include "launcher/windows/FrameWindow.h"
#include "gui/launcher/GuiSupport.h"

using namespace Tivor;
using namespace TivorTest;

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
