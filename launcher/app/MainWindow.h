// The launcher's large main window: one static object that exists from start-up, so that the
// script configures its title bar, menus and system buttons before the native window is made.
// The painted title bar and its item layout come with the main window's own drawing; this object
// keeps everything the script and the dispatchers hand to it.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"
#include "Platform/Window/Drawing.h"
#include "launcher/windows/LauncherWindow.h"

namespace Tivor {

// Command numbers of the title-bar items and classic menus.
enum TitleBarKind : _dword {
    cKindOpenURL = 0,
    cKindGame = 1000,
    cKindRefresh = 1001,
    cKindShortcut = 1002,
    cKindClean = 1003,
    cKindClose = 1007,
    cKindMaximise = 1008,
    cKindRestore = 1009,
    cKindMinimise = 1010,
    cKindTray = 1011,
    cKindIM = 1012,
    cKindServerInfo = 1013,
    cKindDropDown = 1014,
    cKindUser = 1015,
    cKindBoss = 1017,
};

// A title-bar item's visibility byte: a mask of the window states the item shows in.
enum TitleBarVisibility : _byte {
    cItemHidden = 0,              // hidden until the launcher reveals it
    cItemAlways = 255,            // in every state
    cItemUnlessMaximised = 254,   // the maximise button
    cItemWhenMaximised = 253,     // the restore button
};

struct TitleBarItem {
    _dword kind = 0;
    _word order = 0;
    _byte state = 0;
    Image* normalImage = nullptr;
    Image* hoverImage = nullptr;
    Image* thirdImage = nullptr;
    _byte visibility = cItemAlways;
    String url;
    String caption;
    int captionOffset = 0;
    Image* blurImage = nullptr;
    Image* blurHoverImage = nullptr;
    int left = -100, top = -100, right = -100, bottom = -100;
};

struct ClassicCommand {
    _dword id = 0;
    String caption;
    String url;
};

class MainWindow {
public:
    // Sees every message after the window's own handling; non-zero means handled.
    using MessageHook = LRESULT (*)(HWND window, _dword message, WPARAM wParam, LPARAM lParam);
    using CommandHandler = void (*)(_dword kind, StringPtr caption, StringPtr url);

    MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow() { DestroyMenus(); }

    Window window;
    MessageHook messageHook = nullptr;
    CommandHandler commandHandler = nullptr;
    String menuFont = u"黑体";
    _dword menuColour = 0xC6AA66;
    _dword menuHoverColour = 0xE8B978;
    int menuFontSize = 13;
    int minWidth = 0, minHeight = 0;
    String titleFont;
    _dword titleColour = 0;
    int borderWidth = 0;
    _dword borderColour = 0xFFFFFF;
    int menuTop = 0, menuLeft = 0, menuRight = 0, itemGap = 0;
    int cachedTopInset = 0;
    Image* logo = nullptr;
    Image* titleLeft = nullptr;
    Image* titleMiddle = nullptr;
    Image* titleRight = nullptr;
    bool loadingPage = false;
    bool resizable = true;
    _dword flashKind = 0;
    _dword flashCount = 0;
    _dword flashTime = 0;
    Image* titleIcon = nullptr;
    bool hasClassicMenu = false;
    Array<ClassicCommand> commands;
    Array<TitleBarItem> leftItems;
    Array<TitleBarItem> rightItems;
    Array<TitleBarItem> systemButtons;

    HWND Handle() const { return window.handle; }
    bool Exists() const { return window.Exists(); }
    bool IsVisible() const { return window.Exists() && window.IsVisible(); }
    bool IsCustom() const { return titleLeft != nullptr; }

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
    // Appends an entry to the classic menu bar and records its command.
    void AddClassicMenu(_dword id, StringPtr caption, StringPtr url, _dword bitmap, bool right);
    // Changes every item of the kind: a non-empty URL or caption replaces it; visibility always.
    void SetItem(_dword kind, StringPtr url, StringPtr caption, _byte visibility);
    // Back to the start of a pass: the caption as given, hidden until revealed again.
    void ResetItem(_dword kind, StringPtr caption);
    // The laid-out rectangle of the first item of the kind in screen coordinates.
    bool ItemScreenRect(_dword kind, Rect& rect) const;
    // Kind 0 stops flashing.
    void StartFlash(_dword kind);
    void RedrawTitleBar();
    // Frees every item, image and command.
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
