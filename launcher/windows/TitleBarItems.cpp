// The title bar's items at run time: hover and press tracking, the flashing of a new message, the
// changes the launcher makes to its menus, and freeing them.
#include "launcher/windows/TitleBar.h"

namespace Tivor {

namespace {

inline constexpr _dword cFlashInterval = 500;
// Where the point goes once an item has taken it: every later item counts as left.
inline constexpr Point cTaken{-200, -200};

// All four edges are excluded: with left 10 and right 30, x counts from 11 to 29. An item whose
// four edges are equal, as layout leaves a hidden one, therefore contains no point.
bool StrictlyInside(const TitleBarItem& item, Point p) {
    return p.x > item.left && p.x < item.right && p.y > item.top && p.y < item.bottom;
}

// The item owns its five pictures. Nulling the pointers makes a second call harmless, because
// deleting null does nothing.
void FreeItem(TitleBarItem& item) {
    delete item.normalImage;
    delete item.hoverImage;
    delete item.thirdImage;
    delete item.blurImage;
    delete item.blurHoverImage;
    item.normalImage = item.hoverImage = item.thirdImage = item.blurImage = item.blurHoverImage = nullptr;
}

void FreeItems(Array<TitleBarItem>& items) {
    for (TitleBarItem& item : items)
        FreeItem(item);
    items.Clear(true);
}

void Free(Image*& image) {
    delete image;
    image = nullptr;
}

} // namespace

// The first item that strictly contains the point takes it, in the order system buttons, left,
// right. kind and url are written only when the result is true.
bool TitleBar::Track(HWND window, _dword message, Point screen, _dword& kind, String& url) {
    Rect frame;
    if (!IsCustom() || !GetWindowRect(window, frame))
        return false;
    // Item rectangles are relative to the window's corner, so screen (500, 300) in a window at
    // (400, 280) becomes (100, 20). A leave message uses cTaken so that hovered items fall into
    // the branch below.
    Point p = message == WM_NCMOUSELEAVE ? cTaken : Point{screen.x - frame.left, screen.y - frame.top};
    _byte mode = IsZoomed(window) ? cShownMaximised : cShownRestored;
    bool clicked = false;
    for (Array<TitleBarItem>* group : {&systemButtons, &leftItems, &rightItems})
        for (TitleBarItem& item : *group) {
            if (StrictlyInside(item, p)) {
                if (message == WM_NCLBUTTONDOWN && !clicked) {
                    clicked = true;
                    kind = item.kind;
                    url = item.url;
                } else if (message == WM_NCMOUSEMOVE && item.state == 0) {
                    item.state = 1;
                    RedrawItem(window, item, true, false);
                }
                p = cTaken;
            } else if (item.state == 1) {
                // The state is cleared even for an item hidden in the present mode, so it does not
                // come back highlighted. Only the redraw depends on visibility.
                item.state = 0;
                if ((item.visibility & mode) != 0)
                    RedrawItem(window, item, false, false);
            }
        }
    return clicked;
}

bool TitleBar::ItemAt(HWND window, Point screen) const {
    Rect frame;
    if (!IsCustom() || !GetWindowRect(window, frame))
        return false;
    Point p{screen.x - frame.left, screen.y - frame.top};
    for (const Array<TitleBarItem>* group : {&systemButtons, &leftItems, &rightItems})
        for (const TitleBarItem& item : *group)
            if (StrictlyInside(item, p))
                return true;
    return false;
}

// An empty url or caption keeps the present one, while visibility is overwritten for each item of
// this kind. Nothing is redrawn here.
void TitleBar::SetItem(_dword kind, StringPtr url, StringPtr caption, _byte visibility) {
    for (Array<TitleBarItem>* group : {&leftItems, &rightItems})
        for (TitleBarItem& item : *group) {
            if (item.kind != kind)
                continue;
            if (!url.IsEmpty())
                item.url = url;
            if (!caption.IsEmpty())
                item.caption = caption;
            item.visibility = visibility;
        }
}

bool TitleBar::ItemScreenRect(HWND window, _dword kind, Rect& rect) const {
    for (const Array<TitleBarItem>* group : {&leftItems, &rightItems})
        for (const TitleBarItem& item : *group) {
            if (item.kind != kind)
                continue;
            Rect frame;
            if (!GetWindowRect(window, frame))
                return false;
            rect = item.Bounds().Offset(frame.left, frame.top);
            return true;
        }
    return false;
}

// The old flash is undone before flashKind changes, because FlashDraw finds its items by that
// field. Kind 0 ends the flashing.
void TitleBar::StartFlash(HWND window, _dword kind) {
    // The last step showed the blur picture: put the normal look back first.
    if ((flashCount & 1) != 0 && flashKind != 0 && IsWindow(window))
        FlashDraw(window);
    flashKind = kind;
    flashCount = 0;
    flashTime = 0;
}

// Each change takes two calls at least: one notes the time, a later one draws and clears it. With
// calls at 1000, 1200, 1500 and 1600, the picture changes at 1500 and the next wait starts at
// 1600.
void TitleBar::FlashStep(HWND window, _dword now) {
    if (flashKind == 0 || !IsCustom() || rightItems.Number() == 0)
        return;
    if (flashTime == 0) {
        flashTime = now;
        return;
    }
    if (now - flashTime < cFlashInterval)
        return;
    flashTime = 0;
    FlashDraw(window);
}

// An even count draws the blur picture and an odd one the normal look, so the parity tells
// StartFlash what is on screen.
void TitleBar::FlashDraw(HWND window) {
    for (TitleBarItem& item : rightItems)
        if (item.kind == flashKind)
            RedrawItem(window, item, false, (flashCount & 1) == 0);
    ++flashCount;
}

void TitleBar::FreeTitleBar() {
    FreeItems(leftItems);
    FreeItems(rightItems);
    FreeItems(systemButtons);
    Free(titleIcon);
    Free(titleLeft);
    Free(titleMiddle);
    Free(titleRight);
}

} // namespace Tivor
