// Window records: classes, creation and destruction, state, placement, focus, relations.
#include "Platform/Window/WindowRecord.h"

#include "Common/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace Tivor {

namespace {

struct WindowGlobals {
    Backend* backend = nullptr;
    bool started = false;
    std::vector<ClassRecord*> classes;
    std::vector<HWND> topLevels;
    std::unordered_set<WindowRecord*> live;
    std::mutex liveLock;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr;
    _qword serial = 0;
};

WindowGlobals& G() {
    static WindowGlobals globals;
    return globals;
}

ClassRecord* FindClass(StringPtr name) {
    for (ClassRecord* c : G().classes)
        if (c->name.Equals(name, false))
            return c;
    return nullptr;
}

HWND const cTopmost = reinterpret_cast<HWND>(intptr_t(-1));
HWND const cNotopmost = reinterpret_cast<HWND>(intptr_t(-2));
HWND const cBottom = reinterpret_cast<HWND>(intptr_t(1));

bool IsDescendant(WindowRecord* window, WindowRecord* ancestor) {
    for (WindowRecord* w = window; w; w = w->IsChild() ? w->parent : nullptr)
        if (w == ancestor)
            return true;
    return false;
}

WindowRecord* RootOf(WindowRecord* w) {
    while (w && w->IsChild() && w->parent)
        w = w->parent;
    return w;
}

// Asks the procedure for the client inset of the current rectangle.
void ComputeInset(WindowRecord* w) {
    NcCalcSizeParams params{};
    params.rects[0] = Rect{0, 0, w->rect.Width(), w->rect.Height()};
    params.rects[1] = params.rects[0];
    params.rects[2] = params.rects[0];
    params.position = nullptr;
    SendMessage(w, WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&params));
    Rect c = params.rects[0];
    Rect inset{c.left, c.top, w->rect.Width() - c.right, w->rect.Height() - c.bottom};
    if (inset.left < 0 || inset.top < 0 || inset.right < 0 || inset.bottom < 0)
        inset = Rect{};
    w->clientInset = inset;
}

void SetActive(WindowRecord* top, bool click) {
    WindowGlobals& g = G();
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
    if (top) {
        g.foreground = top;
        SendMessage(top, WM_NCACTIVATE, 1, 0);
        SendMessage(top, WM_ACTIVATE, MakeWParam(click ? WA_CLICKACTIVE : WA_ACTIVE, top->minimized),
                    reinterpret_cast<LPARAM>(old));
    }
}

void Raise(WindowRecord* w) {
    WindowGlobals& g = G();
    if (w->IsChild()) {
        if (WindowRecord* p = w->parent) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), w), c.end());
            c.push_back(w);
        }
    } else {
        auto& t = g.topLevels;
        t.erase(std::remove(t.begin(), t.end(), w), t.end());
        if (w->exStyle & WS_EX_TOPMOST) {
            t.push_back(w);
        } else {
            // Below every topmost window.
            auto it = std::find_if(t.begin(), t.end(), [](HWND x) { return (x->exStyle & WS_EX_TOPMOST) != 0; });
            t.insert(it, w);
        }
        // Owned windows stay above their owner.
        std::vector<HWND> owned;
        for (HWND x : t)
            if (x != w && x->parent == w)
                owned.push_back(x);
        for (HWND x : owned)
            Raise(x);
    }
    g.backend->RaiseNative(w);
}

void Lower(WindowRecord* w) {
    WindowGlobals& g = G();
    auto& list = w->IsChild() && w->parent ? w->parent->children : g.topLevels;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    list.insert(list.begin(), w);
    g.backend->RaiseNative(w);
}

void NewSurface(WindowRecord* w) {
    int width = std::max(0, w->rect.Width()), height = std::max(0, w->rect.Height());
    if (!w->surface) {
        w->surface = new Surface(width, height);
        w->surface->Clear((w->exStyle & WS_EX_LAYERED) ? 0 : 0xFFFFFFFF);
    } else {
        int oldW = w->surface->Width(), oldH = w->surface->Height();
        w->surface->Resize(width, height);
        if (!(w->exStyle & WS_EX_LAYERED) && (width > oldW || height > oldH)) {
            Canvas c(*w->surface);
            c.FillRect(Rect{oldW, 0, width, height}, 0xFFFFFFFF);
            c.FillRect(Rect{0, oldH, oldW, height}, 0xFFFFFFFF);
        }
    }
}

int ClampSize(int v, int limit = 32767) { return v < 0 ? 0 : (v > limit ? limit : v); }

// A top-level window never grows beyond the screen plus a frame's margin, as the system's
// maximum tracking size rules: an absurd size must not cost gigabytes of backing surface.
int MaxTrackWidth(_dword style) { return (style & WS_CHILD) ? 32767 : GetSystemMetrics(SM_CXSCREEN) + 12; }
int MaxTrackHeight(_dword style) { return (style & WS_CHILD) ? 32767 : GetSystemMetrics(SM_CYSCREEN) + 12; }

} // namespace

// ---- internal access ----

namespace WindowInternal {

std::vector<HWND>& TopLevels() { return G().topLevels; }

WindowRecord* Check(HWND window) {
    if (!window)
        return nullptr;
    WindowGlobals& g = G();
    std::lock_guard<std::mutex> lock(g.liveLock);
    if (g.live.find(window) == g.live.end())
        return nullptr;
    return window->magic == 0x574E4457 ? window : nullptr;
}

Point WindowOrigin(WindowRecord* w) {
    if (!w)
        return Point{};
    if (w->IsChild() && w->parent) {
        Point p = ClientOrigin(w->parent);
        return Point{p.x + w->rect.left, p.y + w->rect.top};
    }
    return Point{w->rect.left, w->rect.top};
}

Point ClientOrigin(WindowRecord* w) {
    Point p = WindowOrigin(w);
    if (w) {
        p.x += w->clientInset.left;
        p.y += w->clientInset.top;
    }
    return p;
}

Backend* ActiveBackend() {
    WindowGlobals& g = G();
    if (!g.started)
        InitializeWindowing();
    return g.backend;
}

void NativeGeometry(HWND window, const Rect& rect) {
    WindowRecord* w = Check(window);
    if (!w || w->IsChild() || w->minimized)
        return;
    bool moved = rect.left != w->rect.left || rect.top != w->rect.top;
    bool sized = rect.Width() != w->rect.Width() || rect.Height() != w->rect.Height();
    if (!moved && !sized)
        return;
    WindowPos pos{w, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                  _dword(SWP_NOZORDER | SWP_NOACTIVATE | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE))};
    w->rect = rect;
    if (sized) {
        NewSurface(w);
        ComputeInset(w);
        InvalidateRect(w, nullptr, true);
    }
    SendMessage(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

void NativeState(HWND window, bool minimized, bool maximized) {
    WindowRecord* w = Check(window);
    if (!w || (w->minimized == minimized && w->maximized == maximized))
        return;
    w->minimized = minimized;
    w->maximized = maximized;
    SendMessage(w, WM_SIZE, minimized ? SIZE_MINIMIZED : (maximized ? SIZE_MAXIMIZED : SIZE_RESTORED),
                MakeLParam(w->rect.Width(), w->rect.Height()));
    if (!minimized)
        InvalidateRect(w, nullptr, true);
}

void NativeActivate(HWND window, bool activeNow) {
    WindowGlobals& g = G();
    WindowRecord* w = Check(window);
    if (!w)
        return;
    if (activeNow) {
        SetActive(w, false);
        g.foreground = w;
    } else if (g.active == w) {
        SetActive(nullptr, false);
        g.foreground = nullptr;
    }
}

void NativeClose(HWND window) {
    if (Check(window))
        PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

} // namespace WindowInternal

using namespace WindowInternal;

// ---- start and stop ----

bool InitializeWindowing(WindowBackend wanted) {
    WindowGlobals& g = G();
    if (g.started)
        return g.backend != nullptr;
    g.started = true;
    if (wanted == WindowBackend::None) {
        const char* env = std::getenv("TIVOR_PLATFORM");
        if (env && std::strcmp(env, "headless") == 0)
            wanted = WindowBackend::Headless;
        else if (env && std::strcmp(env, "gtk") == 0)
            wanted = WindowBackend::Gtk;
        else {
            const char* display = std::getenv("DISPLAY");
            wanted = (display && *display) ? WindowBackend::Gtk : WindowBackend::Headless;
        }
    }
    if (wanted == WindowBackend::Gtk) {
        g.backend = MakeGtkBackend();
        if (g.backend && !g.backend->Start()) {
            delete g.backend;
            g.backend = nullptr;
        }
        if (!g.backend)
            LogError(u"[MC] No display for the window layer, using the headless backend");
    }
    if (!g.backend) {
        g.backend = MakeHeadlessBackend();
        if (!g.backend->Start()) {
            delete g.backend;
            g.backend = nullptr;
            return false;
        }
    }
    RegisterControlClasses();
    InstallSystemDialogs(g.backend->Kind() == WindowBackend::Gtk);
    return true;
}

WindowBackend CurrentWindowBackend() {
    Backend* b = G().started ? G().backend : nullptr;
    return b ? b->Kind() : WindowBackend::None;
}

void ShutdownWindowing() {
    WindowGlobals& g = G();
    if (!g.started)
        return;
    while (!g.topLevels.empty())
        DestroyWindow(g.topLevels.back());
    ResetQueueState();
    for (ClassRecord* c : g.classes)
        delete c;
    g.classes.clear();
    if (g.backend) {
        g.backend->Stop();
        delete g.backend;
    }
    g.backend = nullptr;
    g.started = false;
    g.focus = g.active = g.foreground = nullptr;
}

// ---- classes ----

bool RegisterWindowClass(const WindowClass& windowClass) {
    if (!ActiveBackend() || !windowClass.procedure || windowClass.name.IsEmpty())
        return false;
    if (FindClass(windowClass.name))
        return false;
    ClassRecord* c = new ClassRecord;
    c->name = windowClass.name;
    c->style = windowClass.style;
    c->procedure = windowClass.procedure;
    c->cursor = windowClass.cursor;
    c->icon = windowClass.icon;
    G().classes.push_back(c);
    return true;
}

bool IsWindowClassRegistered(StringPtr name) { return ActiveBackend() && FindClass(name); }

// ---- creation ----

HWND CreateWindowEx(_dword exStyle, StringPtr className, StringPtr caption, _dword style, int x, int y, int width,
                    int height, HWND parent, void* createParams) {
    Backend* backend = ActiveBackend();
    if (!backend)
        return nullptr;
    ClassRecord* c = FindClass(className);
    if (!c)
        return nullptr;
    WindowRecord* p = Check(parent);
    if (parent && !p)
        return nullptr;
    if ((style & WS_CHILD) && !p)
        return nullptr;
    WindowGlobals& g = G();
    WindowRecord* w = new WindowRecord;
    w->serial = ++g.serial;
    w->windowClass = c;
    w->procedure = c->procedure;
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->text = caption;
    w->parent = p;
    w->rect = Rect{x, y, x + ClampSize(width, MaxTrackWidth(style)), y + ClampSize(height, MaxTrackHeight(style))};
    w->icon = c->icon;
    {
        std::lock_guard<std::mutex> lock(g.liveLock);
        g.live.insert(w);
    }
    if (w->IsChild())
        p->children.push_back(w);
    else
        Raise(w);
    NewSurface(w);
    ComputeInset(w);
    if (!backend->CreateNative(w)) {
        DestroyWindow(w);
        return nullptr;
    }
    w->created = true;
    CreateStruct cs{createParams, p, x, y, w->rect.Width(), w->rect.Height(), style, exStyle, w->text, c->name};
    if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!Check(w))
        return nullptr;
    SendMessage(w, WM_SIZE, SIZE_RESTORED, MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
    SendMessage(w, WM_MOVE, 0, MakeLParam(w->rect.left + w->clientInset.left, w->rect.top + w->clientInset.top));
    InvalidateRect(w, nullptr, true);
    if (style & WS_MAXIMIZE)
        ShowWindow(w, SW_SHOWMAXIMIZED);
    else if (style & WS_MINIMIZE)
        ShowWindow(w, SW_SHOWMINIMIZED);
    else if (style & WS_VISIBLE)
        ShowWindow(w, SW_SHOW);
    return Check(w) ? w : nullptr;
}

bool DestroyWindow(HWND window) {
    WindowRecord* w = Check(window);
    if (!w || w->destroying)
        return false;
    WindowGlobals& g = G();
    w->destroying = true;
    // Owned windows go first.
    std::vector<HWND> owned;
    for (HWND t : g.topLevels)
        if (t != w && t->parent == w)
            owned.push_back(t);
    for (HWND t : owned)
        DestroyWindow(t);
    if (w->visible && w->created)
        g.backend->ShowNative(w, false, false);
    if (w->created)
        SendMessage(w, WM_DESTROY, 0, 0);
    std::vector<HWND> children = w->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        DestroyWindow(*it);
    if (w->created)
        SendMessage(w, WM_NCDESTROY, 0, 0);
    ForgetWindowInQueue(w);
    ForgetWindowSystem(w);
    if (g.focus && IsDescendant(g.focus, w))
        g.focus = nullptr;
    if (g.active == w)
        g.active = nullptr;
    if (g.foreground == w)
        g.foreground = nullptr;
    g.backend->DestroyNative(w);
    if (w->IsChild() && w->parent) {
        auto& c = w->parent->children;
        c.erase(std::remove(c.begin(), c.end(), w), c.end());
    } else {
        auto& t = g.topLevels;
        t.erase(std::remove(t.begin(), t.end(), w), t.end());
        // Owner links of windows that outlive us.
        for (HWND x : t)
            if (x->parent == w)
                x->parent = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g.liveLock);
        g.live.erase(w);
    }
    w->magic = 0;
    delete w->surface;
    delete w->control;
    delete w;
    return true;
}

bool IsWindow(HWND window) { return Check(window) != nullptr; }

// ---- state ----

bool ShowWindow(HWND window, int command) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    WindowGlobals& g = G();
    bool wasVisible = w->visible;
    bool activate = false;
    switch (command) {
    case SW_HIDE:
        if (!w->visible)
            return false;
        w->visible = false;
        g.backend->ShowNative(w, false, false);
        SendMessage(w, WM_SHOWWINDOW, 0, 0);
        if (g.focus && IsDescendant(g.focus, w))
            g.focus = nullptr;
        if (g.active == w) {
            SetActive(nullptr, false);
            // The next visible window of ours takes the activation, as the system would.
            for (auto it = g.topLevels.rbegin(); it != g.topLevels.rend(); ++it)
                if ((*it)->visible && !(*it)->minimized && *it != w) {
                    SetActive(*it, false);
                    break;
                }
        }
        return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        if (!w->visible) {
            w->visible = true;
            SendMessage(w, WM_SHOWWINDOW, 1, 0);
        }
        if (!w->minimized) {
            w->minimized = true;
            g.backend->ShowNative(w, true, false);
            g.backend->StateNative(w);
            SendMessage(w, WM_SIZE, SIZE_MINIMIZED, 0);
            if (g.active == w)
                SetActive(nullptr, false);
        }
        return wasVisible;
    case SW_MAXIMIZE:
        if (!w->maximized && !w->IsChild()) {
            if (!w->minimized)
                w->restoreRect = w->rect;
            w->minimized = false;
            w->maximized = true;
            Rect work;
            GetMonitorWorkArea(w, work);
            w->rect = work;
            NewSurface(w);
            ComputeInset(w);
            g.backend->StateNative(w);
            SendMessage(w, WM_SIZE, SIZE_MAXIMIZED, MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
            InvalidateRect(w, nullptr, true);
        }
        activate = true;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        if (w->minimized) {
            w->minimized = false;
            g.backend->StateNative(w);
            SendMessage(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                        MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
            InvalidateRect(w, nullptr, true);
        } else if (w->maximized && (command == SW_RESTORE || command == SW_SHOWNORMAL)) {
            w->maximized = false;
            if (!w->restoreRect.IsEmpty())
                w->rect = w->restoreRect;
            NewSurface(w);
            ComputeInset(w);
            g.backend->StateNative(w);
            g.backend->PlaceNative(w);
            SendMessage(w, WM_SIZE, SIZE_RESTORED, MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
            InvalidateRect(w, nullptr, true);
        }
        activate = true;
        break;
    case SW_SHOW:
        activate = true;
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        break;
    default:
        activate = true;
        break;
    }
    if (!w->visible) {
        w->visible = true;
        SendMessage(w, WM_SHOWWINDOW, 1, 0);
        if (!Check(w))
            return false;
        InvalidateRect(w, nullptr, true);
    }
    g.backend->ShowNative(w, true, activate && !w->IsChild());
    if (activate && !w->IsChild() && !w->minimized) {
        Raise(w);
        SetActive(w, false);
    }
    return wasVisible;
}

bool IsWindowVisible(HWND window) {
    for (WindowRecord* w = Check(window); w; w = w->IsChild() ? w->parent : nullptr)
        if (!w->visible)
            return false;
    return Check(window) != nullptr;
}

bool IsIconic(HWND window) {
    WindowRecord* w = Check(window);
    return w && w->minimized;
}

bool IsZoomed(HWND window) {
    WindowRecord* w = Check(window);
    return w && w->maximized;
}

bool EnableWindow(HWND window, bool enable) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    SendMessage(w, WM_ENABLE, enable, 0);
    return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
    WindowRecord* w = Check(window);
    return w && w->enabled;
}

// ---- placement ----

HWND HwndTopmost() { return cTopmost; }
HWND HwndNotopmost() { return cNotopmost; }
HWND HwndBottom() { return cBottom; }

bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, _dword flags) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    WindowGlobals& g = G();
    WindowPos pos{w, insertAfter, x, y, ClampSize(width, MaxTrackWidth(w->style)),
                  ClampSize(height, MaxTrackHeight(w->style)), flags};
    if (flags & SWP_NOMOVE) {
        pos.x = w->rect.left;
        pos.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        pos.width = w->rect.Width();
        pos.height = w->rect.Height();
    }
    if (!(flags & SWP_NOSENDCHANGING)) {
        SendMessage(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        if (!Check(w))
            return false;
        pos.width = ClampSize(pos.width, MaxTrackWidth(w->style));
        pos.height = ClampSize(pos.height, MaxTrackHeight(w->style));
    }
    bool moved = pos.x != w->rect.left || pos.y != w->rect.top;
    bool sized = pos.width != w->rect.Width() || pos.height != w->rect.Height();
    if (moved || sized) {
        if (w->maximized && sized)
            w->maximized = false;
        w->rect = Rect{pos.x, pos.y, pos.x + pos.width, pos.y + pos.height};
        if (sized) {
            NewSurface(w);
            ComputeInset(w);
        }
        g.backend->PlaceNative(w);
        if (!(flags & SWP_NOREDRAW) && sized)
            InvalidateRect(w, nullptr, true);
    }
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == cTopmost) {
            w->exStyle |= WS_EX_TOPMOST;
            g.backend->StyleNative(w);
            Raise(w);
        } else if (insertAfter == cNotopmost) {
            if (w->exStyle & WS_EX_TOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
                g.backend->StyleNative(w);
                Raise(w);
            }
        } else if (insertAfter == cBottom) {
            Lower(w);
        } else if (!insertAfter) {
            Raise(w);
        }
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(w, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(w, SW_HIDE);
    if (!Check(w))
        return false;
    if (moved || sized) {
        pos.flags = (flags & ~(SWP_NOMOVE | SWP_NOSIZE)) | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
        SendMessage(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    }
    return true;
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool BringWindowToTop(HWND window) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Raise(w);
    return true;
}

bool GetWindowRect(HWND window, Rect& rect) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Point o = WindowOrigin(w);
    rect = Rect{o.x, o.y, o.x + w->rect.Width(), o.y + w->rect.Height()};
    return true;
}

bool GetClientRect(HWND window, Rect& rect) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Rect c = w->ClientArea();
    rect = Rect{0, 0, c.Width(), c.Height()};
    return true;
}

bool ClientToScreen(HWND window, Point& point) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Point o = ClientOrigin(w);
    point.x += o.x;
    point.y += o.y;
    return true;
}

bool ScreenToClient(HWND window, Point& point) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Point o = ClientOrigin(w);
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

namespace {
bool InsideShape(WindowRecord* w, Point screen) {
    Point o = WindowOrigin(w);
    Point local{screen.x - o.x, screen.y - o.y};
    if (!Rect{0, 0, w->rect.Width(), w->rect.Height()}.Contains(local))
        return false;
    return !w->hasRegion || w->region.Contains(local);
}

WindowRecord* DeepestChild(WindowRecord* w, Point screen) {
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        WindowRecord* c = *it;
        if (c->visible && InsideShape(c, screen))
            return DeepestChild(c, screen);
    }
    return w;
}
} // namespace

HWND WindowFromPoint(Point screen) {
    if (!ActiveBackend())
        return nullptr;
    auto& t = G().topLevels;
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        WindowRecord* w = *it;
        if (w->visible && !w->minimized && InsideShape(w, screen))
            return DeepestChild(w, screen);
    }
    return nullptr;
}

bool FlashWindow(HWND window, bool invert) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    w->flashCount++;
    G().backend->FlashNative(w, invert);
    return true;
}

// ---- focus and activation ----

HWND SetFocus(HWND window) {
    WindowGlobals& g = G();
    WindowRecord* w = Check(window);
    HWND old = g.focus;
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
        if (Check(w))
            g.backend->FocusNative(w);
    }
    return old;
}

HWND GetFocus() { return Check(G().focus); }
HWND GetActiveWindow() { return Check(G().active); }

bool SetForegroundWindow(HWND window) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    WindowRecord* root = RootOf(w);
    Raise(root);
    SetActive(root, false);
    G().foreground = root;
    G().backend->ForegroundNative(root);
    return true;
}

HWND GetForegroundWindow() { return Check(G().foreground); }

// ---- relations, data, text ----

HWND GetParent(HWND window) {
    WindowRecord* w = Check(window);
    return w ? w->parent : nullptr;
}

HWND SetParent(HWND window, HWND parent) {
    WindowRecord* w = Check(window);
    WindowRecord* p = Check(parent);
    if (!w || (parent && !p) || (p && IsDescendant(p, w)))
        return nullptr;
    WindowGlobals& g = G();
    HWND old = w->parent;
    if (w->IsChild() && old) {
        auto& c = old->children;
        c.erase(std::remove(c.begin(), c.end(), w), c.end());
    } else {
        auto& t = g.topLevels;
        t.erase(std::remove(t.begin(), t.end(), w), t.end());
    }
    w->parent = p;
    if (p) {
        w->style |= WS_CHILD;
        w->style &= ~WS_POPUP;
        p->children.push_back(w);
    } else {
        w->style &= ~WS_CHILD;
        g.topLevels.push_back(w);
    }
    g.backend->ParentNative(w);
    return old;
}

HWND GetAncestor(HWND window, int flags) {
    WindowRecord* w = Check(window);
    if (!w)
        return nullptr;
    if (flags == GA_PARENT)
        return w->IsChild() ? w->parent : nullptr;
    WindowRecord* root = RootOf(w);
    if (flags == GA_ROOTOWNER)
        while (root->parent)
            root = RootOf(root->parent);
    return root;
}

HWND GetWindow(HWND window, int relation) {
    WindowRecord* w = Check(window);
    if (!w)
        return nullptr;
    switch (relation) {
    case GW_CHILD:
        return w->children.empty() ? nullptr : w->children.back();
    case GW_OWNER:
        return w->IsChild() ? nullptr : w->parent;
    case GW_HWNDNEXT: {
        auto& list = w->IsChild() && w->parent ? w->parent->children : G().topLevels;
        auto it = std::find(list.begin(), list.end(), w);
        if (it == list.end() || it == list.begin())
            return nullptr;
        return *(it - 1);
    }
    default:
        return nullptr;
    }
}

intptr_t GetWindowLongPtr(HWND window, int index) {
    WindowRecord* w = Check(window);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE:
        return intptr_t(w->style | (w->visible ? WS_VISIBLE : 0) | (w->minimized ? WS_MINIMIZE : 0) |
                        (w->maximized ? WS_MAXIMIZE : 0) | (w->enabled ? 0 : WS_DISABLED));
    case GWL_EXSTYLE:
        return intptr_t(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(w->procedure);
    case GWLP_ID:
        return w->id;
    default:
        return 0;
    }
}

intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value) {
    WindowRecord* w = Check(window);
    if (!w)
        return 0;
    intptr_t old = GetWindowLongPtr(window, index);
    switch (index) {
    case GWL_STYLE:
        w->style = _dword(value) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
        G().backend->StyleNative(w);
        break;
    case GWL_EXSTYLE:
        w->exStyle = _dword(value);
        if (!(w->exStyle & WS_EX_LAYERED))
            w->layered = false;
        G().backend->StyleNative(w);
        break;
    case GWLP_USERDATA:
        w->userData = value;
        break;
    case GWLP_WNDPROC:
        if (value)
            w->procedure = reinterpret_cast<WindowProc>(value);
        break;
    case GWLP_ID:
        w->id = value;
        break;
    default:
        return 0;
    }
    return old;
}

bool SetWindowText(HWND window, StringPtr text) {
    if (!Check(window))
        return false;
    return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.Str())) != 0;
}

String GetWindowText(HWND window) {
    WindowRecord* w = Check(window);
    return w ? w->text : String();
}

String GetClassName(HWND window) {
    WindowRecord* w = Check(window);
    return w ? w->windowClass->name : String();
}

bool SetWindowIcon(HWND window, int resourceId) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    w->icon = resourceId;
    G().backend->IconNative(w);
    return true;
}

_qword GetNativeWindowId(HWND window) {
    WindowRecord* w = Check(window);
    return w ? G().backend->NativeId(w) : 0;
}

// ---- screen, cursor, keyboard ----

int GetSystemMetrics(int index) {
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

bool GetMonitorWorkArea(HWND window, Rect& rect) { return GetWorkArea(rect); }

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
    return (b && b->IsKeyDown(virtualKey)) ? 0x8000 : 0;
}

_dword GetModifierState() {
    _dword state;
    if (CurrentKeyState(state))
        return state;
    Backend* b = ActiveBackend();
    return b ? b->Modifiers() : 0;
}

} // namespace Tivor
