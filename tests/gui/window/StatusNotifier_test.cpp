// StatusNotifier items through the desktop's indicator library, on a private session bus with a
// stand-in watcher: when a host counts as present, and the item's title, menu and menu clicks as a
// host sees them.
#include "Platform/Gtk/GtkTray.h"
#include "unit/window/TraySupport.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tivor;
using namespace Tivor::WindowInternal;
using TivorTest::Seen;

namespace {

// The message the icon sends back to its owner. It lies in the WM_USER range, so OwnerProc cannot
// mistake a system message such as WM_CLOSE for it.
constexpr _dword cCallback = WM_USER + 66;
constexpr const char* cWatcher = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before Call or GetProperty runs. That is
// why Call can unpack a single string without testing the type, and why a change to a signature
// here must be matched there.
const char* const cWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Filled by OwnerProc while the test's own thread dispatches and never touched by the watcher's
// thread, so it needs no lock. It is emptied before each test and between two clicks, because the
// expectations compare the whole list.
std::vector<Seen> gSeen;

LRESULT OwnerProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if (m == cCallback || m == WM_CLOSE)
        gSeen.push_back(Seen{m, wp, lp});
    // WM_CLOSE stops here and does not go on to DefWindowProc, so the owner is still there when
    // the test checks it and removes its icon.
    if (m == WM_CLOSE)
        return 0; // the owner decides; here it stays
    return DefWindowProc(w, m, wp, lp);
}

// A watcher as a desktop's panel runs it: owns the well-known name and takes item registrations.
// It runs on a thread of its own, as it would in its own process, so that the program's blocking
// calls reach it.
class StandInWatcher {
public:
    // The thread starts before the connection is made because the connection is opened by a step
    // on that thread. The step is queued on the context, so it does not matter whether the loop is
    // already running. A failed connection leaves mBus null, which Start reports as false.
    explicit StandInWatcher(const char* address) {
        mNode = g_dbus_node_info_new_for_xml(cWatcherXml, nullptr);
        mContext = g_main_context_new();
        mLoop = g_main_loop_new(mContext, FALSE);
        mThread = std::thread([this] {
            // GDBus delivers method calls and name events to the thread-default context of the
            // thread that registered for them. Without this push they would go to the default
            // context, and a program blocked in a call to the watcher would wait for an answer
            // only its own loop could give.
            g_main_context_push_thread_default(mContext);
            g_main_loop_run(mLoop);
            g_main_context_pop_thread_default(mContext);
        });
        std::string where = address;
        InWatcher([this, where] {
            mBus = g_dbus_connection_new_for_address_sync(
                where.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        });
    }
    // The order matters: the name and object are given up while the connection still exists, the
    // connection is closed on the loop that serves it, and the loop, context and node are released
    // only once the thread has ended.
    ~StandInWatcher() {
        Stop();
        InWatcher([this] {
            if (mBus) {
                g_dbus_connection_close_sync(mBus, nullptr, nullptr);
                g_object_unref(mBus);
            }
        });
        // The steps above have run inside the loop, so it is certainly running and the quit takes
        // effect; a quit before the loop had started would be lost and the join would hang.
        g_main_loop_quit(mLoop);
        mThread.join();
        g_main_loop_unref(mLoop);
        g_main_context_unref(mContext);
        g_dbus_node_info_unref(mNode);
    }

    bool Start(bool hostRegistered) {
        // Set before the name is claimed, so a client that asks as soon as the name appears reads
        // the intended value.
        hostPresent = hostRegistered;
        InWatcher([this] {
            static const GDBusInterfaceVTable vtable{Call, GetProperty, nullptr, {}};
            if (!mBus)
                return;
            // The object goes up before the name is requested, so whoever sees the name finds
            // something to call. Both ids stay 0 when there is no connection.
            mObject = g_dbus_connection_register_object(mBus, "/StatusNotifierWatcher", mNode->interfaces[0],
                                                        &vtable, this, nullptr, nullptr);
            mOwner = g_bus_own_name_on_connection(mBus, cWatcher, G_BUS_NAME_OWNER_FLAGS_NONE, OnAcquired, nullptr,
                                                  this, nullptr);
        });
        // Owning the name is confirmed later, on the watcher's thread, hence the wait. A failed
        // registration skips it and returns false at once.
        return mObject && TivorTest::DispatchUntil([this] { return mAcquired.load(); });
    }
    // May be called repeatedly or without Start: the ids are reset to 0, so the destructor's call
    // after a test's own Stop finds nothing to undo. Clearing mAcquired makes a later Start wait
    // for a fresh confirmation.
    void Stop() {
        InWatcher([this] {
            if (mOwner)
                g_bus_unown_name(mOwner);
            if (mObject)
                g_dbus_connection_unregister_object(mBus, mObject);
            mOwner = mObject = 0;
        });
        mAcquired = false;
    }

    // A call on the registered item; null when it did not answer.
    GVariant* CallItem(const char* path, const char* interface, const char* method, GVariant* arguments) {
        struct Reply {
            GVariant* value = nullptr;
            bool done = false;
        } reply;
        // The call is asynchronous because the item lives in this same process: this thread has to
        // keep dispatching while it waits. An error or the 5000 ms timeout gives null. A non-null
        // result belongs to the caller, who must unref it.
        g_dbus_connection_call(
            mBus, ItemName().c_str(), path, interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* bus, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
                r->done = true;
            },
            &reply);
        TivorTest::DispatchUntil([&] { return reply.done; });
        return reply.value;
    }
    // Failures come back as text in brackets, so a comparison shows what went wrong. The reply
    // wraps the value in a variant inside a tuple. Object paths are accepted beside strings
    // because the Menu property is one. The text is copied before the variants that hold it are
    // released.
    std::string ItemProperty(const char* name) {
        GVariant* reply = CallItem(ItemPath().c_str(), "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply)
            return "(no answer)";
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                   g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(value, nullptr)
                               : "(not text)";
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // Returns a copy under the lock, since Call writes it on the watcher's thread. Empty until an
    // item has registered, which the tests use as the sign to wait for.
    std::string ItemName() {
        std::lock_guard<std::mutex> lock(mLock);
        return mItemName;
    }
    std::string ItemPath() {
        std::lock_guard<std::mutex> lock(mLock);
        return mItemPath;
    }

    // Read by GetProperty on the watcher's thread and changed by a test while the watcher runs,
    // hence atomic.
    std::atomic<bool> hostPresent{true};

private:
    // Runs the step on the watcher's thread and waits for it.
    void InWatcher(std::function<void()> step) {
        // Lives on the caller's stack, which is sound because InWatcher does not return before the
        // step is done.
        struct Job {
            std::function<void()> step;
            std::mutex lock;
            std::condition_variable doneSignal;
            bool done = false;
        } job;
        job.step = std::move(step);
        g_main_context_invoke(
            mContext,
            [](gpointer data) -> gboolean {
                auto* j = static_cast<Job*>(data);
                j->step();
                // The lock is held through the notification. Otherwise the waiter could see done,
                // return and destroy the job while its condition variable is still being used.
                std::lock_guard<std::mutex> lock(j->lock);
                j->done = true;
                j->doneSignal.notify_all();
                return G_SOURCE_REMOVE;
            },
            &job);
        std::unique_lock<std::mutex> lock(job.lock);
        job.doneSignal.wait(lock, [&] { return job.done; });
    }

    static void OnAcquired(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<StandInWatcher*>(data)->mAcquired = true;
    }
    static void Call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInWatcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // The service is an object path (on the caller's connection) or a bus name.
            bool path = service[0] == '/';
            // For example, "/a/b" sent by ":1.7" is stored as name ":1.7" and path "/a/b", while
            // "org.x" is stored as name "org.x" and path "/StatusNotifierItem". A later
            // registration replaces an earlier one.
            std::lock_guard<std::mutex> lock(self->mLock);
            self->mItemName = path ? sender : service;
            self->mItemPath = path ? service : "/StatusNotifierItem";
        }
        // Host registrations get this empty reply too, with nothing recorded. Without a reply the
        // caller would wait until its timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer data) {
        auto* self = static_cast<StandInWatcher*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(self->hostPresent.load());
        if (g_strcmp0(name, "ProtocolVersion") == 0)
            return g_variant_new_int32(0);
        // What remains is the list of registered items, which is always reported empty; its type
        // must still be an array of strings, as the description says.
        return g_variant_new_strv(nullptr, 0);
    }

    GDBusConnection* mBus = nullptr;
    GDBusNodeInfo* mNode = nullptr;
    GMainContext* mContext = nullptr;
    GMainLoop* mLoop = nullptr;
    std::thread mThread;
    guint mObject = 0;
    guint mOwner = 0;
    std::atomic<bool> mAcquired{false};
    std::mutex mLock;
    std::string mItemName, mItemPath; // the registered item's bus name and object path
};

// The labels and ids of the top level of a dbusmenu layout: (u (ia{sv}av)).
struct MenuEntry {
    int id;
    std::string label;
};
// Child 1 of the reply is the root entry and child 2 of the root its list of entries, each boxed
// in a variant. An entry without a label is kept with an empty one, so it still counts towards the
// size.
std::vector<MenuEntry> MenuEntries(GVariant* layout) {
    std::vector<MenuEntry> out;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        g_variant_get_child(child, 0, "i", &id);
        GVariant* properties = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        g_variant_lookup(properties, "label", "&s", &label);
        // The label points into properties, so it must be copied before that is released.
        out.push_back(MenuEntry{id, label ? label : ""});
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return out;
}

// The bus and the window layer are shared by the whole suite, while each test gets its own
// watcher, connected but not started, so that it begins with nobody owning the watcher's name.
class StatusNotifier : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The private bus takes the display away (against autolaunching); the windows need it back.
        std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
        sBus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(sBus); // sets DBUS_SESSION_BUS_ADDRESS for this process
        g_setenv("DISPLAY", display.c_str(), TRUE);
        g_setenv("NO_AT_BRIDGE", "1", TRUE); // no accessibility bus on the private one
        ASSERT_NE(g_test_dbus_get_bus_address(sBus), nullptr) << "dbus-daemon did not start";
        // Comes after the bus is up and DISPLAY is back, so that what the window layer opens finds
        // the private bus and the X server.
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
        WindowClass wc;
        wc.name = u"Tray Owner";
        wc.procedure = OwnerProc;
        ASSERT_TRUE(RegisterWindowClass(wc));
    }
    static void TearDownTestSuite() {
        ShutdownWindowing();
        g_test_dbus_stop(sBus);
        g_object_unref(sBus);
    }
    void SetUp() override {
        ASSERT_NE(g_test_dbus_get_bus_address(sBus), nullptr);
        watcher = std::make_unique<StandInWatcher>(g_test_dbus_get_bus_address(sBus));
        gSeen.clear();
    }
    void TearDown() override { watcher.reset(); }

    static GTestDBus* sBus;
    std::unique_ptr<StandInWatcher> watcher;
};
GTestDBus* StatusNotifier::sBus = nullptr;

TEST_F(StatusNotifier, AHostCountsOnlyWhenAWatcherHasOneRegistered) {
    EXPECT_FALSE(StatusNotifierHostPresent()); // nobody owns the watcher's name
    ASSERT_TRUE(watcher->Start(false));
    EXPECT_FALSE(StatusNotifierHostPresent()); // a watcher without a host shows nothing
    // No signal announces the change, so the next check passes only if the property is read again.
    watcher->hostPresent = true;
    EXPECT_TRUE(StatusNotifierHostPresent());
    watcher->Stop();
    ASSERT_TRUE(TivorTest::DispatchUntil([] { return !StatusNotifierHostPresent(); }));
}

TEST_F(StatusNotifier, TheItemShowsTheTitleAndTheMenuWhoseEntriesReachTheOwner) {
    ASSERT_TRUE(watcher->Start(true));
    HWND owner = CreateWindowEx(0, u"Tray Owner", u"owner", WS_POPUP, 0, 0, 50, 50, nullptr);
    NotifyIconData data;
    data.window = owner;
    data.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.callbackMessage = cCallback;
    data.icon = 101;
    const char16_t tip[] = u"Tivor 启动器";
    std::copy(std::begin(tip), std::end(tip), data.tip);
    ASSERT_TRUE(ShellNotifyIcon(NIM_ADD, data));
    EXPECT_EQ(ActiveStatusIcon(owner, 0), nullptr); // the StatusNotifier path, not the status icon
    ASSERT_TRUE(TivorTest::DispatchUntil([&] { return !watcher->ItemName().empty(); })) << "the item never registered";
    EXPECT_TRUE(IsTrayIconShown(owner, 0));

    EXPECT_EQ(watcher->ItemProperty("Title"), "Tivor 启动器");
    EXPECT_EQ(watcher->ItemProperty("Status"), "Active");
    std::string menuPath = watcher->ItemProperty("Menu");
    // Asks for everything below the root: parent 0, unlimited depth (-1) and an empty list of
    // names, which means all properties.
    GVariant* layout = watcher->CallItem(menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    ASSERT_NE(layout, nullptr);
    std::vector<MenuEntry> entries = MenuEntries(layout);
    g_variant_unref(layout);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "显示/隐藏");
    EXPECT_EQ(entries[1].label, "退出");

    auto click = [&](int id) {
        GVariant* r = watcher->CallItem(menuPath.c_str(), "com.canonical.dbusmenu", "Event",
                                        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (r)
            g_variant_unref(r);
    };
    click(entries[0].id);
    // One click on the first entry has to arrive as a button press and a release, so the wait is
    // for two messages; stopping at the first could compare half the pair.
    ASSERT_TRUE(TivorTest::DispatchUntil([] { return gSeen.size() >= 2; }));
    EXPECT_EQ(gSeen, (std::vector<Seen>{{cCallback, 0, WM_LBUTTONDOWN}, {cCallback, 0, WM_LBUTTONUP}}));
    gSeen.clear();
    click(entries[1].id);
    ASSERT_TRUE(TivorTest::DispatchUntil([] { return !gSeen.empty(); }));
    EXPECT_EQ(gSeen, (std::vector<Seen>{{WM_CLOSE, 0, 0}}));
    EXPECT_TRUE(IsWindow(owner)); // the owner refused to close

    ASSERT_TRUE(ShellNotifyIcon(NIM_DELETE, data));
    EXPECT_FALSE(IsTrayIconShown(owner, 0));
    DestroyWindow(owner);
}

} // namespace
