// Window placement: show state, position and size, z-order, coordinates and hit testing.
#include "Platform/Window/WindowTable.h"

#include <algorithm>

namespace Tivor {

namespace {

// The special insert-after handles of SetWindowPos.
HWND const cTopmost = reinterpret_cast<HWND>(intptr_t(-1));
HWND const cNotopmost = reinterpret_cast<HWND>(intptr_t(-2));
HWND const cBottom = reinterpret_cast<HWND>(intptr_t(1));

} // namespace

namespace WindowInternal {

// With the child limit of 32767, -5 becomes 0 and 40000 becomes 32767.
int ClampSize(int v, int limit) { return v < 0 ? 0 : (v > limit ? limit : v); }

// A top-level window never grows beyond the screen plus a frame's margin, as the system's
// maximum tracking size rules: an absurd size must not cost gigabytes of backing surface.
int MaxTrackWidth(_dword style) { return (style & WS_CHILD) ? 32767 : GetSystemMetrics(SM_CXSCREEN) + 12; }
int MaxTrackHeight(_dword style) { return (style & WS_CHILD) ? 32767 : GetSystemMetrics(SM_CYSCREEN) + 12; }

// The record's defaults go to the window procedure, which may edit them in place through lParam.
// Only the minimum is kept in the record; the other limits just go back to the caller.
MinMaxInfo TrackLimits(WindowRecord* w) {
    MinMaxInfo info;
    Rect screen = Table().backend->ScreenRect();
    info.maxSize = Point{screen.Width(), screen.Height()};
    info.maxPosition = Point{screen.left, screen.top};
    info.maxTrackSize = Point{MaxTrackWidth(w->style), MaxTrackHeight(w->style)};
    SendMessage(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The procedure may destroy the window while answering, and then the record must not be
    // touched again.
    if (!Check(w))
        return info;
    info.minTrackSize.x = std::max(0, info.minTrackSize.x);
    info.minTrackSize.y = std::max(0, info.minTrackSize.y);
    Size minimum{info.minTrackSize.x, info.minTrackSize.y};
    // The backend hears of the minimum only when it differs from the stored one, so repeated
    // queries cost it nothing.
    if (minimum.width != w->minTrack.width || minimum.height != w->minTrack.height) {
        w->minTrack = minimum;
        Table().backend->LimitsNative(w);
    }
    return info;
}

// The lists run bottom to top, so raising moves a window towards the end of its list. A child
// moves only among its siblings.
void Raise(WindowRecord* w) {
    WindowTable& g = Table();
    if (w->IsChild()) {
        if (WindowRecord* p = w->parent) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), w), c.end());
            c.push_back(w);
        }
    } else {
        auto& t = g.topLevels;
        t.erase(std::remove(t.begin(), t.end(), w), t.end());
        if (w->exStyle & WS_EX_TOPMOST) {
            t.push_back(w);
        } else {
            // Below every topmost window.
            auto it = std::find_if(t.begin(), t.end(), [](HWND x) { return (x->exStyle & WS_EX_TOPMOST) != 0; });
            // With A and B normal and T topmost, raising A turns [A, B, T] into [B, A, T]. Without
            // a topmost window the search gives the end, and w becomes the last.
            t.insert(it, w);
        }
        // Owned windows stay above their owner, on the screen too: they are raised after it.
        g.backend->RaiseNative(w);
        // The owned windows are copied out first, because each nested Raise reorders topLevels and
        // would break a loop running over it. Raising them in list order keeps their order among
        // themselves.
        std::vector<HWND> owned;
        for (HWND x : t)
            if (x != w && x->parent == w)
                owned.push_back(x);
        for (HWND x : owned)
            Raise(x);
        return;
    }
    g.backend->RaiseNative(w);
}

void Lower(WindowRecord* w) {
    WindowTable& g = Table();
    auto& list = w->IsChild() && w->parent ? w->parent->children : g.topLevels;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    list.insert(list.begin(), w);
    g.backend->RaiseNative(w);
}

// Works in turn with ClientOrigin up the parent chain. With a top-level window at (100, 50), an
// inset of 4 left and 24 top, and a child at (10, 10), the parent's client origin is (104, 74) and
// the child's origin (114, 84).
Point WindowOrigin(WindowRecord* w) {
    if (!w)
        return Point{};
    if (w->IsChild() && w->parent) {
        Point p = ClientOrigin(w->parent);
        return Point{p.x + w->rect.left, p.y + w->rect.top};
    }
    return Point{w->rect.left, w->rect.top};
}

Point ClientOrigin(WindowRecord* w) {
    Point p = WindowOrigin(w);
    if (w) {
        p.x += w->clientInset.left;
        p.y += w->clientInset.top;
    }
    return p;
}

// The native window already has this geometry, so PlaceNative is not called; only the record
// catches up. Reports for children and minimised windows are ignored, which keeps the rectangle
// from before minimising.
void NativeGeometry(HWND window, const Rect& rect) {
    WindowRecord* w = Check(window);
    if (!w || w->IsChild() || w->minimized)
        return;
    bool moved = rect.left != w->rect.left || rect.top != w->rect.top;
    bool sized = rect.Width() != w->rect.Width() || rect.Height() != w->rect.Height();
    if (!moved && !sized)
        return;
    WindowPos pos{w, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                  _dword(SWP_NOZORDER | SWP_NOACTIVATE | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE))};
    // Must come before the surface and the inset, as both are made for the record's current
    // rectangle.
    w->rect = rect;
    if (sized) {
        NewSurface(w);
        ComputeInset(w);
        InvalidateRect(w, nullptr, true);
    }
    SendMessage(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

void NativeState(HWND window, bool minimized, bool maximized) {
    WindowRecord* w = Check(window);
    // A report that matches the record ends here, so it sends no second WM_SIZE.
    if (!w || (w->minimized == minimized && w->maximized == maximized))
        return;
    if (maximized && !w->maximized && !w->minimized)
        w->restoreRect = w->rect; // maximised by the window manager: restoring comes back here
    w->minimized = minimized;
    w->maximized = maximized;
    SendMessage(w, WM_SIZE, minimized ? SIZE_MINIMIZED : (maximized ? SIZE_MAXIMIZED : SIZE_RESTORED),
                MakeLParam(w->rect.Width(), w->rect.Height()));
    if (!minimized)
        InvalidateRect(w, nullptr, true);
}

} // namespace WindowInternal

using namespace WindowInternal;

// ---- state ----

namespace {

void HideShown(WindowRecord* w) {
    // Cleared before the message, so a handler that asks already finds the window hidden.
    w->visible = false;
    Table().backend->ShowNative(w, false, false);
    SendMessage(w, WM_SHOWWINDOW, 0, 0);
    FocusLeavesHidden(w);
}

// A hidden window becomes visible first, even when it is already minimised. Unlike hiding,
// minimising the active window passes the activation to no other window.
void Minimize(WindowRecord* w) {
    Backend* backend = Table().backend;
    if (!w->visible) {
        w->visible = true;
        SendMessage(w, WM_SHOWWINDOW, 1, 0);
    }
    if (w->minimized)
        return;
    // The maximized flag stays as it is, so Restore can tell which state to go back to.
    w->minimized = true;
    backend->ShowNative(w, true, false);
    backend->StateNative(w);
    SendMessage(w, WM_SIZE, SIZE_MINIMIZED, 0);
    if (Table().active == w)
        SetActive(nullptr, false);
}

// The new size reaches the surface, the client inset and the procedure.
void Resized(WindowRecord* w, WPARAM kind) {
    NewSurface(w);
    // The inset has to be current before WM_SIZE is built from the client area. A window of 800 by
    // 600 with insets of 4, 24, 4 and 4 reports 792 by 572.
    ComputeInset(w);
    Table().backend->StateNative(w);
    SendMessage(w, WM_SIZE, kind, MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
    InvalidateRect(w, nullptr, true);
}

void Maximize(WindowRecord* w) {
    if (w->maximized || w->IsChild())
        return;
    if (!w->minimized)
        w->restoreRect = w->rect;
    w->minimized = false;
    w->maximized = true;
    Rect work;
    GetMonitorWorkArea(w, work);
    w->rect = work;
    Resized(w, SIZE_MAXIMIZED);
}

// Out of the minimised state first; otherwise out of the maximised one.
void Restore(WindowRecord* w) {
    // A window maximised and then minimised needs two calls: the first reports SIZE_MAXIMIZED, the
    // second goes back to restoreRect. This branch keeps the surface, since minimising left the
    // rectangle unchanged.
    if (w->minimized) {
        w->minimized = false;
        Table().backend->StateNative(w);
        SendMessage(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                    MakeLParam(w->ClientArea().Width(), w->ClientArea().Height()));
        InvalidateRect(w, nullptr, true);
    } else if (w->maximized) {
        w->maximized = false;
        // Without a stored rectangle the window keeps its current one and only loses the maximised
        // state.
        if (!w->restoreRect.IsEmpty())
            w->rect = w->restoreRect;
        Table().backend->PlaceNative(w);
        Resized(w, SIZE_RESTORED);
    }
}

} // namespace

// The result is the visibility before the call, not success; a stale handle also gives false.
// Hiding and minimising return from the switch, while the other commands go on to the common
// showing steps below.
bool ShowWindow(HWND window, int command) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    bool wasVisible = w->visible;
    bool activate = true;
    switch (command) {
    case SW_HIDE:
        if (wasVisible)
            HideShown(w);
        return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        Minimize(w);
        return wasVisible;
    case SW_MAXIMIZE:
        Maximize(w);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        Restore(w);
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        activate = false;
        break;
    default:
        break;
    }
    if (!w->visible) {
        w->visible = true;
        SendMessage(w, WM_SHOWWINDOW, 1, 0);
        // A handler of WM_SHOWWINDOW may destroy the window. TrackLimits sends a message as well,
        // hence the second check after it.
        if (!Check(w))
            return false;
        InvalidateRect(w, nullptr, true);
        if (!w->IsChild())
            TrackLimits(w); // the user may resize it from now on
        if (!Check(w))
            return false;
    }
    Table().backend->ShowNative(w, true, activate && !w->IsChild());
    // Children and minimised windows are shown without being raised or activated here.
    if (activate && !w->IsChild() && !w->minimized) {
        Raise(w);
        SetActive(w, false);
    }
    return wasVisible;
}

bool IsWindowVisible(HWND window) {
    // A child is visible only if its whole parent chain is. The walk ends at the top-level window,
    // whose parent field is its owner and does not count.
    for (WindowRecord* w = Check(window); w; w = w->IsChild() ? w->parent : nullptr)
        if (!w->visible)
            return false;
    // A stale or null handle skips the loop, so it must be turned into false here.
    return Check(window) != nullptr;
}

bool IsIconic(HWND window) {
    WindowRecord* w = Check(window);
    return w && w->minimized;
}

bool IsZoomed(HWND window) {
    WindowRecord* w = Check(window);
    return w && w->maximized;
}

// ---- placement ----

HWND HwndTopmost() { return cTopmost; }
HWND HwndNotopmost() { return cNotopmost; }
HWND HwndBottom() { return cBottom; }

// MoveWindow comes through here too. The request is completed from the record, offered to the
// procedure, applied to the rectangle, then to the z-order and visibility, and reported last with
// WM_WINDOWPOSCHANGED.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, _dword flags) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    WindowTable& g = Table();
    WindowPos pos{w, insertAfter, x, y, ClampSize(width, MaxTrackWidth(w->style)),
                  ClampSize(height, MaxTrackHeight(w->style)), flags};
    // Filling in the current values makes the comparison below find no difference for a part the
    // caller excluded.
    if (flags & SWP_NOMOVE) {
        pos.x = w->rect.left;
        pos.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        pos.width = w->rect.Width();
        pos.height = w->rect.Height();
    }
    if (!(flags & SWP_NOSENDCHANGING)) {
        SendMessage(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        if (!Check(w))
            return false;
        // The procedure may have written a new size into pos, so the limits are applied a second
        // time.
        pos.width = ClampSize(pos.width, MaxTrackWidth(w->style));
        pos.height = ClampSize(pos.height, MaxTrackHeight(w->style));
    }
    // What counts is the difference from the record, not the request. Asking for (20, 10) at 200
    // by 100 when the window is at (10, 10) with that size gives moved but not sized, so the
    // surface and inset stay.
    bool moved = pos.x != w->rect.left || pos.y != w->rect.top;
    bool sized = pos.width != w->rect.Width() || pos.height != w->rect.Height();
    if (moved || sized) {
        // As on the system, placing a maximised window keeps it maximised.
        w->rect = Rect{pos.x, pos.y, pos.x + pos.width, pos.y + pos.height};
        if (sized) {
            NewSurface(w);
            ComputeInset(w);
        }
        g.backend->PlaceNative(w);
        if (!(flags & SWP_NOREDRAW) && sized)
            InvalidateRect(w, nullptr, true);
    }
    // A frame change at the same size asks the window for its client area again.
    bool reframed = false;
    // A changed size has already recomputed the inset above, so this is needed only at an
    // unchanged size.
    if ((flags & SWP_FRAMECHANGED) && !sized) {
        Rect before = w->clientInset;
        ComputeInset(w);
        reframed = !(before == w->clientInset);
        if (!(flags & SWP_NOREDRAW))
            InvalidateRect(w, nullptr, true);
    }
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == cTopmost) {
            // The style bit must be set before Raise, which reads it to choose the window's place
            // in the list.
            w->exStyle |= WS_EX_TOPMOST;
            g.backend->StyleNative(w);
            Raise(w);
        } else if (insertAfter == cNotopmost) {
            // A window that is not topmost keeps its place in the z-order.
            if (w->exStyle & WS_EX_TOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
                g.backend->StyleNative(w);
                Raise(w);
            }
        } else if (insertAfter == cBottom) {
            Lower(w);
        } else if (!insertAfter) {
            Raise(w);
        }
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(w, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(w, SW_HIDE);
    // Showing or hiding sends messages, and their handlers may have destroyed the window.
    if (!Check(w))
        return false;
    // The reported flags follow what changed: a request for the size the window already has is
    // reported with SWP_NOSIZE, unless the inset changed.
    if (moved || sized || reframed) {
        // A new client size is told as a size change, so the window lays out its children again.
        pos.flags = (flags & ~(SWP_NOMOVE | SWP_NOSIZE)) | (moved ? 0 : SWP_NOMOVE) |
                    (sized || reframed ? 0 : SWP_NOSIZE);
        SendMessage(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    }
    return true;
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
    // The z-order and the activation stay untouched; without repaint only the invalidation is left
    // out, and the surface is still renewed for a new size.
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Only the z-order changes, with owned windows following; the activation and the visibility stay
// as they are.
bool BringWindowToTop(HWND window) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Raise(w);
    return true;
}

bool GetWindowRect(HWND window, Rect& rect) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    // A child's rect is relative to its parent's client area, so the screen position has to come
    // from WindowOrigin.
    Point o = WindowOrigin(w);
    rect = Rect{o.x, o.y, o.x + w->rect.Width(), o.y + w->rect.Height()};
    return true;
}

bool GetClientRect(HWND window, Rect& rect) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Rect c = w->ClientArea();
    // The client area is moved to start at (0, 0); its offset within the window is available
    // through ClientOrigin.
    rect = Rect{0, 0, c.Width(), c.Height()};
    return true;
}

bool ClientToScreen(HWND window, Point& point) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Point o = ClientOrigin(w);
    point.x += o.x;
    point.y += o.y;
    return true;
}

// The inverse of ClientToScreen: with a client origin of (104, 74), screen point (114, 84) becomes
// (10, 10).
bool ScreenToClient(HWND window, Point& point) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Point o = ClientOrigin(w);
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

namespace {
// The region is tested in window coordinates, and only after the rectangle, so it can cut parts
// off the window but not extend it.
bool InsideShape(WindowRecord* w, Point screen) {
    Point o = WindowOrigin(w);
    Point local{screen.x - o.x, screen.y - o.y};
    if (!Rect{0, 0, w->rect.Width(), w->rect.Height()}.Contains(local))
        return false;
    return !w->hasRegion || w->region.Contains(local);
}

// Searches from the topmost sibling down and commits to the first hit. A child is entered only at
// points inside its parent, so parts that stick out are not found.
WindowRecord* DeepestChild(WindowRecord* w, Point screen) {
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        WindowRecord* c = *it;
        if (c->visible && InsideShape(c, screen))
            return DeepestChild(c, screen);
    }
    return w;
}
} // namespace

HWND WindowFromPoint(Point screen) {
    // This call starts the layer on first use; without a backend there are no windows to search.
    if (!ActiveBackend())
        return nullptr;
    auto& t = Table().topLevels;
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        WindowRecord* w = *it;
        // A minimised window keeps its visible flag and its old rectangle, so it has to be skipped
        // explicitly.
        if (w->visible && !w->minimized && InsideShape(w, screen))
            return DeepestChild(w, screen);
    }
    return nullptr;
}

bool FlashWindow(HWND window, bool invert) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    // Counts the calls, whatever invert says.
    w->flashCount++;
    Table().backend->FlashNative(w, invert);
    return true;
}

} // namespace Tivor
