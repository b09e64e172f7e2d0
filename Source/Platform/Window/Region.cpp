// Window regions: sets of rectangles, their Win32 region-data blocks, the builder that makes one
// from a picture's alpha, and the regions that shape windows.
#include "Platform/Window/WindowRecord.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Tivor {

using namespace WindowInternal;

// The assignment frees the old array first, so the members must already hold their empty values
// when it runs.
Region::Region(const Region& other) { *this = other; }

Region& Region::operator=(const Region& other) {
    if (this == &other)
        return *this;
    delete[] mRects;
    mRects = nullptr;
    mCount = mCapacity = 0;
    // Each region owns its array; copying goes through Add, which sizes a new one.
    for (_dword i = 0; i < other.mCount; ++i)
        Add(other.mRects[i]);
    return *this;
}

// Empty rectangles are dropped here, and Subtract counts on that. Overlapping rectangles are kept
// as they are, neither merged nor sorted.
void Region::Add(const Rect& rect) {
    if (rect.IsEmpty())
        return;
    if (mCount == mCapacity) {
        // Capacity starts at 16 and doubles, so adding many rectangles moves each of them only a
        // few times on average.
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
    // The remainder is built aside because one rectangle can turn into four while the old list is
    // still being read.
    Region result;
    for (_dword i = 0; i < mCount; ++i) {
        const Rect& r = mRects[i];
        Rect x = r.Intersect(cut);
        if (x.IsEmpty()) {
            result.Add(r);
            continue;
        }
        // What is left is a full-width strip above and below the cut, then a piece to its left and
        // right. Cutting (2, 3, 5, 6) from (0, 0, 10, 10) leaves (0, 0, 10, 3), (0, 6, 10, 10),
        // (0, 3, 2, 6) and (5, 3, 10, 6). Where the cut reaches an edge, that piece is empty and
        // Add drops it.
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
// Reads the lowest byte first, byte by byte, so the block needs no alignment and the machine's
// byte order does not matter.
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

// Malformed data gives an empty region, the same result as a block with no rectangles. The bounds
// stored in the header are not read, as Bounds works them out anew.
Region Region::FromRegionData(const void* bytes, _dword size) {
    Region region;
    const _byte* p = static_cast<const _byte*>(bytes);
    if (!p || size < 32)
        return region;
    _dword headerSize = _dword(ReadInt(p)), type = _dword(ReadInt(p + 4)), count = _dword(ReadInt(p + 8));
    if (headerSize < 32 || headerSize > size || type != 1)
        return region;
    // The product is taken in 64 bits: a count of 0x10000001 times 16 would wrap to 16 in 32 bits
    // and pass as one rectangle.
    if (_qword(count) * 16 > _qword(size - headerSize))
        return region;
    for (_dword i = 0; i < count; ++i) {
        const _byte* r = p + headerSize + _qword(i) * 16;
        region.Add(Rect{ReadInt(r), ReadInt(r + 4), ReadInt(r + 8), ReadInt(r + 12)});
    }
    return region;
}

bool Region::ToRegionData(ByteBuffer& data) const {
    // Header of 32 bytes plus 16 for each rectangle: three rectangles take 80 bytes.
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

namespace {

// A run from left up to, but not including, right.
struct Span {
    int left, right;
    bool operator==(const Span& o) const { return left == o.left && right == o.right; }
};

// The runs of kept pixels on one row, left to right.
void KeptSpans(const Image& image, int y, int minimumAlpha, std::vector<Span>& spans) {
    spans.clear();
    int width = image.Width();
    // Each turn skips the dropped pixels, then measures the kept ones. With a minimum of 3, the
    // alphas 0, 5, 5, 0, 9 give the runs 1 to 3 and 4 to 5.
    for (int x = 0; x < width;) {
        while (x < width && int(image.Pixel(x, y) >> 24) < minimumAlpha)
            ++x;
        int start = x;
        while (x < width && int(image.Pixel(x, y) >> 24) >= minimumAlpha)
            ++x;
        if (x > start)
            spans.push_back(Span{start, x});
    }
}

} // namespace

Region RegionFromAlpha(const Image& image, int minimumAlpha) {
    // Bands of rows with the same runs, as the system keeps regions (and GetRegionData returns
    // them): rectangles by top, then by left; a band's rectangles share top and bottom.
    Region region;
    std::vector<Span> band, row;
    int bandTop = 0;
    // The loop goes one row past the picture. That row counts as empty, so it differs from a band
    // still open and writes it out.
    for (int y = 0; y <= image.Height(); ++y) {
        if (y < image.Height())
            KeptSpans(image, y, minimumAlpha, row);
        else
            row.clear();
        if (y > 0 && row == band)
            continue;
        // The band ends above the current row. If rows 0 to 4 all keep 2 to 7 and row 5 keeps
        // nothing, the result is (2, 0, 7, 5).
        for (const Span& s : band)
            region.Add(Rect{s.left, bandTop, s.right, y});
        // The old band's runs left in the row are cleared before the next row is read, so swapping
        // only saves a copy.
        band.swap(row);
        bandTop = y;
    }
    return region;
}

bool BuildRegionData(const void* imageBytes, _dword size, ByteBuffer& regionData) {
    std::unique_ptr<Image> image(Image::Decode(imageBytes, size));
    // Pixels with an alpha of 0 to 2 fall outside the region. A picture that cannot be decoded
    // gives false.
    return image && RegionFromAlpha(*image, 3).ToRegionData(regionData);
}

bool SetWindowRgn(HWND window, const Region* region, bool redraw) {
    WindowRecord* w = Check(window);
    if (!w)
        return false;
    // A null or empty region takes the shape away, so the window is whole again and not invisible.
    // The region is copied, and the caller keeps its own.
    if (region && !region->IsEmpty()) {
        w->region = *region;
        w->hasRegion = true;
    } else {
        w->region = Region();
        w->hasRegion = false;
    }
    // The backend is told only after the region and its flag agree, since it is handed just the
    // record.
    ActiveBackend()->ShapeNative(w);
    if (redraw)
        InvalidateRect(w, nullptr, true);
    return true;
}

bool GetWindowRgn(HWND window, Region& region) {
    WindowRecord* w = Check(window);
    if (!w || !w->hasRegion)
        return false;
    // Written only on success; for a window without a shape the caller's region stays as it was.
    region = w->region;
    return true;
}

} // namespace Tivor
