// Drawing shared by every backend: premultiplied ARGB surfaces, decoded images and text.
#pragma once

#include "Common/String.h"
#include "Platform/Window/Types.h"

#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace Tivor {

// A decoded picture (PNG, JPEG, BMP, GIF, ... through gdk-pixbuf). Animated GIFs keep every frame.
// A whole PNG file is decoded when its pixels are first wanted (its size is in its header): a skin
// loads far more pictures than its first window shows.
class Image {
public:
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    // Null when the bytes are not a picture.
    static Image* Decode(const void* bytes, _dword size);
    // A picture carried by the program itself (a resource): its bytes live as long as the program,
    // so a PNG is read where it lies, and only its header is looked at until it is drawn (the build
    // embedded it whole; reading it through would bring every picture of the skin into memory).
    static Image* DecodeProgramData(const void* bytes, _dword size);
    // A copy of a surface (tests and generated pictures).
    static Image* FromPixels(int width, int height, const _dword* argbPremultiplied);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    _dword FrameCount() const { return mFrameCount; }
    _dword Frame() const { return mFrame; }
    // Selects the frame that drawing uses; false when out of range.
    bool SelectFrame(_dword index);
    // The current frame's pixel (0xAARRGGBB, premultiplied); 0 outside.
    _dword Pixel(int x, int y) const;

    cairo_surface_t* NativeSurface() const;
    // Starts decoding a picture kept undecoded on a worker thread; the first use of its pixels
    // waits for it. For a picture that is sure to be shown soon.
    void DecodeAhead();

private:
    struct Ahead;
    // A PNG file not decoded yet: the image's own copy, or bytes that outlive it.
    struct Kept {
        std::vector<_byte> owned;
        const _byte* data = nullptr;
        _dword size = 0;
    };
    Image() = default;
    static Image* DecodePng(const void* bytes, _dword size, bool borrowed);
    // Decodes a picture kept undecoded; one the decoder refuses after all draws nothing.
    void DecodeKept() const;
    void Install(std::vector<cairo_surface_t*> frames) const;

    int mWidth = 0;
    int mHeight = 0;
    mutable _dword mFrameCount = 0;
    _dword mFrame = 0;
    mutable cairo_surface_t** mFrames = nullptr;
    mutable Kept mKept;               // the file until it is decoded
    mutable Ahead* mAhead = nullptr;  // a decoding under way on a worker
};

// Where a large surface gets its pixels: the toolkit may hand out memory that the display server
// reads itself, so that showing a window's bitmap needs no copy of it. Used only on the thread that
// installed it; without a source, or when it fails, pixels are ordinary memory.
using PixelSource = cairo_surface_t* (*)(int width, int height);
void SetPixelSource(PixelSource source);
// Makes the pixels of the next large surface now, from the source, for a program that waits anyway
// before it shows a large window: the next large surface made on this thread takes them when it
// has this size, else they are dropped. Nothing without a source.
void PreparePixels(int width, int height);

// An off-screen 32-bit premultiplied ARGB bitmap. While it is one opaque or fully transparent
// colour it holds no pixels; they are made when something asks for the native surface.
class Surface {
public:
    Surface(int width, int height);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    bool IsValid() const { return mValid; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    // Keeps the pixels that still fit; new area is newArea (transparent, or an opaque colour).
    bool Resize(int width, int height, _dword newArea = 0);
    void Clear(_dword argb = 0);
    _dword Pixel(int x, int y) const; // 0xAARRGGBB premultiplied, 0 outside
    bool WritePng(StringPtr path) const;
    // True, with the colour, while every pixel is that colour and none has been made.
    bool IsUniform(_dword* argb = nullptr) const;
    // Exchanges size and pixels with the other surface.
    void Swap(Surface& other);

    // Makes the pixels when they do not exist yet; null when they cannot be made.
    cairo_surface_t* NativeSurface() const;

private:
    int mWidth = 0;
    int mHeight = 0;
    mutable bool mValid = false;
    _dword mFill = 0;
    mutable cairo_surface_t* mSurface = nullptr;
};

enum class TextAlign { Left = 0, Centre = 1, Right = 2 };

// Text look: an empty face means the default face of the caller; a missing face falls back through
// fontconfig (CJK faces included).
struct TextStyle {
    String face;
    int pixelSize = 12;
    _dword colour = 0xFF000000; // 0xAARRGGBB
    TextAlign align = TextAlign::Left;
    bool wrap = true;
    bool bold = false;
};

// Drawing onto a surface or a window: wraps a Cairo context. On a surface the context is made at
// the first drawing that changes a pixel, so that painting a window in its own colour costs nothing.
class Canvas {
public:
    explicit Canvas(Surface& surface);
    explicit Canvas(cairo_t* context); // borrows
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    bool IsValid() const { return mContext != nullptr || (mTarget != nullptr && mTarget->IsValid()); }
    cairo_t* NativeContext() { return Context(); }

    void Save();
    void Restore();
    void Clip(const Rect& rect);
    void Translate(int dx, int dy);

    void Clear(_dword argb = 0);                      // replaces every pixel (inside the clip)
    void FillRect(const Rect& rect, _dword argb);      // source-over
    // The whole image scaled into dest.
    void DrawImage(const Image& image, const Rect& dest);
    // A part of the image at (x, y), unscaled; src is clipped to the image.
    void DrawImagePart(const Image& image, int x, int y, const Rect& src);
    // An image at its natural size.
    void DrawImageAt(const Image& image, int x, int y);
    void DrawSurface(const Surface& surface, int x, int y);

    // Text inside rect (top-aligned, horizontal alignment and wrap from the style).
    void DrawText(StringPtr text, const TextStyle& style, const Rect& rect);
    // Ink bounds of the text laid out without a width limit.
    static Rect MeasureInk(StringPtr text, const TextStyle& style);
    // Logical size of the text laid out without a width limit.
    static Size MeasureText(StringPtr text, const TextStyle& style);

private:
    // Save, restore, clip and translate asked for before the context existed, replayed on it.
    struct Deferred {
        enum Kind { SaveState, RestoreState, ClipTo, Move } kind;
        Rect rect;
    };
    cairo_t* Context();
    // The context with its state saved and clipped to the rectangle (restore when done); null
    // when there is nothing to draw on.
    cairo_t* ClippedContext(int x, int y, int width, int height);
    // True when the target keeps its one colour whatever the operation paints with argb.
    bool LeavesUniform(_dword argb) const;

    cairo_t* mContext = nullptr;
    bool mOwned = false;
    Surface* mTarget = nullptr;
    std::vector<Deferred> mDeferred;
};

// 0xRRGGBB from a script to 0xAARRGGBB with full alpha.
inline _dword OpaqueColour(_dword rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }
// 0xRRGGBB to the GDI order 0x00BBGGRR (red and blue swap, green stays).
inline _dword GdiColour(_dword rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

} // namespace Tivor
