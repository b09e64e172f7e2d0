// The gtk backend's native windows: our windows are GTK windows (top level) or GtkFixed children
// with their own GDK window; GDK events become queued Win32-shaped messages that carry the original
// event, and default processing hands the event back to GTK. System controls are GTK widgets.
#include "Platform/Gtk/BrowserModule.h"
#include "Platform/Gtk/GtkBackend.h"
#include "Platform/Gtk/GtkKeys.h"
#include "Platform/Gtk/GtkWindows.h"

#include "Common/StringEncoding.h"
#include "Platform/Resource.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace Tivor::WindowInternal {

namespace {

std::string Utf8(StringPtr text) { return StringToUtf8(text); }

GtkWidget* Container(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    return n ? n->area : nullptr;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    WindowRecord* w = Check(static_cast<HWND>(data));
    if (!w || !w->surface || !w->surface->IsValid())
        return FALSE;
    cairo_save(cr);
    if (!w->IsChild())
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); // per-pixel alpha reaches the screen
    _dword colour = 0;
    if (w->surface->IsUniform(&colour)) {
        // A window nothing has drawn into yet: its colour, without making its pixels.
        cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                              (colour & 0xFF) / 255.0, (colour >> 24) / 255.0);
        cairo_rectangle(cr, 0, 0, w->surface->Width(), w->surface->Height());
        cairo_fill(cr);
    } else if (cairo_surface_t* pixels = w->surface->NativeSurface()) {
        cairo_set_source_surface(cr, pixels, 0, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    if (!w->IsChild())
        BrowserModule::WindowPainted(static_cast<HWND>(data));
    return FALSE; // GTK draws the children next
}

// The caption press that is waiting for the pointer to move becomes the window manager's move.
void StartPendingMove(const GdkEventMotion& motion) {
    GtkInput::PendingMove& move = Input().pendingMove;
    if (move.top == nullptr)
        return;
    if (!(motion.state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK))) {
        move.top = nullptr;
        return;
    }
    int threshold = 8;
    g_object_get(gtk_widget_get_settings(move.top), "gtk-dnd-drag-threshold", &threshold, nullptr);
    if (std::abs(int(motion.x_root) - move.x) < threshold && std::abs(int(motion.y_root) - move.y) < threshold)
        return;
    GtkWidget* top = move.top;
    move.top = nullptr;
    gtk_window_begin_move_drag(GTK_WINDOW(top), move.button, move.x, move.y, move.time);
}

// Buttons, motion, wheel and leaving: the pointer's events as pointer input. True when handled.
gboolean PointerEvent(HWND hwnd, GdkEvent* event) {
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
        bool press = event->type == GDK_BUTTON_PRESS;
        Input().pendingMove.top = nullptr;
        Pointer kind;
        if (event->button.button == 1)
            kind = press ? Pointer::LeftDown : Pointer::LeftUp;
        else if (event->button.button == 3)
            kind = press ? Pointer::RightDown : Pointer::RightUp;
        else if (event->button.button == 2)
            kind = press ? Pointer::MiddleDown : Pointer::MiddleUp;
        else
            return TRUE;
        Input().pointerWindow = event->button.window;
        PointerInput(hwnd, kind, Point{int(event->button.x_root), int(event->button.y_root)}, 0,
                     gdk_event_copy(event));
        return TRUE;
    }
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
        return TRUE; // double clicks are found from the presses themselves
    case GDK_MOTION_NOTIFY:
        Input().pointerWindow = event->motion.window;
        StartPendingMove(event->motion);
        PointerInput(hwnd, Pointer::Move, Point{int(event->motion.x_root), int(event->motion.y_root)}, 0,
                     gdk_event_copy(event));
        gdk_event_request_motions(&event->motion);
        return TRUE;
    case GDK_SCROLL: {
        int delta = 0;
        if (event->scroll.direction == GDK_SCROLL_UP)
            delta = 120;
        else if (event->scroll.direction == GDK_SCROLL_DOWN)
            delta = -120;
        else if (event->scroll.direction == GDK_SCROLL_SMOOTH)
            delta = int(-event->scroll.delta_y * 120);
        PointerInput(hwnd, Pointer::Wheel, Point{int(event->scroll.x_root), int(event->scroll.y_root)}, delta,
                     gdk_event_copy(event));
        return TRUE;
    }
    case GDK_LEAVE_NOTIFY:
        if (event->crossing.detail != GDK_NOTIFY_INFERIOR)
            PointerLeft(hwnd, nullptr);
        return FALSE;
    default:
        return FALSE;
    }
}

// A key goes to the focus window when it lies in the same top-level window, else to that window.
gboolean KeyEvent(HWND hwnd, GdkEventKey* key) {
    bool down = key->type == GDK_KEY_PRESS;
    _dword vk = VirtualKey(key->keyval);
    if (down)
        Input().keysDown.insert(vk);
    else
        Input().keysDown.erase(vk);
    HWND target = GetFocus();
    if (!target || GetAncestor(target, GA_ROOT) != GetAncestor(hwnd, GA_ROOT))
        target = GetAncestor(hwnd, GA_ROOT);
    gunichar c = down ? gdk_keyval_to_unicode(key->keyval) : 0;
    if (c > 0xFFFF)
        c = 0;
    KeyInput(target, down, vk, c, gdk_event_copy(reinterpret_cast<GdkEvent*>(key)));
    return TRUE;
}

// What the window manager did to a top-level window: geometry, state, activation.
gboolean WindowEvent(GtkWidget* widget, WindowRecord* w, GdkEvent* event) {
    if (w->IsChild())
        return FALSE;
    bool top = widget == NativeOf(w)->top;
    switch (event->type) {
    case GDK_CONFIGURE:
        if (top) {
            int x = 0, y = 0;
            gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
            // A report older than our last placement shows a step we have since replaced.
            GtkNative* n = NativeOf(w);
            if (long(n->configureSerial - n->placedSerial) >= 0)
                NativeGeometry(w, Rect{x, y, x + event->configure.width, y + event->configure.height});
            if (Check(w))
                PlaceMenuBar(w);
        }
        return FALSE;
    case GDK_WINDOW_STATE: {
        // Only what changed: a report about focus or mapping says nothing of a state the program set
        // where no window manager keeps it.
        GdkWindowState s = event->window_state.new_window_state, changed = event->window_state.changed_mask;
        bool minimized = (changed & GDK_WINDOW_STATE_ICONIFIED) ? (s & GDK_WINDOW_STATE_ICONIFIED) != 0 : w->minimized;
        bool maximized = (changed & GDK_WINDOW_STATE_MAXIMIZED) ? (s & GDK_WINDOW_STATE_MAXIMIZED) != 0 : w->maximized;
        NativeState(w, minimized, maximized);
        return FALSE;
    }
    case GDK_FOCUS_CHANGE:
        if (top)
            NativeActivate(w, event->focus_change.in != 0);
        return FALSE;
    default:
        return FALSE;
    }
}

gboolean OnEvent(GtkWidget* widget, GdkEvent* event, gpointer data) {
    if (event == Input().replay)
        return FALSE;
    HWND hwnd = static_cast<HWND>(data);
    WindowRecord* w = Check(hwnd);
    if (!w)
        return FALSE;
    switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
        return KeyEvent(hwnd, &event->key);
    case GDK_CONFIGURE:
    case GDK_WINDOW_STATE:
    case GDK_FOCUS_CHANGE:
        return WindowEvent(widget, w, event);
    case GDK_DELETE:
        NativeClose(hwnd);
        return TRUE;
    default:
        return PointerEvent(hwnd, event);
    }
}

// Keyboard focus moves through our windows to what they hold (a page's view) but never rests on one
// of them: Tab past a page's last field comes round to its first instead of leaving the keys nowhere.
gboolean PassKeyboardFocus(GtkWidget* widget, GtkDirectionType direction, gpointer) {
    if (!gtk_widget_get_can_focus(widget))
        return FALSE;
    gtk_widget_set_can_focus(widget, FALSE);
    gboolean moved = GTK_WIDGET_GET_CLASS(widget)->focus(widget, direction);
    gtk_widget_set_can_focus(widget, TRUE);
    return moved;
}

void OnToggled(GtkToggleButton* button, gpointer data) {
    WindowRecord* w = Check(static_cast<HWND>(data));
    if (!w || !w->control || NativeOf(w)->updating)
        return;
    w->control->checked = gtk_toggle_button_get_active(button);
    NotifyParent(w, BN_CLICKED);
}

void OnComboChanged(GtkComboBox* combo, gpointer data) {
    WindowRecord* w = Check(static_cast<HWND>(data));
    if (!w || !w->control || NativeOf(w)->updating)
        return;
    w->control->selection = gtk_combo_box_get_active(combo);
    NotifyParent(w, CBN_SELCHANGE);
}

// Notes the serial of each geometry report before GDK turns it into an event without one.
GdkFilterReturn NoteConfigure(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    XEvent* x = static_cast<XEvent*>(xevent);
    if (x->type == ConfigureNotify)
        if (GtkNative* n = NativeOf(Check(static_cast<HWND>(data))))
            n->configureSerial = x->xconfigure.serial;
    return GDK_FILTER_CONTINUE;
}

void OnTopRealized(GtkWidget* top, gpointer data) {
    if (GDK_IS_X11_WINDOW(gtk_widget_get_window(top)))
        gdk_window_add_filter(gtk_widget_get_window(top), NoteConfigure, data);
}

void Connect(GtkWidget* widget, WindowRecord* w) {
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK |
                                      GDK_STRUCTURE_MASK);
    g_signal_connect(widget, "event", G_CALLBACK(OnEvent), w);
}

} // namespace

// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW) with the time of the player's
// last input, so that a manager that keeps windows from stealing the focus lets one that answers the
// player through and refuses one that would interrupt later typing.
static void Activate(GtkWidget* top) {
    GdkWindow* window = gtk_widget_get_window(top);
    guint32 time = window != nullptr && GDK_IS_X11_WINDOW(window)
                       ? gdk_x11_display_get_user_time(gdk_window_get_display(window))
                       : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(top), time != 0 ? time : GDK_CURRENT_TIME);
}

GtkWidget* GtkContainerOf(HWND window) {
    WindowRecord* w = Check(window);
    GtkNative* n = NativeOf(w);
    return n && !n->control && n->area && GTK_IS_FIXED(n->area) ? n->area : nullptr;
}

GtkWindow* GtkToplevelOf(HWND window) {
    WindowRecord* top = Check(GetAncestor(window, GA_ROOT));
    GtkNative* n = NativeOf(top);
    return n && n->top ? GTK_WINDOW(n->top) : nullptr;
}

void PlaceChildWidget(WindowRecord* w, bool put) {
    GtkNative* n = NativeOf(w);
    GtkWidget* parent = w->parent ? Container(w->parent) : nullptr;
    if (!n || n->top || !parent || !GTK_IS_FIXED(parent))
        return;
    int x = w->rect.left + w->parent->clientInset.left, y = w->rect.top + w->parent->clientInset.top;
    gtk_widget_set_size_request(n->area, w->rect.Width(), w->rect.Height());
    if (put)
        gtk_fixed_put(GTK_FIXED(parent), n->area, x, y);
    else
        gtk_fixed_move(GTK_FIXED(parent), n->area, x, y);
}

GdkPixbuf* ProgramIcon(int resource) {
    // The program icon is the embedded "icon<number>.png" (for example "icon101.png").
    ByteBuffer bytes;
    std::string digits = std::to_string(resource);
    std::u16string name = u"icon" + std::u16string(digits.begin(), digits.end()) + u".png";
    GdkPixbuf* pixbuf = nullptr;
    if (LoadResourceData(StringPtr(name.c_str()), bytes)) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, bytes.Data(), bytes.Size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
            pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        else
            gdk_pixbuf_loader_close(loader, nullptr);
        if (pixbuf)
            g_object_ref(pixbuf);
        g_object_unref(loader);
    }
    if (!pixbuf) {
        // A plain mark so that a tray always shows something.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.13, 0.38, 0.71);
        cairo_arc(cr, 16, 16, 15, 0, 6.2832);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 8, 8, 16, 4);
        cairo_rectangle(cr, 14, 8, 4, 16);
        cairo_fill(cr);
        cairo_destroy(cr);
        pixbuf = gdk_pixbuf_get_from_surface(s, 0, 0, 32, 32);
        cairo_surface_destroy(s);
    }
    return pixbuf;
}

bool GtkBackend::CreateNative(WindowRecord* w) {
    GtkNative* n = new GtkNative;
    n->record = w;
    w->native = n;
    StringPtr cls = w->windowClass->name;
    bool control = w->IsChild() && (cls.Equals(u"Button", false) || cls.Equals(u"ComboBox", false) ||
                                    cls.Equals(u"msctls_hotkey32", false));
    if (control) {
        if (cls.Equals(u"Button", false)) {
            n->control = gtk_check_button_new_with_label(Utf8(w->text).c_str());
            g_signal_connect(n->control, "toggled", G_CALLBACK(OnToggled), w);
        } else if (cls.Equals(u"ComboBox", false)) {
            n->control = gtk_combo_box_text_new();
            g_signal_connect(n->control, "changed", G_CALLBACK(OnComboChanged), w);
        } else {
            n->control = gtk_entry_new();
            gtk_editable_set_editable(GTK_EDITABLE(n->control), FALSE);
            gtk_entry_set_text(GTK_ENTRY(n->control), "None");
            // Keys reach the hot-key procedure through the top-level window's handler.
        }
        n->area = n->control;
    } else {
        n->area = w->IsChild() ? gtk_fixed_new() : NewTopLevelArea();
        gtk_widget_set_has_window(n->area, TRUE);
        gtk_widget_set_app_paintable(n->area, TRUE);
        gtk_widget_set_can_focus(n->area, TRUE);
        g_signal_connect(n->area, "draw", G_CALLBACK(OnDraw), w);
        g_signal_connect(n->area, "focus", G_CALLBACK(PassKeyboardFocus), nullptr);
        Connect(n->area, w);
    }
    if (w->IsChild()) {
        GtkWidget* parent = Container(w->parent);
        if (!parent || !GTK_IS_FIXED(parent))
            return false;
        PlaceChildWidget(w, true);
        g_object_set_data(G_OBJECT(n->area), "tivor-window", w);
        return true;
    }
    MakeTopLevel(w);
    return true;
}

// Wraps the window's area in a GtkWindow of its own.
void GtkBackend::MakeTopLevel(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    n->top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GdkScreen* screen = gtk_widget_get_screen(n->top);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(n->top, rgba);
    gtk_widget_set_app_paintable(n->top, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(n->top), (w->style & WS_CAPTION) == WS_CAPTION);
    gtk_window_set_resizable(GTK_WINDOW(n->top), TRUE);
    gtk_window_set_title(GTK_WINDOW(n->top), Utf8(w->text).c_str());
    gtk_window_set_gravity(GTK_WINDOW(n->top), GDK_GRAVITY_STATIC);
    // A child's size request (its place in the parent) would become the top-level window's
    // minimum size, which a window manager enforces.
    gtk_widget_set_size_request(n->area, -1, -1);
    gtk_container_add(GTK_CONTAINER(n->top), n->area);
    gtk_widget_show(n->area);
    Connect(n->top, w);
    g_signal_connect(n->top, "realize", G_CALLBACK(OnTopRealized), w);
    g_object_set_data(G_OBJECT(n->top), "tivor-window", w);
    StyleNative(w);
    SetGeometryHints(w);
    gtk_window_move(GTK_WINDOW(n->top), w->rect.left, w->rect.top);
    gtk_window_set_default_size(GTK_WINDOW(n->top), std::max(1, w->rect.Width()), std::max(1, w->rect.Height()));
    gtk_window_resize(GTK_WINDOW(n->top), std::max(1, w->rect.Width()), std::max(1, w->rect.Height()));
    if (w->parent && NativeOf(w->parent) && NativeOf(w->parent)->top)
        gtk_window_set_transient_for(GTK_WINDOW(n->top), GTK_WINDOW(NativeOf(w->parent)->top));
}

void GtkBackend::DestroyNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n)
        return;
    if (n->top && Input().pendingMove.top == n->top)
        Input().pendingMove.top = nullptr;
    if (n->top)
        gtk_widget_destroy(n->top);
    else if (n->area)
        gtk_widget_destroy(n->area);
    delete n;
    w->native = nullptr;
}

void GtkBackend::ShowNative(WindowRecord* w, bool visible, bool activate) {
    GtkNative* n = NativeOf(w);
    if (!n)
        return;
    if (!n->top) {
        gtk_widget_set_visible(n->area, visible);
        return;
    }
    if (!visible) {
        gtk_widget_hide(n->top);
        return;
    }
    gtk_window_move(GTK_WINDOW(n->top), w->rect.left, w->rect.top);
    gtk_widget_show(n->top);
    if (w->minimized)
        gtk_window_iconify(GTK_WINDOW(n->top));
    else if (activate)
        Activate(n->top);
}

void GtkBackend::PlaceNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n)
        return;
    if (n->top) {
        int width = std::max(1, w->rect.Width()), height = std::max(1, w->rect.Height());
        // GTK moves at once and sizes later: the server would report the new place at the old size
        // in between, which reads as a size the system gave. One request carries both.
        if (GdkWindow* window = gtk_widget_get_window(n->top); window && gtk_widget_get_realized(n->top)) {
            n->placedSerial = XNextRequest(GDK_WINDOW_XDISPLAY(window));
            gdk_window_move_resize(window, w->rect.left, w->rect.top, width, height);
        }
        gtk_window_resize(GTK_WINDOW(n->top), width, height);
        gtk_window_move(GTK_WINDOW(n->top), w->rect.left, w->rect.top);
        PlaceMenuBar(w);
    } else {
        PlaceChildWidget(w, false);
    }
}

void GtkBackend::StateNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->top)
        return;
    if (w->minimized)
        gtk_window_iconify(GTK_WINDOW(n->top));
    else
        gtk_window_deiconify(GTK_WINDOW(n->top));
    if (w->maximized)
        gtk_window_maximize(GTK_WINDOW(n->top));
    else
        gtk_window_unmaximize(GTK_WINDOW(n->top));
    // Without a window manager nobody else places it; with one, the manager gives a maximised
    // window its geometry, and a request of ours would fight it.
    if (!w->minimized && !(w->maximized && ManagesMaximised()))
        PlaceNative(w);
}

void GtkBackend::RaiseNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    GtkWidget* widget = n ? (n->top ? n->top : n->area) : nullptr;
    if (widget && gtk_widget_get_realized(widget))
        gdk_window_raise(gtk_widget_get_window(widget));
}

// A window may change between top level and child (a page moving into another window and back):
// its area, with every widget inside, moves between its own GtkWindow and the parent's GtkFixed.
void GtkBackend::ParentNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || n->control || !n->area)
        return;
    if (!w->IsChild()) {
        if (n->top) {
            // Only the owner changed: an owned window stays over its owner.
            GtkWidget* owner = w->parent && NativeOf(w->parent) ? NativeOf(w->parent)->top : nullptr;
            gtk_window_set_transient_for(GTK_WINDOW(n->top), owner ? GTK_WINDOW(owner) : nullptr);
            return;
        }
        g_object_ref(n->area);
        if (GtkWidget* old = gtk_widget_get_parent(n->area))
            gtk_container_remove(GTK_CONTAINER(old), n->area);
        MakeTopLevel(w);
        g_object_unref(n->area);
        if (w->visible)
            ShowNative(w, true, false);
        return;
    }
    GtkWidget* parent = Container(w->parent);
    GtkWidget* old = gtk_widget_get_parent(n->area);
    if (!parent || parent == old)
        return;
    g_object_ref(n->area);
    if (old)
        gtk_container_remove(GTK_CONTAINER(old), n->area);
    if (GtkWidget* top = n->top) {
        n->top = nullptr;
        g_signal_handlers_disconnect_by_data(top, w);
        gtk_widget_destroy(top);
    }
    PlaceChildWidget(w, true);
    gtk_widget_set_visible(n->area, w->visible);
    g_object_set_data(G_OBJECT(n->area), "tivor-window", w);
    g_object_unref(n->area);
}

void GtkBackend::StyleNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->top)
        return;
    GtkWindow* win = GTK_WINDOW(n->top);
    bool tool = (w->exStyle & WS_EX_TOOLWINDOW) != 0;
    gtk_window_set_keep_above(win, (w->exStyle & WS_EX_TOPMOST) != 0);
    gtk_window_set_skip_taskbar_hint(win, tool);
    gtk_window_set_skip_pager_hint(win, tool);
    if (!gtk_widget_get_realized(n->top))
        gtk_window_set_type_hint(win, tool ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL);
}

void GtkBackend::TitleNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (n && n->top)
        gtk_window_set_title(GTK_WINDOW(n->top), Utf8(w->text).c_str());
    else if (n && n->control && GTK_IS_BUTTON(n->control))
        gtk_button_set_label(GTK_BUTTON(n->control), Utf8(w->text).c_str());
}

void GtkBackend::IconNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->top)
        return;
    GdkPixbuf* icon = ProgramIcon(w->icon);
    gtk_window_set_icon(GTK_WINDOW(n->top), icon);
    // Every other top-level window (pages, questions, pop-ups) shows the program's icon too.
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
}

void GtkBackend::ShapeNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    GtkWidget* widget = n ? (n->top ? n->top : n->area) : nullptr;
    if (!widget)
        return;
    cairo_region_t* region = nullptr;
    if (w->hasRegion) {
        region = cairo_region_create();
        for (_dword i = 0; i < w->region.Count(); ++i) {
            const Rect& r = w->region.At(i);
            cairo_rectangle_int_t rect{r.left, r.top, r.Width(), r.Height()};
            cairo_region_union_rectangle(region, &rect);
        }
    }
    gtk_widget_shape_combine_region(widget, region);
    gtk_widget_input_shape_combine_region(widget, region);
    if (region)
        cairo_region_destroy(region);
}

void GtkBackend::Present(WindowRecord* w, const Rect& area) {
    GtkNative* n = NativeOf(w);
    if (n && n->area && !n->control)
        gtk_widget_queue_draw_area(n->area, area.left, area.top, area.Width(), area.Height());
}

void GtkBackend::FocusNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (n && n->area)
        gtk_widget_grab_focus(n->area);
}

void GtkBackend::ForegroundNative(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (n && n->top && gtk_widget_get_visible(n->top))
        Activate(n->top);
}

void GtkBackend::FlashNative(WindowRecord* w, bool on) {
    GtkNative* n = NativeOf(w);
    if (n && n->top)
        gtk_window_set_urgency_hint(GTK_WINDOW(n->top), on);
}

_qword GtkBackend::NativeId(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n)
        return 0;
    GtkWidget* widget = n->top ? n->top : n->area;
    gtk_widget_realize(widget);
    // A top-level window is its GtkWindow's own X window; only a child's area needs one of its own.
    GdkWindow* window = gtk_widget_get_window(n->top ? n->top : n->area);
    if (!window)
        return 0;
    // GTK sizes a new child at its next layout pass; whoever gets the id now (a game module reading
    // the window's size) must find the window at the size the program gave it.
    if (!n->top && !n->control && w->parent && gdk_window_get_parent(window))
        gdk_window_move_resize(window, w->rect.left + w->parent->clientInset.left,
                               w->rect.top + w->parent->clientInset.top, std::max(1, w->rect.Width()),
                               std::max(1, w->rect.Height()));
    gdk_window_ensure_native(window);
    // The id goes to other X clients (a game module's own connection): the server must know it.
    gdk_display_sync(gdk_window_get_display(window));
    return _qword(GDK_WINDOW_XID(window));
}

void GtkBackend::ControlChanged(WindowRecord* w) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->control || !w->control)
        return;
    n->updating = true;
    ControlState* c = w->control;
    if (c->kind == ControlKind::CheckBox && GTK_IS_TOGGLE_BUTTON(n->control)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(n->control), c->checked);
    } else if (c->kind == ControlKind::ComboBox && GTK_IS_COMBO_BOX_TEXT(n->control)) {
        GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(n->control);
        gtk_combo_box_text_remove_all(combo);
        for (const String& item : c->items)
            gtk_combo_box_text_append_text(combo, Utf8(item).c_str());
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c->selection);
    } else if (c->kind == ControlKind::HotKey && GTK_IS_ENTRY(n->control)) {
        gtk_entry_set_text(GTK_ENTRY(n->control), Utf8(HotKeyText(c->hotKey)).c_str());
    }
    if (!c->font.face.IsEmpty() || c->font.height) {
        PangoFontDescription* font = pango_font_description_new();
        std::string family = Utf8(c->font.face) + ",sans-serif";
        pango_font_description_set_family(font, family.c_str());
        pango_font_description_set_absolute_size(font, double(c->font.PixelSize()) * PANGO_SCALE);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_override_font(n->control, font);
        G_GNUC_END_IGNORE_DEPRECATIONS
        pango_font_description_free(font);
    }
    n->updating = false;
}

void GtkBackend::DefaultNative(const Message& message) {
    GdkEvent* event = static_cast<GdkEvent*>(message.native);
    if (!event)
        return;
    GdkEvent* saved = Input().replay;
    Input().replay = event;
    gtk_main_do_event(event);
    Input().replay = saved;
}

void GtkBackend::BeginMoveDrag(WindowRecord* w, const Message& message) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->top)
        return;
    GdkEvent* e = static_cast<GdkEvent*>(message.native);
    if (e && e->type == GDK_BUTTON_PRESS && ManagesMaximised())
        Input().pendingMove = GtkInput::PendingMove{n->top, int(e->button.button), int(e->button.x_root),
                                                    int(e->button.y_root), e->button.time};
    else if (e && e->type == GDK_BUTTON_PRESS)
        gtk_window_begin_move_drag(GTK_WINDOW(n->top), int(e->button.button), int(e->button.x_root),
                                   int(e->button.y_root), e->button.time);
    else {
        Point p = CursorPosition();
        gtk_window_begin_move_drag(GTK_WINDOW(n->top), 1, p.x, p.y, GDK_CURRENT_TIME);
    }
}

void GtkBackend::BeginResizeDrag(WindowRecord* w, int hit, const Message& message) {
    GtkNative* n = NativeOf(w);
    if (!n || !n->top)
        return;
    GdkWindowEdge edge;
    switch (hit) {
    case HTLEFT: edge = GDK_WINDOW_EDGE_WEST; break;
    case HTRIGHT: edge = GDK_WINDOW_EDGE_EAST; break;
    case HTTOP: edge = GDK_WINDOW_EDGE_NORTH; break;
    case HTBOTTOM: edge = GDK_WINDOW_EDGE_SOUTH; break;
    case HTTOPLEFT: edge = GDK_WINDOW_EDGE_NORTH_WEST; break;
    case HTTOPRIGHT: edge = GDK_WINDOW_EDGE_NORTH_EAST; break;
    case HTBOTTOMLEFT: edge = GDK_WINDOW_EDGE_SOUTH_WEST; break;
    default: edge = GDK_WINDOW_EDGE_SOUTH_EAST; break;
    }
    GdkEvent* e = static_cast<GdkEvent*>(message.native);
    Point p = CursorPosition();
    gtk_window_begin_resize_drag(GTK_WINDOW(n->top), edge, 1, p.x, p.y,
                                 e && e->type == GDK_BUTTON_PRESS ? e->button.time : GDK_CURRENT_TIME);
}

} // namespace Tivor::WindowInternal
