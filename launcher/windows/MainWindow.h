// The launcher's large main window: one static object that exists from start-up, so that the
// script configures its title bar, menus and system buttons before the native window is made.
// With title images (custom mode) it paints its own title bar in a non-client band of its own;
// without them it keeps the system's caption and a classic menu bar.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"
#include "Platform/Window/Drawing.h"
#include "launcher/windows/LauncherWindow.h"
#include "launcher/windows/TitleBar.h"

namespace Tivor {

struct ClassicCommand {
    _dword id = 0;
    String caption;
    String url;
};

class MainWindow : public TitleBar {
public:
    // Sees every message after the window's own handling; non-zero means handled.
    using MessageHook = LRESULT (*)(HWND window, _dword message, WPARAM wParam, LPARAM lParam);
    using CommandHandler = void (*)(_dword kind, StringPtr caption, StringPtr url);

    MainWindow() = default;
    ~MainWindow() { DestroyMenus(); }

    Window window;
    MessageHook messageHook = nullptr;
    CommandHandler commandHandler = nullptr;
    int minWidth = 0, minHeight = 0;
    Image* logo = nullptr;
    bool loadingPage = false;
    bool resizable = true;
    HMENU classicMenu = nullptr;
    Array<ClassicCommand> commands;

    HWND Handle() const { return window.handle; }
    bool Exists() const { return window.Exists(); }
    bool IsVisible() const { return window.Exists() && window.IsVisible(); }

    // Script setters.
    void SetMinSize(int width, int height);
    void SetBackgroundLogo(StringPtr image);
    void SetTitleBarBackground(StringPtr left, StringPtr middle, StringPtr right);
    // An existing resource gives the icon (none when it is empty); a missing one changes nothing.
    void SetTitleBarIcon(StringPtr image);
    void SetMenuBarMargins(int top, int left, int right, int gap);
    void SetBorderColour(_dword colour) { borderColour = colour & 0xFFFFFF; }
    // A menu of the left group, or the right one when right is set; kept sorted by order.
    void AddMenu(bool right, const TitleBarItem& item);
    // A system button; nothing is added unless all three images load.
    void AddSystemButton(_dword kind, _word order, _byte visibility, StringPtr normal, StringPtr hover,
                         StringPtr pressed, StringPtr caption);

    // Creates the native window (once) at the position with the client size; false on failure.
    bool Create(int x, int y, StringPtr caption, int width, int height, _dword flags);
    // Appends an entry to the classic menu bar (a bitmap resource number, or 0 for text) and
    // records its command.
    void AddClassicMenu(_dword id, StringPtr caption, StringPtr url, _dword bitmap, bool right);
    // Back to the start of a pass: the caption as given, hidden until revealed again.
    void ResetItem(_dword kind, StringPtr caption);
    // The laid-out rectangle of the first item of the kind in screen coordinates.
    bool ItemScreenRect(_dword kind, Rect& rect) const { return TitleBar::ItemScreenRect(Handle(), kind, rect); }
    // Kind 0 stops flashing.
    void StartFlash(_dword kind) { TitleBar::StartFlash(Handle(), kind); }
    // The periodic flash step, on the millisecond clock or at a given time.
    void FlashStep() { FlashStep(GetTickCount()); }
    void FlashStep(_dword now) { TitleBar::FlashStep(Handle(), now); }
    void RedrawTitleBar();
    // Detaches and destroys the classic menu bar; frees every item, image and command.
    void DestroyMenus();
    void Destroy();
    // Destroys the window and returns every setting to its start value.
    void Reset();

    // The item arrays, for the tests and the drawing.
    const Array<TitleBarItem>& Items(bool right) const { return right ? rightItems : leftItems; }
};

// The one main-window object.
MainWindow& TheMainWindow();

} // namespace Tivor
