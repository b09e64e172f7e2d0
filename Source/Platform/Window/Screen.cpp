// The screen, the pointer and the keyboard state, as the backend reports them.
#include "Platform/Window/WindowRecord.h"

namespace Tivor {

using namespace WindowInternal;

// ---- screen, cursor, keyboard ----

int GetSystemMetrics(int index) {
    // Without a backend every metric is 0, the fixed ones below included.
    Backend* b = ActiveBackend();
    if (!b)
        return 0;
    switch (index) {
    case SM_CXSCREEN:
        return b->ScreenRect().Width();
    case SM_CYSCREEN:
        return b->ScreenRect().Height();
    case SM_CYCAPTION:
        return 23;
    case SM_CYMENU:
        return 20;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    default:
        return 0;
    }
}

bool GetWorkArea(Rect& rect) {
    Backend* b = ActiveBackend();
    if (!b)
        return false;
    rect = b->WorkArea();
    return true;
}

// The window is not looked at: the answer is the same work area for each one.
bool GetMonitorWorkArea(HWND window, Rect& rect) { return GetWorkArea(rect); }

bool WindowManagerMaximises() {
    Backend* b = ActiveBackend();
    return b && b->ManagesMaximised();
}

// The point is left untouched when this returns false, so callers must check the result before
// using it.
bool GetCursorPos(Point& point) {
    Backend* b = ActiveBackend();
    if (!b)
        return false;
    point = b->CursorPosition();
    return true;
}

bool SetCursorPos(int x, int y) {
    Backend* b = ActiveBackend();
    if (!b)
        return false;
    b->MoveCursor(Point{x, y});
    return true;
}

bool SetCursor(int cursorId) {
    Backend* b = ActiveBackend();
    if (!b)
        return false;
    b->ShowCursorShape(cursorId);
    return true;
}

_word GetKeyState(int virtualKey) {
    Backend* b = ActiveBackend();
    // Only the high bit, which means the key is down, is ever set. The low bit that Win32 uses for
    // a toggled key stays 0, so test for 0x8000 and not for 1.
    return (b && b->IsKeyDown(virtualKey)) ? 0x8000 : 0;
}

_dword GetModifierState() {
    _dword state;
    // A state found here wins over the backend's; the backend is asked only when there is none.
    if (CurrentKeyState(state))
        return state;
    Backend* b = ActiveBackend();
    return b ? b->Modifiers() : 0;
}

} // namespace Tivor
