/*
 * Ties a native window to a browser host and decides when the pair may be seen. createWebWindow
 * makes the window, stores the page pointer in its user data and then makes the host.
 * WebWindowProc finds the page through that pointer, offers messages to the painted frame first in
 * the framed modes, and lets PageMessage turn the browser's notifications into docReady, pageDone
 * and callbacks. A page becomes visible when it is wanted and one of those two flags is set,
 * unless ForceShow skips the wait. The page owns its host, which is released either by the
 * destructor or when the native window is destroyed first.
 */
#include "launcher/web/WebWindow.h"

#include "Common/Log.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

const char16_t cWebWindowClass[] = u"Tivor Web Window";

namespace {

void LogShowLine(const WebWindow& page, const char16_t* what, int force) {
    LogTrace(u"[MC] %ls page 0x%x in window 0x%x, pagedone %d, ready %d, force %d", what, TraceId(page.host),
             TraceId(page.Handle()), int(page.pageDone), int(page.docReady), force);
}

// The host goes first: its view is a child of the window.
void ReleaseHost(WebWindow& page) {
    // createWebWindow points activeObject at the same host, so it is cleared before the host is
    // destroyed. Both the destructor and WM_DESTROY may come here; the second call finds null and
    // does nothing.
    page.activeObject = nullptr;
    if (page.host != nullptr) {
        DestroyBrowserHost(page.host);
        page.host = nullptr;
    }
}

struct Placement {
    HWND parent;
    _dword style, exStyle;
    int x, y;
};

// Parent and styles by mode; positions of modes 2 and 4 follow the owner's top-left corner.
Placement PlacementFor(HWND owner, int x, int y, int mode) {
    // Without a usable owner the rectangle is zero and offsets count from the screen's origin.
    // With the owner's corner at (200, 100), an offset of (10, 20) puts a start page at (210,
    // 120).
    Rect ownerRect;
    if (owner == nullptr || !GetWindowRect(owner, ownerRect))
        ownerRect = Rect{};
    switch (mode) {
    case cWebPageInWindow:
        return Placement{owner, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, x, y};
    case cWebToolWindow:
        return Placement{owner, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_TOOLWINDOW, x, y};
    // Owned, so that they stay over their owner when it comes to the front (a window manager keeps
    // them over it too).
    case cWebStartPage:
        return Placement{owner, WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, ownerRect.left + x, ownerRect.top + y};
    // The painted frame stands for the system's caption (which would be drawn over it here).
    case cWebIMWindow:
        return Placement{owner, WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, WS_EX_APPWINDOW, x, y};
    // Takes the pop-up page and also any mode value not named above.
    default:
        return Placement{owner, WS_POPUP | WS_SYSMENU, WS_EX_TOOLWINDOW, ownerRect.left + x, ownerRect.top + y};
    }
}

bool IsFramed(const WebWindow& page) { return page.mode == cWebIMWindow || page.mode == cWebPopupPage; }

void OnDocumentComplete(WebWindow& page) {
    // The callback runs only if the host confirms a complete document, but docReady is set either
    // way. Later completions skip this block until a new navigation clears the flag.
    if (!page.docReady && page.onFirstDocument != nullptr) {
        if (page.host->IsDocumentComplete())
            page.onFirstDocument(page);
        page.docReady = true;
    }
    if (page.wantShown && !page.IsShown()) {
        LogTrace(u"[MC] Page 0x%x ready in window 0x%x, doc ready %d", TraceId(page.host), TraceId(page.Handle()),
                 int(page.docReady));
        page.Show();
        // Showing the page may take the focus, so a start page hands it back to its visible frame.
        if (page.mode == cWebStartPage && IsWindowVisible(page.owner))
            SetFocus(page.owner);
    }
}

void OnScriptStart(WebWindow& page) {
    // Without forceShow a started script changes nothing, and the page waits for its document
    // instead.
    if (!page.forceShow) {
        LogTrace(u"[MC] Start to load page, but not shown");
        return;
    }
    page.pageDone = true;
    if (page.wantShown && !page.IsShown()) {
        LogTrace(u"[MC] Page 0x%x done in window 0x%x, show is %d", TraceId(page.host), TraceId(page.Handle()),
                 int(page.wantShown));
        page.Show();
    }
}

// A navigation that failed or became a download leaves the document shown before it: the page is
// ready again and shows as after a navigation to that document (else it stays hidden under the
// frame's "connecting" text over nothing).
void OnNavigateError(WebWindow& page) {
    LogTrace(u"[MC] Page 0x%x visit error, pagedone %d, ready %d", TraceId(page.host), int(page.pageDone),
             int(page.docReady));
    // A page that is still ready has nothing to restore, and without a complete document there is
    // nothing to show.
    if (page.docReady || !page.host->IsDocumentComplete())
        return;
    page.docReady = true;
    // The callback goes first because it may call Show and so set wantShown again, after a
    // navigation callback such as startPageBeforeNavigate has cleared it.
    if (page.onNavigateComplete != nullptr)
        page.onNavigateComplete(page);
    if (page.wantShown && !page.IsShown()) {
        LogTrace(u"[MC] Page 0x%x ready in window 0x%x, doc ready %d", TraceId(page.host), TraceId(page.Handle()),
                 int(page.docReady));
        page.Show();
    }
}

// The messages every mode answers; true when answered.
bool PageMessage(WebWindow& page, HWND hwnd, _dword message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
    case WM_SIZE:
        // The low word is the width and the high word the height: 0x01E00280 gives 640 by 480. The
        // host is not tested here because WebWindowProc has already ruled out null.
        page.host->Resize(LoWord(uintptr_t(lParam)), HiWord(uintptr_t(lParam)));
        return true;
    // The empty paint marks the area as valid; without it the system would keep sending WM_PAINT.
    case WM_PAINT: {
        PaintStruct paint;
        BeginPaint(hwnd, paint);
        EndPaint(hwnd, paint);
        return true;
    }
    // Only the focus is set here. Returning false leaves the activation itself to DefWindowProc.
    case WM_MOUSEACTIVATE:
        SetFocus(page.mode == cWebStartPage && IsWindowVisible(page.owner) ? page.owner : hwnd);
        return false;
    case WM_BEFORE_NAVIGATE:
        // Only the first navigation after a ready page counts; further ones before the next
        // document neither clear the flags nor call back again.
        if (page.docReady) {
            page.docReady = page.pageDone = false;
            if (page.onBeforeNavigate != nullptr)
                page.onBeforeNavigate(page);
        }
        return true;
    case WM_NAVIGATE_COMPLETE:
        if (page.onNavigateComplete != nullptr)
            page.onNavigateComplete(page);
        return true;
    case WM_DOCUMENT_COMPLETE:
        OnDocumentComplete(page);
        return true;
    case WM_NAVIGATE_ERROR:
        OnNavigateError(page);
        return true;
    case WM_SCRIPT_START:
        OnScriptStart(page);
        return true;
    // Kept from DefWindowProc, which would erase the background and pass the wheel on to the
    // parent.
    case WM_ERASEBKGND:
    case WM_MOUSEWHEEL:
        return true;
    case WM_CLOSE:
        // A framed page or one without an owner gets the default, which destroys the window; the
        // others ask their owner to close instead.
        if (IsFramed(page) || page.owner == nullptr)
            return false;
        SendMessage(page.owner, WM_CLOSE, 0, 0);
        return true;
    default:
        return false;
    }
}

LRESULT WebWindowProc(HWND hwnd, _dword message, WPARAM wParam, LPARAM lParam) {
    WebWindow* page = WebWindowOf(hwnd);
    // Messages sent during CreateWindowEx arrive before the pointer is stored, so they find no
    // page and take the default path.
    if (page == nullptr)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // WM_DESTROY comes before the child windows are destroyed, so the host can still let go of its
    // view in order.
    if (message == WM_DESTROY) {
        ReleaseHost(*page);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    // The last message of the window. Link and handle are cleared so that Exists() turns false and
    // the destructor does not destroy the window again; the WebWindow object itself lives on until
    // someone deletes it.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        page->window.handle = nullptr;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    if (page->host == nullptr)
        return DefWindowProc(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    if (IsFramed(*page) && WebWindowFrameMessage(*page, message, wParam, lParam, result))
        return result;
    if (PageMessage(*page, hwnd, message, wParam, lParam, result))
        return result;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

bool RegisterWebWindowClass() {
    // The class is shared by every web window, so only the first creation registers it.
    if (IsWindowClassRegistered(cWebWindowClass))
        return true;
    WindowClass c;
    c.name = cWebWindowClass;
    c.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    c.procedure = WebWindowProc;
    c.cursor = IDC_ARROW;
    c.icon = 0;
    return RegisterWindowClass(c);
}

} // namespace

WebWindow::~WebWindow() {
    ReleaseHost(*this);
    if (IsWindow(window.handle)) {
        // With the link cut first, the messages sent while the window is destroyed no longer reach
        // this half-destroyed object.
        SetWindowLongPtr(window.handle, GWLP_USERDATA, 0);
        window.Destroy();
    }
    window.handle = nullptr;
    FreeImages();
}

bool WebWindow::IsShown() const { return (GetWindowLongPtr(window.handle, GWL_STYLE) & WS_VISIBLE) != 0; }

void WebWindow::Show() {
    LogShowLine(*this, u"Show", 0);
    wantShown = true;
    // Before anything is ready only the wish is recorded; OnDocumentComplete or OnScriptStart acts
    // on it later.
    if (pageDone || docReady)
        window.Show(true);
}

void WebWindow::ForceShow() {
    LogShowLine(*this, u"Show", 1);
    wantShown = true;
    window.Show(true);
}

void WebWindow::Hide() {
    LogShowLine(*this, u"Hide", 0);
    // Clearing the wish matters even for a hidden window, or the next finished document would show
    // it.
    wantShown = false;
    window.Show(false);
}

int WebWindow::Navigate(StringPtr url) { return NavigateBrowser(host, url); }

void WebWindow::SetOption(char16_t letter, bool value) {
    if (host != nullptr)
        host->SetOption(letter, value);
}

String WebWindow::Location() const { return host != nullptr ? host->LocationUrl() : String(); }

HWND WebWindow::InnermostChild() const {
    HWND at = window.handle;
    for (HWND child = GetWindow(at, GW_CHILD); child != nullptr; child = GetWindow(at, GW_CHILD))
        at = child;
    return at;
}

void WebWindow::SetFrameImages(StringPtr title, StringPtr close, StringPtr closeHover) {
    // The page owns its images, so the old set is freed before the pointers are overwritten.
    FreeImages();
    titleImage = title.IsEmpty() ? nullptr : LoadSkinImage(title);
    closeImage = close.IsEmpty() ? nullptr : LoadSkinImage(close);
    closeHoverImage = closeHover.IsEmpty() ? nullptr : LoadSkinImage(closeHover);
}

void WebWindow::FreeImages() {
    delete titleImage;
    delete closeImage;
    delete closeHoverImage;
    // Null pointers make a second call harmless, as when the destructor follows an earlier
    // FreeImages.
    titleImage = closeImage = closeHoverImage = nullptr;
}

WebWindow* createWebWindow(HWND owner, int x, int y, int width, int height, int mode) {
    if (!RegisterWebWindowClass())
        return nullptr;
    WebWindow* page = new WebWindow;
    page->mode = mode;
    page->owner = owner;
    page->offset = Point{x, y};
    page->size = Size{width, height};
    Placement p = PlacementFor(owner, x, y, mode);
    // Created hidden: the show rule decides when it appears.
    _dword style = p.style & ~WS_VISIBLE;
    HWND hwnd = CreateWindowEx(p.exStyle, cWebWindowClass, u"", style, p.x, p.y, width, height, p.parent);
    if (hwnd == nullptr) {
        delete page;
        return nullptr;
    }
    page->window.handle = hwnd;
    // From here on messages reach the page. The host is made afterwards, so its notifications can
    // already find their page.
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<intptr_t>(page));
    page->host = CreateBrowserHost(hwnd);
    page->activeObject = page->host;
    if (mode != cWebIMWindow)
        page->Show();
    page->borderWidth = GetSystemMetrics(SM_CXDLGFRAME);
    return page;
}

WebWindow* WebWindowOf(HWND window) {
    // The class is checked before the user data is read, since a window of another class may keep
    // something else there.
    if (!IsWindow(window) || !GetClassName(window).Equals(cWebWindowClass, true))
        return nullptr;
    return reinterpret_cast<WebWindow*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

WebWindow* EnclosingWebWindow(HWND window) {
    for (HWND at = window; at != nullptr; at = GetParent(at)) {
        if (WebWindow* page = WebWindowOf(at))
            return page;
        if (GetAncestor(at, GA_PARENT) == nullptr)
            break;
    }
    return nullptr;
}

} // namespace Tivor
