// Default processing of the non-client side: hit testing and cursors, presses on the caption, the
// sizing frame and the menu bar, the menu bar's band, and the tracking limits of a placement.
#include "Platform/Window/WindowRecord.h"

#include <algorithm>

namespace Tivor::WindowInternal {

namespace {

// Works from the outside in, and the order matters: the client area is tested before the sizing
// frame, so the frame can be gripped only where the client area leaves room for it.
int DefaultHitTest(WindowRecord* w, Point screen) {
    Point o = WindowOrigin(w);
    Point p{screen.x - o.x, screen.y - o.y};
    Rect whole{0, 0, w->rect.Width(), w->rect.Height()};
    if (!whole.Contains(p))
        return HTNOWHERE;
    if (w->ClientArea().Contains(p))
        return HTCLIENT;
    // A window with the system's caption has its sizing frame outside, drawn by the system.
    bool systemFrame = (w->style & WS_CAPTION) == WS_CAPTION;
    // WS_CAPTION is made of two style bits, hence the comparison with the whole mask above: a
    // window with only one of them still gets its frame here. A maximized window has none.
    if ((w->style & WS_THICKFRAME) && !w->maximized && !systemFrame) {
        const int b = 4;
        bool left = p.x < b, right = p.x >= whole.right - b, top = p.y < b, bottom = p.y >= whole.bottom - b;
        // Corners go first because a point there also lies on two sides. In a window 200 wide, x
        // 198 is on the right; with y 1 it is HTTOPRIGHT, not HTRIGHT.
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    // The menu bar is the lowest part of the top inset. With an inset of 50 and a bar of 20, rows
    // 30 to 49 are HTMENU and rows 0 to 29 fall through to HTCAPTION.
    if (w->menu && p.y < w->clientInset.top && p.y >= w->clientInset.top - ActiveBackend()->MenuBarHeight(w))
        return HTMENU;
    if (p.y < w->clientInset.top)
        return HTCAPTION;
    return HTBORDER;
}

int CursorForHit(WindowRecord* w, int hit) {
    switch (hit) {
    case HTCLIENT: return w->windowClass->cursor ? w->windowClass->cursor : IDC_ARROW;
    case HTLEFT: case HTRIGHT: return IDC_SIZEWE;
    case HTTOP: case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT: case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT: case HTBOTTOMLEFT: return IDC_SIZENESW;
    default: return IDC_ARROW;
    }
}

// A press outside the client area: a menu item's command, or the system's move or size drag.
void NonClientPress(WindowRecord* w, WPARAM wParam, LPARAM lParam, const Message* current) {
    int hit = int(wParam);
    Message synthetic;
    // The drag calls need a message; without a current one, an equal message is built from the
    // parameters.
    if (!current) {
        synthetic.window = w;
        synthetic.message = WM_NCLBUTTONDOWN;
        synthetic.wParam = wParam;
        synthetic.lParam = lParam;
        current = &synthetic;
    }
    WindowRecord* top = w;
    // A child that answers HTCAPTION or a sizing code thereby moves or sizes its top-level window.
    while (top->IsChild() && top->parent)
        top = top->parent;
    uintptr_t id = 0;
    Point o = WindowOrigin(w);
    Backend* backend = ActiveBackend();
    // The command is posted, so the press is finished before it runs. A press on the bar beside
    // any item does nothing.
    if (hit == HTMENU && MenuItemAt(w, Point{XFromLParam(lParam) - o.x, YFromLParam(lParam) - o.y}, id))
        PostMessage(w, WM_COMMAND, MakeWParam(int(id), 0), 0);
    else if (hit == HTCAPTION && !top->maximized)
        backend->BeginMoveDrag(top, *current);
    else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT && (top->style & WS_THICKFRAME))
        backend->BeginResizeDrag(top, hit, *current);
}

// Resizable and overlapped top-level windows keep to their tracking limits.
void KeepToLimits(WindowRecord* w, WindowPos* pos) {
    bool limited = (w->style & WS_THICKFRAME) || !(w->style & (WS_POPUP | WS_CHILD));
    if (!pos || w->IsChild() || !limited || (pos->flags & SWP_NOSIZE))
        return;
    MinMaxInfo info = TrackLimits(w);
    // std::clamp requires its upper bound not to be below the lower, so the minimum wins a
    // conflict: limits of 300 and 200 give a width of 300.
    pos->width = std::clamp(pos->width, info.minTrackSize.x, std::max(info.minTrackSize.x, info.maxTrackSize.x));
    pos->height = std::clamp(pos->height, info.minTrackSize.y, std::max(info.minTrackSize.y, info.maxTrackSize.y));
}

} // namespace

// True means the message is dealt with and result is its answer; false leaves it to the caller,
// with result at 0.
bool DefaultNonClient(WindowRecord* w, _dword message, WPARAM wParam, LPARAM lParam, const Message* current,
                      LRESULT& result) {
    result = 0;
    switch (message) {
    case WM_NCHITTEST:
        result = DefaultHitTest(w, Point{XFromLParam(lParam), YFromLParam(lParam)});
        return true;
    case WM_SETCURSOR: {
        // The parent is asked first and can settle the cursor by answering nonzero.
        if (w->IsChild() && w->parent && SendMessage(w->parent, message, wParam, lParam)) {
            result = 1;
            return true;
        }
        int hit = int(int16_t(LoWord(lParam)));
        // wParam names the window under the pointer. When a child's message is passed up, this
        // test keeps the parent from setting its own client cursor, and the child then chooses.
        if (reinterpret_cast<HWND>(wParam) == w || hit != HTCLIENT)
            SetCursor(CursorForHit(w, hit));
        return true;
    }
    case WM_NCLBUTTONDOWN:
        NonClientPress(w, wParam, lParam, current);
        return true;
    case WM_NCLBUTTONDBLCLK:
        if (int(wParam) == HTCAPTION && !w->IsChild()) {
            if (w->maximized)
                ShowWindow(w, SW_RESTORE);
            else if (w->style & WS_MAXIMIZEBOX)
                ShowWindow(w, SW_MAXIMIZE);
        }
        return true;
    case WM_NCACTIVATE:
        result = 1;
        return true;
    case WM_NCCALCSIZE:
        // The menu bar takes the band above the client area.
        if (wParam && lParam && w->menu)
            reinterpret_cast<NcCalcSizeParams*>(lParam)->rects[0].top += ActiveBackend()->MenuBarHeight(w);
        return true;
    case WM_NCPAINT:
        PaintMenuBar(w);
        return true;
    case WM_WINDOWPOSCHANGING:
        // Changes the proposed size in place, so the sender sees the limited values.
        KeepToLimits(w, reinterpret_cast<WindowPos*>(lParam));
        return true;
    case WM_GETMINMAXINFO:
        return true;
    default:
        return false;
    }
}

} // namespace Tivor::WindowInternal
