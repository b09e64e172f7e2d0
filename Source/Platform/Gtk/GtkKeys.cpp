// Keys and accelerators of the gtk backend.
#include "Platform/Gtk/GtkKeys.h"

#include "Platform/Window/Messages.h"

namespace Tivor::WindowInternal {

// Tests the contiguous ranges first and then single keys. The result names a key, not a character,
// so several key values may share one virtual key and the mapping cannot be reversed exactly.
_dword VirtualKey(guint keyval) {
    // Folding the case lets one range test cover both "c" and "C". The later tests use the
    // original value.
    guint upper = gdk_keyval_to_upper(keyval);
    // For GDK_KEY_c the folded value lies 2 above GDK_KEY_A, giving 'A' + 2 = 'C'. Accented
    // letters fall outside the range.
    if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z)
        return _dword('A' + (upper - GDK_KEY_A));
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return _dword('0' + (keyval - GDK_KEY_0));
    // Works because both sets of constants are consecutive: F12 lies 11 above F1 in each.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return VK_F1 + (keyval - GDK_KEY_F1);
    // These values arrive with Num Lock on. With it off the same keys report values such as
    // GDK_KEY_KP_Home, which the switch maps to the navigation keys.
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
    case GDK_KEY_BackSpace: return VK_BACK;
    // X commonly reports Shift+Tab as ISO_Left_Tab, so both must give VK_TAB for backward tabbing
    // to be seen as Tab.
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return VK_RETURN;
    // Left and right merge here and in the next two cases, so a caller cannot tell the sides
    // apart. The Super keys below keep theirs.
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
    // From here on, each pair is the plain and shifted symbol of one key on a US layout, so
    // holding Shift does not change the virtual key.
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
    // Shifted digits and other layouts: no virtual key.
    return 0;
}

// Goes back from a virtual key to one name. Where VirtualKey merged several keys the main one is
// chosen: VK_RETURN gives "Return", never the keypad's Enter.
std::string KeyName(_dword vk) {
    if (vk >= 'A' && vk <= 'Z')
        return std::string(1, char(vk - 'A' + 'a')); // the unshifted symbol of the key
    if (vk >= '0' && vk <= '9')
        return std::string(1, char(vk));
    // The names count from 1, hence the + 1: VK_F1 + 11 becomes "F12".
    if (vk >= VK_F1 && vk <= VK_F24)
        return "F" + std::to_string(vk - VK_F1 + 1);
    // The prefix keeps the keypad apart from the top row: VK_NUMPAD0 + 5 gives "KP_5", while '5'
    // gives "5".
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
    // Modifier, lock, Super and Menu keys end here, so none of them can be the main key of an
    // accelerator.
    default: return std::string();
    }
}

// Grabbing and ungrabbing a hot key both build their text here, so the fixed modifier order gives
// the same string for the same combination. MOD_SHIFT | MOD_CONTROL with 'A' gives
// "<Control><Shift>a". Modifier bits other than these four are ignored.
std::string Accelerator(_dword modifiers, _dword vk) {
    std::string name = KeyName(vk);
    // Checked before any modifier is added, so a nameless key gives an empty string and not a bare
    // "<Control>", and GrabHotKey can refuse it.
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

} // namespace Tivor::WindowInternal
