// Tray icons on the gtk backend: a click on a status icon (the XEmbed path) and the show/hide entry
// of a StatusNotifier item's menu reach the owner as the same messages.
#include "Platform/Gtk/GtkTray.h"
#include "unit/window/TraySupport.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace Tivor;
using namespace Tivor::WindowInternal;
using TivorTest::RecordingItem;
using TivorTest::Seen;

namespace {

constexpr _dword cCallback = WM_USER + 66;

std::vector<Seen> gSeen;

LRESULT OwnerProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if (m == cCallback)
        gSeen.push_back(Seen{m, wp, lp});
    return DefWindowProc(w, m, wp, lp);
}

// Dispatches until count messages were seen (or nothing more comes) and hands them over.
std::vector<Seen> Collect(size_t count) {
    TivorTest::DispatchUntil([count] { return gSeen.size() >= count; });
    std::vector<Seen> out;
    out.swap(gSeen);
    return out;
}

// What GTK hands a status icon when the pointer presses or releases a button over it.
void Button(GtkStatusIcon* icon, GdkEventType type, guint button) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
    event->button.button = button;
    gboolean handled = FALSE;
    const char* signal = type == GDK_BUTTON_RELEASE ? "button-release-event" : "button-press-event";
    g_signal_emit_by_name(icon, signal, &event->button, &handled);
    gdk_event_free(event);
}

class GtkTrayPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No session bus, so no StatusNotifier host: icons take the status icon path by themselves.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
        WindowClass wc;
        wc.name = u"Tray Owner";
        wc.procedure = OwnerProc;
        ASSERT_TRUE(RegisterWindowClass(wc));
    }
    static void TearDownTestSuite() { ShutdownWindowing(); }

    void SetUp() override {
        ASSERT_EQ(CurrentWindowBackend(), WindowBackend::Gtk);
        owner = CreateWindowEx(0, u"Tray Owner", u"owner", WS_POPUP, 0, 0, 50, 50, nullptr);
        ASSERT_NE(owner, nullptr);
        data.window = owner;
        data.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.callbackMessage = cCallback;
        data.icon = 101;
        gSeen.clear();
    }
    void TearDown() override {
        SetIndicatorStandIn(nullptr);
        DestroyWindow(owner);
    }

    HWND owner = nullptr;
    NotifyIconData data;
};

TEST_F(GtkTrayPaths, StatusIconClickAndShowHideEntryDeliverTheSameMessages) {
    const std::vector<Seen> click{{cCallback, 0, WM_LBUTTONDOWN}, {cCallback, 0, WM_LBUTTONUP}};

    ASSERT_TRUE(ShellNotifyIcon(NIM_ADD, data));
    GtkStatusIcon* icon = ActiveStatusIcon(owner, 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(IsTrayIconShown(owner, 0)); // a bare X server has no XEmbed tray either
    Button(icon, GDK_BUTTON_PRESS, 1);
    Button(icon, GDK_BUTTON_RELEASE, 1);
    EXPECT_EQ(Collect(2), click);
    ASSERT_TRUE(ShellNotifyIcon(NIM_DELETE, data));

    SetIndicatorStandIn(RecordingItem::Make);
    ASSERT_TRUE(ShellNotifyIcon(NIM_ADD, data));
    EXPECT_EQ(ActiveStatusIcon(owner, 0), nullptr);
    ASSERT_NE(RecordingItem::last, nullptr);
    EXPECT_TRUE(IsTrayIconShown(owner, 0));
    RecordingItem::last->Choose(TrayMenuEntry::ShowHide);
    EXPECT_EQ(Collect(2), click);
    ASSERT_TRUE(ShellNotifyIcon(NIM_DELETE, data));
    EXPECT_EQ(RecordingItem::last, nullptr); // the item went with the icon
}

TEST_F(GtkTrayPaths, StatusIconReportsEachButtonOnceAndFollowsTheCallbackMessage) {
    ASSERT_TRUE(ShellNotifyIcon(NIM_ADD, data));
    GtkStatusIcon* icon = ActiveStatusIcon(owner, 0);
    ASSERT_NE(icon, nullptr);
    Button(icon, GDK_BUTTON_PRESS, 3);
    Button(icon, GDK_BUTTON_PRESS, 2);
    Button(icon, GDK_2BUTTON_PRESS, 1); // comes on top of the presses themselves
    Button(icon, GDK_BUTTON_RELEASE, 2);
    Button(icon, GDK_BUTTON_RELEASE, 3);
    EXPECT_EQ(Collect(4), (std::vector<Seen>{{cCallback, 0, WM_RBUTTONDOWN},
                                             {cCallback, 0, WM_MBUTTONDOWN},
                                             {cCallback, 0, WM_MBUTTONUP},
                                             {cCallback, 0, WM_RBUTTONUP}}));
    NotifyIconData quiet = data;
    quiet.flags = NIF_MESSAGE;
    quiet.callbackMessage = 0;
    ASSERT_TRUE(ShellNotifyIcon(NIM_MODIFY, quiet));
    Button(icon, GDK_BUTTON_PRESS, 1);
    EXPECT_TRUE(Collect(1).empty());
    ASSERT_TRUE(ShellNotifyIcon(NIM_DELETE, data));
}

} // namespace
