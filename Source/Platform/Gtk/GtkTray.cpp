// Tray icons of the gtk backend: the choice between a StatusNotifier item and a GtkStatusIcon, and
// the status icon itself.
#include "Platform/Gtk/GtkTray.h"

#include "Common/StringEncoding.h"
#include "Platform/Gtk/GtkWindows.h"

#include <gtk/gtk.h>

namespace Tivor::WindowInternal {

namespace {

// Shared by all trays and read at each Add, so changing it leaves icons already added as they are.
IndicatorMaker gStandIn = nullptr;

// An icon added without one shows the program's own icon resource.
constexpr int cProgramIconResource = 101;

// The status icon's owner and id ride on the GObject.
constexpr const char* cOwnerKey = "tivor-window";
constexpr const char* cIdKey = "tivor-id";

// GDK numbers the buttons 1 left, 2 middle, 3 right. Any other number, such as 8 for a side
// button, counts as left.
TrayButton ButtonOf(guint button) {
    return button == 3 ? TrayButton::Right : (button == 2 ? TrayButton::Middle : TrayButton::Left);
}

// Serves both press and release. Returning TRUE marks the event as handled, so GTK does not go on
// to its own activate and popup-menu signals.
gboolean OnStatusIconButton(GtkStatusIcon* status, GdkEventButton* event, gpointer) {
    // Double and triple presses come on top of the presses themselves.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return TRUE;
    HWND window = static_cast<HWND>(g_object_get_data(G_OBJECT(status), cOwnerKey));
    _dword id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(status), cIdKey));
    TrayButtonInput(window, id, ButtonOf(event->button), event->type == GDK_BUTTON_PRESS);
    return TRUE;
}

} // namespace

void SetIndicatorStandIn(IndicatorMaker make) { gStandIn = make; }

// Tries the indicator path first and falls back to a status icon when no maker applies or the
// indicator cannot be added. An icon therefore lives in one of the two stores, and the other
// methods look in the indicators first.
bool GtkTray::Add(const NotifyIconData& given) {
    // Works on a copy, so filling in the default icon does not touch the caller's data.
    NotifyIconData data = given;
    if (!data.icon)
        data.icon = cProgramIconResource;
    IndicatorMaker make = gStandIn ? gStandIn : (StatusNotifierHostPresent() ? MakeAppIndicator : nullptr);
    if (make && mIndicators.Add(data, make))
        return true;
    return AddStatusIcon(data);
}

// The map takes the reference from the constructor as its only one; Remove and Clear release it.
bool GtkTray::AddStatusIcon(const NotifyIconData& data) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* icon = ProgramIcon(data.icon);
    GtkStatusIcon* status = gtk_status_icon_new_from_pixbuf(icon);
    // The status icon holds its own reference to the pixbuf by now.
    g_object_unref(icon);
    g_object_set_data(G_OBJECT(status), cOwnerKey, data.window);
    g_object_set_data(G_OBJECT(status), cIdKey, GUINT_TO_POINTER(data.id));
    g_signal_connect(status, "button-press-event", G_CALLBACK(OnStatusIconButton), nullptr);
    g_signal_connect(status, "button-release-event", G_CALLBACK(OnStatusIconButton), nullptr);
    if (data.flags & NIF_TIP)
        gtk_status_icon_set_tooltip_text(status, StringToUtf8(StringPtr(data.tip)).c_str());
    gtk_status_icon_set_visible(status, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    mStatusIcons[{data.window, data.id}] = status;
    return true;
}

// A status icon takes only a new tip from the data; its picture stays. False means that neither
// store knows the icon.
bool GtkTray::Modify(const NotifyIconData& data) {
    if (mIndicators.Has(data.window, data.id))
        return mIndicators.Modify(data);
    GtkStatusIcon* status = StatusIcon(data.window, data.id);
    if (!status)
        return false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (data.flags & NIF_TIP)
        gtk_status_icon_set_tooltip_text(status, StringToUtf8(StringPtr(data.tip)).c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
}

// An unknown icon is ignored, so removing one twice does no harm.
void GtkTray::Remove(HWND window, _dword id) {
    if (mIndicators.Remove(window, id))
        return;
    auto it = mStatusIcons.find({window, id});
    if (it == mStatusIcons.end())
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(it->second, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(it->second);
    // Erased last, since the iterator supplies the pointer for the calls above.
    mStatusIcons.erase(it);
}

// Being set visible is not enough for a status icon: it counts as shown only while a tray has
// embedded it.
bool GtkTray::Shown(HWND window, _dword id) {
    if (mIndicators.Has(window, id))
        return mIndicators.Shown(window, id);
    GtkStatusIcon* status = StatusIcon(window, id);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return status && gtk_status_icon_is_embedded(status);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Also run by the destructor. Emptying the map afterwards keeps a second call from releasing the
// same icons again.
void GtkTray::Clear() {
    mIndicators.Clear();
    for (auto& t : mStatusIcons)
        g_object_unref(t.second);
    mStatusIcons.clear();
}

// Uses find because indexing the map would insert a null entry for an unknown icon.
GtkStatusIcon* GtkTray::StatusIcon(HWND window, _dword id) const {
    auto it = mStatusIcons.find({window, id});
    return it == mStatusIcons.end() ? nullptr : it->second;
}

} // namespace Tivor::WindowInternal
