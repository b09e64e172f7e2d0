// The thread's message queue, timers, dispatch, default processing and input translation.
#include "Platform/Window/WindowRecord.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace Tivor {

namespace {

// Holds one process-wide queue of posted messages, timers and input state, and turns backend
// events into messages for window procedures. Pointer and key events enter through PointerInput
// and KeyInput, which append to the posted list. GetMessage pumps the backend and then takes, in
// order, a posted message, a quit request, a paint or a due timer. The caller hands the result to
// DispatchMessage, and DefWindowProc answers what a procedure passes on. A native event travels
// with its message and is released after dispatch, by ReleaseMessage, or when the message is
// dropped. Window procedures are called without the queue lock held.
struct Timer {
    HWND window;
    uintptr_t id;
    _dword interval;
    _qword due;
};

struct QueueGlobals {
    std::mutex lock;
    // Kept in posting order with the oldest at the front, so a peek without a filter takes them
    // first in, first out.
    std::deque<Message> posted;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    uintptr_t nextTimerId = 0x7000;
    // Borrowed from the caller of the innermost DispatchMessage, and null when nothing is being
    // dispatched.
    const Message* current = nullptr;
    // Set once DefWindowProc has handed the current native event back, so a second default call
    // for the same message does not repeat it.
    bool currentDefaulted = false;
    void (*freeNative)(void*) = nullptr;
    // double-click detection
    HWND lastDownWindow = nullptr;
    _dword lastDownTime = 0;
    Point lastDownPoint;
    // Makes a third quick press count as a plain one, so presses alternate down, double, down.
    bool lastWasDouble = false;
    _dword buttons = 0; // MK_ button bits
    HWND ncWindow = nullptr; // the pointer is over this window's non-client area
};

// The function-local static is built on first use, so callers need not care about initialisation
// order between source files.
QueueGlobals& Q() {
    static QueueGlobals q;
    return q;
}

// The steady clock never jumps when the wall clock is adjusted, so timers neither stall nor fire
// in a burst.
_qword NowMs() {
    using namespace std::chrono;
    return _qword(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A null filter accepts everything. Otherwise the window or one of its ancestors must be the
// filter; the climb ends at the first non-child window, so an owner of a top-level window does not
// count.
bool MatchesFilter(HWND window, HWND filter) {
    if (!filter)
        return true;
    for (WindowRecord* w = WindowInternal::Check(window); w; w = w->IsChild() ? w->parent : nullptr)
        if (w == filter)
            return true;
    return false;
}

// Searches depth first and returns a parent before its children. A hidden or minimized window cuts
// off its whole subtree.
WindowRecord* FindPaint(WindowRecord* w, HWND filter) {
    if (!w->visible || w->minimized)
        return nullptr;
    // A window that needs painting but fails the filter does not end the search, because the
    // filter may be one of its descendants.
    if ((!w->invalid.IsEmpty() || w->ncDirty) && MatchesFilter(w, filter))
        return w;
    for (HWND c : w->children)
        if (WindowRecord* p = FindPaint(c, filter))
            return p;
    return nullptr;
}

// Translates between two flag sets whose bits differ: Shift is 1 in HOTKEYF_ but 4 in MK_. Left
// button with Control held gives 1 | 8 = 9.
_dword MouseKeys() {
    _dword mk = Q().buttons;
    Backend* b = WindowInternal::ActiveBackend();
    _dword mods = b ? b->Modifiers() : 0;
    if (mods & HOTKEYF_SHIFT)
        mk |= MK_SHIFT;
    if (mods & HOTKEYF_CONTROL)
        mk |= MK_CONTROL;
    return mk;
}

} // namespace

using namespace WindowInternal;

namespace WindowInternal {

void SetNativeFree(void (*release)(void*)) { Q().freeNative = release; }

void FreeNative(void* native) {
    if (native && Q().freeNative)
        Q().freeNative(native);
}

const Message* CurrentMessage() { return Q().current; }

// Accepts the numbers 0x0100 to 0x0106, and leaves the output untouched when it returns false.
bool CurrentKeyState(_dword& state) {
    const Message* m = Q().current;
    if (!m || m->message < WM_KEYDOWN || m->message > WM_SYSCHAR)
        return false;
    state = m->keyState;
    return true;
}

// Drops pending work without dispatching it. Native events are released before the clear, which
// would otherwise lose the last pointers to them. The release function and the next timer id
// survive.
void ResetQueueState() {
    QueueGlobals& q = Q();
    std::lock_guard<std::mutex> lock(q.lock);
    for (Message& m : q.posted)
        FreeNative(m.native);
    q.posted.clear();
    q.quit = false;
    q.timers.clear();
    q.buttons = 0;
    q.lastDownWindow = nullptr;
    q.ncWindow = nullptr;
}

// Removes every queue reference to a window. Handles are compared as pointers, so a leftover entry
// could otherwise be taken for a later window at the same address.
void ForgetWindowInQueue(HWND window) {
    QueueGlobals& q = Q();
    std::lock_guard<std::mutex> lock(q.lock);
    for (auto it = q.posted.begin(); it != q.posted.end();) {
        if (it->window == window) {
            FreeNative(it->native);
            it = q.posted.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = q.timers.begin(); it != q.timers.end();)
        it = it->window == window ? q.timers.erase(it) : it + 1;
    if (q.lastDownWindow == window)
        q.lastDownWindow = nullptr;
    if (q.ncWindow == window)
        q.ncWindow = nullptr;
}

// The queued message takes over the native event. The window is not checked and the backend is not
// woken here; PostMessage adds both. Time and cursor position are those of posting, not of
// dispatch.
void PostNative(HWND window, _dword message, WPARAM wParam, LPARAM lParam, void* native) {
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    GetCursorPos(m.point);
    m.native = native;
    QueueGlobals& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.lock);
        q.posted.push_back(m);
    }
}

// Each SendMessage below may run code that destroys the window, so the record is checked again
// after each one. Every early exit releases the native event, since no message has taken it over
// yet.
void PointerInput(HWND window, Pointer kind, Point screen, int wheelDelta, void* native) {
    QueueGlobals& q = Q();
    WindowRecord* w = Check(window);
    if (!w || !w->enabled) {
        FreeNative(native);
        return;
    }
    _dword message = WM_MOUSEMOVE;
    switch (kind) {
    case Pointer::Move: message = WM_MOUSEMOVE; break;
    case Pointer::LeftDown: message = WM_LBUTTONDOWN; break;
    case Pointer::LeftDouble: message = WM_LBUTTONDBLCLK; break;
    case Pointer::LeftUp: message = WM_LBUTTONUP; break;
    case Pointer::RightDown: message = WM_RBUTTONDOWN; break;
    case Pointer::RightUp: message = WM_RBUTTONUP; break;
    case Pointer::MiddleDown: message = WM_MBUTTONDOWN; break;
    case Pointer::MiddleUp: message = WM_MBUTTONUP; break;
    case Pointer::Wheel: message = WM_MOUSEWHEEL; break;
    }
    // A second press soon at the same place is a double click for classes that ask for them.
    if (message == WM_LBUTTONDOWN) {
        _dword now = GetTickCount();
        // The unsigned difference survives a wrap of the tick count: a last press at 0xFFFFFF00
        // and a new one at 0x64 are 0x164, or 356, ms apart.
        bool near = q.lastDownWindow == w && now - q.lastDownTime <= 500 &&
                    std::abs(screen.x - q.lastDownPoint.x) <= 4 && std::abs(screen.y - q.lastDownPoint.y) <= 4;
        if (near && !q.lastWasDouble && (w->windowClass->style & CS_DBLCLKS)) {
            message = WM_LBUTTONDBLCLK;
            q.lastWasDouble = true;
        } else {
            q.lastWasDouble = false;
        }
        q.lastDownWindow = w;
        q.lastDownTime = now;
        q.lastDownPoint = screen;
    }
    // Updated before the message is posted, so a left press carries MK_LBUTTON in its own key
    // state and the release does not.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)
        q.buttons |= MK_LBUTTON;
    else if (message == WM_LBUTTONUP)
        q.buttons &= ~MK_LBUTTON;
    else if (message == WM_RBUTTONDOWN)
        q.buttons |= MK_RBUTTON;
    else if (message == WM_RBUTTONUP)
        q.buttons &= ~MK_RBUTTON;

    LPARAM screenPoint = MakeLParam(screen.x, screen.y);
    // The wheel keeps screen coordinates and skips hit testing, activation and the cursor request.
    if (message == WM_MOUSEWHEEL) {
        PostNative(w, WM_MOUSEWHEEL, MakeWParam(int(MouseKeys()), wheelDelta), screenPoint, native);
        return;
    }
    int hit = int(SendMessage(w, WM_NCHITTEST, 0, screenPoint));
    if (!Check(w)) {
        FreeNative(native);
        return;
    }
    bool press = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
                 message == WM_MBUTTONDOWN;
    if (press) {
        // Activation concerns the top-level window, so climb out of the children first.
        WindowRecord* top = w;
        while (top->IsChild() && top->parent)
            top = top->parent;
        LRESULT ma = SendMessage(w, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MakeLParam(hit, int(message)));
        if (!Check(w)) {
            FreeNative(native);
            return;
        }
        // Only MA_NOACTIVATE prevents activation; a procedure that answers 0 still lets the window
        // come forward.
        if (ma != MA_NOACTIVATE && GetActiveWindow() != top) {
            BringWindowToTop(top);
            SetForegroundWindow(top);
        }
    }
    SendMessage(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w), MakeLParam(hit, int(message)));
    if (!Check(w)) {
        FreeNative(native);
        return;
    }
    // Leaving a non-client area for the client area or another window, as a tracked leave reports.
    if (q.ncWindow && (q.ncWindow != w || hit == HTCLIENT)) {
        if (Check(q.ncWindow))
            PostNative(q.ncWindow, WM_NCMOUSELEAVE, 0, 0, nullptr);
        q.ncWindow = nullptr;
    }
    if (hit != HTCLIENT)
        q.ncWindow = w;
    if (hit == HTCLIENT) {
        // Client messages carry client coordinates: a screen point of 110,70 with the origin at
        // 100,50 becomes 10,20.
        Point o = ClientOrigin(w);
        PostNative(w, message, MouseKeys(), MakeLParam(screen.x - o.x, screen.y - o.y), native);
    } else {
        // For a left press, 0x0201 - 0x0200 + 0x00A0 gives 0x00A1, WM_NCLBUTTONDOWN.
        _dword nc = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE; // the non-client twins keep the order
        PostNative(w, nc, WPARAM(hit), screenPoint, native);
    }
}

void PointerLeft(HWND window, void* native) {
    if (!Check(window)) {
        FreeNative(native);
        return;
    }
    if (Q().ncWindow == window)
        Q().ncWindow = nullptr;
    // Both kinds of leave are posted, but only the second carries the native event, so it is
    // released once.
    PostNative(window, WM_NCMOUSELEAVE, 0, 0, nullptr);
    PostNative(window, WM_MOUSELEAVE, 0, 0, native);
}

void KeyInput(HWND window, bool down, _dword virtualKey, _dword character, void* native) {
    WindowRecord* w = Check(window);
    if (!w) {
        FreeNative(native);
        return;
    }
    _dword mods = GetModifierState();
    // Control together with Alt is not treated as a system key, which leaves such combinations as
    // ordinary key messages.
    bool system = (mods & HOTKEYF_ALT) && !(mods & HOTKEYF_CONTROL);
    _dword message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    LPARAM l = 1 | (IsExtendedKey(virtualKey) ? (1 << 24) : 0) | (down ? 0 : (3 << 30));
    PostNative(w, message, virtualKey, l, native);
    std::lock_guard<std::mutex> lock(Q().lock);
    Q().posted.back().character = character;
    Q().posted.back().keyState = mods;
}

} // namespace WindowInternal

// ---- posting and sending ----

LRESULT SendMessage(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    // Calls the procedure directly on the caller's stack, past the queue. CurrentMessage therefore
    // still reports the message being dispatched, not the one sent here.
    WindowRecord* w = Check(window);
    if (!w || !w->procedure)
        return 0;
    return w->procedure(w, message, wParam, lParam);
}

bool PostMessage(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    if (window && !Check(window))
        return false;
    Backend* backend = ActiveBackend();
    if (!backend)
        return false;
    PostNative(window, message, wParam, lParam, nullptr);
    backend->Wake();
    return true;
}

// Quitting is a flag rather than a queue entry, so messages already posted are delivered before
// WM_QUIT appears.
void PostQuitMessage(int exitCode) {
    QueueGlobals& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.lock);
        q.quit = true;
        q.quitCode = exitCode;
    }
    if (Backend* b = ActiveBackend())
        b->Wake();
}

namespace {
bool PeekQueued(Message& message, HWND filter, _dword remove);
} // namespace

bool PeekMessage(Message& message, HWND filter, _dword remove) {
    Backend* backend = ActiveBackend();
    if (!backend)
        return false;
    backend->Pump(0);
    return PeekQueued(message, filter, remove);
}

namespace {
// Looks through the sources in fixed priority without pumping the backend, which lets WaitMessage
// test for work first.
bool PeekQueued(Message& message, HWND filter, _dword remove) {
    QueueGlobals& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.lock);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (!MatchesFilter(it->window, filter))
                continue;
            message = *it;
            // On removal the caller becomes the owner of the native event and must pass the
            // message to DispatchMessage or ReleaseMessage.
            if (remove & PM_REMOVE)
                q.posted.erase(it);
            else
                message.native = nullptr; // the queue keeps the event
            return true;
        }
        // The filter is not applied to a quit request, so a loop restricted to one window still
        // ends.
        if (q.quit) {
            message = Message{};
            message.message = WM_QUIT;
            message.wParam = WPARAM(q.quitCode);
            message.time = GetTickCount();
            if (remove & PM_REMOVE)
                q.quit = false;
            return true;
        }
    }
    // Paint messages are made on demand and PM_REMOVE takes nothing away. The same window is
    // reported until its invalid area and frame flag are cleared.
    auto& tops = TopLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (WindowRecord* p = FindPaint(*it, filter)) {
            message = Message{};
            message.window = p;
            message.message = WM_PAINT;
            message.time = GetTickCount();
            return true;
        }
    }
    _qword now = NowMs();
    std::lock_guard<std::mutex> lock(q.lock);
    Timer* due = nullptr;
    // The earliest due time wins, so a short interval cannot starve a timer that has waited
    // longer.
    for (Timer& t : q.timers)
        if (t.due <= now && MatchesFilter(t.window, filter) && (!due || t.due < due->due))
            due = &t;
    if (due) {
        message = Message{};
        message.window = due->window;
        message.message = WM_TIMER;
        message.wParam = due->id;
        message.time = GetTickCount();
        // Rearmed from the present, not from the missed time: a 50 ms timer due at 1000 but taken
        // at 1230 is next due at 1280, with no burst of catch-up ticks.
        if (remove & PM_REMOVE)
            due->due = now + (due->interval ? due->interval : 1);
        return true;
    }
    return false;
}
} // namespace

namespace {
// Capped at 100 ms. Timers due in 30 and 250 ms give 30, an overdue one gives 0, and no timers
// give 100.
_dword NextTimerWait() {
    QueueGlobals& q = Q();
    std::lock_guard<std::mutex> lock(q.lock);
    _qword now = NowMs();
    _qword wait = 100;
    for (Timer& t : q.timers)
        wait = t.due <= now ? 0 : std::min<_qword>(wait, t.due - now);
    return _dword(wait);
}
} // namespace

// Returns false for WM_QUIT alone. Without a backend it produces that message itself, so the usual
// loop ends instead of waiting.
bool GetMessage(Message& message, HWND filter) {
    Backend* backend = ActiveBackend();
    if (!backend) {
        message = Message{};
        message.message = WM_QUIT;
        return false;
    }
    for (;;) {
        if (PeekMessage(message, filter, PM_REMOVE))
            return message.message != WM_QUIT;
        _dword wait = NextTimerWait();
        if (wait)
            backend->Pump(wait);
    }
}

// May return false before the timeout has passed, since the wait is also limited by NextTimerWait:
// a timeout of 1000 with no timers asks for 100. Callers that need the full time must loop.
bool WaitMessage(_dword timeoutMs) {
    Backend* backend = ActiveBackend();
    if (!backend)
        return false;
    Message m;
    if (PeekQueued(m, nullptr, PM_NOREMOVE))
        return true;
    _dword wait = std::min(timeoutMs, NextTimerWait());
    if (wait)
        backend->Pump(wait);
    return PeekQueued(m, nullptr, PM_NOREMOVE);
}

// The character message goes to the back of the queue without a native event, which stays with the
// key message and is so released only once.
bool TranslateMessage(const Message& message) {
    if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && message.character &&
        message.character != 0x7F) {
        PostNative(message.window, message.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, message.character,
                   message.lParam, nullptr);
        return true;
    }
    return false;
}

LRESULT DispatchMessage(const Message& message) {
    QueueGlobals& q = Q();
    WindowRecord* w = Check(message.window);
    if (!w || !w->procedure) {
        FreeNative(message.native);
        return 0;
    }
    // Saved and restored because a procedure may run its own message loop, which dispatches
    // further messages before this one returns.
    const Message* saved = q.current;
    bool savedDefaulted = q.currentDefaulted;
    q.current = &message;
    q.currentDefaulted = false;
    LRESULT result = w->procedure(w, message.message, message.wParam, message.lParam);
    q.current = saved;
    q.currentDefaulted = savedDefaulted;
    // Released only after the procedure, as DefWindowProc may still read it. The caller's message
    // keeps the old pointer, so it must not be dispatched or released again.
    FreeNative(message.native);
    // A procedure that never validates must not make the queue spin on WM_PAINT.
    if (message.message == WM_PAINT && Check(w)) {
        w->invalid = Rect{};
        w->ncDirty = false;
    }
    return result;
}

LRESULT CallWindowProc(WindowProc procedure, HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// For messages taken off the queue but not dispatched. Clearing the pointer makes a second call do
// nothing.
void ReleaseMessage(Message& message) {
    FreeNative(message.native);
    message.native = nullptr;
}

// The narrowed count wraps after about 49.7 days, so compare ticks by unsigned subtraction, not by
// order.
_dword GetTickCount() { return _dword(NowMs()); }

// ---- timers ----

uintptr_t SetTimer(HWND window, uintptr_t id, _dword elapseMs) {
    if (window && !Check(window))
        return 0;
    if (!ActiveBackend())
        return 0;
    QueueGlobals& q = Q();
    std::lock_guard<std::mutex> lock(q.lock);
    // Without a window the given id is ignored and each call starts a new timer; the returned id
    // is needed to stop it.
    if (!window)
        id = q.nextTimerId++;
    if (elapseMs < 10)
        elapseMs = 10;
    // The same window and id restart the existing timer instead of adding a second one.
    for (Timer& t : q.timers)
        if (t.window == window && t.id == id) {
            t.interval = elapseMs;
            t.due = NowMs() + elapseMs;
            return id ? id : 1;
        }
    q.timers.push_back(Timer{window, id, elapseMs, NowMs() + elapseMs});
    // Zero means failure, so a timer with id 0 reports 1. It is still stored under 0, which is the
    // id KillTimer needs.
    return id ? id : 1;
}

// Ticks are made during a peek and not stored in the posted list, so no tick made by the timer is
// left waiting there.
bool KillTimer(HWND window, uintptr_t id) {
    QueueGlobals& q = Q();
    std::lock_guard<std::mutex> lock(q.lock);
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it)
        if (it->window == window && it->id == id) {
            q.timers.erase(it);
            return true;
        }
    return false;
}

// ---- default processing ----

namespace {

// Tells the dispatched message from one sent while it is handled. All four values must match, so a
// procedure that changes a parameter before passing it on no longer counts as current.
bool IsCurrent(WindowRecord* w, _dword message, WPARAM wParam, LPARAM lParam) {
    const Message* m = Q().current;
    return m && m->window == w && m->message == message && m->wParam == wParam && m->lParam == lParam;
}

} // namespace

LRESULT DefWindowProc(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* w = Check(window);
    if (!w)
        return 0;
    Backend* backend = ActiveBackend();
    QueueGlobals& q = Q();
    // Events that came from the backend go back to it once (so toolkit widgets keep working).
    if (IsCurrent(w, message, wParam, lParam) && q.current->native && !q.currentDefaulted &&
        message != WM_NCLBUTTONDOWN) {
        // Set before the call, so default processing that re-enters during it does not return the
        // event twice.
        q.currentDefaulted = true;
        backend->DefaultNative(*q.current);
    }
    LRESULT result = 0;
    // Frame handling gets the first chance; when it returns true, its result is final and the
    // switch is skipped.
    if (DefaultNonClient(w, message, wParam, lParam, IsCurrent(w, message, wParam, lParam) ? q.current : nullptr, result))
        return result;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(w);
        return 0;
    case WM_PAINT: {
        PaintStruct ps;
        BeginPaint(w, ps);
        EndPaint(w, ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 0;
    case WM_MOUSEACTIVATE:
        // Asks each parent in turn through its own procedure; the first nonzero answer wins.
        if (w->IsChild() && w->parent) {
            LRESULT r = SendMessage(w->parent, message, wParam, lParam);
            if (r)
                return r;
        }
        return MA_ACTIVATE;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before comparing, so 0xF063 still closes the window.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(w, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(w, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(w, SW_RESTORE); break;
        case SC_CLOSE: SendMessage(w, WM_CLOSE, 0, 0); break;
        default: break;
        }
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const WindowPos* pos = reinterpret_cast<const WindowPos*>(lParam);
        if (!pos)
            return 0;
        if (!(pos->flags & SWP_NOMOVE)) {
            // A top-level window reports its client origin on the screen, a child its position as
            // kept in its own rectangle plus the client inset.
            Point o = ClientOrigin(w);
            if (w->IsChild())
                o = Point{w->rect.left + w->clientInset.left, w->rect.top + w->clientInset.top};
            SendMessage(w, WM_MOVE, 0, MakeLParam(o.x, o.y));
        }
        // The WM_MOVE handler may have destroyed the window, hence the new check.
        if (Check(w) && !(pos->flags & SWP_NOSIZE))
            SendMessage(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                        MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
        return 0;
    }
    case WM_SETTEXT:
        w->text = reinterpret_cast<const char16_t*>(lParam);
        backend->TitleNative(w);
        return 1;
    case WM_GETTEXT: {
        char16_t* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        // The size in wParam includes the terminator: a buffer of 5 receives at most 4 characters
        // and a zero.
        _dword n = std::min<_dword>(w->text.Length(), _dword(wParam) - 1);
        for (_dword i = 0; i < n; ++i)
            buffer[i] = w->text[i];
        buffer[n] = 0;
        return n;
    }
    case WM_ACTIVATE:
        if (LoWord(wParam) != WA_INACTIVE && !HiWord(wParam)) {
            HWND focus = GetFocus();
            bool inside = false;
            // Focus already on this window or on a child below it is kept, so activation does not
            // pull it away from a control.
            for (WindowRecord* f = focus; f; f = f->IsChild() ? f->parent : nullptr)
                inside = inside || f == w;
            if (!inside)
                SetFocus(w);
        }
        return 0;
    case WM_CONTEXTMENU:
        if (w->IsChild() && w->parent)
            SendMessage(w->parent, message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

} // namespace Tivor
