// The three system controls the launcher places on its frames: check box ("Button"), drop-down list
// ("ComboBox") and hot-key box ("msctls_hotkey32"). State lives here; the gtk backend mirrors it in
// real widgets, the headless backend draws it.
#include "Platform/Window/WindowRecord.h"

#include "Common/StringFormatter.h"

namespace Tivor {

using namespace WindowInternal;

namespace {

// Creates the state on the first message that reaches the control, so no creation message has to
// be handled for it. The kind counts only at that moment; later calls return the existing state.
ControlState* State(HWND window, ControlKind kind) {
    WindowRecord* w = Check(window);
    if (!w)
        return nullptr;
    if (!w->control) {
        w->control = new ControlState;
        w->control->kind = kind;
    }
    return w->control;
}

TextStyle ControlText(const ControlState* c) {
    TextStyle style;
    style.face = c->font.face;
    style.pixelSize = c->font.PixelSize();
    style.colour = 0xFF000000;
    style.wrap = false;
    return style;
}

// Ends a change to the state: the backend brings its mirror up to date, then the whole control is
// invalidated for repainting. Code that alters a visible field without calling this leaves the
// screen showing the old value.
void Changed(HWND window) {
    if (WindowRecord* w = Check(window)) {
        ActiveBackend()->ControlChanged(w);
        InvalidateRect(w, nullptr, false);
    }
}

// Handles what the three controls share. Each procedure calls it first and goes on to its own
// messages only when handled comes back false; the return value has a meaning only when handled is
// true.
LRESULT CommonMessage(HWND window, ControlState* c, _dword message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    switch (message) {
    case WM_SETFONT:
        // The Font is copied into the state, so the control does not depend on the sender's object
        // afterwards. A null font keeps the current one.
        if (const Font* font = reinterpret_cast<const Font*>(wParam))
            c->font = *font;
        Changed(window);
        return 0;
    case WM_GETFONT:
        // Points into the control's state, so it is good only as long as that state and shows
        // later font changes.
        return reinterpret_cast<LRESULT>(&c->font);
    case WM_SETFOCUS:
        c->hasFocus = true;
        Changed(window);
        return 0;
    case WM_KILLFOCUS:
        c->hasFocus = false;
        Changed(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        handled = false;
        return 0;
    }
}

LRESULT CheckBoxProcedure(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    ControlState* c = State(window, ControlKind::CheckBox);
    if (!c)
        return 0;
    bool handled;
    LRESULT r = CommonMessage(window, c, message, wParam, lParam, handled);
    if (handled)
        return r;
    switch (message) {
    case BM_GETCHECK:
        return c->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        // Only BST_CHECKED checks the box; every other value clears it. The parent is not
        // notified, since the change comes from the program.
        c->checked = wParam == WPARAM(BST_CHECKED);
        Changed(window);
        return 0;
    // The click counts on release, and only if the pointer is still inside the control.
    case WM_LBUTTONUP: {
        Rect client;
        GetClientRect(window, client);
        Point p{XFromLParam(lParam), YFromLParam(lParam)};
        if (client.Contains(p)) {
            // The low four bits of the style hold the button type. Only an automatic check box
            // flips itself here; for the others the parent hears BN_CLICKED and sets the mark with
            // BM_SETCHECK.
            if ((GetWindowLongPtr(window, GWL_STYLE) & 0x0F) == BS_AUTOCHECKBOX)
                c->checked = !c->checked;
            Changed(window);
            // Comes last, after the new state is stored: the parent's handler runs inside this
            // call and may read the check mark at once.
            NotifyParent(window, BN_CLICKED);
        }
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            c->checked = !c->checked;
            Changed(window);
            NotifyParent(window, BN_CLICKED);
        }
        return 0;
    case WM_PAINT: {
        PaintStruct ps;
        Canvas* canvas = BeginPaint(window, ps);
        if (canvas) {
            Rect client;
            GetClientRect(window, client);
            // Centres a 13-pixel box vertically: in a client area 23 high, top is 5 and the box
            // covers rows 5 to 17.
            int box = 13, top = (client.Height() - box) / 2;
            canvas->FillRect(Rect{0, top, box, top + box}, 0xFF333333);
            // Filling one pixel further in leaves a one-pixel border of the darker fill; the check
            // mark, three pixels in, is a 7 by 7 square.
            canvas->FillRect(Rect{1, top + 1, box - 1, top + box - 1}, 0xFFFFFFFF);
            if (c->checked)
                canvas->FillRect(Rect{3, top + 3, box - 3, top + box - 3}, 0xFF202020);
            TextStyle style = ControlText(c);
            canvas->DrawText(GetWindowText(window), style, Rect{box + 4, 0, client.right, client.bottom});
        }
        // Called even without a canvas, so that every BeginPaint has its EndPaint.
        EndPaint(window, ps);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Choosing the item already selected does nothing, so neither a repaint nor a notification
// follows. Keyboard choices pass notify as true; CB_SETCURSEL passes false, so the parent does not
// hear of its own changes.
void SelectItem(HWND window, ControlState* c, int index, bool notify) {
    if (index == c->selection)
        return;
    c->selection = index;
    Changed(window);
    if (notify)
        NotifyParent(window, CBN_SELCHANGE);
}

// The item list's messages; handled is false for any other message.
LRESULT ComboListMessage(HWND window, ControlState* c, _dword message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    // Taken before any change: an insertion at count appends, and a deletion answers count - 1,
    // the number of items left.
    int count = int(c->items.size());
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        const char16_t* text = reinterpret_cast<const char16_t*>(lParam);
        int index = message == CB_ADDSTRING ? count : int(intptr_t(wParam));
        // An index outside the list, -1 included, appends instead of failing.
        if (index < 0 || index > count)
            index = count;
        // items and itemData run in parallel, one entry each per item, so every insertion, removal
        // or reset must touch both.
        c->items.insert(c->items.begin() + index, String(text));
        c->itemData.insert(c->itemData.begin() + index, 0);
        // Keeps the same item selected when its index moves: with item 2 selected, an insertion at
        // 1 makes the selection 3. No selection (-1) is below any index and stays as it is.
        if (c->selection >= index)
            c->selection++;
        Changed(window);
        return index;
    }
    case CB_DELETESTRING: {
        int index = int(intptr_t(wParam));
        if (index < 0 || index >= count)
            return CB_ERR;
        c->items.erase(c->items.begin() + index);
        c->itemData.erase(c->itemData.begin() + index);
        // Removing the selected item leaves none selected; removing an earlier one moves the
        // selection down with its item. The parent is not notified in either case.
        if (c->selection == index)
            c->selection = -1;
        else if (c->selection > index)
            c->selection--;
        Changed(window);
        return count - 1;
    }
    case CB_RESETCONTENT:
        c->items.clear();
        c->itemData.clear();
        c->selection = -1;
        Changed(window);
        return 0;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return c->selection;
    case CB_SETCURSEL: {
        int index = int(intptr_t(wParam));
        // An index outside the list clears the selection. The answer is CB_ERR even when the
        // caller passed -1 just to clear it.
        if (index < 0 || index >= count) {
            SelectItem(window, c, -1, false);
            return CB_ERR;
        }
        SelectItem(window, c, index, false);
        return index;
    }
    case CB_GETLBTEXTLEN: {
        int index = int(intptr_t(wParam));
        return (index < 0 || index >= count) ? CB_ERR : LRESULT(c->items[index].Length());
    }
    case CB_GETLBTEXT: {
        int index = int(intptr_t(wParam));
        // The message carries no buffer size: the caller must provide room for the length given by
        // CB_GETLBTEXTLEN plus one unit for the terminator.
        char16_t* buffer = reinterpret_cast<char16_t*>(lParam);
        if (index < 0 || index >= count || !buffer)
            return CB_ERR;
        const String& s = c->items[index];
        for (_dword i = 0; i < s.Length(); ++i)
            buffer[i] = s[i];
        buffer[s.Length()] = 0;
        return s.Length();
    }
    case CB_FINDSTRINGEXACT: {
        const char16_t* text = reinterpret_cast<const char16_t*>(lParam);
        int start = int(intptr_t(wParam));
        for (int k = 0; k < count; ++k) {
            // The search begins after start, wraps round and tries start itself last: with 4 items
            // and start 1 the order is 2, 3, 0, 1. A negative start scans from the first item
            // instead.
            int i = (start + 1 + k) % count;
            if (start < 0)
                i = k;
            if (c->items[i].Equals(StringPtr(text), false))
                return i;
        }
        return CB_ERR;
    }
    case CB_SETITEMDATA: {
        int index = int(intptr_t(wParam));
        if (index < 0 || index >= count)
            return CB_ERR;
        // The value is stored as it came and is not interpreted here.
        c->itemData[index] = lParam;
        return 0;
    }
    case CB_GETITEMDATA: {
        int index = int(intptr_t(wParam));
        // A stored value of -1 looks the same to the caller as CB_ERR.
        return (index < 0 || index >= count) ? CB_ERR : c->itemData[index];
    }
    default:
        handled = false;
        return 0;
    }
}

// The selection field: a framed box with the selected item and the drop-down button's face.
void PaintComboBox(HWND window, ControlState* c) {
    int count = int(c->items.size());
    PaintStruct ps;
    Canvas* canvas = BeginPaint(window, ps);
    if (canvas) {
        Rect client;
        GetClientRect(window, client);
        // The field is the set height plus 6 pixels, or the whole client area while no height is
        // set, and never taller than the client area. A selectionHeight of 15 gives 21.
        int h = c->selectionHeight > 0 ? c->selectionHeight + 6 : client.Height();
        if (h > client.Height())
            h = client.Height();
        canvas->FillRect(Rect{0, 0, client.right, h}, 0xFF7A7A7A);
        canvas->FillRect(Rect{1, 1, client.right - 1, h - 1}, 0xFFFFFFFF);
        // The button is about as wide as the field is high: with a client width of 120 and h at 21
        // it covers columns 99 to 118, and the text stops at 97.
        canvas->FillRect(Rect{client.right - h, 1, client.right - 1, h - 1}, 0xFFE1E1E1);
        if (c->selection >= 0 && c->selection < count) {
            TextStyle style = ControlText(c);
            canvas->DrawText(c->items[c->selection], style, Rect{3, 3, client.right - h - 2, h});
        }
    }
    EndPaint(window, ps);
}

// Offers each message to CommonMessage, then to ComboListMessage, and handles only the rest
// itself. Height, drop state and keys are dealt with here.
LRESULT ComboBoxProcedure(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    ControlState* c = State(window, ControlKind::ComboBox);
    if (!c)
        return 0;
    bool handled;
    LRESULT r = CommonMessage(window, c, message, wParam, lParam, handled);
    if (handled)
        return r;
    r = ComboListMessage(window, c, message, wParam, lParam, handled);
    if (handled)
        return r;
    int count = int(c->items.size());
    switch (message) {
    case CB_SETITEMHEIGHT:
        // wParam -1 means the selection field; any other value sets the one height shared by all
        // items, whatever index was given.
        if (int(intptr_t(wParam)) == -1)
            c->selectionHeight = int(lParam);
        else
            c->itemHeight = int(lParam);
        Changed(window);
        return 0;
    case CB_GETITEMHEIGHT:
        return int(intptr_t(wParam)) == -1 ? c->selectionHeight : c->itemHeight;
    case CB_SHOWDROPDOWN:
        // Only the flag changes here; Changed passes it to the backend, and the parent is told
        // after that.
        c->dropped = wParam != 0;
        Changed(window);
        NotifyParent(window, c->dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
        return 1;
    case CB_GETDROPPEDSTATE:
        return c->dropped;
    case WM_LBUTTONDOWN:
        SetFocus(window);
        // Goes through the message so that opening by mouse and by program share one path with its
        // notification. The comma drops that message's answer and returns 0.
        return SendMessage(window, CB_SHOWDROPDOWN, !c->dropped, 0), 0;
    case WM_KEYDOWN:
        // With nothing selected, selection + 1 is 0, so Down picks the first item of a list that
        // has any. At either end the arrow keys do nothing.
        if (wParam == VK_DOWN && c->selection + 1 < count)
            SelectItem(window, c, c->selection + 1, true);
        else if (wParam == VK_UP && c->selection > 0)
            SelectItem(window, c, c->selection - 1, true);
        else if (wParam == VK_HOME && count > 0)
            SelectItem(window, c, 0, true);
        else if (wParam == VK_END && count > 0)
            SelectItem(window, c, count - 1, true);
        else if ((wParam == VK_RETURN || wParam == VK_ESCAPE) && c->dropped)
            SendMessage(window, CB_SHOWDROPDOWN, 0, 0);
        return 0;
    case WM_PAINT:
        PaintComboBox(window, c);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// Tells a key that only modifies from one that completes a combination; the hot-key box uses it on
// press and on release.
bool IsModifierKey(_dword vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || (vk >= 0xA0 && vk <= 0xA5) || vk == VK_LWIN ||
           vk == VK_RWIN;
}

LRESULT HotKeyBoxProcedure(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    ControlState* c = State(window, ControlKind::HotKey);
    if (!c)
        return 0;
    bool handled;
    LRESULT r = CommonMessage(window, c, message, wParam, lParam, handled);
    if (handled)
        return r;
    switch (message) {
    case HKM_SETHOTKEY:
        // The low byte is the virtual key and the high byte the HOTKEYF flags. Setting it from the
        // program sends no change notification.
        c->hotKey = _word(wParam & 0xFFFF);
        Changed(window);
        return 0;
    case HKM_GETHOTKEY:
        return c->hotKey;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        _dword vk = _dword(wParam) & 0xFF;
        _dword mods = GetModifierState() & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT);
        _word old = c->hotKey;
        if (IsModifierKey(vk))
            c->hotKey = _word(mods << 8); // shows "Ctrl + " until a key comes
        else if ((vk == VK_BACK || vk == VK_DELETE) && mods == 0)
            c->hotKey = 0;
        else if (vk == VK_TAB && mods == 0)
            return DefWindowProc(window, message, wParam, lParam);
        else
            c->hotKey = _word(vk | ((mods | (IsExtendedKey(vk) ? HOTKEYF_EXT : 0)) << 8));
        // Key repeat brings the same press again and again; comparing with the old value keeps
        // that from repainting and notifying each time.
        if (c->hotKey != old) {
            Changed(window);
            NotifyParent(window, 0x0300); // EN_CHANGE
        }
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        // Modifiers released without a key leave nothing behind.
        _dword mods = GetModifierState() & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT);
        // Applies only while the value has flags but no key. With 0x0300 shown and Shift let go
        // while Ctrl stays down, it becomes 0x0200, then 0 once Ctrl is up too. A finished
        // combination has a key in the low byte and is kept.
        if ((c->hotKey & 0xFF) == 0 && c->hotKey != 0 && IsModifierKey(_dword(wParam) & 0xFF)) {
            c->hotKey = _word(mods << 8);
            Changed(window);
        }
        return 0;
    }
    // The press was already recorded at key-down, so the character that follows it is swallowed.
    case WM_CHAR:
    case WM_SYSCHAR:
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(window);
        return 0;
    case WM_PAINT: {
        PaintStruct ps;
        Canvas* canvas = BeginPaint(window, ps);
        if (canvas) {
            Rect client;
            GetClientRect(window, client);
            canvas->FillRect(client, 0xFF7A7A7A);
            canvas->FillRect(Rect{2, 2, client.right - 1, client.bottom - 1}, 0xFFFFFFFF);
            TextStyle style = ControlText(c);
            canvas->DrawText(HotKeyText(c->hotKey), style, Rect{4, 3, client.right - 2, client.bottom - 2});
        }
        EndPaint(window, ps);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

String KeyName(_dword vk) {
    // The virtual-key codes of digits and capital letters equal their character codes, so the code
    // is the name.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return String(std::u16string(1, char16_t(vk)).c_str());
    if (vk >= VK_F1 && vk <= VK_F24)
        return Format(u"F%d", int(vk - VK_F1 + 1));
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return Format(u"Num %d", int(vk - VK_NUMPAD0));
    switch (vk) {
    case VK_BACK: return u"Backspace";
    case VK_TAB: return u"Tab";
    case VK_RETURN: return u"Enter";
    case VK_PAUSE: return u"Pause";
    case VK_CAPITAL: return u"Caps Lock";
    case VK_ESCAPE: return u"Esc";
    case VK_SPACE: return u"Space";
    case VK_PRIOR: return u"Page Up";
    case VK_NEXT: return u"Page Down";
    case VK_END: return u"End";
    case VK_HOME: return u"Home";
    case VK_LEFT: return u"Left";
    case VK_UP: return u"Up";
    case VK_RIGHT: return u"Right";
    case VK_DOWN: return u"Down";
    case VK_SNAPSHOT: return u"Prnt Scrn";
    case VK_INSERT: return u"Insert";
    case VK_DELETE: return u"Delete";
    case VK_MULTIPLY: return u"Num *";
    case VK_ADD: return u"Num +";
    case VK_SUBTRACT: return u"Num -";
    case VK_DECIMAL: return u"Num Del";
    case VK_DIVIDE: return u"Num /";
    case VK_NUMLOCK: return u"Num Lock";
    case VK_SCROLL: return u"Scroll Lock";
    // From here on the keys are named by the characters they carry on a US keyboard, whatever
    // layout is active.
    case VK_OEM_1: return u";";
    case VK_OEM_PLUS: return u"=";
    case VK_OEM_COMMA: return u",";
    case VK_OEM_MINUS: return u"-";
    case VK_OEM_PERIOD: return u".";
    case VK_OEM_2: return u"/";
    case VK_OEM_3: return u"`";
    case VK_OEM_4: return u"[";
    case VK_OEM_5: return u"\\";
    case VK_OEM_6: return u"]";
    case VK_OEM_7: return u"'";
    // A key without a name still shows something: code 7 reads "0x07".
    default: return Format(u"0x%.2X", int(vk));
    }
}

} // namespace

namespace WindowInternal {

// Decides whether the hot-key box adds HOTKEYF_EXT to a recorded key. The range from VK_PRIOR to
// VK_DOWN takes in Page Up, Page Down, End, Home and the four arrows.
bool IsExtendedKey(_dword vk) {
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_DIVIDE ||
           vk == VK_NUMLOCK || vk == VK_SNAPSHOT || vk == VK_LWIN || vk == VK_RWIN || vk == VK_APPS ||
           vk == 0xA3 || vk == 0xA5;
}

// Modifiers come in the fixed order Ctrl, Shift, Alt, and HOTKEYF_EXT is not shown: 0x0A2E reads
// "Ctrl + Delete". A value with flags only, such as 0x0200, ends in the open "Ctrl + ".
String HotKeyText(_word hotKey) {
    if (hotKey == 0)
        return String(u"None");
    _dword mods = hotKey >> 8, vk = hotKey & 0xFF;
    String text;
    if (mods & HOTKEYF_CONTROL)
        text += u"Ctrl + ";
    if (mods & HOTKEYF_SHIFT)
        text += u"Shift + ";
    if (mods & HOTKEYF_ALT)
        text += u"Alt + ";
    if (vk)
        text += KeyName(vk);
    return text;
}

// Sends WM_COMMAND with the control's id in the low word, the code in the high word and the
// control as lParam. It is sent, not posted, so the parent has handled it on return. A control
// without a parent notifies nobody.
void NotifyParent(WindowRecord* control, int code) {
    if (!control || !control->parent)
        return;
    SendMessage(control->parent, WM_COMMAND, MakeWParam(int(control->id), code), reinterpret_cast<LPARAM>(control));
}

// Has to run before the first of these controls is created, since creation looks the class up by
// name.
void RegisterControlClasses() {
    WindowClass button;
    button.name = u"Button";
    button.procedure = CheckBoxProcedure;
    RegisterWindowClass(button);
    WindowClass combo;
    combo.name = u"ComboBox";
    combo.procedure = ComboBoxProcedure;
    RegisterWindowClass(combo);
    WindowClass hotKey;
    hotKey.name = u"msctls_hotkey32";
    hotKey.procedure = HotKeyBoxProcedure;
    hotKey.cursor = IDC_IBEAM;
    RegisterWindowClass(hotKey);
}

} // namespace WindowInternal

} // namespace Tivor
