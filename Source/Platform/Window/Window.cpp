// Window records: the table of live windows, classes, creation and destruction, relations, data
// and text. Placement, focus and the screen have files of their own.
#include "Platform/Window/WindowTable.h"

#include "Common/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Tivor {

namespace WindowInternal {

// Carries windows from creation to deletion around one process-wide table that holds the live
// records, the classes, the top-level order and the backend. Public calls turn a handle into a
// record through Check, change the record, then tell the backend or the window's procedure. The
// parent field has two roles: the container of a child, or the owner of a top-level window.
// Sending a message can run code that destroys the window, so a record has to be checked again
// afterwards.
WindowTable& Table() {
    static WindowTable table;
    return table;
}

std::vector<HWND>& TopLevels() { return Table().topLevels; }

WindowRecord* Check(HWND window) {
    if (!window)
        return nullptr;
    WindowTable& g = Table();
    std::lock_guard<std::mutex> lock(g.liveLock);
    // The pointer is looked up as a plain value before it is dereferenced, so a stale handle never
    // reads freed memory. The lock covers only this test and does not keep the record alive after
    // the return.
    if (g.live.find(window) == g.live.end())
        return nullptr;
    return window->magic == cLiveRecord ? window : nullptr;
}

Backend* ActiveBackend() {
    WindowTable& g = Table();
    // The first window call starts the layer. After a failed start the flag stays set, so later
    // calls get null without another attempt until ShutdownWindowing clears it.
    if (!g.started)
        InitializeWindowing();
    return g.backend;
}

bool IsDescendant(WindowRecord* window, WindowRecord* ancestor) {
    // A window counts as its own descendant. The walk ends at the first non-child, so ownership is
    // not descent.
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

void ComputeInset(WindowRecord* w) {
    NcCalcSizeParams params{};
    // The procedure is offered the whole window, with its origin at (0, 0), as the client area and
    // shrinks it to make room for a frame.
    params.rects[0] = Rect{0, 0, w->rect.Width(), w->rect.Height()};
    params.rects[1] = params.rects[0];
    params.rects[2] = params.rects[0];
    params.position = nullptr;
    SendMessage(w, WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&params));
    Rect c = params.rects[0];
    // The inset holds four edge thicknesses, not a rectangle: if a 200 by 100 window answers {4,
    // 24, 196, 96}, it becomes {4, 24, 4, 4}.
    Rect inset{c.left, c.top, w->rect.Width() - c.right, w->rect.Height() - c.bottom};
    // A client area reaching outside the window is refused as a whole and leaves the window
    // without a frame.
    if (inset.left < 0 || inset.top < 0 || inset.right < 0 || inset.bottom < 0)
        inset = Rect{};
    bool changed = !(inset == w->clientInset);
    w->clientInset = inset;
    // During creation this runs before CreateNative, when there is no native window to adjust yet.
    if (changed && w->created)
        Table().backend->InsetNative(w);
}

void NewSurface(WindowRecord* w) {
    int width = std::max(0, w->rect.Width()), height = std::max(0, w->rect.Height());
    _dword background = (w->exStyle & WS_EX_LAYERED) ? 0 : 0xFFFFFFFF;
    if (!w->surface) {
        w->surface = new Surface(width, height);
        w->surface->Clear(background);
    } else {
        w->surface->Resize(width, height, background);
    }
}

void NativeClose(HWND window) {
    // Posting leaves the decision to the window's procedure and keeps the close from running
    // inside the caller.
    if (Check(window))
        PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

} // namespace WindowInternal

using namespace WindowInternal;

namespace {

ClassRecord* FindClass(StringPtr name) {
    for (ClassRecord* c : Table().classes)
        if (c->name.Equals(name, false))
            return c;
    return nullptr;
}

} // namespace

// ---- start and stop ----

bool InitializeWindowing(WindowBackend wanted) {
    WindowTable& g = Table();
    if (g.started)
        return g.backend != nullptr;
    // Set before the backend starts, so that a window call made during start-up does not enter
    // this function again through ActiveBackend.
    g.started = true;
    // An explicit argument wins over the environment. An unrecognised TIVOR_PLATFORM value is
    // treated like an unset one and falls through to the display test.
    if (wanted == WindowBackend::None) {
        const char* env = std::getenv("TIVOR_PLATFORM");
        if (env && std::strcmp(env, "headless") == 0)
            wanted = WindowBackend::Headless;
        else if (env && std::strcmp(env, "gtk") == 0)
            wanted = WindowBackend::Gtk;
        else {
            // A desktop session (X11, or Wayland with XWayland) means windows for the player.
            const char* display = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            wanted = (display && *display) || (wayland && *wayland) ? WindowBackend::Gtk : WindowBackend::Headless;
        }
    }
    // A failed gtk start ends here with a reason in g.failure and does not fall back to headless.
    if (wanted == WindowBackend::Gtk) {
        g.backend = MakeGtkBackend();
        if (g.backend && !g.backend->Start()) {
            delete g.backend;
            g.backend = nullptr;
        }
        if (!g.backend) {
            // Running on without windows would leave the player nothing to see.
            const char* display = std::getenv("DISPLAY");
            g.failure = display && *display ? "cannot open the X display " + std::string(display)
                                            : std::string("no X server: DISPLAY is not set (on a Wayland desktop "
                                                          "the launcher runs through XWayland)");
            return false;
        }
    }
    if (!g.backend) {
        g.backend = MakeHeadlessBackend();
        if (!g.backend->Start()) {
            delete g.backend;
            g.backend = nullptr;
            return false;
        }
    }
    // This has to follow the backend's start, because RegisterWindowClass refuses while there is
    // no backend.
    RegisterControlClasses();
    InstallSystemDialogs(g.backend->Kind() == WindowBackend::Gtk);
    return true;
}

std::string WindowingFailure() { return Table().failure; }

WindowBackend CurrentWindowBackend() {
    Backend* b = Table().started ? Table().backend : nullptr;
    return b ? b->Kind() : WindowBackend::None;
}

void ShutdownWindowing() {
    WindowTable& g = Table();
    if (!g.started)
        return;
    // Windows go first, since destroying them still uses their classes and the backend. The last
    // entry is read afresh each time because one call can remove owned windows too.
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
    // The next window call may now start the layer again, with a newly chosen backend.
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
    Table().classes.push_back(c);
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
    // A dead parent handle is an error, not a request for an unowned window.
    if (parent && !p)
        return nullptr;
    if ((style & WS_CHILD) && !p)
        return nullptr;
    WindowTable& g = Table();
    WindowRecord* w = new WindowRecord;
    w->serial = ++g.serial;
    w->windowClass = c;
    w->procedure = c->procedure;
    // Shown, minimised and maximised states live in fields of their own, and GetWindowLongPtr
    // merges them back. The requested bits are acted on at the end through ShowWindow.
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->text = caption;
    w->parent = p;
    w->rect = Rect{x, y, x + ClampSize(width, MaxTrackWidth(style)), y + ClampSize(height, MaxTrackHeight(style))};
    w->icon = c->icon;
    {
        // From here on Check accepts the handle, which the procedure needs as soon as ComputeInset
        // sends its message.
        std::lock_guard<std::mutex> lock(g.liveLock);
        g.live.insert(w);
    }
    if (w->IsChild())
        p->children.push_back(w);
    else
        Raise(w);
    NewSurface(w);
    // WM_NCCALCSIZE therefore reaches the procedure before WM_CREATE, and its handler cannot count
    // on anything WM_CREATE sets up.
    ComputeInset(w);
    if (!backend->CreateNative(w)) {
        DestroyWindow(w);
        return nullptr;
    }
    // This flag decides whether DestroyWindow sends WM_DESTROY and WM_NCDESTROY: a failed
    // CreateNative sends neither, a refused WM_CREATE sends both.
    w->created = true;
    // Position and style are passed as requested, but width and height come from the record, after
    // clamping.
    CreateStruct cs{createParams, p, x, y, w->rect.Width(), w->rect.Height(), style, exStyle, w->text, c->name};
    if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    // The procedure may have destroyed the window while handling WM_CREATE; the record is then
    // already freed.
    if (!Check(w))
        return nullptr;
    SendMessage(w, WM_SIZE, SIZE_RESTORED, MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
    // WM_MOVE carries the client area's corner, not the window's: left 100 with an inset of 4
    // gives 104.
    SendMessage(w, WM_MOVE, 0, MakeLParam(w->rect.left + w->clientInset.left, w->rect.top + w->clientInset.top));
    InvalidateRect(w, nullptr, true);
    // When several state bits are set, maximised wins over minimised, and both over plain visible.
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
    WindowTable& g = Table();
    // Stops a second teardown when a handler for one of the messages below calls DestroyWindow on
    // the same window.
    w->destroying = true;
    // Owned windows go first.
    std::vector<HWND> owned;
    // Collected first because each DestroyWindow call edits topLevels, which would invalidate this
    // loop.
    for (HWND t : g.topLevels)
        if (t != w && t->parent == w)
            owned.push_back(t);
    for (HWND t : owned)
        DestroyWindow(t);
    if (w->visible && w->created)
        g.backend->ShowNative(w, false, false);
    if (w->created)
        SendMessage(w, WM_DESTROY, 0, 0);
    // Copied after WM_DESTROY, so children the handler added or removed are accounted for, and
    // because each child erases itself from the original list. The topmost child goes first.
    std::vector<HWND> children = w->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        DestroyWindow(*it);
    if (w->created)
        SendMessage(w, WM_NCDESTROY, 0, 0);
    // The other holders of this handle are told while the record is still valid; it is freed only
    // at the end.
    ForgetWindowInQueue(w);
    ForgetWindowSystem(w);
    ForgetWindowMenu(w);
    FocusLeavesDestroyed(w);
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
        // Leaving the live set before the delete is what makes Check reject the handle from now
        // on.
        g.live.erase(w);
    }
    w->magic = 0;
    delete w->surface;
    delete w->control;
    delete w;
    return true;
}

bool IsWindow(HWND window) { return Check(window) != nullptr; }

bool EnableWindow(HWND window, bool enable) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    // Sent even when the state does not change. The result tells whether the window was disabled
    // before, not whether the call worked.
    SendMessage(w, WM_ENABLE, enable, 0);
    return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
    WindowRecord* w = Check(window);
    return w && w->enabled;
}

// ---- relations, data, text ----

HWND GetParent(HWND window) {
    WindowRecord* w = Check(window);
    // For a top-level window this is its owner; GetAncestor with GA_PARENT gives null there.
    return w ? w->parent : nullptr;
}

HWND SetParent(HWND window, HWND parent) {
    WindowRecord* w = Check(window);
    WindowRecord* p = Check(parent);
    // IsDescendant also matches the window itself, so this refuses both self-parenting and a loop
    // through a child. Null is returned for a refusal and for a window that had no parent.
    if (!w || (parent && !p) || (p && IsDescendant(p, w)))
        return nullptr;
    WindowTable& g = Table();
    HWND old = w->parent;
    if (w->IsChild() && old) {
        auto& c = old->children;
        c.erase(std::remove(c.begin(), c.end(), w), c.end());
    } else {
        auto& t = g.topLevels;
        t.erase(std::remove(t.begin(), t.end(), w), t.end());
    }
    w->parent = p;
    // The style follows the list the window joins: a parent makes it a child, none makes it
    // top-level. Either way it lands at the end of the list, which is the top of the order.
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
    // Climbs from root to owner until a root has none. For a button in a dialog owned by a main
    // window, GA_ROOTOWNER gives the main window, while GA_PARENT gives the dialog.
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
        // Sibling lists run from bottom to top. With children A, B, C this gives C, GW_HWNDNEXT
        // then leads from C to B, and A has no next.
        return w->children.empty() ? nullptr : w->children.back();
    case GW_OWNER:
        return w->IsChild() ? nullptr : w->parent;
    case GW_HWNDNEXT: {
        auto& list = w->IsChild() && w->parent ? w->parent->children : Table().topLevels;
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
        // The stored style lacks the state bits, so they are rebuilt from the current fields.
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
    case GWLP_HWNDPARENT:
        return w->IsChild() ? 0 : reinterpret_cast<intptr_t>(w->parent);
    default:
        return 0;
    }
}

intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value) {
    WindowRecord* w = Check(window);
    if (!w)
        return 0;
    // The previous value is the result, so 0 can mean a failure or simply an old value of 0.
    intptr_t old = GetWindowLongPtr(window, index);
    switch (index) {
    case GWL_STYLE:
        // State bits are dropped: writing WS_VISIBLE or WS_DISABLED here neither shows nor
        // disables the window. ShowWindow and EnableWindow do that.
        w->style = _dword(value) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
        Table().backend->StyleNative(w);
        break;
    case GWL_EXSTYLE:
        w->exStyle = _dword(value);
        if (!(w->exStyle & WS_EX_LAYERED))
            w->layered = false;
        Table().backend->StyleNative(w);
        break;
    case GWLP_USERDATA:
        w->userData = value;
        break;
    case GWLP_WNDPROC:
        // A null procedure is ignored and the current one stays, though its address is still
        // returned.
        if (value)
            w->procedure = reinterpret_cast<WindowProc>(value);
        break;
    case GWLP_ID:
        w->id = value;
        break;
    case GWLP_HWNDPARENT: {
        // A top-level window changes its owner; an owner may not be the window or one it owns.
        WindowRecord* owner = value ? Check(reinterpret_cast<HWND>(value)) : nullptr;
        if (w->IsChild() || (value && !owner))
            return 0;
        // A cycle of owners would keep the GA_ROOTOWNER loop in GetAncestor from ending. If A owns
        // B, making B the owner of A is refused here.
        for (WindowRecord* o = owner; o; o = o->parent)
            if (o == w)
                return 0;
        w->parent = owner;
        Table().backend->ParentNative(w);
        break;
    }
    default:
        return 0;
    }
    return old;
}

bool SetWindowText(HWND window, StringPtr text) {
    if (!Check(window))
        return false;
    // The text goes through the window's procedure, which can act on it or refuse it.
    // GetWindowText, by contrast, reads the record directly and sends nothing.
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
    Table().backend->IconNative(w);
    return true;
}

_qword GetNativeWindowId(HWND window) {
    WindowRecord* w = Check(window);
    return w ? Table().backend->NativeId(w) : 0;
}

} // namespace Tivor
