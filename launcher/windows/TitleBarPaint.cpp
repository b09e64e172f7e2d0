// The title bar's painting: border, title images, icon and caption, and the item layout of the
// three groups, drawn straight into the window's retained surface.
#include "launcher/windows/TitleBar.h"

#include <algorithm>

namespace Tivor {

namespace {

// Added to the measured ink width, so a caption 40 pixels wide takes up 55.
inline constexpr int cCaptionMargin = 15;
inline constexpr _dword cCaptionLimit = 1024;
inline constexpr _dword cUnpainted = 0xFF000000; // an off-screen bitmap starts black

} // namespace

// One painting pass: the window's canvas and geometry.
struct TitleBar::Pass {
    HWND window = nullptr;
    Canvas* canvas = nullptr;
    int width = 0, height = 0; // the window's
    int inset = 0;             // d: from the window's edge to the title images
    _byte mode = 0;            // the visibility bit of the window's state
    bool maximised = false;
    Rect band;                 // what the title bar paints: (f, f) to (W - f, d + title height)

    // Restored, with border 4, title height 30 and width 800, the inset is 4 and the band runs
    // from (4, 4) to (796, 34). Maximised with a frame of 8 it starts at (0, 0) and ends at (800,
    // 38). The canvas can be null, so callers test it before drawing.
    Pass(TitleBar& bar, HWND w) : window(w) {
        Rect r;
        GetWindowRect(w, r);
        width = r.Width();
        height = r.Height();
        maximised = IsZoomed(w);
        inset = FrameInset(maximised, bar.borderWidth);
        mode = maximised ? cShownMaximised : cShownRestored;
        int f = maximised ? 0 : bar.borderWidth;
        int titleHeight = bar.titleLeft != nullptr ? bar.titleLeft->Height() : 0;
        band = Rect{f, f, width - f, inset + titleHeight};
        canvas = GetWindowDC(w);
    }
    // Gives the canvas back on every way out of Paint and RedrawItem, early returns included.
    ~Pass() {
        if (canvas != nullptr)
            ReleaseDC(window, canvas);
    }
};

// Where the window manager does the maximising, no part of the frame is taken to lie off the
// screen, so the maximised insets become zero.
Size TitleBar::OffScreenFrame() {
    if (WindowManagerMaximises())
        return Size{};
    return Size{GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME)};
}

int TitleBar::FrameInset(bool maximised, int borderWidth) {
    return maximised ? OffScreenFrame().height : borderWidth;
}

// Maximised, the client area is the work area below the title: the off-screen frame is cut away
// on every side (a border narrower than the frame would leave the client partly off the screen).
Rect TitleBar::Inset(bool maximised) {
    int titleHeight = titleLeft != nullptr ? titleLeft->Height() : 0;
    // Kept as a side effect of asking for the insets. The result holds four margins rather than a
    // rectangle: restored, with border 4 and title height 30, it is {4, 34, 4, 4}.
    cachedTopInset = FrameInset(maximised, borderWidth) + titleHeight;
    if (maximised) {
        Size frame = OffScreenFrame();
        return Rect{frame.width, cachedTopInset, frame.width, frame.height};
    }
    return Rect{borderWidth, cachedTopInset, borderWidth, borderWidth};
}

// The size is cached in the item together with the text, face and size it was measured for. A
// caption changed by SetItem is therefore measured again at its next use, without any explicit
// reset.
Size TitleBar::CaptionSize(TitleBarItem& item) {
    if (item.caption.IsEmpty())
        return Size{};
    if (item.measuredCaption != item.caption || item.measuredFace != menuFont || item.measuredSize != menuFontSize) {
        TextStyle style;
        style.face = menuFont;
        style.pixelSize = menuFontSize;
        style.wrap = false;
        Rect ink = Canvas::MeasureInk(item.caption, style);
        item.captionInk = Size{ink.Width(), ink.Height()};
        item.measuredCaption = item.caption;
        item.measuredFace = menuFont;
        item.measuredSize = menuFontSize;
    }
    return item.captionInk;
}

int TitleBar::CaptionWidth(TitleBarItem& item) {
    return item.caption.IsEmpty() ? 0 : CaptionSize(item).width + cCaptionMargin;
}

// Layout and drawing are one step: the rectangles that Track and ItemAt test are those stored by
// the latest paint. The title comes first because the items are drawn over it.
void TitleBar::Paint(HWND window) {
    if (!IsCustom())
        return;
    Pass pass(*this, window);
    Canvas* c = pass.canvas;
    if (c == nullptr)
        return;
    // The four strips overlap at the corners, which does not show because the colour is opaque.
    // They are drawn before the clip, since they lie outside the band.
    if (!pass.maximised && borderWidth > 0) {
        _dword colour = OpaqueColour(borderColour);
        int w = pass.width, h = pass.height, b = borderWidth;
        c->FillRect(Rect{0, 0, w, b}, colour);
        c->FillRect(Rect{0, 0, b, h}, colour);
        c->FillRect(Rect{w - b, 0, w, h}, colour);
        c->FillRect(Rect{0, h - b, w, h}, colour);
    }
    c->Save();
    c->Clip(pass.band);
    // The surface keeps its old content, so the band is wiped before pictures that may be
    // translucent are drawn on it.
    c->FillRect(pass.band, cUnpainted);
    PaintTitle(pass);
    int d = pass.inset;
    // For the groups laid out from the right, x is the right limit. The system buttons sit at the
    // inset itself, while the two menus are moved in by their own margins.
    LayOutRight(pass, systemButtons, pass.width - d, d);
    LayOutLeft(pass, leftItems, d + menuLeft, d + menuTop);
    LayOutRight(pass, rightItems, pass.width - menuRight - d, d + menuTop);
    c->Restore();
}

// Needs titleLeft to be set; the middle, the right picture and the icon may be null. RedrawItem
// calls this too, under a narrower clip, to restore the background of a single item.
void TitleBar::PaintTitle(Pass& pass) {
    Canvas* c = pass.canvas;
    int d = pass.inset, w = pass.width;
    int leftWidth = titleLeft->Width();
    int middleWidth = titleMiddle != nullptr ? titleMiddle->Width() : 0;
    int rightWidth = titleRight != nullptr ? titleRight->Width() : 0;
    c->DrawImageAt(*titleLeft, d, d);
    if (middleWidth > 0) {
        // One tile more than the division gives, so that a remainder is covered. A gap of 620 with
        // tiles of 50 gives 12 + 1 = 13 tiles, or 650 pixels; the right picture is drawn
        // afterwards, over the surplus.
        int tiles = (w - 2 * d - rightWidth - leftWidth) / middleWidth + 1;
        for (int i = 0; i < tiles; ++i)
            c->DrawImageAt(*titleMiddle, d + leftWidth + i * middleWidth, d);
    }
    if (titleRight != nullptr)
        c->DrawImageAt(*titleRight, w - rightWidth - d, d);
    int iconWidth = 0;
    if (titleIcon != nullptr) {
        c->DrawImageAt(*titleIcon, d + 4, d + 4);
        iconWidth = titleIcon->Width();
    }
    if (titleFont.IsEmpty())
        return;
    String caption = GetWindowText(pass.window);
    if (caption.Length() > cCaptionLimit)
        caption = caption.SubString(0, cCaptionLimit);
    TextStyle style;
    style.face = titleFont;
    style.colour = OpaqueColour(titleColour);
    style.wrap = false;
    // With inset 4 and an icon 16 wide the text starts at x = 28, four pixels after the icon. The
    // bottom edge is where the menu items begin.
    c->DrawText(caption, style, Rect{iconWidth + d + 8, d + 4, w - 2 * d, d + menuTop});
}

// Draws picture, caption background and text in that order, each over the last. It neither reads
// nor changes the item's state or rectangle, so the caller chooses both look and place.
void TitleBar::DrawLook(Pass& pass, TitleBarItem& item, int x, int y, bool hover) {
    Canvas* c = pass.canvas;
    const Image* image = hover ? item.hoverImage : item.normalImage;
    int imageWidth = image != nullptr ? image->Width() : 0, imageHeight = image != nullptr ? image->Height() : 0;
    if (image != nullptr)
        c->DrawImageAt(*image, x, y);
    if (item.caption.IsEmpty())
        return;
    int captionWidth = CaptionWidth(item);
    const Image* blur = hover ? item.blurHoverImage : item.blurImage;
    // The background is stretched to the caption's full width, margin included: after a picture 20
    // wide, a caption of 40 gets the strip from x + 20 to x + 75.
    if (blur != nullptr)
        c->DrawImage(*blur, Rect{x + imageWidth, y, x + imageWidth + captionWidth, y + imageHeight});
    TextStyle style;
    style.face = menuFont;
    style.pixelSize = menuFontSize;
    style.colour = OpaqueColour(hover ? menuHoverColour : menuColour);
    style.wrap = false;
    int textX = x + imageWidth, textY = y + item.captionOffset;
    // Drawn at a point: the rectangle only has to hold the text.
    c->DrawText(item.caption, style, Rect{textX, textY, textX + captionWidth + menuFontSize, textY + 4 * menuFontSize});
}

// Items run from left to right with the gap before each, the first included. From x = 10 with gap
// 5, a picture 20 wide without caption lies at 15 to 35, and the next item starts at 40.
void TitleBar::LayOutLeft(Pass& pass, Array<TitleBarItem>& items, int x, int y) {
    for (TitleBarItem& item : items) {
        const Image* image = item.state == 1 ? item.hoverImage : item.normalImage;
        // An item with neither picture nor caption takes no room, not even the gap.
        if (image == nullptr && item.caption.IsEmpty())
            continue;
        if ((item.visibility & pass.mode) == 0) {
            // A hidden item takes no room either. The marker on all four edges keeps it from being
            // hit and makes RedrawItem return early.
            item.left = item.top = item.right = item.bottom = cNotLaidOut;
            continue;
        }
        x += itemGap;
        DrawLook(pass, item, x, y, item.state == 1);
        int imageWidth = image != nullptr ? image->Width() : 0, imageHeight = image != nullptr ? image->Height() : 0;
        item.left = x;
        item.top = y;
        item.right = x + CaptionWidth(item) + imageWidth;
        item.bottom = y + std::max(imageHeight, CaptionSize(item).height);
        x = item.right;
    }
}

// Mirror of LayOutLeft: the first item ends up rightmost, and the width must be known before
// drawing. From x = 796 with gap 2, a picture 30 wide lies at 764 to 794, and the next item ends
// at 762.
void TitleBar::LayOutRight(Pass& pass, Array<TitleBarItem>& items, int x, int y) {
    for (TitleBarItem& item : items) {
        const Image* image = item.state == 1 ? item.hoverImage : item.normalImage;
        if (image == nullptr && item.caption.IsEmpty())
            continue;
        if ((item.visibility & pass.mode) == 0) {
            item.left = item.top = item.right = item.bottom = cNotLaidOut;
            continue;
        }
        int imageWidth = image != nullptr ? image->Width() : 0, imageHeight = image != nullptr ? image->Height() : 0;
        int captionWidth = CaptionWidth(item);
        x -= itemGap + captionWidth + imageWidth;
        DrawLook(pass, item, x, y, item.state == 1);
        item.left = x;
        item.top = y;
        item.right = x + imageWidth + captionWidth;
        item.bottom = y + std::max(imageHeight, CaptionSize(item).height);
    }
}

// Repaints one item in place, using the rectangle of the last layout. The look comes from the
// parameters, not from item.state, which lets flashing show the normal look without touching the
// hover state.
void TitleBar::RedrawItem(HWND window, TitleBarItem& item, bool hover, bool flashPicture) {
    if (!IsCustom() || item.left == cNotLaidOut)
        return;
    Pass pass(*this, window);
    if (pass.canvas == nullptr)
        return;
    // Limits drawing to the part of the item inside the title, so nothing spills over the client
    // area, and PaintTitle changes only these pixels.
    Rect area = item.Bounds().Intersect(pass.band);
    if (area.IsEmpty())
        return;
    // The title behind the item first, so that translucent pictures do not pile up.
    pass.canvas->Save();
    pass.canvas->Clip(area);
    pass.canvas->FillRect(area, cUnpainted);
    PaintTitle(pass);
    // The flash picture is stretched over the whole item, caption included. An item without one is
    // drawn in its ordinary look, so its flashing does not show.
    if (flashPicture && item.blurImage != nullptr)
        pass.canvas->DrawImage(*item.blurImage, item.Bounds());
    else
        DrawLook(pass, item, item.left, item.top, hover);
    pass.canvas->Restore();
}

} // namespace Tivor
