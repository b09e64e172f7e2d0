// Win32-shaped windows: classes, procedures, messages, the queue, timers, painting and the rest of
// what launcher windows ask of the system. Backed by GTK 3 (gtk) or by in-memory records (headless).
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"
#include "Platform/Window/Drawing.h"
#include "Platform/Window/Messages.h"
#include "Platform/Window/Types.h"
#include "Platform/SystemInfo.h"

#include <string>

namespace Tivor {

using WindowProc = LRESULT (*)(HWND window, _dword message, WPARAM wParam, LPARAM lParam);

// ---- backends ----

enum class WindowBackend { None, Headless, Gtk };

// Chooses the backend: TIVOR_PLATFORM=gtk|headless, else gtk in a desktop session (DISPLAY or
// WAYLAND_DISPLAY set), else headless. Called implicitly by the first window call; false when
// nothing can run, also when gtk was chosen and no X server can be reached.
bool InitializeWindowing(WindowBackend wanted = WindowBackend::None);
// One line saying why InitializeWindowing failed (empty when it did not).
std::string WindowingFailure();
WindowBackend CurrentWindowBackend();
// Destroys every window and forgets classes, timers, hot keys and queued messages.
void ShutdownWindowing();

// ---- classes and creation ----

struct WindowClass {
    StringPtr name;
    _dword style = 0;
    WindowProc procedure = nullptr;
    int cursor = IDC_ARROW;
    int icon = 0; // resource number of the icon, 0 for the stock application icon
};

struct CreateStruct {
    void* createParams;
    HWND parent;
    int x, y, width, height;
    _dword style, exStyle;
    StringPtr name, className;
};

struct WindowPos {
    HWND window;
    HWND insertAfter;
    int x, y, width, height;
    _dword flags;
};

struct MinMaxInfo {
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};


// False when a class of that name is already registered (or the class has no procedure).
bool RegisterWindowClass(const WindowClass& windowClass);
bool IsWindowClassRegistered(StringPtr name);

// Child windows take parent-client coordinates; top-level windows take screen coordinates.
// A top-level window with a parent is owned by it (stays above it). Null on failure.
HWND CreateWindowEx(_dword exStyle, StringPtr className, StringPtr caption, _dword style, int x, int y,
                    int width, int height, HWND parent, void* createParams = nullptr);
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// ---- messages ----

struct Message {
    HWND window = nullptr;
    _dword message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    _dword time = 0;
    Point point;
    void* native = nullptr; // the backend's original event, given back by default processing
    _dword character = 0;   // WM_KEYDOWN: the character the key produces (TranslateMessage)
    _dword keyState = 0;    // key messages: HOTKEYF_* modifiers down when the key was pressed
};

// WM_NCCALCSIZE with wParam true: rects[0] holds the window rectangle and receives the client one.
struct NcCalcSizeParams {
    Rect rects[3];
    WindowPos* position;
};

inline constexpr _dword PM_NOREMOVE = 0;
inline constexpr _dword PM_REMOVE = 1;

LRESULT SendMessage(HWND window, _dword message, WPARAM wParam = 0, LPARAM lParam = 0);
// Thread-safe. Null window: a thread message.
bool PostMessage(HWND window, _dword message, WPARAM wParam = 0, LPARAM lParam = 0);
void PostQuitMessage(int exitCode);
// Lets the backend dispatch what is pending without blocking, then hands out the next message:
// posted messages in order, then WM_QUIT, then WM_PAINT, then WM_TIMER.
bool PeekMessage(Message& message, HWND filter = nullptr, _dword remove = PM_REMOVE);
// Blocks; false when the message taken is WM_QUIT.
bool GetMessage(Message& message, HWND filter = nullptr);
// Waits up to timeoutMs for a message or native event; true when something arrived.
bool WaitMessage(_dword timeoutMs);
bool TranslateMessage(const Message& message);
LRESULT DispatchMessage(const Message& message);
LRESULT DefWindowProc(HWND window, _dword message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WindowProc procedure, HWND window, _dword message, WPARAM wParam, LPARAM lParam);
// Frees the native event a message carries when it is dropped without dispatching.
void ReleaseMessage(Message& message);
// The milliseconds clock. (Sleep comes from Platform/SystemInfo.h.)
_dword GetTickCount();

// ---- timers ----

uintptr_t SetTimer(HWND window, uintptr_t id, _dword elapseMs);
bool KillTimer(HWND window, uintptr_t id);

// ---- state, placement, z-order ----

bool ShowWindow(HWND window, int command);
bool UpdateWindow(HWND window);
bool IsWindowVisible(HWND window); // the window and all its ancestors are shown
bool IsIconic(HWND window);
bool IsZoomed(HWND window);
bool EnableWindow(HWND window, bool enable);
bool IsWindowEnabled(HWND window);
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);
// insertAfter: nullptr (HWND_TOP), HwndBottom(), HwndTopmost(), HwndNotopmost().
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, _dword flags);
HWND HwndTopmost();
HWND HwndNotopmost();
HWND HwndBottom();
bool BringWindowToTop(HWND window);
bool GetWindowRect(HWND window, Rect& rect); // screen coordinates
bool GetClientRect(HWND window, Rect& rect); // (0, 0, width, height) of the client area
bool ClientToScreen(HWND window, Point& point);
bool ScreenToClient(HWND window, Point& point);
HWND WindowFromPoint(Point screenPoint);
bool FlashWindow(HWND window, bool invert);

// ---- focus, activation ----

HWND SetFocus(HWND window);
HWND GetFocus();
HWND GetActiveWindow();
bool SetForegroundWindow(HWND window);
HWND GetForegroundWindow();

// ---- relations, data, text ----

HWND GetParent(HWND window);
HWND SetParent(HWND window, HWND parent);
HWND GetAncestor(HWND window, int flags);
HWND GetWindow(HWND window, int relation); // GW_CHILD (5), GW_HWNDNEXT (2), GW_OWNER (4)
inline constexpr int GW_HWNDNEXT = 2;
inline constexpr int GW_OWNER = 4;
inline constexpr int GW_CHILD = 5;
intptr_t GetWindowLongPtr(HWND window, int index);
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);
bool SetWindowText(HWND window, StringPtr text);
String GetWindowText(HWND window);
String GetClassName(HWND window);
bool SetWindowIcon(HWND window, int resourceId); // the program's icon resource
// The native id: the X11 window id under gtk, a stable number under headless.
_qword GetNativeWindowId(HWND window);

// ---- screen, cursor, keyboard ----

int GetSystemMetrics(int index);
bool GetWorkArea(Rect& rect);
bool GetMonitorWorkArea(HWND window, Rect& rect);
// True when a window manager maximises top-level windows itself (it then decides their geometry,
// and a maximised window has no frame beyond the work area).
bool WindowManagerMaximises();
bool GetCursorPos(Point& point);
bool SetCursorPos(int x, int y);
// Shows a stock cursor (IDC_*) over the window under the pointer.
bool SetCursor(int cursorId);
// High bit set while the key is down.
_word GetKeyState(int virtualKey);
// Modifier state as HOTKEYF_* bits: while a key message is dispatched, as it was when that key
// was pressed (as the system's key state follows the queue); otherwise the current state.
_dword GetModifierState();

// ---- fonts for the system controls (WM_SETFONT takes a Font*, which the control copies) ----

struct Font {
    String face;
    int height = 0; // logical units of a font request: negative = character height, 0 = default
    bool bold = false;
    // The pixel size that text drawing uses for this request.
    int PixelSize() const { return height < 0 ? -height : (height == 0 ? 12 : height); }
};

// ---- painting ----

struct PaintStruct {
    Rect paint;      // invalid area, client coordinates
    bool erase = false;
    Canvas* canvas = nullptr;
};

bool InvalidateRect(HWND window, const Rect* rect, bool erase);
bool ValidateRect(HWND window, const Rect* rect);
bool GetUpdateRect(HWND window, Rect& rect);
// The canvas draws into the window's client surface, clipped to the invalid area.
Canvas* BeginPaint(HWND window, PaintStruct& paint);
bool EndPaint(HWND window, const PaintStruct& paint);
// Drawing outside the paint cycle (shown when released).
Canvas* GetDC(HWND window);
// The whole window, non-client band included (origin at the window's top-left corner).
Canvas* GetWindowDC(HWND window);
bool ReleaseDC(HWND window, Canvas* canvas);
// The window's retained client pixels (tests, screenshots); null for windows never painted.
const Surface* GetWindowSurface(HWND window);
// Shows surface's pixels with per-pixel alpha; the window must carry WS_EX_LAYERED.
// position/size: screen position and size to give the window (null keeps them).
bool UpdateLayeredWindow(HWND window, const Point* position, const Size* size, const Surface& surface,
                         const Point& source, _byte constantAlpha, _dword flags);
// The same with the whole surface at full alpha. When the sizes match the window takes the pixels
// over instead of copying them, and the surface is left with what the window held; otherwise the
// pixels are copied and the surface is unchanged.
bool UpdateLayeredWindow(HWND window, const Point* position, const Size* size, Surface&& surface);

// ---- regions ----

// A set of rectangles, as Win32 region data holds them.
class Region {
public:
    Region() = default;
    explicit Region(const Rect& rect) { Add(rect); }
    // From a Win32 region-data block (RGNDATAHEADER followed by RECTs); empty on bad data.
    static Region FromRegionData(const void* bytes, _dword size);
    // The region data block of this region (for builders such as the alpha-mask one).
    bool ToRegionData(ByteBuffer& data) const;

    void Add(const Rect& rect);
    // Removes one rectangle (splitting others).
    void Subtract(const Rect& rect);
    bool Contains(Point p) const;
    bool IsEmpty() const { return mCount == 0; }
    _dword Count() const { return mCount; }
    const Rect& At(_dword index) const { return mRects[index]; }
    Rect Bounds() const;

    Region(const Region& other);
    Region& operator=(const Region& other);
    ~Region() { delete[] mRects; }

private:
    Rect* mRects = nullptr;
    _dword mCount = 0;
    _dword mCapacity = 0;
};

// The pixels of an image whose alpha is at least minimumAlpha, in bands as the system keeps
// regions: rectangles ordered by top, then by left; the rectangles of a band share top and bottom,
// and bands with the same runs on touching rows are one band.
Region RegionFromAlpha(const Image& image, int minimumAlpha = 3);
// The skin's region builder: decodes a picture and gives the region data (RGNDATAHEADER and
// rectangles, as GetRegionData returns it) of the pixels whose alpha is 3 or more; a picture with
// none gives a block without rectangles. False when the bytes are not a picture.
bool BuildRegionData(const void* imageBytes, _dword size, ByteBuffer& regionData);

// The window takes a copy; an empty region removes the shape.
bool SetWindowRgn(HWND window, const Region* region, bool redraw);
bool GetWindowRgn(HWND window, Region& region);

// ---- menu bars ----

// A window's menu bar sits at the top of its non-client area; choosing an item sends WM_COMMAND
// with the item's id in the low word of wParam.
HMENU CreateMenu();
// flags: MF_STRING (text) or MF_BITMAP (the picture instead of the text; the menu takes the image
// and keeps the text for nothing else), with MF_RIGHTJUSTIFY: this item and the ones after it sit
// at the bar's right end. False for a bad menu or a bitmap item without picture.
bool AppendMenu(HMENU menu, _dword flags, uintptr_t id, StringPtr text, Image* bitmap = nullptr);
// Attaches the bar (null detaches it); the client area shrinks by the bar's height.
bool SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
bool DrawMenuBar(HWND window);
// A menu attached to a window is detached first.
bool DestroyMenu(HMENU menu);
_dword GetMenuItemCount(HMENU menu);
// The item's rectangle on the screen.
bool GetMenuItemRect(HWND window, HMENU menu, _dword index, Rect& rect);

// ---- message boxes ----

// Modal; returns IDOK, IDYES, ... or 0 when no box could be shown.
int MessageBox(HWND owner, StringPtr text, StringPtr caption, _dword type);

// ---- global hot keys ----

// modifiers: MOD_*; false when the combination cannot be grabbed.
bool RegisterHotKey(HWND window, int id, _dword modifiers, _dword virtualKey);
bool UnregisterHotKey(HWND window, int id);

// ---- tray icon ----

struct NotifyIconData {
    HWND window = nullptr;
    _dword id = 0;
    _dword flags = 0;
    _dword callbackMessage = 0;
    int icon = 0;        // icon resource number
    char16_t tip[128] = {};
};

bool ShellNotifyIcon(_dword operation, const NotifyIconData& data);
// True when a tray icon of that window and id is really shown by the desktop.
bool IsTrayIconShown(HWND window, _dword id);

} // namespace Tivor
