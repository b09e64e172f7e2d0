// Inside the gtk backend: the backend class, whose members live in files of their own (native
// windows, system services, the tray), and the input state those files share.
#pragma once

#include "Platform/Gtk/GtkTray.h"
#include "Platform/Gtk/PendingBrowser.h"
#include "Platform/Window/WindowRecord.h"

#include <gtk/gtk.h>

#include <map>
#include <set>
#include <string>

namespace Tivor::WindowInternal {

// Input state shared by the event translation, default processing and the key and cursor queries.
struct GtkInput {
    GdkEvent* replay = nullptr;          // the event default processing is handing back to GTK
    GdkWindow* pointerWindow = nullptr;  // where the pointer was last seen
    std::set<_dword> keysDown;           // virtual keys pressed in our windows
    // A press on a caption under a window manager: the move starts once the pointer moves, so that
    // the manager's move grab does not take the second click of a double click.
    struct PendingMove {
        GtkWidget* top = nullptr;
        int button = 0, x = 0, y = 0;
        guint32 time = 0;
    } pendingMove;
};
GtkInput& Input();

class GtkBackend final : public Backend {
public:
    WindowBackend Kind() const override { return WindowBackend::Gtk; }
    bool Start() override;
    void Stop() override;

    // Native windows (GtkWindows.cpp).
    bool CreateNative(WindowRecord* window) override;
    void DestroyNative(WindowRecord* window) override;
    void ShowNative(WindowRecord* window, bool visible, bool activate) override;
    void PlaceNative(WindowRecord* window) override;
    void StateNative(WindowRecord* window) override;
    void RaiseNative(WindowRecord* window) override;
    void ParentNative(WindowRecord* window) override;
    void MakeTopLevel(WindowRecord* window);
    void StyleNative(WindowRecord* window) override;
    void TitleNative(WindowRecord* window) override;
    void IconNative(WindowRecord* window) override;
    void ShapeNative(WindowRecord* window) override;
    void Present(WindowRecord* window, const Rect& windowArea) override;
    void FocusNative(WindowRecord* window) override;
    void ForegroundNative(WindowRecord* window) override;
    void FlashNative(WindowRecord* window, bool on) override;
    _qword NativeId(WindowRecord* window) override;
    void ControlChanged(WindowRecord* window) override;
    void DefaultNative(const Message& message) override;
    void BeginMoveDrag(WindowRecord* window, const Message& message) override;
    void BeginResizeDrag(WindowRecord* window, int hitCode, const Message& message) override;

    // The non-client side: client inset, menu bar and size limits (GtkNonClient.cpp).
    void InsetNative(WindowRecord* window) override;
    void MenuNative(WindowRecord* window) override;
    bool ShowsMenuBars() const override { return true; }
    int MenuBarHeight(WindowRecord* window) override;
    void LimitsNative(WindowRecord* window) override;

    // The loop, the screen, the pointer and the keyboard (GtkBackend.cpp).
    bool Pump(_dword timeoutMs) override;
    void Wake() override;
    Rect ScreenRect() override;
    Rect WorkArea() override;
    bool ManagesMaximised() override;
    Point CursorPosition() override;
    void MoveCursor(Point p) override;
    void ShowCursorShape(int cursorId) override;
    _dword Modifiers() override;
    bool IsKeyDown(int virtualKey) override;

    // Message boxes and global hot keys (GtkSystem.cpp).
    int ShowMessageBox(WindowRecord* owner, StringPtr text, StringPtr caption, _dword type) override;
    bool GrabHotKey(_dword modifiers, _dword virtualKey) override;
    void UngrabHotKey(_dword modifiers, _dword virtualKey) override;

    // The tray (GtkTray.cpp).
    bool TrayAdd(const NotifyIconData& data) override { return mTray.Add(data); }
    bool TrayModify(const NotifyIconData& data) override { return mTray.Modify(data); }
    void TrayRemove(HWND window, _dword id) override { mTray.Remove(window, id); }
    bool TrayShown(HWND window, _dword id) override { return mTray.Shown(window, id); }

    IBrowserHost* CreateBrowserHost(HWND window) override { return CreateGtkBrowserHost(window); }

    const GtkTray& Tray() const { return mTray; }

private:
    void StartHotKeys();

    std::map<std::string, GdkCursor*> mCursors;
    bool mHotKeysReady = false;
    GtkTray mTray;
};

} // namespace Tivor::WindowInternal
