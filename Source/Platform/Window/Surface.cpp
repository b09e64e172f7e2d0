// Off-screen bitmaps. A surface that is one opaque or fully transparent colour keeps only that
// colour: most windows are created, cleared and erased long before anything draws into them, and
// some (a browser's host, a hidden dialog) never are. Its pixels exist once a canvas draws.
#include "Platform/Window/Drawing.h"

#include "Common/StringEncoding.h"

#include <cairo.h>

#include <string>
#include <thread>
#include <utility>

namespace Tivor {

namespace {

constexpr int cLargestSide = 32767;
// Below this many bytes a bitmap is cheaper to copy than to share with the display server.
constexpr long cSharedFrom = 256 * 1024;

PixelSource gSource = nullptr;
// The thread that set the source. Shared and prepared pixels are handed out on this thread alone;
// surfaces made on others get ordinary memory.
std::thread::id gSourceThread;
cairo_surface_t* gPrepared = nullptr; // from PreparePixels, for the next large surface

// A picture of 256 by 256 takes exactly 262144 bytes and counts as large; 255 by 256 does not.
bool Large(int width, int height) { return long(width) * height * 4 >= cSharedFrom; }

// The source's pixels when they fit: that size, with alpha, in memory the program can draw into.
cairo_surface_t* SharedPixels(int width, int height) {
    if (!gSource || !Large(width, height) || std::this_thread::get_id() != gSourceThread)
        return nullptr;
    // The source hands over ownership, so a surface that does not fit in status, type, format or
    // size is destroyed here and the caller falls back to ordinary memory.
    cairo_surface_t* shared = gSource(width, height);
    if (shared && cairo_surface_status(shared) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(shared) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(shared) == CAIRO_FORMAT_ARGB32 &&
        cairo_image_surface_get_width(shared) == width && cairo_image_surface_get_height(shared) == height)
        return shared;
    if (shared)
        cairo_surface_destroy(shared);
    return nullptr;
}

void DropPrepared() {
    if (gPrepared)
        cairo_surface_destroy(gPrepared);
    gPrepared = nullptr;
}

// Only colours whose premultiplied form is the colour itself can stand for the pixels.
bool Representable(_dword argb) {
    _dword alpha = argb >> 24;
    // Half-transparent red, 0x80FF0000, would be stored in the pixels as 0x80800000, so the colour
    // alone would give a different answer from Pixel.
    return alpha == 0 || alpha == 0xFF;
}

void PaintColour(cairo_surface_t* surface, _dword argb) {
    cairo_t* cr = cairo_create(surface);
    // This operator replaces the pixels, alpha included. The default one would blend, and painting
    // a transparent colour would then change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

// Tries the prepared pixels, then the source, then plain memory, and returns null only when the
// last fails too. The caller owns the result.
cairo_surface_t* NewPixels(int width, int height) {
    if (gPrepared && Large(width, height) && std::this_thread::get_id() == gSourceThread) {
        cairo_surface_t* prepared = gPrepared;
        // Prepared pixels serve one request only: whether they fit or not, they leave the global
        // here, so no two surfaces can share them.
        gPrepared = nullptr;
        if (cairo_image_surface_get_width(prepared) == width && cairo_image_surface_get_height(prepared) == height)
            return prepared; // untouched since made: transparent
        cairo_surface_destroy(prepared);
    }
    if (cairo_surface_t* shared = SharedPixels(width, height))
        return shared;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
        return s;
    cairo_surface_destroy(s);
    return nullptr;
}

} // namespace

void SetPixelSource(PixelSource source) {
    // Prepared pixels came from the former source, so they go before the new one is set.
    DropPrepared();
    gSource = source;
    gSourceThread = std::this_thread::get_id();
}

void PreparePixels(int width, int height) {
    if (std::this_thread::get_id() != gSourceThread)
        return;
    DropPrepared();
    // Stays null when the size is not large or the source has nothing that fits; NewPixels then
    // goes on without it.
    gPrepared = SharedPixels(width, height);
}

Surface::Surface(int width, int height) { Resize(width, height); }

Surface::~Surface() {
    if (mSurface)
        cairo_surface_destroy(mSurface);
}

bool Surface::IsUniform(_dword* argb) const {
    // Once pixels exist the answer is false, even if they all have one colour, because they are
    // not examined.
    if (!mValid || mSurface)
        return false;
    if (argb)
        *argb = mFill;
    return true;
}

// Exchanges size, state, colour and pixels together, since each describes the others. No pixel is
// copied.
void Surface::Swap(Surface& other) {
    std::swap(mWidth, other.mWidth);
    std::swap(mHeight, other.mHeight);
    std::swap(mValid, other.mValid);
    std::swap(mFill, other.mFill);
    std::swap(mSurface, other.mSurface);
}

// Creates the pixels at the first call, so merely asking for them ends the one-colour state. The
// surface keeps ownership of what it returns. If no memory can be had it becomes invalid, and
// later calls return null at once.
cairo_surface_t* Surface::NativeSurface() const {
    if (mSurface || !mValid)
        return mSurface;
    mSurface = NewPixels(mWidth, mHeight); // zeroed: transparent
    if (!mSurface) {
        mValid = false;
        return nullptr;
    }
    // A fill of 0 paints nothing, so pixels from the source must arrive zeroed as well.
    if (mFill != 0)
        PaintColour(mSurface, mFill);
    return mSurface;
}

bool Surface::Resize(int width, int height, _dword newArea) {
    if (width < 0 || height < 0 || width > cLargestSide || height > cLargestSide)
        return false;
    if (!Representable(newArea))
        newArea = 0;
    if ((newArea >> 24) == 0)
        newArea = 0;
    bool grows = width > mWidth || height > mHeight;
    // No pixels are needed while one colour still describes everything. A white surface may
    // shrink, or grow with white, and stays a mere colour; growing with black needs pixels. An
    // invalid surface starts afresh with the new colour.
    if (!mSurface && (!mValid || !grows || newArea == mFill)) {
        if (!mValid)
            mFill = newArea;
        mValid = true;
        mWidth = width;
        mHeight = height;
        return true;
    }
    if (width == mWidth && height == mHeight)
        return true;
    cairo_surface_t* old = NativeSurface();
    // The new pixels are made before the old ones are given up, so if this fails the surface keeps
    // its former size and content.
    cairo_surface_t* s = old ? NewPixels(width, height) : nullptr;
    if (!s)
        return false;
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (newArea != 0) {
        cairo_set_source_rgba(cr, ((newArea >> 16) & 0xFF) / 255.0, ((newArea >> 8) & 0xFF) / 255.0,
                              (newArea & 0xFF) / 255.0, 1.0);
        cairo_paint(cr);
    }
    cairo_set_source_surface(cr, old, 0, 0);
    // Only the old area is filled, which leaves the new colour beyond it intact. When shrinking,
    // what lies outside the new size is cut off.
    cairo_rectangle(cr, 0, 0, mWidth, mHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(old);
    mSurface = s;
    mWidth = width;
    mHeight = height;
    return true;
}

void Surface::Clear(_dword argb) {
    if (!mValid)
        return;
    if (!mSurface && Representable(argb)) {
        // All transparent colours are stored as 0, so 0x00FFFFFF becomes 0 and matches what the
        // pixels would hold.
        mFill = (argb >> 24) == 0 ? 0 : argb;
        return;
    }
    if (cairo_surface_t* pixels = NativeSurface())
        PaintColour(pixels, argb);
}

_dword Surface::Pixel(int x, int y) const {
    if (!mValid || x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return 0;
    if (!mSurface)
        return mFill;
    // Cairo must finish pending drawing before the memory is read directly. The value is
    // premultiplied, and the stored colour returned above has the same form.
    cairo_surface_flush(mSurface);
    const unsigned char* data = cairo_image_surface_get_data(mSurface);
    int stride = cairo_image_surface_get_stride(mSurface);
    return reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
}

bool Surface::WritePng(StringPtr path) const {
    // Asking for the native surface here creates the pixels of a one-colour surface, which the
    // write below needs.
    if (!mValid || mWidth == 0 || mHeight == 0 || !NativeSurface())
        return false;
    std::string file = StringToUtf8(path);
    return cairo_surface_write_to_png(mSurface, file.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace Tivor
