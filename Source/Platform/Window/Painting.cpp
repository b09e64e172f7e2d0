// Invalidation, the paint cycle, drawing outside it and layered windows.
#include "Platform/Window/WindowRecord.h"

#include <cairo.h>

namespace Tivor {

using namespace WindowInternal;

namespace {

// Rectangle of the client area counted from the window's top left corner. It is asked again for
// each use because messages sent in between can resize the window.
Rect ClientRectInWindow(WindowRecord* w) { return w->ClientArea(); }

// Makes a canvas whose origin is the client area's corner, so drawing code works in client
// coordinates while the surface holds the whole window. The caller owns the canvas and must delete
// it; EndPaint and ReleaseDC do so. Null when the window has no valid surface.
Canvas* ClientCanvas(WindowRecord* w, const Rect* clip) {
    if (!w->surface || !w->surface->IsValid())
        return nullptr;
    Canvas* canvas = new Canvas(*w->surface);
    Rect client = ClientRectInWindow(w);
    canvas->Translate(client.left, client.top);
    // The clip is applied after the translation, so it is given in client coordinates. Without a
    // clip the client area is the limit, which keeps drawing off the frame.
    canvas->Clip(clip ? *clip : Rect{0, 0, client.Width(), client.Height()});
    return canvas;
}

} // namespace

bool InvalidateRect(HWND window, const Rect* rect, bool erase) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    Rect client = ClientRectInWindow(w);
    Rect whole{0, 0, client.Width(), client.Height()};
    // The area is cut to the client area: with a client of 100 by 80, (90, 70, 120, 100) becomes
    // (90, 70, 100, 80).
    Rect area = rect ? rect->Intersect(whole) : whole;
    if (!rect)
        w->ncDirty = true;
    // One rectangle stands for all that is invalid, so two small areas in opposite corners make
    // everything between them invalid too.
    if (!area.IsEmpty())
        w->invalid = w->invalid.Union(area);
    // An erase request sticks until the next BeginPaint; a later call with erase false does not
    // take it back.
    w->erase = w->erase || erase;
    return true;
}

bool UpdateWindow(HWND window) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    // A hidden or minimised window keeps its invalid area, and a later call paints it once the
    // window shows. A dirty frame alone is reason enough to send WM_PAINT.
    if (IsWindowVisible(w) && !w->minimized && (!w->invalid.IsEmpty() || w->ncDirty)) {
        SendMessage(w, WM_PAINT, 0, 0);
        // The handler may have destroyed the window, so it is looked up again by its handle.
        // Clearing both marks here stops a handler that never called BeginPaint from being sent
        // the same area again.
        if (WindowRecord* still = Check(window)) {
            still->invalid = Rect{};
            still->ncDirty = false;
        }
    }
    return true;
}

bool ValidateRect(HWND window, const Rect* rect) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    // A single rectangle cannot have a piece cut out, so the invalid area goes only when the given
    // one covers all of it; a partial cover changes nothing.
    if (!rect || rect->Intersect(w->invalid) == w->invalid)
        w->invalid = Rect{};
    return true;
}

bool GetUpdateRect(HWND window, Rect& rect) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    // This is the stored area, not cut to a client area that has shrunk since, and a dirty frame
    // alone does not count.
    rect = w->invalid;
    return !rect.IsEmpty();
}

Canvas* BeginPaint(HWND window, PaintStruct& paint) {
    WindowRecord* w = Check(window);
    paint = PaintStruct{};
    if (!w)
        return nullptr;
    if (w->ncDirty) {
        // The mark is cleared before the message goes out, so a frame made dirty by the handler
        // stays marked for a later paint.
        w->ncDirty = false;
        SendMessage(w, WM_NCPAINT, 1, 0);
        if (!Check(w))
            return nullptr;
    }
    Rect client = ClientRectInWindow(w);
    // What became invalid while the client area was larger lies partly outside it now.
    paint.paint = w->invalid.Intersect(Rect{0, 0, client.Width(), client.Height()});
    paint.erase = w->erase;
    // The area is taken over into the paint structure before the erase message is sent, so
    // whatever that handler invalidates is kept as new.
    w->invalid = Rect{};
    Canvas* canvas = ClientCanvas(w, &paint.paint);
    if (w->erase) {
        w->erase = false;
        // The background handler gets the canvas in its first parameter and returns nonzero when
        // it has erased. Otherwise the area turns opaque white, except on a layered window, where
        // white would cover its transparent parts.
        if (canvas && !SendMessage(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas), 0) &&
            !(w->exStyle & WS_EX_LAYERED))
            canvas->FillRect(paint.paint, 0xFFFFFFFF);
    }
    paint.canvas = canvas;
    return canvas;
}

bool EndPaint(HWND window, const PaintStruct& paint) {
    WindowRecord* w = Check(window);
    // The canvas is deleted before the window check, so it is freed even when the window was
    // destroyed during painting.
    delete paint.canvas;
    if (!w)
        return false;
    if (!paint.paint.IsEmpty()) {
        Rect client = ClientRectInWindow(w);
        // Present takes window coordinates: with the client area at (4, 27), a painted (0, 0, 10,
        // 10) is shown as (4, 27, 14, 37).
        ActiveBackend()->Present(w, paint.paint.Offset(client.left, client.top));
    }
    return true;
}

Canvas* GetDC(HWND window) {
    WindowRecord* w = Check(window);
    return w ? ClientCanvas(w, nullptr) : nullptr;
}

Canvas* GetWindowDC(HWND window) {
    WindowRecord* w = Check(window);
    if (!w || !w->surface || !w->surface->IsValid())
        return nullptr;
    // No translation and no client clip here, so the origin is the window's own corner and the
    // frame can be drawn. The caller hands the canvas back through ReleaseDC.
    return new Canvas(*w->surface);
}

bool ReleaseDC(HWND window, Canvas* canvas) {
    delete canvas;
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    // Nothing records what was drawn through the canvas, so the whole window is presented.
    ActiveBackend()->Present(w, Rect{0, 0, w->rect.Width(), w->rect.Height()});
    return true;
}

const Surface* GetWindowSurface(HWND window) {
    WindowRecord* w = Check(window);
    return w ? w->surface : nullptr;
}

namespace {

// A layered update's window at its new place and size; null when the window went meanwhile.
WindowRecord* PlaceLayered(HWND window, const Point* position, const Size* size, const Surface& surface) {
    WindowRecord* w = Check(window);
    if (!w || !(w->exStyle & WS_EX_LAYERED) || !surface.IsValid())
        return nullptr;
    if (position || size) {
        // A part that is not given keeps its present value, so a window can be moved without
        // resizing it and the other way round.
        int x = position ? position->x : w->rect.left, y = position ? position->y : w->rect.top;
        int cx = size ? size->width : w->rect.Width(), cy = size ? size->height : w->rect.Height();
        SetWindowPos(w, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        // Moving can run window handlers that destroy the window, so the record is looked up again
        // before its surface is touched.
        w = Check(w);
    }
    return w && w->surface && w->surface->IsValid() ? w : nullptr;
}

bool ShowLayered(WindowRecord* w) {
    w->layered = true;
    // The picture just supplied is the whole content, so areas still waiting for a repaint are
    // dropped.
    w->invalid = Rect{};
    ActiveBackend()->Present(w, Rect{0, 0, w->rect.Width(), w->rect.Height()});
    return true;
}

} // namespace

bool UpdateLayeredWindow(HWND window, const Point* position, const Size* size, const Surface& surface,
                         const Point& source, _byte constantAlpha, _dword flags) {
    WindowRecord* w = PlaceLayered(window, position, size, surface);
    if (!w)
        return false;
    bool opaquePaint = !(flags & ULW_ALPHA) || constantAlpha == 255;
    // An opaque paint replaces every pixel (those outside the source become transparent): a window
    // still in one colour need not have that colour painted first.
    if (opaquePaint && w->surface->IsUniform())
        w->surface->Clear(0);
    cairo_t* cr = cairo_create(w->surface->NativeSurface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The negative offset brings the source point to the window's corner: with source (10, 5),
    // that pixel lands at (0, 0).
    cairo_set_source_surface(cr, surface.NativeSurface(), -source.x, -source.y);
    if (opaquePaint) {
        cairo_paint(cr);
    } else {
        cairo_paint_with_alpha(cr, constantAlpha / 255.0);
    }
    cairo_destroy(cr);
    return ShowLayered(w);
}

bool UpdateLayeredWindow(HWND window, const Point* position, const Size* size, Surface&& surface) {
    WindowRecord* w = PlaceLayered(window, position, size, surface);
    if (!w)
        return false;
    // Swapping needs equal sizes, since the surface must go on matching the window. Otherwise the
    // picture is painted over by the other overload, with null position and size because the
    // window is already placed.
    if (w->surface->Width() != surface.Width() || w->surface->Height() != surface.Height())
        return UpdateLayeredWindow(window, nullptr, nullptr, surface, Point{0, 0}, 255, ULW_ALPHA);
    // The window takes the new pixels without a copy, and the caller's surface is left holding the
    // window's former ones.
    w->surface->Swap(surface);
    return ShowLayered(w);
}

} // namespace Tivor
