// The gtk backend's non-client side: child widgets follow the parent's client inset, a window's
// menu bar is a GtkMenuBar over the band above its client area, and the size limits that the
// procedure gives become geometry hints, so the window manager's drags keep to them.
#include "Platform/Gtk/GtkBackend.h"
#include "Platform/Gtk/GtkWindows.h"

#include "Common/StringEncoding.h"

#include <algorithm>

// A top-level window's area: a GtkFixed whose minimum size is not its children's extent, so that
// pages filling the client area never keep the window from becoming smaller (the procedure's
// tracking limits decide that).
struct TivorArea {
    GtkFixed parent;
};
struct TivorAreaClass {
    GtkFixedClass parent;
};
G_DEFINE_TYPE(TivorArea, tivor_area, GTK_TYPE_FIXED)

static void tivor_area_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
    GTK_WIDGET_CLASS(tivor_area_parent_class)->get_preferred_width(widget, minimum, natural);
    *minimum = 1;
    if (*natural < *minimum) // an empty area: GTK wants natural >= minimum
        *natural = *minimum;
}

static void tivor_area_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
    GTK_WIDGET_CLASS(tivor_area_parent_class)->get_preferred_height(widget, minimum, natural);
    *minimum = 1;
    if (*natural < *minimum) // an empty area: GTK wants natural >= minimum
        *natural = *minimum;
}

static void tivor_area_class_init(TivorAreaClass* areaClass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(areaClass);
    widgetClass->get_preferred_width = tivor_area_preferred_width;
    widgetClass->get_preferred_height = tivor_area_preferred_height;
}

static void tivor_area_init(TivorArea*) {}

namespace Tivor::WindowInternal {

namespace {

const char cItemId[] = "tivor-menu-id";

void SendCommand(GtkWidget* item, gpointer data) {
    HWND window = Check(static_cast<HWND>(data));
    if (!window)
        return;
    uintptr_t id = reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(item), cItemId));
    PostMessage(window, WM_COMMAND, MakeWParam(int(id), 0), 0);
}

// Chosen from the keyboard.
void OnMenuItem(GtkMenuItem* item, gpointer data) { SendCommand(GTK_WIDGET(item), data); }

// A bar item without a pull-down menu is a command: one click chooses it, as on the system (GTK
// would take the first click as opening the bar).
gboolean OnItemReleased(GtkWidget* item, GdkEventButton* event, gpointer data) {
    if (event->button != 1)
        return FALSE;
    if (GtkWidget* bar = gtk_widget_get_parent(item); bar && GTK_IS_MENU_SHELL(bar))
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
    SendCommand(item, data);
    return TRUE;
}

GtkWidget* MakeItem(WindowRecord* w, const MenuItem& entry, bool right) {
    GtkWidget* item;
    if ((entry.flags & MF_BITMAP) && entry.bitmap) {
        item = gtk_menu_item_new();
        gtk_container_add(GTK_CONTAINER(item), gtk_image_new_from_surface(entry.bitmap->NativeSurface()));
    } else {
        item = gtk_menu_item_new_with_label(StringToUtf8(entry.text).c_str());
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_item_set_right_justified(GTK_MENU_ITEM(item), right);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_set_data(G_OBJECT(item), cItemId, reinterpret_cast<gpointer>(entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(OnMenuItem), w);
    g_signal_connect(item, "button-release-event", G_CALLBACK(OnItemReleased), w);
    return item;
}

} // namespace

GtkWidget* NewTopLevelArea() { return GTK_WIDGET(g_object_new(tivor_area_get_type(), nullptr)); }

void PlaceMenuBar(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->menuBar || !n->area || !GTK_IS_FIXED(n->area))
        return;
    int height = 0;
    gtk_widget_get_preferred_height(n->menuBar, nullptr, &height);
    int width = std::max(1, w->rect.Width() - w->clientInset.left - w->clientInset.right);
    gtk_widget_set_size_request(n->menuBar, width, height);
    gtk_fixed_move(GTK_FIXED(n->area), n->menuBar, w->clientInset.left, std::max(0, w->clientInset.top - height));
}

void GtkBackend::InsetNative(WindowRecord* w) {
    for (HWND child : w->children)
        PlaceChildWidget(child, false);
    PlaceMenuBar(w);
}

void GtkBackend::MenuNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->area || !GTK_IS_FIXED(n->area))
        return;
    if (n->menuBar) {
        gtk_widget_destroy(n->menuBar);
        n->menuBar = nullptr;
    }
    if (!w->menu)
        return;
    n->menuBar = gtk_menu_bar_new();
    // As on the system, the first right-justified item takes the ones after it along.
    bool right = false;
    for (const MenuItem& entry : w->menu->items) {
        right = right || (entry.flags & MF_RIGHTJUSTIFY) != 0;
        gtk_menu_shell_append(GTK_MENU_SHELL(n->menuBar), MakeItem(w, entry, right));
    }
    gtk_fixed_put(GTK_FIXED(n->area), n->menuBar, w->clientInset.left, 0);
    gtk_widget_show_all(n->menuBar);
    PlaceMenuBar(w);
}

int GtkBackend::MenuBarHeight(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->menuBar)
        return Backend::MenuBarHeight(w);
    int height = 0;
    gtk_widget_get_preferred_height(n->menuBar, nullptr, &height);
    return height;
}

void GtkBackend::LimitsNative(WindowRecord* w) { SetGeometryHints(w); }

// The size limits, and the position as the program's own: a window manager keeps a window where the
// program puts it, each time it is shown, instead of placing it by its own rules.
void SetGeometryHints(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->top)
        return;
    GdkGeometry geometry{};
    geometry.min_width = std::max(1, w->minTrack.width);
    geometry.min_height = std::max(1, w->minTrack.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(n->top), nullptr, &geometry,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_USER_POS));
}

} // namespace Tivor::WindowInternal
