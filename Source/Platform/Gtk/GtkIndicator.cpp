// StatusNotifier items through libayatana-appindicator, and the check for a StatusNotifier host.
#include "Platform/Gtk/GtkTray.h"

#include "Platform/Gtk/GtkWindows.h"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace Tivor::WindowInternal {

namespace {

// The name serves twice: as the bus name to look for, and as the interface whose property is read
// once an owner is found.
constexpr const char* cWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* cWatcherPath = "/StatusNotifierWatcher";
// Applies to each synchronous call, so a host check that asks both questions can block its caller
// for about two seconds.
constexpr int cBusTimeoutMs = 1000;

// A bus call's boolean answer (a property's value unwrapped); None when it did not answer.
enum class Answer { Yes, No, None };

// Makes one blocking call and reduces the reply to an Answer. The call takes over a floating
// arguments variant, so callers pass g_variant_new results without releasing them. An error, a
// timeout or a reply that does not match replyType all end as None, with no reason kept.
Answer AskBoolean(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                  GVariant* arguments, const GVariantType* replyType) {
    // Without NO_AUTO_START the bus could launch a service just because it was asked about; here a
    // missing one counts as no answer.
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, replyType,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, cBusTimeoutMs, nullptr, nullptr);
    if (!reply)
        return Answer::None;
    GVariant* value = g_variant_get_child_value(reply, 0);
    // NameHasOwner replies with (b), while Properties.Get replies with (v), a boolean inside a
    // variant. The inner value is fetched before the outer one is released, so one reference is
    // held either way.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    // A value of some other type, such as a string property, stays None instead of being read as a
    // boolean.
    Answer answer = Answer::None;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        answer = g_variant_get_boolean(value) ? Answer::Yes : Answer::No;
    g_variant_unref(value);
    g_variant_unref(reply);
    return answer;
}

class AppIndicatorItem final : public IndicatorItem {
public:
    explicit AppIndicatorItem(std::string id) : mId(std::move(id)) {}

    // Copes with a Show that stopped halfway: each part is released only if it was made. Signals
    // go first, so that hiding the indicator cannot call back into an object being destroyed.
    ~AppIndicatorItem() override {
        if (mIndicator) {
            g_signal_handlers_disconnect_by_data(mIndicator, this);
            app_indicator_set_status(mIndicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(mIndicator);
        }
        if (mMenu) {
            // Destroying the menu takes its items, and their handlers that point at this object,
            // along; the unref then drops the reference taken in Show.
            gtk_widget_destroy(mMenu);
            g_object_unref(mMenu);
        }
        // The file goes before the folder, since g_rmdir removes only an empty folder.
        if (!mIconFile.empty())
            g_remove(mIconFile.c_str());
        if (!mIconFolder.empty())
            g_rmdir(mIconFolder.c_str());
    }

    // Builds the item in dependency order: icon file, indicator, menu, then the active status. A
    // false return leaves what was made so far to the destructor. Call it once per object, because
    // it assigns the members without releasing earlier values.
    bool Show(int iconResource, const std::string& title, const std::vector<std::string>& menu, Chosen chosen,
              void* context) override {
        mChosen = chosen;
        mContext = context;
        // The indicator gets the bare name and the folder; only the file carries the extension.
        // Resource 101 gives the name "tivor-tray-101" and the file "tivor-tray-101.png".
        std::string iconName = "tivor-tray-" + std::to_string(iconResource);
        if (!WriteIcon(iconResource, iconName))
            return false;
        mIndicator = app_indicator_new_with_path(mId.c_str(), iconName.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 mIconFolder.c_str());
        if (!mIndicator)
            return false;
        app_indicator_set_title(mIndicator, title.c_str());
        mMenu = gtk_menu_new();
        // A new widget's reference is floating; sinking it makes this object an owner, which the
        // unref in the destructor balances.
        g_object_ref_sink(mMenu);
        for (size_t i = 0; i < menu.size(); ++i) {
            GtkWidget* item = gtk_menu_item_new_with_label(menu[i].c_str());
            // The index itself is stored in the pointer, not an address. Entry 0 is stored as null
            // and reads back as 0.
            g_object_set_data(G_OBJECT(item), "tivor-entry", GSIZE_TO_POINTER(i));
            g_signal_connect(item, "activate", G_CALLBACK(OnActivate), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(mMenu), item);
            if (i == 0) // a middle click on the icon picks the first entry
                app_indicator_set_secondary_activate_target(mIndicator, item);
        }
        gtk_widget_show_all(mMenu);
        app_indicator_set_menu(mIndicator, GTK_MENU(mMenu));
        // Connected before the item becomes active, so a connection change that follows activation
        // is not missed.
        g_signal_connect(mIndicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(OnConnection), this);
        app_indicator_set_status(mIndicator, APP_INDICATOR_STATUS_ACTIVE);
        return true;
    }

    void SetTitle(const std::string& title) override {
        if (mIndicator)
            app_indicator_set_title(mIndicator, title.c_str());
    }

    bool Shown() const override { return mIndicator && mConnected; }

private:
    // Hosts read the icon by name from a folder: the program's icon goes into a private one.
    bool WriteIcon(int iconResource, const std::string& iconName) {
        // Creates a new folder with a unique name, so two running items never share an icon file.
        gchar* folder = g_dir_make_tmp("tivor-tray-XXXXXX", nullptr);
        if (!folder)
            return false;
        mIconFolder = folder;
        g_free(folder);
        // Both paths are recorded before anything is written, so the destructor also cleans up
        // after a failed save.
        mIconFile = mIconFolder + "/" + iconName + ".png";
        GdkPixbuf* icon = ProgramIcon(iconResource);
        bool saved = gdk_pixbuf_save(icon, mIconFile.c_str(), "png", nullptr, nullptr);
        g_object_unref(icon);
        return saved;
    }

    static void OnActivate(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<AppIndicatorItem*>(data);
        if (self->mChosen)
            self->mChosen(self->mContext, GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "tivor-entry")));
    }

    static void OnConnection(AppIndicator*, gboolean connected, gpointer data) {
        static_cast<AppIndicatorItem*>(data)->mConnected = connected != FALSE;
    }

    std::string mId;
    std::string mIconFolder;
    std::string mIconFile;
    AppIndicator* mIndicator = nullptr;
    GtkWidget* mMenu = nullptr;
    bool mConnected = true; // made only where a host was found; the library says when that changes
    Chosen mChosen = nullptr;
    void* mContext = nullptr;
};

} // namespace

// Asks in two steps: does anyone own the watcher name, and if so, does that watcher know a host?
// Without a usable bus the answer is false, and GtkTray::Add then uses a status icon.
bool StatusNotifierHostPresent() {
    // Only a bus that is already there: an "autolaunch:" address would start one.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool usable = address && !g_str_has_prefix(address, "autolaunch:");
    g_free(address);
    if (!usable)
        return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // Only a clear Yes counts here, so None means no watcher. The second question is looser: only
    // a clear No rejects it.
    bool present = AskBoolean(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", g_variant_new("(s)", cWatcherName), G_VARIANT_TYPE("(b)")) == Answer::Yes;
    // A watcher without a host shows nothing; one that does not answer is taken at its word.
    if (present)
        present = AskBoolean(bus, cWatcherName, cWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", cWatcherName, "IsStatusNotifierHostRegistered"),
                             G_VARIANT_TYPE("(v)")) != Answer::No;
    g_object_unref(bus);
    return present;
}

// An id of 0 adds no suffix: with no program name set, id 0 gives "tivor-launcher" and id 2 gives
// "tivor-launcher-2".
std::unique_ptr<IndicatorItem> MakeAppIndicator(HWND, _dword id) {
    // Hosts remember an item's placement by its id: the program's name, stable across runs.
    const char* program = g_get_prgname();
    std::string name = program && *program ? program : "tivor-launcher";
    if (id)
        name += "-" + std::to_string(id);
    return std::make_unique<AppIndicatorItem>(name);
}

} // namespace Tivor::WindowInternal
