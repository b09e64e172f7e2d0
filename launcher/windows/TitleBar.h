// The main window's painted title bar: three title images with an icon and a caption, a border,
// image menus with captions on the left and on the right, and image system buttons. It lays out,
// paints and tracks its items in the window's non-client band; what a click means is the caller's.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"
#include "Platform/Window/Window.h"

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
    cShownMaximised = 1,          // the bit of the maximised state
    cShownRestored = 2,           // the bit of the normal state
    cItemAlways = 255,            // in every state
    cItemUnlessMaximised = 254,   // the maximise button
    cItemWhenMaximised = 253,     // the restore button
};

// The rectangle of an item that is not laid out.
inline constexpr int cNotLaidOut = -100;

struct TitleBarItem {
    _dword kind = 0;
    _word order = 0;
    _byte state = 0; // 0 normal, 1 hover
    Image* normalImage = nullptr;
    Image* hoverImage = nullptr;
    Image* thirdImage = nullptr;
    _byte visibility = cItemAlways;
    String url;
    String caption;
    int captionOffset = 0;
    Image* blurImage = nullptr;
    Image* blurHoverImage = nullptr;
    int left = cNotLaidOut, top = cNotLaidOut, right = cNotLaidOut, bottom = cNotLaidOut;

    // The caption's measured ink size, kept while caption, face and size stay the same.
    String measuredCaption;
    String measuredFace;
    int measuredSize = 0;
    Size captionInk;

    Rect Bounds() const { return Rect{left, top, right, bottom}; }
};

class TitleBar {
public:
    TitleBar() = default;
    TitleBar(const TitleBar&) = delete;
    TitleBar& operator=(const TitleBar&) = delete;
    ~TitleBar() { FreeTitleBar(); }

    String menuFont = u"黑体";
    _dword menuColour = 0xC6AA66;
    _dword menuHoverColour = 0xE8B978;
    int menuFontSize = 13;
    String titleFont;
    _dword titleColour = 0;
    int borderWidth = 0;
    _dword borderColour = 0xFFFFFF;
    int menuTop = 0, menuLeft = 0, menuRight = 0, itemGap = 0;
    int cachedTopInset = 0;
    Image* titleLeft = nullptr;
    Image* titleMiddle = nullptr;
    Image* titleRight = nullptr;
    Image* titleIcon = nullptr;
    _dword flashKind = 0;
    _dword flashCount = 0;
    _dword flashTime = 0;
    Array<TitleBarItem> leftItems;
    Array<TitleBarItem> rightItems;
    Array<TitleBarItem> systemButtons;

    // Custom mode: the window paints its own title bar.
    bool IsCustom() const { return titleLeft != nullptr; }

    // The non-client margins (left, top, right, bottom) the title bar and the border take; the top
    // is remembered in cachedTopInset.
    Rect Inset(bool maximised);
    // Paints the border, the title images, the icon, the caption and every item onto the window.
    void Paint(HWND window);
    // Hover and press over the items for a non-client mouse message with its screen point (none
    // for WM_NCMOUSELEAVE). True for a press over an item, with the item's kind and URL.
    bool Track(HWND window, _dword message, Point screen, _dword& kind, String& url);
    // Changes every item of the kind: a non-empty URL or caption replaces it; visibility always.
    void SetItem(_dword kind, StringPtr url, StringPtr caption, _byte visibility);
    // True when a screen point lies on a shown item.
    bool ItemAt(HWND window, Point screen) const;
    // The laid-out rectangle of the first item of the kind in screen coordinates.
    bool ItemScreenRect(HWND window, _dword kind, Rect& rect) const;
    // Kind 0 stops flashing.
    void StartFlash(HWND window, _dword kind);
    // One step of the flashing at the time now (milliseconds).
    void FlashStep(HWND window, _dword now);
    // Frees every item with its images, and the title images and icon.
    void FreeTitleBar();

    // The vertical distance from the window top to the title images, and the state mask (1
    // maximised, 2 not).
    static int FrameInset(bool maximised, int borderWidth);
    // What of a maximised window's frame lies beyond the work area, horizontally and vertically:
    // the sizing frame when the window was placed over it, nothing when a window manager maximised.
    static Size OffScreenFrame();

    struct Pass; // one painting pass over the window

private:
    void PaintTitle(Pass& pass);
    void LayOutLeft(Pass& pass, Array<TitleBarItem>& items, int x, int y);
    void LayOutRight(Pass& pass, Array<TitleBarItem>& items, int x, int y);
    // The caption's ink size; the caption occupies its width + 15.
    Size CaptionSize(TitleBarItem& item);
    int CaptionWidth(TitleBarItem& item);
    void DrawLook(Pass& pass, TitleBarItem& item, int x, int y, bool hover);
    // Redraws one item where it was laid out: its look (hover or normal), or its blur picture
    // stretched over the item (flashing).
    void RedrawItem(HWND window, TitleBarItem& item, bool hover, bool flashPicture);
    void FlashDraw(HWND window);
};

} // namespace Tivor
