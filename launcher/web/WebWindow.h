// A web window: a window of class "Tivor Web Window" that carries one browser host, the rule that
// keeps it hidden until its page has something to show, and its five kinds (modes).
#pragma once

#include "Common/String.h"
#include "Platform/Window/BrowserHost.h"
#include "Platform/Window/Drawing.h"
#include "launcher/windows/LauncherWindow.h"

namespace Tivor {

enum WebWindowMode : int {
    cWebPageInWindow = 0, // a page filling the main window (visible child of the owner)
    cWebToolWindow = 1,   // a free tool window owned by the owner
    cWebStartPage = 2,    // a start page glued over its frame (popup at owner + offset)
    cWebIMWindow = 3,     // the IM window: painted frame, task-bar entry
    cWebPopupPage = 4,    // the game's pop-up page: painted frame, kept inside its owner
};

extern const char16_t cWebWindowClass[]; // "Tivor Web Window"

class WebWindow {
public:
    using Callback = void (*)(WebWindow& page);

    WebWindow() = default;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;
    // Releases the active object and the host, then destroys the native window.
    ~WebWindow();

    Window window;
    IBrowserHost* host = nullptr;
    // What keys are offered to (the host answers the keyboard rule itself).
    IBrowserHost* activeObject = nullptr;
    int mode = cWebPageInWindow;
    HWND owner = nullptr;
    bool hideOnClose = false;
    bool wasVisible = false;
    bool topmost = false;
    Point offset;
    Size size;
    bool docReady = false;
    bool pageDone = false;
    bool wantShown = true;
    bool forceShow = false;
    Callback onBeforeNavigate = nullptr;
    Callback onNavigateComplete = nullptr;
    Callback onFirstDocument = nullptr;
    // The painted frame of modes 3 and 4.
    int borderWidth = 0;
    _dword borderColour = 0xA9D6DB;
    _dword titleColour = 0xFFFFFF;
    String titleFont = u"幼圆";
    String titleSuffix;
    Image* titleImage = nullptr;
    int closeTop = 0, closeRight = 0;
    Image* closeImage = nullptr;
    Image* closeHoverImage = nullptr;
    Rect closeRect;

    HWND Handle() const { return window.handle; }
    bool Exists() const { return IsWindow(window.handle); }
    // The window's own visibility (not its owner's or parent's).
    bool IsShown() const;
    // The show rule: visible at once only when the page is done or its document ready.
    void Show();
    // Visible at once.
    void ForceShow();
    void Hide();
    // Both do nothing without a host.
    int Navigate(StringPtr url);
    void SetOption(char16_t letter, bool value);
    // The page's location; empty without a host.
    String Location() const;
    // The innermost first child (the window that takes the page's keys), the window itself when
    // it has no child.
    HWND InnermostChild() const;
    // Takes the IM look (images by skin name; an empty name leaves none).
    void SetFrameImages(StringPtr title, StringPtr close, StringPtr closeHover);
    void FreeImages();
};

// Creates a web window of the mode for the owner: position and size are the owner's client
// coordinates in mode 0, screen coordinates in modes 1 and 3, and the offset from the owner's
// top-left corner in modes 2 and 4. Null when the native window cannot be made; a window whose
// browser cannot be made stays empty (no host).
WebWindow* createWebWindow(HWND owner, int x, int y, int width, int height, int mode);
// The web window of a native window; null for other windows.
WebWindow* WebWindowOf(HWND window);
// The nearest web window at or above window in the parent chain.
WebWindow* EnclosingWebWindow(HWND window);

// The frame of modes 3 and 4 (WebWindowFrame.cpp): true when the message was answered.
bool WebWindowFrameMessage(WebWindow& page, _dword message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// Paints border, title image, caption and close button into the window's non-client band.
void PaintWebWindowFrame(WebWindow& page, bool closeHover);
// The title band's height: the title image's, else the system's caption height (27 unknown).
int WebWindowTitleHeight(const WebWindow& page);
// Where a pop-up page may stand inside its owner (the top-left corner it is moved to).
Point ClampPopupPosition(HWND owner, int x, int y, int width, int height);

// How the trace lines name a page or a window: the low 32 bits of its address.
inline _dword TraceId(const void* pointer) { return _dword(uintptr_t(pointer)); }

} // namespace Tivor
