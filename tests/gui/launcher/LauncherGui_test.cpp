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
    ResetLauncher();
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
    ResetLauncher();
    fs::current_path(old);
}

// The start frame's close button asks through the skin's message window (frame 3).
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

    // The question is the skin's message window (320 x 158): OK at (82, 124), cancel at (168, 124),
    // both 70 x 21, and a corner close button of 19 x 19 at (298, 3).
    auto okAt = [](const ScreenBox& q) { return std::pair<int, int>{q.x + 82 + 35, q.y + 124 + 10}; };
    auto cancelAt = [](const ScreenBox& q) { return std::pair<int, int>{q.x + 168 + 35, q.y + 124 + 10}; };
    auto cornerAt = [](const ScreenBox& q) { return std::pair<int, int>{q.x + 298 + 9, q.y + 3 + 9}; };

    // Declined: the launcher stays.
    ClickAt(closeX, closeY);
    ScreenBox question;
    ASSERT_TRUE(WaitForQuestion(question, true)) << ReadText(child.errors);
    EXPECT_EQ(question.width, 320);
    EXPECT_EQ(question.height, 158);
    usleep(300000);
    shot = Screen();
    SaveScreenshot(shot, "launcher-exit-question.png");
    GdkPixbuf* messageSkin = SkinPicture("message_bg.png");
    ASSERT_NE(messageSkin, nullptr);
    // The text label covers part of the picture.
    EXPECT_GE(SkinMatch(shot, messageSkin, question.x, question.y), 0.8);
    g_object_unref(messageSkin);
    g_object_unref(shot);
    auto [noX, noY] = cancelAt(question);
    ClickAt(noX, noY);
    ASSERT_TRUE(WaitForQuestion(question, false));
    EXPECT_EQ(child.Wait(1), -1) << "declining must not end the launcher";

    // Put away with the corner button: a question put away is a no, never a yes.
    ClickAt(closeX, closeY);
    ASSERT_TRUE(WaitForQuestion(question, true)) << ReadText(child.errors);
    usleep(300000);
    auto [awayX, awayY] = cornerAt(question);
    ClickAt(awayX, awayY);
    ASSERT_TRUE(WaitForQuestion(question, false));
    EXPECT_EQ(child.Wait(1), -1) << "putting the question away must not end the launcher";

    // Confirmed: the process ends with 0 and does not come back to the start frame.
    ClickAt(closeX, closeY);
    ASSERT_TRUE(WaitForQuestion(question, true)) << ReadText(child.errors);
    usleep(300000);
    auto [yesX, yesY] = okAt(question);
    ClickAt(yesX, yesY);
    int code = child.Wait(20);
    if (code < 0)
        child.Stop();
    EXPECT_EQ(code, 0) << ReadText(child.errors);
}

// The server-list pop-up and the message window of the embedded script, with their real controls.
TEST(LauncherGui, ServerListAndMessageFramesWithTheEmbeddedScript) {
    Sandbox box;
    fs::path old = fs::current_path();
    box.Enter();
    ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
    ASSERT_EQ(CurrentWindowBackend(), WindowBackend::Gtk);
    ResetLauncher();
    ASSERT_EQ(StartLauncher(""), StartupResult::Run);
    struct Shown {
        int id;
        const char* skin;
        const char* screenshot;
    };
    const Shown frames[] = {{1, "serverlist_bg.png", "launcher-server-list.png"},
                            {3, "message_bg.png", "launcher-message-window.png"}};
    for (const Shown& f : frames) {
        SCOPED_TRACE(f.skin);
        ASSERT_NE(GetFrameWindow(f.id), nullptr);
        if (f.id == 1) {
            HWND combo = GetFrameWindow(1)->comboBoxes[0].control;
            for (const char16_t* name : {u"青龙服", u"白虎服", u"朱雀服"})
                SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            SendMessage(combo, CB_SETCURSEL, 1, 0);
            SetFrameLabelText(1, 0, u"白虎服");
        }
        showFrame(f.id, 0, 0, true, u"", u"当前服与要切换的服一致，继续将导致游戏界面刷新，请确认是否继续？", 3);
        GdkPixbuf* skin = SkinPicture(f.skin);
        ASSERT_NE(skin, nullptr);
        Rect r = GetFrameWindow(f.id)->window.WindowRect();
        EXPECT_EQ(r.Width(), gdk_pixbuf_get_width(skin));
        double match = 0;
        GdkPixbuf* shot = nullptr;
        for (int i = 0; i < 40 && match < 0.8; ++i) {
            Pump(100);
            if (shot != nullptr)
                g_object_unref(shot);
            shot = Screen();
            match = SkinMatch(shot, skin, r.left, r.top);
        }
        GdkPixbuf* part = gdk_pixbuf_new_subpixbuf(shot, r.left, r.top, r.Width(), r.Height());
        SaveScreenshot(part, f.screenshot);
        g_object_unref(part);
        // Labels and the combo box cover part of the picture.
        EXPECT_GE(match, 0.8);
        g_object_unref(shot);
        g_object_unref(skin);
        GetFrameWindow(f.id)->window.Show(false);
    }
    ShutdownLauncher();
    ResetLauncher();
    fs::current_path(old);
}
