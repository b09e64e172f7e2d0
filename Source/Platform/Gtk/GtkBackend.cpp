// The gtk backend: start and stop, the loop, the screen, the pointer and the keyboard. Its native
// windows, system services and tray have rooms of their own.
#include "Platform/Gtk/GtkBackend.h"

#include <gdk/gdkx.h>

#include <string>

namespace Tivor::WindowInternal {

namespace {

GtkBackend* gGtk = nullptr; // the running backend

const char* CursorName(int id) {
    switch (id) {
    case IDC_HAND: return "pointer";
    case IDC_IBEAM: return "text";
    case IDC_WAIT: return "wait";
    case IDC_SIZEWE: return "ew-resize";
    case IDC_SIZENS: return "ns-resize";
    case IDC_SIZENWSE: return "nwse-resize";
    case IDC_SIZENESW: return "nesw-resize";
    case IDC_SIZEALL: return "move";
    default: return "default";
    }
}

GdkMonitor* Primary() {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    return m ? m : gdk_display_get_monitor(d, 0);
}

GdkDevice* PointerDevice() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkModifierType State() {
    GdkModifierType state = GdkModifierType(0);
    if (GdkDevice* d = PointerDevice())
        gdk_device_get_state(d, gdk_get_default_root_window(), nullptr, &state);
    return state;
}

// Bitmaps the X server reads from shared memory: showing a window's pixels then needs no copy of
// them (cairo would otherwise copy each paint into a shared buffer of its own).
cairo_surface_t* SharedPixels(int width, int height) {
    static cairo_surface_t* display = nullptr; // any surface of the display will do
    if (display == nullptr)
        display = gdk_window_create_similar_surface(gdk_get_default_root_window(), CAIRO_CONTENT_COLOR_ALPHA, 1, 1);
    if (display == nullptr || cairo_surface_status(display) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return cairo_surface_create_similar_image(display, CAIRO_FORMAT_ARGB32, width, height);
}

} // namespace

GtkInput& Input() {
    static GtkInput input;
    return input;
}

bool GtkBackend::Start() {
    gdk_set_allowed_backends("x11");
    // The browser's own processes start from this environment: on a Wayland desktop they too must
    // speak X11 (XWayland), where our windows are.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    // WM_CLASS is the program's file name in both parts, as the desktop entry's StartupWMClass
    // names it: a desktop groups the windows under the entry and shows its icon.
    if (const char* name = g_get_prgname())
        gdk_set_program_class(name);
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        return false;
    gGtk = this;
    SetNativeFree([](void* native) { gdk_event_free(static_cast<GdkEvent*>(native)); });
    SetPixelSource(SharedPixels);
    return true;
}

void GtkBackend::Stop() {
    mTray.Clear();
    for (auto& c : mCursors)
        g_object_unref(c.second);
    mCursors.clear();
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    if (gGtk == this)
        gGtk = nullptr;
    SetPixelSource(nullptr);
}

GtkStatusIcon* ActiveStatusIcon(HWND window, _dword id) { return gGtk ? gGtk->Tray().StatusIcon(window, id) : nullptr; }

// ---- the loop ----

bool GtkBackend::Pump(_dword timeoutMs) {
    bool any = false;
    if (timeoutMs > 0 && !g_main_context_pending(nullptr)) {
        // Block until an event, a wake-up or the timeout.
        GSource* timeout = g_timeout_source_new(timeoutMs);
        g_source_set_callback(timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timeout, nullptr);
        any = g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
    }
    for (int i = 0; i < 256 && g_main_context_pending(nullptr); ++i)
        any = g_main_context_iteration(nullptr, FALSE) || any;
    return any;
}

void GtkBackend::Wake() { g_main_context_wakeup(nullptr); }

// ---- screen, pointer, keys ----

Rect GtkBackend::ScreenRect() {
    GdkRectangle g{0, 0, 0, 0};
    if (GdkMonitor* m = Primary())
        gdk_monitor_get_geometry(m, &g);
    return Rect{g.x, g.y, g.x + g.width, g.y + g.height};
}

Rect GtkBackend::WorkArea() {
    GdkRectangle g{0, 0, 0, 0};
    if (GdkMonitor* m = Primary())
        gdk_monitor_get_workarea(m, &g);
    return Rect{g.x, g.y, g.x + g.width, g.y + g.height};
}

// An EWMH window manager that knows the maximised state maximises for us.
bool GtkBackend::ManagesMaximised() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

Point GtkBackend::CursorPosition() {
    int x = 0, y = 0;
    if (GdkDevice* d = PointerDevice())
        gdk_device_get_position(d, nullptr, &x, &y);
    return Point{x, y};
}

void GtkBackend::MoveCursor(Point p) {
    if (GdkDevice* d = PointerDevice())
        gdk_device_warp(d, gdk_display_get_default_screen(gdk_display_get_default()), p.x, p.y);
}

void GtkBackend::ShowCursorShape(int id) {
    if (!Input().pointerWindow)
        return;
    std::string name = CursorName(id);
    GdkCursor*& cursor = mCursors[name];
    if (!cursor)
        cursor = gdk_cursor_new_from_name(gdk_display_get_default(), name.c_str());
    gdk_window_set_cursor(Input().pointerWindow, cursor);
}

_dword GtkBackend::Modifiers() {
    GdkModifierType s = State();
    return ((s & GDK_SHIFT_MASK) ? HOTKEYF_SHIFT : 0) | ((s & GDK_CONTROL_MASK) ? HOTKEYF_CONTROL : 0) |
           ((s & GDK_MOD1_MASK) ? HOTKEYF_ALT : 0);
}

bool GtkBackend::IsKeyDown(int vk) {
    GdkModifierType s = State();
    switch (vk) {
    case VK_LBUTTON: return (s & GDK_BUTTON1_MASK) != 0;
    case VK_SHIFT: return (s & GDK_SHIFT_MASK) != 0;
    case VK_CONTROL: return (s & GDK_CONTROL_MASK) != 0;
    case VK_MENU: return (s & GDK_MOD1_MASK) != 0;
    default: return Input().keysDown.count(_dword(vk)) > 0;
    }
}

Backend* MakeGtkBackend() {
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    return new GtkBackend;
}

} // namespace Tivor::WindowInternal
