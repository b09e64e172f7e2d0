// Invalidation, the paint cycle, drawing outside it, layered windows and window regions.
#include "Platform/Window/WindowRecord.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace Tivor {

using namespace WindowInternal;

namespace {

Rect ClientRectInWindow(WindowRecord* w) { return w->ClientArea(); }

Canvas* ClientCanvas(WindowRecord* w, const Rect* clip) {
    if (!w->surface || !w->surface->IsValid())
        return nullptr;
    Canvas* canvas = new Canvas(*w->surface);
    Rect client = ClientRectInWindow(w);
    canvas->Translate(client.left, client.top);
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
    Rect area = rect ? rect->Intersect(whole) : whole;
    if (!rect)
        w->ncDirty = true;
    if (!area.IsEmpty())
        w->invalid = w->invalid.Union(area);
    w->erase = w->erase || erase;
    return true;
}

bool UpdateWindow(HWND window) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    if (IsWindowVisible(w) && !w->minimized && (!w->invalid.IsEmpty() || w->ncDirty)) {
        SendMessage(w, WM_PAINT, 0, 0);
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
    if (!rect || rect->Intersect(w->invalid) == w->invalid)
        w->invalid = Rect{};
    return true;
}

bool GetUpdateRect(HWND window, Rect& rect) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    rect = w->invalid;
    return !rect.IsEmpty();
}

Canvas* BeginPaint(HWND window, PaintStruct& paint) {
    WindowRecord* w = Check(window);
    paint = PaintStruct{};
    if (!w)
        return nullptr;
    if (w->ncDirty) {
        w->ncDirty = false;
        SendMessage(w, WM_NCPAINT, 1, 0);
        if (!Check(w))
            return nullptr;
    }
    Rect client = ClientRectInWindow(w);
    paint.paint = w->invalid.IsEmpty() ? Rect{0, 0, 0, 0} : w->invalid;
    paint.erase = w->erase;
    w->invalid = Rect{};
    Canvas* canvas = ClientCanvas(w, &paint.paint);
    if (w->erase) {
        w->erase = false;
        if (canvas && !SendMessage(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas), 0) &&
            !(w->exStyle & WS_EX_LAYERED))
            canvas->FillRect(paint.paint, 0xFFFFFFFF);
    }
    (void)client;
    paint.canvas = canvas;
    return canvas;
}

bool EndPaint(HWND window, const PaintStruct& paint) {
    WindowRecord* w = Check(window);
    delete paint.canvas;
    if (!w)
        return false;
    if (!paint.paint.IsEmpty()) {
        Rect client = ClientRectInWindow(w);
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
    return new Canvas(*w->surface);
}

bool ReleaseDC(HWND window, Canvas* canvas) {
    delete canvas;
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    ActiveBackend()->Present(w, Rect{0, 0, w->rect.Width(), w->rect.Height()});
    return true;
}

const Surface* GetWindowSurface(HWND window) {
    WindowRecord* w = Check(window);
    return w ? w->surface : nullptr;
}

bool UpdateLayeredWindow(HWND window, const Point* position, const Size* size, const Surface& surface,
                         const Point& source, _byte constantAlpha, _dword flags) {
    WindowRecord* w = Check(window);
    if (!w || !(w->exStyle & WS_EX_LAYERED) || !surface.IsValid())
        return false;
    if (position || size) {
        int x = position ? position->x : w->rect.left, y = position ? position->y : w->rect.top;
        int cx = size ? size->width : w->rect.Width(), cy = size ? size->height : w->rect.Height();
        SetWindowPos(w, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        if (!Check(w))
            return false;
    }
    if (!w->surface || !w->surface->IsValid())
        return false;
    cairo_t* cr = cairo_create(w->surface->NativeSurface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface.NativeSurface(), -source.x, -source.y);
    if (!(flags & ULW_ALPHA) || constantAlpha == 255) {
        cairo_paint(cr);
    } else {
        cairo_paint_with_alpha(cr, constantAlpha / 255.0);
    }
    cairo_destroy(cr);
    w->layered = true;
    w->invalid = Rect{};
    ActiveBackend()->Present(w, Rect{0, 0, w->rect.Width(), w->rect.Height()});
    return true;
}

// ---- regions ----

Region::Region(const Region& other) { *this = other; }

Region& Region::operator=(const Region& other) {
    if (this == &other)
        return *this;
    delete[] mRects;
    mRects = nullptr;
    mCount = mCapacity = 0;
    for (_dword i = 0; i < other.mCount; ++i)
        Add(other.mRects[i]);
    return *this;
}

void Region::Add(const Rect& rect) {
    if (rect.IsEmpty())
        return;
    if (mCount == mCapacity) {
        _dword capacity = mCapacity ? mCapacity * 2 : 16;
        Rect* rects = new Rect[capacity];
        for (_dword i = 0; i < mCount; ++i)
            rects[i] = mRects[i];
        delete[] mRects;
        mRects = rects;
        mCapacity = capacity;
    }
    mRects[mCount++] = rect;
}

void Region::Subtract(const Rect& cut) {
    if (cut.IsEmpty())
        return;
    Region result;
    for (_dword i = 0; i < mCount; ++i) {
        const Rect& r = mRects[i];
        Rect x = r.Intersect(cut);
        if (x.IsEmpty()) {
            result.Add(r);
            continue;
        }
        result.Add(Rect{r.left, r.top, r.right, x.top});
        result.Add(Rect{r.left, x.bottom, r.right, r.bottom});
        result.Add(Rect{r.left, x.top, x.left, x.bottom});
        result.Add(Rect{x.right, x.top, r.right, x.bottom});
    }
    *this = result;
}

bool Region::Contains(Point p) const {
    for (_dword i = 0; i < mCount; ++i)
        if (mRects[i].Contains(p))
            return true;
    return false;
}

Rect Region::Bounds() const {
    Rect b;
    for (_dword i = 0; i < mCount; ++i)
        b = b.Union(mRects[i]);
    return b;
}

namespace {
int32_t ReadInt(const _byte* p) {
    return int32_t(_dword(p[0]) | (_dword(p[1]) << 8) | (_dword(p[2]) << 16) | (_dword(p[3]) << 24));
}
void WriteInt(_byte* p, int32_t v) {
    _dword u = _dword(v);
    p[0] = _byte(u);
    p[1] = _byte(u >> 8);
    p[2] = _byte(u >> 16);
    p[3] = _byte(u >> 24);
}
} // namespace

Region Region::FromRegionData(const void* bytes, _dword size) {
    Region region;
    const _byte* p = static_cast<const _byte*>(bytes);
    if (!p || size < 32)
        return region;
    _dword headerSize = _dword(ReadInt(p)), type = _dword(ReadInt(p + 4)), count = _dword(ReadInt(p + 8));
    if (headerSize < 32 || headerSize > size || type != 1)
        return region;
    if (_qword(count) * 16 > _qword(size - headerSize))
        return region;
    for (_dword i = 0; i < count; ++i) {
        const _byte* r = p + headerSize + _qword(i) * 16;
        region.Add(Rect{ReadInt(r), ReadInt(r + 4), ReadInt(r + 8), ReadInt(r + 12)});
    }
    return region;
}

bool Region::ToRegionData(ByteBuffer& data) const {
    _dword total = 32 + mCount * 16;
    if (!data.Allocate(total))
        return false;
    _byte* p = data.Data();
    std::memset(p, 0, total);
    Rect b = Bounds();
    WriteInt(p, 32);
    WriteInt(p + 4, 1);
    WriteInt(p + 8, int32_t(mCount));
    WriteInt(p + 12, int32_t(mCount * 16));
    WriteInt(p + 16, b.left);
    WriteInt(p + 20, b.top);
    WriteInt(p + 24, b.right);
    WriteInt(p + 28, b.bottom);
    for (_dword i = 0; i < mCount; ++i) {
        _byte* r = p + 32 + i * 16;
        WriteInt(r, mRects[i].left);
        WriteInt(r + 4, mRects[i].top);
        WriteInt(r + 8, mRects[i].right);
        WriteInt(r + 12, mRects[i].bottom);
    }
    return true;
}

Region RegionFromAlpha(const Image& image, int minimumAlpha) {
    // Runs of kept pixels per row; equal runs on consecutive rows merge into one rectangle.
    Region region;
    struct Run {
        int left, right, top;
    };
    std::vector<Run> open, next;
    int w = image.Width(), h = image.Height();
    for (int y = 0; y <= h; ++y) {
        next.clear();
        if (y < h) {
            int x = 0;
            while (x < w) {
                while (x < w && int(image.Pixel(x, y) >> 24) < minimumAlpha)
                    ++x;
                int start = x;
                while (x < w && int(image.Pixel(x, y) >> 24) >= minimumAlpha)
                    ++x;
                if (x > start)
                    next.push_back(Run{start, x, y});
            }
        }
        for (Run& r : open) {
            auto same = std::find_if(next.begin(), next.end(),
                                     [&](const Run& n) { return n.left == r.left && n.right == r.right; });
            if (same != next.end())
                same->top = r.top;
            else
                region.Add(Rect{r.left, r.top, r.right, y});
        }
        open.swap(next);
    }
    return region;
}

bool SetWindowRgn(HWND window, const Region* region, bool redraw) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    if (region && !region->IsEmpty()) {
        w->region = *region;
        w->hasRegion = true;
    } else {
        w->region = Region();
        w->hasRegion = false;
    }
    ActiveBackend()->ShapeNative(w);
    if (redraw)
        InvalidateRect(w, nullptr, true);
    return true;
}

bool GetWindowRgn(HWND window, Region& region) {
    WindowRecord* w = Check(window);
    if (!w || !w->hasRegion)
        return false;
    region = w->region;
    return true;
}

} // namespace Tivor
