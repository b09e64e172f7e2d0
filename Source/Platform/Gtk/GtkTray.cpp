// Tray icons of the gtk backend.
#include "Platform/Gtk/GtkTray.h"

#include "Common/StringEncoding.h"
#include "Platform/Gtk/GtkWindows.h"

#include <gtk/gtk.h>

namespace Tivor::WindowInternal {

namespace {

// An icon added without one shows the program's own icon resource.
constexpr int cProgramIconResource = 101;

// The status icon's owner, id and callback message ride on the GObject.
constexpr const char* cOwnerKey = "tivor-window";
constexpr const char* cIdKey = "tivor-id";
constexpr const char* cMessageKey = "tivor-message";

gboolean OnStatusIconPress(GtkStatusIcon* status, GdkEventButton* event, gpointer) {
    HWND window = static_cast<HWND>(g_object_get_data(G_OBJECT(status), cOwnerKey));
    _dword id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(status), cIdKey));
    _dword message = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(status), cMessageKey));
    if (message && event->type == GDK_BUTTON_PRESS)
        PostMessage(window, message, id, event->button == 3 ? WM_RBUTTONDOWN : WM_LBUTTONDOWN);
    return TRUE;
}

} // namespace

bool GtkTray::Add(const NotifyIconData& data) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* icon = ProgramIcon(data.icon ? data.icon : cProgramIconResource);
    GtkStatusIcon* status = gtk_status_icon_new_from_pixbuf(icon);
    g_object_unref(icon);
    g_object_set_data(G_OBJECT(status), cOwnerKey, data.window);
    g_object_set_data(G_OBJECT(status), cIdKey, GUINT_TO_POINTER(data.id));
    g_object_set_data(G_OBJECT(status), cMessageKey, GUINT_TO_POINTER(data.callbackMessage));
    g_signal_connect(status, "button-press-event", G_CALLBACK(OnStatusIconPress), nullptr);
    if (data.flags & NIF_TIP)
        gtk_status_icon_set_tooltip_text(status, StringToUtf8(StringPtr(data.tip)).c_str());
    gtk_status_icon_set_visible(status, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    mStatusIcons[{data.window, data.id}] = status;
    return true;
}

bool GtkTray::Modify(const NotifyIconData& data) {
    GtkStatusIcon* status = StatusIcon(data.window, data.id);
    if (!status)
        return false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (data.flags & NIF_TIP)
        gtk_status_icon_set_tooltip_text(status, StringToUtf8(StringPtr(data.tip)).c_str());
    if (data.flags & NIF_MESSAGE)
        g_object_set_data(G_OBJECT(status), cMessageKey, GUINT_TO_POINTER(data.callbackMessage));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
}

void GtkTray::Remove(HWND window, _dword id) {
    auto it = mStatusIcons.find({window, id});
    if (it == mStatusIcons.end())
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(it->second, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(it->second);
    mStatusIcons.erase(it);
}

bool GtkTray::Shown(HWND window, _dword id) {
    GtkStatusIcon* status = StatusIcon(window, id);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return status && gtk_status_icon_is_embedded(status);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkTray::Clear() {
    for (auto& t : mStatusIcons)
        g_object_unref(t.second);
    mStatusIcons.clear();
}

GtkStatusIcon* GtkTray::StatusIcon(HWND window, _dword id) const {
    auto it = mStatusIcons.find({window, id});
    return it == mStatusIcons.end() ? nullptr : it->second;
}

} // namespace Tivor::WindowInternal
