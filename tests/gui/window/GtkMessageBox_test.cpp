// A close request from outside (the desktop's SIGTERM at log-out) while a modal message box is
// shown: the box is dismissed as by its close button and the request stays for the program's own
// loop, which the box would otherwise hold for ever.
#include "Platform/CloseRequest.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>

using namespace Tivor;

namespace {

gboolean RaiseCloseRequest(gpointer) {
    std::raise(SIGTERM);
    return G_SOURCE_REMOVE;
}

// Answers a box that is still open long after the request, so that a failure ends the test.
gboolean AnswerLeftOpenBox(gpointer stillOpen) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next)
        if (GTK_IS_DIALOG(w->data)) {
            *static_cast<bool*>(stillOpen) = true;
            gtk_dialog_response(GTK_DIALOG(w->data), 999);
        }
    g_list_free(windows);
    return G_SOURCE_REMOVE;
}

class GtkMessageBox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
        WatchCloseRequests();
    }
    void TearDown() override {
        StopWatchingCloseRequests();
        ShutdownWindowing();
    }
};

} // namespace

TEST_F(GtkMessageBox, ACloseRequestDismissesTheBoxAndStaysToBeTaken) {
    struct Case {
        const char* name;
        _dword type;
        int answer;
    } cases[] = {{"question", MB_YESNO | MB_ICONQUESTION, IDNO},
                 {"ok or cancel", MB_OKCANCEL, IDCANCEL},
                 {"notice", MB_OK | MB_ICONERROR, IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool stillOpen = false;
        // Raised from inside the box's own loop, so the box is up when it arrives.
        g_idle_add(RaiseCloseRequest, nullptr);
        guint watchdog = g_timeout_add_seconds(30, AnswerLeftOpenBox, &stillOpen);
        int answer = MessageBox(nullptr, u"Leave the game?", u"Game", c.type);
        if (!stillOpen)
            g_source_remove(watchdog);
        EXPECT_FALSE(stillOpen) << "the box held the close request";
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(TakeCloseRequest()) << "the request is left for the program's loop";
    }
}

TEST_F(GtkMessageBox, ABoxShownWhileARequestWaitsIsNotHeldOpen) {
    std::raise(SIGTERM);
    bool stillOpen = false;
    guint watchdog = g_timeout_add_seconds(30, AnswerLeftOpenBox, &stillOpen);
    EXPECT_EQ(MessageBox(nullptr, u"Save?", u"Game", MB_YESNOCANCEL), IDCANCEL);
    if (!stillOpen)
        g_source_remove(watchdog);
    EXPECT_FALSE(stillOpen);
    EXPECT_TRUE(CloseRequestPending());
    EXPECT_TRUE(TakeCloseRequest());
}
