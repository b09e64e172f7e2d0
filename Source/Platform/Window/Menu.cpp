// Menu bars: the items a window shows in the band above its client area. The gtk backend shows
// them as a GTK menu bar; the shared layout, painting and hit test serve the headless backend.
#include "Platform/Window/WindowTable.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace Tivor {

using namespace WindowInternal;

namespace {

// Marks a record as a live menu: CreateMenu sets it and DestroyMenu clears it before freeing.
inline constexpr _dword cLiveMenu = 0x554E454D;
inline constexpr int cItemPadding = 8;
inline constexpr _dword cBarColour = 0xFFF0F0F0;
inline constexpr _dword cTextColour = 0xFF000000;

// Registry of the menus that exist. CreateMenu adds to it and DestroyMenu removes, so a handle can
// be tested without touching its memory.
std::unordered_set<MenuRecord*>& LiveMenus() {
    static std::unordered_set<MenuRecord*> menus;
    return menus;
}

MenuRecord* CheckMenu(HMENU menu) {
    // The registry is asked before magic is read, because a stale handle may point at freed
    // memory.
    return menu && LiveMenus().count(menu) && menu->magic == cLiveMenu ? menu : nullptr;
}

// Measuring and painting both use this style, so the widths in the layout match the text drawn.
TextStyle MenuText() {
    TextStyle style;
    style.pixelSize = 12;
    style.colour = cTextColour;
    style.wrap = false;
    return style;
}

int ItemWidth(const MenuItem& item) {
    // A bitmap gets the padding once, text gets it on both sides: 50 pixels of content make an
    // item 58 or 66 wide.
    if ((item.flags & MF_BITMAP) && item.bitmap)
        return item.bitmap->Width() + cItemPadding;
    return Canvas::MeasureText(item.text, MenuText()).width + 2 * cItemPadding;
}

// The band the bar fills, in window coordinates.
Rect BarBand(WindowRecord* w) {
    int height = Table().backend->MenuBarHeight(w);
    // The band sits directly above the client area: a top inset of 45 and a bar height of 20 give
    // 25 to 45. If the inset is smaller than the bar, it starts at 0.
    int top = std::max(0, w->clientInset.top - height);
    return Rect{w->clientInset.left, top, w->rect.Width() - w->clientInset.right, top + height};
}

} // namespace

namespace WindowInternal {

// Gives one rectangle per item, in item order, or an empty list when the window has no live menu.
// Painting and hit testing both rely on those matching indexes.
std::vector<Rect> MenuLayout(WindowRecord* w) {
    std::vector<Rect> rects;
    if (!w || !CheckMenu(w->menu))
        return rects;
    const std::vector<MenuItem>& items = w->menu->items;
    Rect band = BarBand(w);
    // The first right-justified item takes everything after it along to the right, flagged or not.
    // Without one, the right-hand run is empty.
    size_t firstRight = items.size();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].flags & MF_RIGHTJUSTIFY) {
            firstRight = i;
            break;
        }
    rects.resize(items.size());
    int x = band.left;
    for (size_t i = 0; i < firstRight; ++i) {
        rects[i] = Rect{x, band.top, x + ItemWidth(items[i]), band.bottom};
        x = rects[i].right;
    }
    // The right-justified run ends at the bar's right edge.
    int width = 0;
    for (size_t i = firstRight; i < items.size(); ++i)
        width += ItemWidth(items[i]);
    // In a band from 0 to 300 with left items ending at 100, a run of 80 starts at 220. A run of
    // 250 would start at 50, so it begins at 100 instead and passes the right edge rather than
    // overlapping.
    x = std::max(x, band.right - width);
    for (size_t i = firstRight; i < items.size(); ++i) {
        rects[i] = Rect{x, band.top, x + ItemWidth(items[i]), band.bottom};
        x = rects[i].right;
    }
    return rects;
}

void PaintMenuBar(WindowRecord* w) {
    if (!w || !CheckMenu(w->menu) || !w->surface || !w->surface->IsValid() || Table().backend->ShowsMenuBars())
        return;
    Canvas canvas(*w->surface);
    canvas.FillRect(BarBand(w), cBarColour);
    std::vector<Rect> rects = MenuLayout(w);
    const std::vector<MenuItem>& items = w->menu->items;
    for (size_t i = 0; i < items.size(); ++i) {
        const Rect& r = rects[i];
        if ((items[i].flags & MF_BITMAP) && items[i].bitmap) {
            const Image& b = *items[i].bitmap;
            canvas.DrawImageAt(b, r.left + (r.Width() - b.Width()) / 2, r.top + (r.Height() - b.Height()) / 2);
            continue;
        }
        Size text = Canvas::MeasureText(items[i].text, MenuText());
        // The rectangle runs to r.right without the right padding, which leaves the text 8 spare
        // pixels before it would be clipped.
        canvas.DrawText(items[i].text, MenuText(),
                        Rect{r.left + cItemPadding, r.top + (r.Height() - text.height) / 2, r.right, r.bottom});
    }
    Table().backend->Present(w, BarBand(w));
}

// On a miss id is left unchanged, so it may be read only after true.
bool MenuItemAt(WindowRecord* w, Point point, uintptr_t& id) {
    std::vector<Rect> rects = MenuLayout(w);
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].Contains(point)) {
            id = w->menu->items[i].id;
            return true;
        }
    return false;
}

void ForgetWindowMenu(HWND window) {
    MenuRecord* m = CheckMenu(window ? window->menu : nullptr);
    if (!m)
        return;
    // Both links are cut before DestroyMenu, so it finds no window to detach through SetMenu,
    // which would send that window a WM_SIZE.
    window->menu = nullptr;
    m->window = nullptr;
    Table().backend->MenuNative(window);
    DestroyMenu(m);
}

} // namespace WindowInternal

HMENU CreateMenu() {
    MenuRecord* menu = new MenuRecord;
    menu->magic = cLiveMenu;
    LiveMenus().insert(menu);
    return menu;
}

bool AppendMenu(HMENU menu, _dword flags, uintptr_t id, StringPtr text, Image* bitmap) {
    MenuRecord* m = CheckMenu(menu);
    if (!m || ((flags & MF_BITMAP) && !bitmap))
        return false;
    MenuItem item;
    item.id = id;
    // On success the menu owns the bitmap and DestroyMenu deletes it, so the same bitmap must not
    // be added twice. After false it still belongs to the caller.
    item.flags = flags;
    item.text = text;
    item.bitmap = (flags & MF_BITMAP) ? bitmap : nullptr;
    m->items.push_back(item);
    if (WindowRecord* w = Check(m->window))
        DrawMenuBar(w);
    return true;
}

bool SetMenu(HWND window, HMENU menu) {
    WindowRecord* w = Check(window);
    MenuRecord* m = CheckMenu(menu);
    if (!w || w->IsChild() || (menu && !m))
        return false;
    // The old menu is only unlinked, not destroyed, and can be attached again. If it is the same
    // menu, its link is restored below.
    if (MenuRecord* old = CheckMenu(w->menu))
        old->window = nullptr;
    // A menu belongs to one window at a time, so it is first taken from its previous one. The
    // nested call passes null and therefore goes no deeper.
    if (m && m->window && m->window != w)
        SetMenu(m->window, nullptr);
    w->menu = m;
    if (m)
        m->window = w;
    Table().backend->MenuNative(w);
    // The inset must be worked out before WM_SIZE is sent, as the message carries the client size
    // that results from it.
    ComputeInset(w);
    SendMessage(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
    InvalidateRect(w, nullptr, true);
    return true;
}

HMENU GetMenu(HWND window) {
    WindowRecord* w = Check(window);
    return w ? CheckMenu(w->menu) : nullptr;
}

bool DrawMenuBar(HWND window) {
    WindowRecord* w = Check(window);
    if (!w || !CheckMenu(w->menu))
        return false;
    Table().backend->MenuNative(w);
    // Nothing is painted here; the flag marks the window's frame as needing it.
    w->ncDirty = true;
    return true;
}

bool DestroyMenu(HMENU menu) {
    MenuRecord* m = CheckMenu(menu);
    if (!m)
        return false;
    // Detaching comes first, so the window never holds a pointer to the freed record.
    if (WindowRecord* w = Check(m->window))
        SetMenu(w, nullptr);
    for (MenuItem& item : m->items)
        delete item.bitmap;
    m->magic = 0;
    LiveMenus().erase(m);
    delete m;
    return true;
}

_dword GetMenuItemCount(HMENU menu) {
    MenuRecord* m = CheckMenu(menu);
    return m ? _dword(m->items.size()) : 0;
}

bool GetMenuItemRect(HWND window, HMENU menu, _dword index, Rect& rect) {
    WindowRecord* w = Check(window);
    // The menu must be the one attached to this window, because MenuLayout measures the window's
    // own menu and index is checked against the items of the menu passed in. On false, rect is
    // untouched.
    if (!w || !CheckMenu(menu) || w->menu != menu || index >= menu->items.size())
        return false;
    Point o = WindowOrigin(w);
    rect = MenuLayout(w)[index].Offset(o.x, o.y);
    return true;
}

} // namespace Tivor
