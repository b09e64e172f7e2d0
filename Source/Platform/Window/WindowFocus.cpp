// Focus and activation: the focus window, the active and the foreground top-level window.
#include "Platform/Window/WindowTable.h"

namespace Tivor {

namespace WindowInternal {

// A child or hidden window is refused and changes nothing; null deactivates. The old window gets
// its messages while g.active still names it, the new one after the switch, each with the other as
// lParam.
void SetActive(WindowRecord* top, bool click) {
    WindowTable& g = Table();
    if (top && (!top->visible || top->IsChild()))
        return;
    if (g.active == top)
        return;
    HWND old = g.active;
    if (old && WindowInternal::Check(old)) {
        SendMessage(old, WM_NCACTIVATE, 0, 0);
        SendMessage(old, WM_ACTIVATE, MakeWParam(WA_INACTIVE, old->minimized), reinterpret_cast<LPARAM>(top));
    }
    g.active = top;
    // Deactivating with null leaves g.foreground alone; NativeActivate clears that itself.
    if (top) {
        g.foreground = top;
        SendMessage(top, WM_NCACTIVATE, 1, 0);
        SendMessage(top, WM_ACTIVATE, MakeWParam(click ? WA_CLICKACTIVE : WA_ACTIVE, top->minimized),
                    reinterpret_cast<LPARAM>(old));
    }
}

// The focus is dropped without a WM_KILLFOCUS. Only the active window hands its activation on.
void FocusLeavesHidden(WindowRecord* w) {
    WindowTable& g = Table();
    if (g.focus && IsDescendant(g.focus, w))
        g.focus = nullptr;
    if (g.active != w)
        return;
    // Deactivating first means the next window's WM_ACTIVATE names no predecessor. If no window
    // qualifies below, none stays active.
    SetActive(nullptr, false);
    // The next visible window of ours takes the activation, as the system would.
    for (auto it = g.topLevels.rbegin(); it != g.topLevels.rend(); ++it)
        if ((*it)->visible && !(*it)->minimized && *it != w) {
            SetActive(*it, false);
            break;
        }
}

// Only the table's pointers are cleared here; no message goes to the window.
void FocusLeavesDestroyed(WindowRecord* w) {
    WindowTable& g = Table();
    if (g.focus && IsDescendant(g.focus, w))
        g.focus = nullptr;
    if (g.active == w)
        g.active = nullptr;
    if (g.foreground == w)
        g.foreground = nullptr;
}

void NativeActivate(HWND window, bool activeNow) {
    WindowTable& g = Table();
    WindowRecord* w = Check(window);
    if (!w)
        return;
    if (activeNow) {
        SetActive(w, false);
        // SetActive returns early for a window that is already active, so the foreground is set
        // here too.
        g.foreground = w;
    } else if (g.active == w) {
        // Reached only while w is still active, so a late deactivation of another window changes
        // nothing.
        SetActive(nullptr, false);
        g.foreground = nullptr;
    }
}

} // namespace WindowInternal

using namespace WindowInternal;

// ---- focus and activation ----

HWND SetFocus(HWND window) {
    WindowTable& g = Table();
    WindowRecord* w = Check(window);
    HWND old = g.focus;
    // A stale handle is refused, while null goes on and takes the focus away.
    if (window && !w)
        return nullptr;
    if (w && RootOf(w) != g.active && RootOf(w)->visible)
        SetActive(RootOf(w), false);
    if (old == w)
        return old;
    if (old && Check(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(w), 0);
    g.focus = w;
    if (w) {
        SendMessage(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        // The WM_SETFOCUS handler may have destroyed w.
        if (Check(w))
            g.backend->FocusNative(w);
    }
    return old;
}

HWND GetFocus() { return Check(Table().focus); }
HWND GetActiveWindow() { return Check(Table().active); }

bool SetForegroundWindow(HWND window) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    WindowRecord* root = RootOf(w);
    Table().backend->ForegroundNative(root);
    Raise(root); // after the system's raise, so that its owned windows stay over it
    SetActive(root, false);
    Table().foreground = root;
    return true;
}

HWND GetForegroundWindow() { return Check(Table().foreground); }

} // namespace Tivor
