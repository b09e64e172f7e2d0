// Inside the window layer: the window record and the interface each backend implements.
#pragma once

#include "Platform/Window/Window.h"

#include <string>
#include <vector>

namespace Tivor {

enum class ControlKind { None, CheckBox, ComboBox, HotKey };

struct ControlState {
    ControlKind kind = ControlKind::None;
    bool checked = false;
    std::vector<String> items;
    std::vector<intptr_t> itemData;
    int selection = -1;
    _word hotKey = 0;
    Font font;
    int itemHeight = 0;
    int selectionHeight = 0;
    bool dropped = false;
    bool hasFocus = false;
};

struct MenuItem {
    uintptr_t id = 0;
    _dword flags = 0;
    String text;
    Image* bitmap = nullptr; // owned
};

struct MenuRecord {
    _dword magic = 0;
    std::vector<MenuItem> items;
    HWND window = nullptr; // the window the bar is attached to
};

struct ClassRecord {
    String name;
    _dword style = 0;
    WindowProc procedure = nullptr;
    int cursor = IDC_ARROW;
    int icon = 0;
};

inline constexpr _dword cLiveRecord = 0x574E4457; // WindowRecord::magic until the record is freed

struct WindowRecord {
    _dword magic = cLiveRecord;
    _qword serial = 0;
    ClassRecord* windowClass = nullptr;
    WindowProc procedure = nullptr;
    _dword style = 0;
    _dword exStyle = 0;
    intptr_t userData = 0;
    intptr_t id = 0;
    String text;
    HWND parent = nullptr; // child: parent window; top-level: owner
    std::vector<HWND> children; // bottom to top
    Rect rect;        // child: parent-client coordinates; top-level: screen
    Rect clientInset; // left, top, right, bottom margins from WM_NCCALCSIZE
    Rect restoreRect;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool enabled = true;
    bool destroying = false;
    bool created = false;
    Surface* surface = nullptr; // the whole window's pixels
    Rect invalid;               // client coordinates
    bool erase = false;
    bool ncDirty = false; // the non-client band needs WM_NCPAINT
    bool layered = false; // content comes from UpdateLayeredWindow
    bool hasRegion = false;
    Region region;
    int icon = 0;
    int flashCount = 0;
    ControlState* control = nullptr;
    MenuRecord* menu = nullptr; // the menu bar, not owned
    Size minTrack;              // the smallest size a user drag may give (WM_GETMINMAXINFO)
    void* native = nullptr;     // backend data

    bool IsChild() const { return (style & WS_CHILD) != 0; }
    Size WindowSize() const { return Size{rect.Width(), rect.Height()}; }
    Rect ClientArea() const { // in window coordinates
        Rect r{clientInset.left, clientInset.top, rect.Width() - clientInset.right,
               rect.Height() - clientInset.bottom};
        if (r.right < r.left)
            r.right = r.left;
        if (r.bottom < r.top)
            r.bottom = r.top;
        return r;
    }
};

class IBrowserHost;

// What a backend does for the shared window logic.
class Backend {
public:
    virtual ~Backend() = default;
    virtual WindowBackend Kind() const = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;

    // The record is complete; create the native side.
    virtual bool CreateNative(WindowRecord* window) = 0;
    virtual void DestroyNative(WindowRecord* window) = 0;
    virtual void ShowNative(WindowRecord* window, bool visible, bool activate) = 0;
    virtual void PlaceNative(WindowRecord* window) = 0; // position or size changed by the program
    virtual void StateNative(WindowRecord* window) = 0; // minimised / maximised / restored
    virtual void RaiseNative(WindowRecord* window) = 0;
    virtual void ParentNative(WindowRecord* window) = 0;
    virtual void StyleNative(WindowRecord* window) = 0; // topmost, tool window, layered
    virtual void TitleNative(WindowRecord* window) = 0;
    virtual void IconNative(WindowRecord* window) = 0;
    virtual void ShapeNative(WindowRecord* window) = 0;
    virtual void Present(WindowRecord* window, const Rect& windowArea) = 0;
    virtual void FocusNative(WindowRecord* window) = 0;
    virtual void ForegroundNative(WindowRecord* window) = 0;
    virtual void FlashNative(WindowRecord* window, bool on) = 0;
    virtual _qword NativeId(WindowRecord* window) = 0;
    virtual void ControlChanged(WindowRecord* window) = 0; // mirror a control's state
    // The client inset changed: children and the menu bar follow the client area's corner.
    virtual void InsetNative(WindowRecord* window) {}
    // The menu bar was attached, changed or detached.
    virtual void MenuNative(WindowRecord* window) {}
    // True when the backend shows menu bars with widgets of its own (the layer then paints none).
    virtual bool ShowsMenuBars() const { return false; }
    virtual int MenuBarHeight(WindowRecord* window) { return GetSystemMetrics(SM_CYMENU); }
    // The smallest size a user's drag may give the window (window->minTrack).
    virtual void LimitsNative(WindowRecord* window) {}

    // Dispatches pending native events; waits up to timeoutMs (0: never blocks). True when
    // something was dispatched.
    virtual bool Pump(_dword timeoutMs) = 0;
    virtual void Wake() = 0; // thread-safe

    virtual Rect ScreenRect() = 0;
    virtual Rect WorkArea() = 0;
    // A window manager maximises windows (and gives their geometry) on the program's request.
    virtual bool ManagesMaximised() { return false; }
    virtual Point CursorPosition() = 0;
    virtual void MoveCursor(Point p) = 0;
    virtual void ShowCursorShape(int cursorId) = 0;
    virtual _dword Modifiers() = 0;
    virtual bool IsKeyDown(int virtualKey) = 0;

    // Default processing of a message that carries a native event.
    virtual void DefaultNative(const Message& message) = 0;
    virtual void BeginMoveDrag(WindowRecord* window, const Message& message) = 0;
    virtual void BeginResizeDrag(WindowRecord* window, int hitCode, const Message& message) = 0;

    virtual int ShowMessageBox(WindowRecord* owner, StringPtr text, StringPtr caption, _dword type) = 0;
    virtual bool GrabHotKey(_dword modifiers, _dword virtualKey) = 0;
    virtual void UngrabHotKey(_dword modifiers, _dword virtualKey) = 0;
    virtual bool TrayAdd(const NotifyIconData& data) = 0;
    virtual bool TrayModify(const NotifyIconData& data) = 0;
    virtual void TrayRemove(HWND window, _dword id) = 0;
    virtual bool TrayShown(HWND window, _dword id) = 0;
    // The backend's browser in window; null when it cannot start.
    virtual IBrowserHost* CreateBrowserHost(HWND window) = 0;
};

namespace WindowInternal {

Backend* ActiveBackend(); // initialises on first use; null when nothing can run
Backend* MakeHeadlessBackend();
Backend* MakeGtkBackend(); // null when no display opens

// Every live top-level window, bottom to top.
std::vector<HWND>& TopLevels();
WindowRecord* Check(HWND window); // null for a stale or null handle
Point ClientOrigin(WindowRecord* window); // screen position of the client area's top-left
Point WindowOrigin(WindowRecord* window); // screen position of the window's top-left

// Input arriving from a backend, turned into Win32-shaped messages (hit test and cursor sent at
// once, the rest posted). native: the backend's event (owned by the message from then on).
enum class Pointer { Move, LeftDown, LeftUp, LeftDouble, RightDown, RightUp, MiddleDown, MiddleUp, Wheel };
void PointerInput(HWND window, Pointer kind, Point screen, int wheelDelta, void* native);
void PointerLeft(HWND window, void* native);
void KeyInput(HWND window, bool down, _dword virtualKey, _dword character, void* native);
void HotKeyInput(_dword modifiers, _dword virtualKey);
// Input on a tray icon, whichever way the desktop shows it: the owner gets the icon's callback
// message with the icon id in wParam and the mouse message in lParam (nothing when the icon was
// added without NIF_MESSAGE). A click is a press and a release.
enum class TrayButton { Left, Middle, Right };
void TrayButtonInput(HWND window, _dword id, TrayButton button, bool down);
void TrayClickInput(HWND window, _dword id, TrayButton button);
// The backend moved or sized a top-level window (user drag, window manager).
void NativeGeometry(HWND window, const Rect& rect);
void NativeState(HWND window, bool minimized, bool maximized);
void NativeActivate(HWND window, bool active);
void NativeClose(HWND window);
// Posts a message that carries a native event.
void PostNative(HWND window, _dword message, WPARAM wParam, LPARAM lParam, void* native);
void FreeNative(void* native);
void SetNativeFree(void (*release)(void* native));
// The message being dispatched (its native event) for default processing.
const Message* CurrentMessage();
// The modifiers of the key message being dispatched; false outside key messages.
bool CurrentKeyState(_dword& state);
// The control procedures (check box, combo box, hot-key box).
void RegisterControlClasses();
// Notification to a control's parent (WM_COMMAND).
void NotifyParent(WindowRecord* control, int code);
// Virtual key of a key that a hot-key box would flag as extended.
bool IsExtendedKey(_dword virtualKey);
String HotKeyText(_word hotKey);
// Message boxes for the engine's plain boxes, and the assertion dialog when a display is present.
void InstallSystemDialogs(bool withDisplay);
// The menu bar's items in window coordinates, laid out in the band above the client area.
std::vector<Rect> MenuLayout(WindowRecord* window);
// Draws the menu bar into the window's surface (default WM_NCPAINT).
void PaintMenuBar(WindowRecord* window);
// The id of the item under a point of the window (window coordinates); false when none.
bool MenuItemAt(WindowRecord* window, Point point, uintptr_t& id);
// Default processing of the non-client messages; false for other messages. current: the message
// being dispatched when it is this one (its native event starts drags).
bool DefaultNonClient(WindowRecord* window, _dword message, WPARAM wParam, LPARAM lParam, const Message* current,
                      LRESULT& result);
// Asks the procedure for the tracking limits (WM_GETMINMAXINFO) and keeps the minimum.
MinMaxInfo TrackLimits(WindowRecord* window);
// Cleanup shared by destruction and shutdown.
void ResetQueueState();
void ForgetWindowInQueue(HWND window);
void ForgetWindowSystem(HWND window); // hot keys, tray icons, timers
void ForgetWindowMenu(HWND window);   // the attached menu bar goes with the window

} // namespace WindowInternal

} // namespace Tivor
