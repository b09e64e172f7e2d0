// The painted frame of the IM window and the game's pop-up page: border, title image, caption and
// a close button, and the pop-up's rule of staying inside its owner.
#include "launcher/web/WebWindow.h"

#include "Common/Log.h"
#include "Platform/PageText.h"

namespace Tivor {

namespace {

// Draws and runs the non-client part of a page window. WebWindowFrameMessage receives the window's
// messages and returns true when result is the final answer, or false when the caller still has to
// process the message. Sizing reserves the border and title strip, and painting fills them and
// records in closeRect where the close image went. The mouse code tests against that rectangle, so
// a paint must come before a close click can hit. For pop-up pages, moves are clamped to the owner
// twice: while the position is still a proposal, and again after it has taken effect.
constexpr int cUnknownTitleHeight = 27;
// How far below its owner's top a pop-up page keeps.
constexpr int cPopupTopMargin = 50;
// The margin kept inside a maximised owner.
constexpr int cPopupMaximisedMargin = 10;

// A screen point in window coordinates.
Point InWindow(HWND window, Point screen) {
    // Matches the coordinates of the window's own canvas, in which closeRect is kept: with the
    // window at 300,200, screen point 310,215 becomes 10,15.
    Rect r;
    GetWindowRect(window, r);
    return Point{screen.x - r.left, screen.y - r.top};
}

bool InsideClose(const WebWindow& page, Point screen) {
    // An empty rectangle means no close image has a recorded place, so nothing can hit it.
    if (page.closeRect.IsEmpty())
        return false;
    Point p = InWindow(page.Handle(), screen);
    const Rect& c = page.closeRect;
    // The edges are outside: for a button from 373 to 393, x hits from 374 to 392.
    return c.left < p.x && p.x < c.right && c.top < p.y && p.y < c.bottom;
}

void HideAndClearBlur(WebWindow& page) {
    // The window is kept for showing again. The owner is told afterwards through SendMessage,
    // which returns once the owner has handled it.
    page.Hide();
    if (page.owner != nullptr)
        SendMessage(page.owner, WM_PAGE_CLEARBLUR, 0, 0);
}

void NewMessage(WebWindow& page) {
    HWND hwnd = page.Handle();
    bool shown = page.IsShown();
    // A page that is both shown and in the foreground needs no notice; a shown page behind another
    // window still goes on to the flash.
    if (GetForegroundWindow() == hwnd && shown) {
        LogTrace(u"webpage got new msg, but window foreground");
        return;
    }
    LogTrace(u"webpage got new msg");
    if (page.owner != nullptr)
        SendMessage(page.owner, WM_PAGE_NEWMSG, 0, 0);
    // Minimised it shows on the task bar.
    if (!shown)
        ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    // Comes last, so that a page that was hidden already has its minimised window to flash.
    FlashWindow(hwnd, true);
}

void NameReceived(WebWindow& page, WPARAM text) {
    // The message carries a pointer to zero-terminated text. It is passed on to the owner with
    // SendMessage, so it has to stay valid until this handler returns.
    StringPtr name(reinterpret_cast<const char16_t*>(text));
    String caption = String(name) + page.titleSuffix;
    // Must come before the repaint below, which reads the caption back from the window.
    SetWindowText(page.Handle(), caption);
    if (page.owner != nullptr)
        SendMessage(page.owner, WM_PAGE_GSNAME, text, 1);
    PaintWebWindowFrame(page, false);
}

void ClientInside(WebWindow& page, LPARAM lParam) {
    NcCalcSizeParams* params = reinterpret_cast<NcCalcSizeParams*>(lParam);
    if (params == nullptr)
        return;
    // On entry rects[0] is the proposed window, on return the client area. Window 100,100 to
    // 500,400 with border 2 and title 27 gives 102,129 to 498,398.
    int b = page.borderWidth;
    Rect& r = params->rects[0];
    r = Rect{r.left + b, r.top + b + WebWindowTitleHeight(page), r.right - b, r.bottom - b};
    // A window narrower than its two borders would get a negative width; it gets an empty client
    // area instead. The same holds for the height below.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
}

// Mode 4 keeps inside its owner, also after a move the desktop made on its own.
void PositionChanging(WebWindow& page, LPARAM lParam) {
    WindowPos* pos = reinterpret_cast<WindowPos*>(lParam);
    if (pos == nullptr || page.owner == nullptr)
        return;
    // The proposal is edited in place, before the window moves, so the page is not first seen
    // outside its owner.
    Point p = ClampPopupPosition(page.owner, pos->x, pos->y, pos->width, pos->height);
    pos->x = p.x;
    pos->y = p.y;
}

void PositionChanged(WebWindow& page) {
    // A minimised owner has no useful rectangle to clamp against, so the page and its stored
    // offset stay as they are.
    if (page.owner == nullptr || IsIconic(page.owner))
        return;
    Rect self, owner;
    GetWindowRect(page.Handle(), self);
    GetWindowRect(page.owner, owner);
    Point p = ClampPopupPosition(page.owner, self.left, self.top, self.Width(), self.Height());
    if (p.x != self.left || p.y != self.top) {
        // This move brings the position message again. That pass finds the point already clamped,
        // since clamping twice changes nothing, and stores the offset; hence the return here.
        SetWindowPos(page.Handle(), nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // Distance from the owner's top left corner: page at 260,180 and owner at 200,100 give 60,80.
    page.offset = Point{self.left - owner.left, self.top - owner.top};
}

bool NonClientMouse(WebWindow& page, _dword message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND hwnd = page.Handle();
    if (message == WM_NCLBUTTONDOWN) {
        // A press beside the button returns false, so the usual caption handling, such as
        // dragging, still happens.
        if (!InsideClose(page, Point{XFromLParam(lParam), YFromLParam(lParam)}))
            return false;
        if (page.hideOnClose) {
            HideAndClearBlur(page);
            result = 0;
            return true;
        }
        // Goes straight to the default procedure, which destroys the window, without passing
        // through the WM_CLOSE case below.
        result = DefWindowProc(hwnd, WM_CLOSE, 0, 0);
        return true;
    }
    Point screen{XFromLParam(lParam), YFromLParam(lParam)};
    // The leave message carries no position, so the cursor is asked instead.
    if (message == WM_NCMOUSELEAVE)
        GetCursorPos(screen);
    PaintWebWindowFrame(page, InsideClose(page, screen));
    (void)wParam;
    return false;
}

} // namespace

int WebWindowTitleHeight(const WebWindow& page) {
    // Sizing and painting both take the height from here, which makes the client area begin
    // exactly where the painted title ends.
    if (page.titleImage != nullptr)
        return page.titleImage->Height();
    int h = GetSystemMetrics(SM_CYCAPTION);
    return h > 0 ? h : cUnknownTitleHeight;
}

Point ClampPopupPosition(HWND owner, int x, int y, int width, int height) {
    Rect o;
    if (!GetWindowRect(owner, o))
        return Point{x, y};
    // For a maximised owner the top limit is 10 + 50 = 60 below its top edge. For an owner from
    // 0,0 to 1000,700 that is not maximised, a 400 by 300 page asked for at 800,10 lands at
    // 600,50.
    int m = IsZoomed(owner) ? cPopupMaximisedMargin : 0;
    // Too large to fit: the left and top edges win.
    if (x > o.right - m - width)
        x = o.right - m - width;
    if (x < o.left + m)
        x = o.left + m;
    if (y > o.bottom - m - height)
        y = o.bottom - m - height;
    if (y < o.top + m + cPopupTopMargin)
        y = o.top + m + cPopupTopMargin;
    return Point{x, y};
}

void PaintWebWindowFrame(WebWindow& page, bool closeHover) {
    HWND hwnd = page.Handle();
    Canvas* c = GetWindowDC(hwnd);
    if (c == nullptr)
        return;
    Rect r;
    GetWindowRect(hwnd, r);
    int W = r.Width(), H = r.Height(), b = page.borderWidth;
    _dword border = OpaqueColour(page.borderColour);
    // Four strips along the window's edges; the corners are covered twice in the same colour.
    c->FillRect(Rect{0, 0, W, b}, border);
    c->FillRect(Rect{0, H - b, W, H}, border);
    c->FillRect(Rect{0, 0, b, H}, border);
    c->FillRect(Rect{W - b, 0, W, H}, border);
    int titleHeight = WebWindowTitleHeight(page);
    if (page.titleImage != nullptr)
        c->DrawImage(*page.titleImage, Rect{b, b, b + W - 2 * b, b + titleHeight});
    if (!page.titleFont.IsEmpty()) {
        TextStyle style;
        style.face = page.titleFont;
        style.colour = OpaqueColour(page.titleColour);
        style.wrap = false;
        c->DrawText(GetWindowText(hwnd), style, Rect{b + 8, b + 4, W - 2 * b, b + titleHeight});
    }
    // Without a hover image the normal one stays in use.
    const Image* close = closeHover && page.closeHoverImage != nullptr ? page.closeHoverImage : page.closeImage;
    if (close != nullptr) {
        // closeRight counts from the inner side of the right border: width 400, border 2,
        // closeRight 5 and a 20 pixel image give x = 373.
        int x = W - page.closeRight - b - close->Width(), y = b + page.closeTop;
        c->DrawImageAt(*close, x, y);
        // Kept for InsideClose, so the clickable area follows the image when the window is resized
        // and repainted.
        page.closeRect = Rect{x, y, x + close->Width(), y + close->Height()};
    }
    ReleaseDC(hwnd, c);
}

bool WebWindowFrameMessage(WebWindow& page, _dword message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND hwnd = page.Handle();
    result = 0;
    switch (message) {
    case WM_CLOSE:
        if (!page.hideOnClose) {
            result = DefWindowProc(hwnd, message, wParam, lParam);
            return true;
        }
        HideAndClearBlur(page);
        return true;
    case WM_CONTEXTMENU:
    case WM_NCRBUTTONDOWN:
        // Ends any mouse capture or menu mode, and the message stops here so that no system menu
        // opens.
        SendMessage(hwnd, WM_CANCELMODE, 0, 0);
        return true;
    case WM_WINDOWPOSCHANGING:
        if (page.mode != cWebPopupPage)
            return false;
        // Clamps first, so the default procedure already works on the corrected position.
        PositionChanging(page, lParam);
        result = DefWindowProc(hwnd, message, wParam, lParam);
        return true;
    case WM_WINDOWPOSCHANGED:
        if (page.mode == cWebPopupPage)
            PositionChanged(page);
        return false;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            LogTrace(u"webpage restored, clear blur");
            if (page.owner != nullptr)
                SendMessage(page.owner, WM_PAGE_CLEARBLUR, 0, 0);
        }
        return false;
    case WM_NCCALCSIZE:
        // With wParam 0 the rectangle is left alone, which makes the client area the whole window.
        if (wParam != 0)
            ClientInside(page, lParam);
        return true;
    case WM_NCHITTEST: {
        result = DefWindowProc(hwnd, message, wParam, lParam);
        // The places of the system's caption buttons count as plain caption, since the frame
        // paints its own close button.
        if (result == HTMINBUTTON || result == HTMAXBUTTON || result == HTCLOSE)
            result = HTCAPTION;
        return true;
    }
    case WM_NCPAINT:
        PaintWebWindowFrame(page, false);
        return true;
    case WM_NCACTIVATE:
        PaintWebWindowFrame(page, false);
        // Non-zero lets the activation change go ahead; skipping the default procedure keeps it
        // from drawing a standard caption over the painted one.
        result = 1;
        return true;
    case WM_NCMOUSEMOVE:
    case WM_NCMOUSELEAVE:
    case WM_NCLBUTTONDOWN:
        return NonClientMouse(page, message, wParam, lParam, result);
    case WM_PAGE_NEWMSG:
        NewMessage(page);
        return true;
    case WM_PAGE_GSNAME:
        NameReceived(page, wParam);
        return true;
    case WM_PAGE_CONSOLE: {
        // Escaped: a page's line break must not start a log line of its own.
        const char16_t* text = wParam != 0 ? reinterpret_cast<const char16_t*>(wParam) : u"";
        LogTrace(u"[MC] WEB 0x%x LOG: %ls", TraceId(page.host), PageTextForLog(text, Text::Length(text)).Str());
        return true;
    }
    default:
        return false;
    }
}

} // namespace Tivor
