// The gtk backend: our windows are GTK windows (top level) or GtkFixed children with their own
// GDK window; GDK events become queued Win32-shaped messages that carry the original event, and
// default processing hands the event back to GTK.
#include "Platform/Window/WindowRecord.h"

#include "Platform/Gtk/GtkContainer.h"

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/Resource.h"
#include "Platform/SystemInfo.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#ifdef TIVOR_HAVE_KEYBINDER
#include <keybinder.h>
#endif

#include <map>
#include <set>
#include <string>

namespace Tivor {

using namespace WindowInternal;

namespace {

struct Native {
    WindowRecord* record = nullptr;
    GtkWidget* top = nullptr;     // GtkWindow of a top-level window
    GtkWidget* area = nullptr;    // the widget that draws our pixels and holds children
    GtkWidget* control = nullptr; // the GTK widget of a system control
    bool updating = false;        // a control change made by the program, not the player
};

GdkEvent* gReplay = nullptr;
GdkWindow* gPointerWindow = nullptr;
std::set<_dword> gKeysDown;

Native* N(WindowRecord* w) { return w ? static_cast<Native*>(w->native) : nullptr; }

GtkWidget* Container(WindowRecord* w) {
    Native* n = N(w);
    return n ? n->area : nullptr;
}

std::string Utf8(StringPtr text) { return StringToUtf8(text); }

_dword VirtualKey(guint keyval, guint16 hardware) {
    guint upper = gdk_keyval_to_upper(keyval);
    if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z)
        return _dword('A' + (upper - GDK_KEY_A));
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return _dword('0' + (keyval - GDK_KEY_0));
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return VK_F1 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R: return VK_MENU;
    case GDK_KEY_Pause: return VK_PAUSE;
    case GDK_KEY_Caps_Lock: return VK_CAPITAL;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_End: case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Print: return VK_SNAPSHOT;
    case GDK_KEY_Insert: case GDK_KEY_KP_Insert: return VK_INSERT;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return VK_DELETE;
    case GDK_KEY_Super_L: return VK_LWIN;
    case GDK_KEY_Super_R: return VK_RWIN;
    case GDK_KEY_Menu: return VK_APPS;
    case GDK_KEY_KP_Multiply: return VK_MULTIPLY;
    case GDK_KEY_KP_Add: return VK_ADD;
    case GDK_KEY_KP_Subtract: return VK_SUBTRACT;
    case GDK_KEY_KP_Decimal: return VK_DECIMAL;
    case GDK_KEY_KP_Divide: return VK_DIVIDE;
    case GDK_KEY_Num_Lock: return VK_NUMLOCK;
    case GDK_KEY_Scroll_Lock: return VK_SCROLL;
    case GDK_KEY_semicolon: case GDK_KEY_colon: return VK_OEM_1;
    case GDK_KEY_equal: case GDK_KEY_plus: return VK_OEM_PLUS;
    case GDK_KEY_comma: case GDK_KEY_less: return VK_OEM_COMMA;
    case GDK_KEY_minus: case GDK_KEY_underscore: return VK_OEM_MINUS;
    case GDK_KEY_period: case GDK_KEY_greater: return VK_OEM_PERIOD;
    case GDK_KEY_slash: case GDK_KEY_question: return VK_OEM_2;
    case GDK_KEY_grave: case GDK_KEY_asciitilde: return VK_OEM_3;
    case GDK_KEY_bracketleft: case GDK_KEY_braceleft: return VK_OEM_4;
    case GDK_KEY_backslash: case GDK_KEY_bar: return VK_OEM_5;
    case GDK_KEY_bracketright: case GDK_KEY_braceright: return VK_OEM_6;
    case GDK_KEY_apostrophe: case GDK_KEY_quotedbl: return VK_OEM_7;
    default: break;
    }
    // Shifted digits and other layouts: fall back to the key's unshifted symbol.
    (void)hardware;
    return 0;
}

// The X key name keybinder understands for a virtual key; empty when there is none.
std::string KeyName(_dword vk) {
    if (vk >= 'A' && vk <= 'Z')
        return std::string(1, char(vk - 'A' + 'a')); // the unshifted symbol of the key
    if (vk >= '0' && vk <= '9')
        return std::string(1, char(vk));
    if (vk >= VK_F1 && vk <= VK_F24)
        return "F" + std::to_string(vk - VK_F1 + 1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return "KP_" + std::to_string(vk - VK_NUMPAD0);
    switch (vk) {
    case VK_BACK: return "BackSpace";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Return";
    case VK_PAUSE: return "Pause";
    case VK_ESCAPE: return "Escape";
    case VK_SPACE: return "space";
    case VK_PRIOR: return "Page_Up";
    case VK_NEXT: return "Page_Down";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_SNAPSHOT: return "Print";
    case VK_INSERT: return "Insert";
    case VK_DELETE: return "Delete";
    case VK_MULTIPLY: return "KP_Multiply";
    case VK_ADD: return "KP_Add";
    case VK_SUBTRACT: return "KP_Subtract";
    case VK_DECIMAL: return "KP_Decimal";
    case VK_DIVIDE: return "KP_Divide";
    case VK_OEM_1: return "semicolon";
    case VK_OEM_PLUS: return "equal";
    case VK_OEM_COMMA: return "comma";
    case VK_OEM_MINUS: return "minus";
    case VK_OEM_PERIOD: return "period";
    case VK_OEM_2: return "slash";
    case VK_OEM_3: return "grave";
    case VK_OEM_4: return "bracketleft";
    case VK_OEM_5: return "backslash";
    case VK_OEM_6: return "bracketright";
    case VK_OEM_7: return "apostrophe";
    default: return std::string();
    }
}

std::string Accelerator(_dword modifiers, _dword vk) {
    std::string name = KeyName(vk);
    if (name.empty())
        return name;
    std::string a;
    if (modifiers & MOD_CONTROL)
        a += "<Control>";
    if (modifiers & MOD_SHIFT)
        a += "<Shift>";
    if (modifiers & MOD_ALT)
        a += "<Alt>";
    if (modifiers & MOD_WIN)
        a += "<Super>";
    return a + name;
}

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

GdkPixbuf* ProgramIcon(int resource) {
    // The program icon is the embedded "icon<number>.png" (for example "icon101.png").
    ByteBuffer bytes;
    std::u16string name = u"icon" + std::u16string(std::to_string(resource).begin(), std::to_string(resource).end()) + u".png";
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

class GtkBackend;
GtkBackend* gGtk = nullptr;

class GtkBackend final : public Backend {
public:
    std::map<std::pair<HWND, _dword>, GtkStatusIcon*> tray;
    std::map<std::string, GdkCursor*> cursors;
    bool keybinderReady = false;

    WindowBackend Kind() const override { return WindowBackend::Gtk; }

    bool Start() override {
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr))
            return false;
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
            return false;
#ifdef TIVOR_HAVE_KEYBINDER
        static bool keybinderStarted = false;
        if (!keybinderStarted) {
            keybinder_init();
            // Modifiers are given explicitly; "cooked" matching would fold Shift into the key.
            keybinder_set_use_cooked_accelerators(FALSE);
        }
        keybinderStarted = true;
        keybinderReady = true;
#endif
        gGtk = this;
        SetNativeFree([](void* native) { gdk_event_free(static_cast<GdkEvent*>(native)); });
        return true;
    }

    void Stop() override {
        for (auto& t : tray)
            g_object_unref(t.second);
        tray.clear();
        for (auto& c : cursors)
            g_object_unref(c.second);
        cursors.clear();
        while (g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);
        if (gGtk == this)
            gGtk = nullptr;
    }

    // ---- windows ----

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        WindowRecord* w = Check(static_cast<HWND>(data));
        if (!w || !w->surface || !w->surface->IsValid())
            return FALSE;
        cairo_save(cr);
        if (!w->IsChild())
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); // per-pixel alpha reaches the screen
        cairo_set_source_surface(cr, w->surface->NativeSurface(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return FALSE; // GTK draws the children next
    }

    static gboolean OnEvent(GtkWidget* widget, GdkEvent* event, gpointer data) {
        if (event == gReplay)
            return FALSE;
        HWND hwnd = static_cast<HWND>(data);
        WindowRecord* w = Check(hwnd);
        if (!w)
            return FALSE;
        switch (event->type) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE: {
            bool press = event->type == GDK_BUTTON_PRESS;
            Pointer kind;
            if (event->button.button == 1)
                kind = press ? Pointer::LeftDown : Pointer::LeftUp;
            else if (event->button.button == 3)
                kind = press ? Pointer::RightDown : Pointer::RightUp;
            else if (event->button.button == 2)
                kind = press ? Pointer::MiddleDown : Pointer::MiddleUp;
            else
                return TRUE;
            gPointerWindow = event->button.window;
            PointerInput(hwnd, kind, Point{int(event->button.x_root), int(event->button.y_root)}, 0,
                         gdk_event_copy(event));
            return TRUE;
        }
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
            return TRUE; // double clicks are found from the presses themselves
        case GDK_MOTION_NOTIFY:
            gPointerWindow = event->motion.window;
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
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE: {
            bool down = event->type == GDK_KEY_PRESS;
            _dword vk = VirtualKey(event->key.keyval, event->key.hardware_keycode);
            if (down)
                gKeysDown.insert(vk);
            else
                gKeysDown.erase(vk);
            HWND target = GetFocus();
            if (!target || GetAncestor(target, GA_ROOT) != GetAncestor(hwnd, GA_ROOT))
                target = GetAncestor(hwnd, GA_ROOT);
            gunichar c = down ? gdk_keyval_to_unicode(event->key.keyval) : 0;
            if (c > 0xFFFF)
                c = 0;
            KeyInput(target, down, vk, c, gdk_event_copy(event));
            return TRUE;
        }
        case GDK_CONFIGURE:
            if (!w->IsChild() && widget == N(w)->top) {
                int x = 0, y = 0;
                gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
                NativeGeometry(hwnd, Rect{x, y, x + event->configure.width, y + event->configure.height});
            }
            return FALSE;
        case GDK_WINDOW_STATE:
            if (!w->IsChild()) {
                GdkWindowState s = event->window_state.new_window_state;
                NativeState(hwnd, (s & GDK_WINDOW_STATE_ICONIFIED) != 0, (s & GDK_WINDOW_STATE_MAXIMIZED) != 0);
            }
            return FALSE;
        case GDK_FOCUS_CHANGE:
            if (!w->IsChild() && widget == N(w)->top)
                NativeActivate(hwnd, event->focus_change.in != 0);
            return FALSE;
        case GDK_DELETE:
            NativeClose(hwnd);
            return TRUE;
        default:
            return FALSE;
        }
    }

    static void OnToggled(GtkToggleButton* button, gpointer data) {
        WindowRecord* w = Check(static_cast<HWND>(data));
        if (!w || !w->control || N(w)->updating)
            return;
        w->control->checked = gtk_toggle_button_get_active(button);
        NotifyParent(w, BN_CLICKED);
    }

    static void OnComboChanged(GtkComboBox* combo, gpointer data) {
        WindowRecord* w = Check(static_cast<HWND>(data));
        if (!w || !w->control || N(w)->updating)
            return;
        w->control->selection = gtk_combo_box_get_active(combo);
        NotifyParent(w, CBN_SELCHANGE);
    }

    void Connect(GtkWidget* widget, WindowRecord* w) {
        gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK | GDK_BUTTON_PRESS_MASK |
                                          GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                          GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK |
                                          GDK_STRUCTURE_MASK);
        g_signal_connect(widget, "event", G_CALLBACK(OnEvent), w);
    }

    bool CreateNative(WindowRecord* w) override {
        Native* n = new Native;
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
            n->area = gtk_fixed_new();
            gtk_widget_set_has_window(n->area, TRUE);
            gtk_widget_set_app_paintable(n->area, TRUE);
            gtk_widget_set_can_focus(n->area, TRUE);
            g_signal_connect(n->area, "draw", G_CALLBACK(OnDraw), w);
            Connect(n->area, w);
        }
        if (w->IsChild()) {
            GtkWidget* parent = Container(w->parent);
            if (!parent || !GTK_IS_FIXED(parent))
                return false;
            gtk_widget_set_size_request(n->area, w->rect.Width(), w->rect.Height());
            gtk_fixed_put(GTK_FIXED(parent), n->area, w->rect.left, w->rect.top);
            g_object_set_data(G_OBJECT(n->area), "tivor-window", w);
            return true;
        }
        n->top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GdkScreen* screen = gtk_widget_get_screen(n->top);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(n->top, rgba);
        gtk_widget_set_app_paintable(n->top, TRUE);
        gtk_window_set_decorated(GTK_WINDOW(n->top), (w->style & WS_CAPTION) == WS_CAPTION);
        gtk_window_set_resizable(GTK_WINDOW(n->top), TRUE);
        gtk_window_set_title(GTK_WINDOW(n->top), Utf8(w->text).c_str());
        gtk_window_set_gravity(GTK_WINDOW(n->top), GDK_GRAVITY_STATIC);
        gtk_container_add(GTK_CONTAINER(n->top), n->area);
        gtk_widget_show(n->area);
        Connect(n->top, w);
        g_object_set_data(G_OBJECT(n->top), "tivor-window", w);
        StyleNative(w);
        gtk_window_move(GTK_WINDOW(n->top), w->rect.left, w->rect.top);
        gtk_window_set_default_size(GTK_WINDOW(n->top), std::max(1, w->rect.Width()), std::max(1, w->rect.Height()));
        gtk_window_resize(GTK_WINDOW(n->top), std::max(1, w->rect.Width()), std::max(1, w->rect.Height()));
        if (w->parent && N(w->parent) && N(w->parent)->top)
            gtk_window_set_transient_for(GTK_WINDOW(n->top), GTK_WINDOW(N(w->parent)->top));
        return true;
    }

    void DestroyNative(WindowRecord* w) override {
        Native* n = N(w);
        if (!n)
            return;
        if (n->top)
            gtk_widget_destroy(n->top);
        else if (n->area)
            gtk_widget_destroy(n->area);
        delete n;
        w->native = nullptr;
    }

    void ShowNative(WindowRecord* w, bool visible, bool activate) override {
        Native* n = N(w);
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
            gtk_window_present(GTK_WINDOW(n->top));
    }

    void PlaceNative(WindowRecord* w) override {
        Native* n = N(w);
        if (!n)
            return;
        if (n->top) {
            gtk_window_move(GTK_WINDOW(n->top), w->rect.left, w->rect.top);
            gtk_window_resize(GTK_WINDOW(n->top), std::max(1, w->rect.Width()), std::max(1, w->rect.Height()));
        } else if (w->parent && Container(w->parent)) {
            gtk_widget_set_size_request(n->area, w->rect.Width(), w->rect.Height());
            gtk_fixed_move(GTK_FIXED(Container(w->parent)), n->area, w->rect.left, w->rect.top);
        }
    }

    void StateNative(WindowRecord* w) override {
        Native* n = N(w);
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
        if (!w->minimized)
            PlaceNative(w); // without a window manager nobody else places it
    }

    void RaiseNative(WindowRecord* w) override {
        Native* n = N(w);
        GtkWidget* widget = n ? (n->top ? n->top : n->area) : nullptr;
        if (widget && gtk_widget_get_realized(widget))
            gdk_window_raise(gtk_widget_get_window(widget));
    }

    void ParentNative(WindowRecord* w) override {
        Native* n = N(w);
        if (!n || n->top || !w->parent)
            return;
        GtkWidget* parent = Container(w->parent);
        GtkWidget* old = gtk_widget_get_parent(n->area);
        if (!parent || parent == old)
            return;
        g_object_ref(n->area);
        if (old)
            gtk_container_remove(GTK_CONTAINER(old), n->area);
        gtk_fixed_put(GTK_FIXED(parent), n->area, w->rect.left, w->rect.top);
        g_object_unref(n->area);
    }

    void StyleNative(WindowRecord* w) override {
        Native* n = N(w);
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

    void TitleNative(WindowRecord* w) override {
        Native* n = N(w);
        if (n && n->top)
            gtk_window_set_title(GTK_WINDOW(n->top), Utf8(w->text).c_str());
        else if (n && n->control && GTK_IS_BUTTON(n->control))
            gtk_button_set_label(GTK_BUTTON(n->control), Utf8(w->text).c_str());
    }

    void IconNative(WindowRecord* w) override {
        Native* n = N(w);
        if (!n || !n->top)
            return;
        GdkPixbuf* icon = ProgramIcon(w->icon);
        gtk_window_set_icon(GTK_WINDOW(n->top), icon);
        g_object_unref(icon);
    }

    void ShapeNative(WindowRecord* w) override {
        Native* n = N(w);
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

    void Present(WindowRecord* w, const Rect& area) override {
        Native* n = N(w);
        if (n && n->area && !n->control)
            gtk_widget_queue_draw_area(n->area, area.left, area.top, area.Width(), area.Height());
    }

    void FocusNative(WindowRecord* w) override {
        Native* n = N(w);
        if (n && n->area)
            gtk_widget_grab_focus(n->area);
    }

    void ForegroundNative(WindowRecord* w) override {
        Native* n = N(w);
        if (n && n->top && gtk_widget_get_visible(n->top))
            gtk_window_present(GTK_WINDOW(n->top));
    }

    void FlashNative(WindowRecord* w, bool on) override {
        Native* n = N(w);
        if (n && n->top)
            gtk_window_set_urgency_hint(GTK_WINDOW(n->top), on);
    }

    _qword NativeId(WindowRecord* w) override {
        Native* n = N(w);
        if (!n)
            return 0;
        GtkWidget* widget = n->top ? n->top : n->area;
        gtk_widget_realize(widget);
        GdkWindow* window = gtk_widget_get_window(n->area ? n->area : widget);
        if (!window)
            return 0;
        gdk_window_ensure_native(window);
        return _qword(GDK_WINDOW_XID(window));
    }

    void ControlChanged(WindowRecord* w) override {
        Native* n = N(w);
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

    // ---- the loop ----

    bool Pump(_dword timeoutMs) override {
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

    void Wake() override { g_main_context_wakeup(nullptr); }

    // ---- screen, pointer, keys ----

    static GdkMonitor* Primary() {
        GdkDisplay* d = gdk_display_get_default();
        GdkMonitor* m = gdk_display_get_primary_monitor(d);
        return m ? m : gdk_display_get_monitor(d, 0);
    }

    Rect ScreenRect() override {
        GdkRectangle g{0, 0, 0, 0};
        if (GdkMonitor* m = Primary())
            gdk_monitor_get_geometry(m, &g);
        return Rect{g.x, g.y, g.x + g.width, g.y + g.height};
    }

    Rect WorkArea() override {
        GdkRectangle g{0, 0, 0, 0};
        if (GdkMonitor* m = Primary())
            gdk_monitor_get_workarea(m, &g);
        return Rect{g.x, g.y, g.x + g.width, g.y + g.height};
    }

    static GdkDevice* PointerDevice() {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        return seat ? gdk_seat_get_pointer(seat) : nullptr;
    }

    Point CursorPosition() override {
        int x = 0, y = 0;
        if (GdkDevice* d = PointerDevice())
            gdk_device_get_position(d, nullptr, &x, &y);
        return Point{x, y};
    }

    void MoveCursor(Point p) override {
        if (GdkDevice* d = PointerDevice())
            gdk_device_warp(d, gdk_display_get_default_screen(gdk_display_get_default()), p.x, p.y);
    }

    void ShowCursorShape(int id) override {
        if (!gPointerWindow)
            return;
        std::string name = CursorName(id);
        GdkCursor*& cursor = cursors[name];
        if (!cursor)
            cursor = gdk_cursor_new_from_name(gdk_display_get_default(), name.c_str());
        gdk_window_set_cursor(gPointerWindow, cursor);
    }

    static GdkModifierType State() {
        GdkModifierType state = GdkModifierType(0);
        if (GdkDevice* d = PointerDevice())
            gdk_device_get_state(d, gdk_get_default_root_window(), nullptr, &state);
        return state;
    }

    _dword Modifiers() override {
        GdkModifierType s = State();
        return ((s & GDK_SHIFT_MASK) ? HOTKEYF_SHIFT : 0) | ((s & GDK_CONTROL_MASK) ? HOTKEYF_CONTROL : 0) |
               ((s & GDK_MOD1_MASK) ? HOTKEYF_ALT : 0);
    }

    bool IsKeyDown(int vk) override {
        GdkModifierType s = State();
        switch (vk) {
        case VK_LBUTTON: return (s & GDK_BUTTON1_MASK) != 0;
        case VK_SHIFT: return (s & GDK_SHIFT_MASK) != 0;
        case VK_CONTROL: return (s & GDK_CONTROL_MASK) != 0;
        case VK_MENU: return (s & GDK_MOD1_MASK) != 0;
        default: return gKeysDown.count(_dword(vk)) > 0;
        }
    }

    // ---- default processing ----

    void DefaultNative(const Message& message) override {
        GdkEvent* event = static_cast<GdkEvent*>(message.native);
        if (!event)
            return;
        GdkEvent* saved = gReplay;
        gReplay = event;
        gtk_main_do_event(event);
        gReplay = saved;
    }

    void BeginMoveDrag(WindowRecord* w, const Message& message) override {
        Native* n = N(w);
        if (!n || !n->top)
            return;
        GdkEvent* e = static_cast<GdkEvent*>(message.native);
        if (e && e->type == GDK_BUTTON_PRESS)
            gtk_window_begin_move_drag(GTK_WINDOW(n->top), int(e->button.button), int(e->button.x_root),
                                       int(e->button.y_root), e->button.time);
        else {
            Point p = CursorPosition();
            gtk_window_begin_move_drag(GTK_WINDOW(n->top), 1, p.x, p.y, GDK_CURRENT_TIME);
        }
    }

    void BeginResizeDrag(WindowRecord* w, int hit, const Message& message) override {
        Native* n = N(w);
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

    // ---- message boxes ----

    int ShowMessageBox(WindowRecord* owner, StringPtr text, StringPtr caption, _dword type) override {
        GtkWindow* parent = owner && N(GetAncestor(owner, GA_ROOT)) ? GTK_WINDOW(N(GetAncestor(owner, GA_ROOT))->top)
                                                                   : nullptr;
        GtkMessageType icon = GTK_MESSAGE_OTHER;
        switch (type & 0xF0) {
        case MB_ICONERROR: icon = GTK_MESSAGE_ERROR; break;
        case MB_ICONQUESTION: icon = GTK_MESSAGE_QUESTION; break;
        case MB_ICONWARNING: icon = GTK_MESSAGE_WARNING; break;
        case MB_ICONINFORMATION: icon = GTK_MESSAGE_INFO; break;
        default: break;
        }
        GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, icon, GTK_BUTTONS_NONE, "%s",
                                                   Utf8(text).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), Utf8(caption).c_str());
        if (type & (MB_TOPMOST | MB_SYSTEMMODAL | MB_SETFOREGROUND))
            gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        struct B {
            const char* label;
            int id;
        };
        std::vector<B> buttons;
        switch (type & 0x0F) {
        case MB_OKCANCEL: buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
        case MB_ABORTRETRYIGNORE: buttons = {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}}; break;
        case MB_YESNOCANCEL: buttons = {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}}; break;
        case MB_YESNO: buttons = {{"Yes", IDYES}, {"No", IDNO}}; break;
        case MB_RETRYCANCEL: buttons = {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}}; break;
        default: buttons = {{"OK", IDOK}}; break;
        }
        for (const B& b : buttons)
            gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.id);
        size_t def = (type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[def].id);
        int answer = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        if (answer < 0) {
            // Closed by the window manager: Cancel where there is one, else the only button.
            bool cancel = false;
            for (const B& b : buttons)
                cancel = cancel || b.id == IDCANCEL;
            answer = cancel ? IDCANCEL : (buttons.size() == 1 ? buttons[0].id : 0);
        }
        return answer;
    }

    // ---- hot keys ----

#ifdef TIVOR_HAVE_KEYBINDER
    static void OnHotKey(const char*, void* data) {
        uintptr_t packed = reinterpret_cast<uintptr_t>(data);
        HotKeyInput(_dword(packed >> 16), _dword(packed & 0xFFFF));
    }
#endif

    bool GrabHotKey(_dword modifiers, _dword vk) override {
#ifdef TIVOR_HAVE_KEYBINDER
        std::string accel = Accelerator(modifiers, vk);
        if (accel.empty() || !keybinderReady)
            return false;
        return keybinder_bind(accel.c_str(), OnHotKey, reinterpret_cast<void*>(uintptr_t((modifiers << 16) | vk)));
#else
        return false;
#endif
    }

    void UngrabHotKey(_dword modifiers, _dword vk) override {
#ifdef TIVOR_HAVE_KEYBINDER
        std::string accel = Accelerator(modifiers, vk);
        if (!accel.empty() && keybinderReady)
            keybinder_unbind(accel.c_str(), OnHotKey);
#endif
    }

    // ---- tray ----

    bool TrayAdd(const NotifyIconData& data) override {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GdkPixbuf* icon = ProgramIcon(data.icon ? data.icon : 101);
        GtkStatusIcon* status = gtk_status_icon_new_from_pixbuf(icon);
        g_object_unref(icon);
        g_object_set_data(G_OBJECT(status), "tivor-window", data.window);
        g_object_set_data(G_OBJECT(status), "tivor-id", GUINT_TO_POINTER(data.id));
        g_object_set_data(G_OBJECT(status), "tivor-message", GUINT_TO_POINTER(data.callbackMessage));
        g_signal_connect(status, "button-press-event",
                         G_CALLBACK(+[](GtkStatusIcon* s, GdkEventButton* e, gpointer) -> gboolean {
                             HWND w = static_cast<HWND>(g_object_get_data(G_OBJECT(s), "tivor-window"));
                             _dword id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(s), "tivor-id"));
                             _dword msg = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(s), "tivor-message"));
                             if (msg && e->type == GDK_BUTTON_PRESS)
                                 PostMessage(w, msg, id, e->button == 3 ? WM_RBUTTONDOWN : WM_LBUTTONDOWN);
                             return TRUE;
                         }),
                         nullptr);
        if (data.flags & NIF_TIP)
            gtk_status_icon_set_tooltip_text(status, Utf8(data.tip).c_str());
        gtk_status_icon_set_visible(status, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        tray[{data.window, data.id}] = status;
        return true;
    }

    bool TrayModify(const NotifyIconData& data) override {
        auto it = tray.find({data.window, data.id});
        if (it == tray.end())
            return false;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (data.flags & NIF_TIP)
            gtk_status_icon_set_tooltip_text(it->second, Utf8(data.tip).c_str());
        if (data.flags & NIF_MESSAGE)
            g_object_set_data(G_OBJECT(it->second), "tivor-message", GUINT_TO_POINTER(data.callbackMessage));
        G_GNUC_END_IGNORE_DEPRECATIONS
        return true;
    }

    void TrayRemove(HWND window, _dword id) override {
        auto it = tray.find({window, id});
        if (it == tray.end())
            return;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_visible(it->second, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(it->second);
        tray.erase(it);
    }

    bool TrayShown(HWND window, _dword id) override {
        auto it = tray.find({window, id});
        if (it == tray.end())
            return false;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        return gtk_status_icon_is_embedded(it->second);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
};

} // namespace

namespace WindowInternal {

Backend* MakeGtkBackend() {
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    return new GtkBackend;
}

} // namespace WindowInternal

GtkWidget* NativeContainer(HWND window) {
    Native* n = gGtk != nullptr ? N(Check(window)) : nullptr;
    return n != nullptr && n->control == nullptr ? n->area : nullptr;
}

} // namespace Tivor
