// The headless backend: windows are records painted to surfaces; input comes from tests.
#include "Platform/Headless/Headless.h"
#include "Platform/Headless/HeadlessBrowser.h"
#include "Platform/Window/WindowRecord.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace Tivor {

using namespace WindowInternal;

namespace {

struct TrayEntry {
    NotifyIconData data;
};

class HeadlessBackend;
HeadlessBackend* gHeadless = nullptr;

class HeadlessBackend final : public Backend {
public:
    Rect screen{0, 0, 1920, 1080};
    Point cursor{0, 0};
    int cursorShape = IDC_ARROW;
    std::map<_dword, bool> keys;
    HWND dragging = nullptr;
    Point dragOffset;
    HWND sizing = nullptr; // a resize drag: the edge, and the rectangle and pointer at its start
    int sizingEdge = 0;
    Rect sizingStart;
    Point sizingFrom;
    HWND focusNative = nullptr;
    Headless::MessageBoxAnswer answer = nullptr;
    int boxes = 0;
    bool trayAvailable = true;
    std::map<std::pair<HWND, _dword>, NotifyIconData> tray;
    std::mutex wakeLock;
    std::condition_variable wakeSignal;
    bool woken = false;

    WindowBackend Kind() const override { return WindowBackend::Headless; }

    bool Start() override {
        if (const char* env = std::getenv("TIVOR_HEADLESS_SCREEN")) {
            int w = 0, h = 0;
            if (std::sscanf(env, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384)
                screen = Rect{0, 0, w, h};
        }
        gHeadless = this;
        return true;
    }
    void Stop() override {
        if (gHeadless == this)
            gHeadless = nullptr;
    }

    bool CreateNative(WindowRecord*) override { return true; }
    void DestroyNative(WindowRecord* w) override {
        if (dragging == w)
            dragging = nullptr;
        if (sizing == w)
            sizing = nullptr;
        for (auto it = tray.begin(); it != tray.end();)
            it = it->first.first == w ? tray.erase(it) : std::next(it);
    }
    void ShowNative(WindowRecord*, bool, bool) override {}
    void PlaceNative(WindowRecord*) override {}
    void StateNative(WindowRecord*) override {}
    void RaiseNative(WindowRecord*) override {}
    void ParentNative(WindowRecord*) override {}
    void StyleNative(WindowRecord*) override {}
    void TitleNative(WindowRecord*) override {}
    void IconNative(WindowRecord*) override {}
    void ShapeNative(WindowRecord*) override {}
    void Present(WindowRecord*, const Rect&) override {}
    void FocusNative(WindowRecord*) override {}
    void ForegroundNative(WindowRecord*) override {}
    void FlashNative(WindowRecord*, bool) override {}
    _qword NativeId(WindowRecord* w) override { return 0x00400000u + w->serial; }
    void ControlChanged(WindowRecord*) override {}

    bool Pump(_dword timeoutMs) override {
        if (timeoutMs == 0)
            return false;
        std::unique_lock<std::mutex> lock(wakeLock);
        wakeSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken; });
        bool was = woken;
        woken = false;
        return was;
    }
    void Wake() override {
        {
            std::lock_guard<std::mutex> lock(wakeLock);
            woken = true;
        }
        wakeSignal.notify_all();
    }

    Rect ScreenRect() override { return screen; }
    Rect WorkArea() override {
        Rect r = screen;
        r.bottom = r.bottom > 40 ? r.bottom - 40 : r.bottom; // a task bar along the bottom
        return r;
    }
    Point CursorPosition() override { return cursor; }
    void MoveCursor(Point p) override { cursor = p; }
    void ShowCursorShape(int id) override { cursorShape = id; }
    _dword Modifiers() override {
        _dword m = 0;
        if (IsKeyDown(int(VK_SHIFT)))
            m |= HOTKEYF_SHIFT;
        if (IsKeyDown(int(VK_CONTROL)))
            m |= HOTKEYF_CONTROL;
        if (IsKeyDown(int(VK_MENU)))
            m |= HOTKEYF_ALT;
        return m;
    }
    bool IsKeyDown(int vk) override {
        auto it = keys.find(_dword(vk));
        return it != keys.end() && it->second;
    }

    void DefaultNative(const Message&) override {}
    void BeginMoveDrag(WindowRecord* w, const Message&) override {
        if (!IsKeyDown(int(VK_LBUTTON)))
            return;
        dragging = w;
        dragOffset = Point{cursor.x - w->rect.left, cursor.y - w->rect.top};
    }
    void BeginResizeDrag(WindowRecord* w, int hit, const Message&) override {
        if (!IsKeyDown(int(VK_LBUTTON)))
            return;
        sizing = w;
        sizingEdge = hit;
        sizingStart = w->rect;
        sizingFrom = cursor;
    }

    int ShowMessageBox(WindowRecord* owner, StringPtr text, StringPtr caption, _dword type) override {
        ++boxes;
        return answer ? answer(owner, text, caption, type) : 0;
    }
    bool GrabHotKey(_dword, _dword) override { return true; }
    void UngrabHotKey(_dword, _dword) override {}
    bool TrayAdd(const NotifyIconData& data) override {
        tray[{data.window, data.id}] = data;
        return true;
    }
    bool TrayModify(const NotifyIconData& data) override {
        tray[{data.window, data.id}] = data;
        return true;
    }
    void TrayRemove(HWND window, _dword id) override { tray.erase({window, id}); }
    bool TrayShown(HWND window, _dword id) override { return trayAvailable && tray.count({window, id}) > 0; }
    IBrowserHost* CreateBrowserHost(HWND window) override { return Headless::CreateHeadlessBrowser(window); }
};

HeadlessBackend* H() {
    ActiveBackend();
    return gHeadless;
}

void ComposeWindow(cairo_t* cr, WindowRecord* w, int x, int y) {
    if (!w->visible || w->minimized || !w->surface || !w->surface->IsValid())
        return;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    if (w->hasRegion) {
        for (_dword i = 0; i < w->region.Count(); ++i) {
            const Rect& r = w->region.At(i);
            cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        }
        cairo_clip(cr);
    }
    cairo_rectangle(cr, 0, 0, w->rect.Width(), w->rect.Height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, w->surface->NativeSurface(), 0, 0);
    cairo_paint(cr);
    Rect client = w->ClientArea();
    cairo_rectangle(cr, client.left, client.top, client.Width(), client.Height());
    cairo_clip(cr);
    for (HWND c : w->children)
        ComposeWindow(cr, c, client.left + c->rect.left, client.top + c->rect.top);
    cairo_restore(cr);
}

} // namespace

namespace WindowInternal {
Backend* MakeHeadlessBackend() { return new HeadlessBackend; }
} // namespace WindowInternal

namespace Headless {

namespace {
// The system's sizing loop: the dragged edges follow the pointer, the opposite ones stay, and the
// size keeps to the window's tracking limits.
void Resize(WindowRecord* w, int edge, const Rect& start, Point delta) {
    bool left = edge == HTLEFT || edge == HTTOPLEFT || edge == HTBOTTOMLEFT;
    bool right = edge == HTRIGHT || edge == HTTOPRIGHT || edge == HTBOTTOMRIGHT;
    bool top = edge == HTTOP || edge == HTTOPLEFT || edge == HTTOPRIGHT;
    bool bottom = edge == HTBOTTOM || edge == HTBOTTOMLEFT || edge == HTBOTTOMRIGHT;
    Rect r = start;
    MinMaxInfo limits = TrackLimits(w);
    if (!Check(w))
        return;
    int minW = limits.minTrackSize.x, minH = limits.minTrackSize.y;
    if (left)
        r.left = std::min(start.left + delta.x, start.right - minW);
    if (right)
        r.right = std::max(start.right + delta.x, start.left + minW);
    if (top)
        r.top = std::min(start.top + delta.y, start.bottom - minH);
    if (bottom)
        r.bottom = std::max(start.bottom + delta.y, start.top + minH);
    SetWindowPos(w, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Pointer(int x, int y, WindowInternal::Pointer kind) {
    HeadlessBackend* h = H();
    if (!h)
        return;
    h->cursor = Point{x, y};
    if (kind == WindowInternal::Pointer::LeftDown)
        h->keys[VK_LBUTTON] = true;
    if (kind == WindowInternal::Pointer::LeftUp)
        h->keys[VK_LBUTTON] = false;
    if (h->dragging) {
        // The system's move loop owns the pointer while a drag runs.
        WindowRecord* w = Check(h->dragging);
        if (!w || kind == WindowInternal::Pointer::LeftUp) {
            h->dragging = nullptr;
            return;
        }
        SetWindowPos(w, nullptr, x - h->dragOffset.x, y - h->dragOffset.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    if (h->sizing) {
        WindowRecord* w = Check(h->sizing);
        if (!w || kind == WindowInternal::Pointer::LeftUp) {
            h->sizing = nullptr;
            return;
        }
        Resize(w, h->sizingEdge, h->sizingStart, Point{x - h->sizingFrom.x, y - h->sizingFrom.y});
        return;
    }
    HWND target = WindowFromPoint(Point{x, y});
    if (target)
        PointerInput(target, kind, Point{x, y}, 0, nullptr);
}
} // namespace

void MouseMove(int x, int y) { Pointer(x, y, WindowInternal::Pointer::Move); }
void MouseDown(int x, int y) { Pointer(x, y, WindowInternal::Pointer::LeftDown); }
void MouseUp(int x, int y) { Pointer(x, y, WindowInternal::Pointer::LeftUp); }

void Click(int x, int y) {
    MouseDown(x, y);
    MouseUp(x, y);
}

void RightClick(int x, int y) {
    Pointer(x, y, WindowInternal::Pointer::RightDown);
    Pointer(x, y, WindowInternal::Pointer::RightUp);
}

void KeyDown(_dword vk, _dword character) {
    HeadlessBackend* h = H();
    if (!h)
        return;
    h->keys[vk] = true;
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) {
        _dword mods = h->Modifiers();
        _dword hotMods = ((mods & HOTKEYF_SHIFT) ? MOD_SHIFT : 0) | ((mods & HOTKEYF_CONTROL) ? MOD_CONTROL : 0) |
                         ((mods & HOTKEYF_ALT) ? MOD_ALT : 0);
        if (hotMods)
            HotKeyInput(hotMods, vk);
    }
    HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
    if (target)
        KeyInput(target, true, vk, character, nullptr);
}

void KeyUp(_dword vk) {
    HeadlessBackend* h = H();
    if (!h)
        return;
    h->keys[vk] = false;
    HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
    if (target)
        KeyInput(target, false, vk, 0, nullptr);
}

void PressKey(_dword vk, _dword character) {
    KeyDown(vk, character);
    KeyUp(vk);
}

void PressHotKey(_dword modifiers, _dword vk) {
    if (H())
        HotKeyInput(modifiers & (MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN), vk);
}

void SetMessageBoxAnswer(MessageBoxAnswer answer) {
    if (HeadlessBackend* h = H())
        h->answer = answer;
}

int MessageBoxCount() {
    HeadlessBackend* h = H();
    return h ? h->boxes : 0;
}

void SetTrayAvailable(bool available) {
    if (HeadlessBackend* h = H())
        h->trayAvailable = available;
}

bool ClickTrayIcon(HWND window, _dword id) {
    HeadlessBackend* h = H();
    if (!h || !h->trayAvailable)
        return false;
    auto it = h->tray.find({window, id});
    if (it == h->tray.end())
        return false;
    TrayClickInput(window, id, TrayButton::Left);
    return true;
}

String TrayTip(HWND window, _dword id) {
    HeadlessBackend* h = H();
    if (!h)
        return String();
    auto it = h->tray.find({window, id});
    return it == h->tray.end() ? String() : String(it->second.tip);
}

bool ComposeScreen(Surface& screen) {
    HeadlessBackend* h = H();
    if (!h || !screen.Resize(h->screen.Width(), h->screen.Height()))
        return false;
    screen.Clear(0xFF000000);
    cairo_t* cr = cairo_create(screen.NativeSurface());
    for (HWND w : TopLevels()) {
        Point o = WindowOrigin(w);
        ComposeWindow(cr, w, o.x, o.y);
    }
    cairo_destroy(cr);
    return true;
}

_dword ScreenPixel(int x, int y) {
    Surface screen(1, 1);
    return ComposeScreen(screen) ? screen.Pixel(x, y) : 0;
}

bool WriteScreenPng(StringPtr path) {
    Surface screen(1, 1);
    return ComposeScreen(screen) && screen.WritePng(path);
}

namespace {
bool ComposeOne(HWND window, Surface& out) {
    WindowRecord* w = Check(window);
    if (!w || !out.Resize(w->rect.Width(), w->rect.Height()))
        return false;
    out.Clear(0);
    cairo_t* cr = cairo_create(out.NativeSurface());
    bool visible = w->visible, minimized = w->minimized;
    w->visible = true; // a picture of a hidden window still shows its pixels
    w->minimized = false;
    ComposeWindow(cr, w, 0, 0);
    w->visible = visible;
    w->minimized = minimized;
    cairo_destroy(cr);
    return true;
}
} // namespace

bool WriteWindowPng(HWND window, StringPtr path) {
    Surface out(1, 1);
    return ComposeOne(window, out) && out.WritePng(path);
}

_dword WindowPixel(HWND window, int x, int y) {
    Surface out(1, 1);
    return ComposeOne(window, out) ? out.Pixel(x, y) : 0;
}

int CurrentCursor() {
    HeadlessBackend* h = H();
    return h ? h->cursorShape : IDC_ARROW;
}

int PumpMessages() {
    int count = 0;
    Message m;
    for (int guard = 0; guard < 100000; ++guard) {
        if (!PeekMessage(m, nullptr, PM_NOREMOVE) || m.message == WM_QUIT)
            break;
        if (!PeekMessage(m, nullptr, PM_REMOVE))
            break;
        TranslateMessage(m);
        DispatchMessage(m);
        ++count;
    }
    return count;
}

} // namespace Headless

} // namespace Tivor
