// Cairo surfaces, gdk-pixbuf decoding and Pango text: the drawing both backends share.
#include "Platform/Window/Drawing.h"

#include "Common/StringEncoding.h"
#include "Platform/Window/PngCheck.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <system_error>
#include <thread>
#include <string>
#include <vector>

namespace Tivor {

namespace {

// Copies a pixbuf into a premultiplied ARGB32 surface.
cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
    // Rows are walked by the pixbuf's own stride, since a row may end in padding, and pixels by
    // its channel count (3 without alpha, 4 with it). The caller owns the surface returned; null
    // means cairo could not make one of this size.
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo requires a flush before its memory is written directly and a mark_dirty afterwards, or
    // it may go on using stale content.
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    int dstStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const guchar* s = src + size_t(y) * stride;
        uint32_t* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride);
        for (int x = 0; x < w; ++x, s += channels) {
            uint32_t a = alpha ? s[3] : 255;
            // Cairo wants colours already multiplied by alpha, while gdk-pixbuf stores them plain.
            // Adding 127 rounds to the nearest value: red 200 at alpha 128 gives (25600 + 127) /
            // 255 = 100.
            uint32_t r = (s[0] * a + 127) / 255, g = (s[1] * a + 127) / 255, b = (s[2] * a + 127) / 255;
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Image descriptors in a GIF file (0 when the bytes are not a well-formed GIF).
_dword CountGifFrames(const _byte* p, _dword size) {
    // The signature and the logical screen descriptor take 13 bytes together, so the flags at
    // p[10] can be read once this check has passed.
    if (size < 13 || p[0] != 'G' || p[1] != 'I' || p[2] != 'F')
        return 0;
    _dword at = 13;
    // A set high bit means a global colour table follows. Its low three bits n stand for 2^(n+1)
    // entries of 3 bytes: n = 7 gives 256 entries, 768 bytes, so the blocks start at 781.
    if (p[10] & 0x80)
        at += 3u * (1u << ((p[10] & 7) + 1));
    auto skipBlocks = [&]() {
        // Data comes in sub-blocks led by a length byte, and a zero length ends the run. A length
        // of 4 moves on by 5, the length byte included.
        while (at < size && p[at] != 0)
            at += p[at] + 1u;
        // Steps over the zero terminator, so that the main loop next reads a block kind.
        ++at;
    };
    _dword frames = 0;
    while (at < size) {
        _byte kind = p[at++];
        // 0x3B is the GIF trailer; 0x21 below starts an extension and 0x2C an image descriptor.
        // Another value ends the walk with the frames counted so far.
        if (kind == 0x3B)
            break;
        if (kind == 0x21) {
            ++at; // label
            skipBlocks();
        } else if (kind == 0x2C) {
            if (at + 9 > size)
                break;
            // The descriptor's ninth byte holds its flags, which announce a local colour table
            // sized in the same way as the global one.
            _byte flags = p[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3u * (1u << ((flags & 7) + 1));
            ++at; // LZW minimum code size
            skipBlocks();
            ++frames;
        } else {
            break;
        }
    }
    return frames;
}

// Reads a pixel straight from the surface's memory, as stored, so the colour parts are
// premultiplied. A null surface and a point outside both give 0, the same value as a transparent
// pixel.
_dword SurfacePixel(cairo_surface_t* surface, int x, int y) {
    if (!surface)
        return 0;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
}

// Cairo takes components from 0 to 1 that are not premultiplied and applies the alpha itself: an
// alpha byte of 0x80 becomes 128 / 255, about 0.5.
void SetSourceColour(cairo_t* cr, _dword argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
}

// A family list that falls back to the generic sans-serif family when the face is not installed.
std::string FamilyList(const TextStyle& style) {
    std::string family = style.face.IsEmpty() ? std::string() : StringToUtf8(style.face);
    // Pango separates families by commas, so a comma inside a face name would split it in two.
    // "Foo,Bar" becomes "Foo Bar,sans-serif".
    for (char& c : family)
        if (c == ',')
            c = ' ';
    if (!family.empty())
        family += ",";
    family += "sans-serif";
    return family;
}

// Shared by drawing and measuring, so both shape text in the same font. A width of 0 sets no
// limit, wrapping or alignment, which is what the measures pass. The caller must unref the layout.
PangoLayout* MakeLayout(cairo_t* cr, StringPtr text, const TextStyle& style, int width) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    std::string family = FamilyList(style);
    pango_font_description_set_family(font, family.c_str());
    // An absolute size is in device units scaled by PANGO_SCALE, so it does not depend on the
    // screen's DPI as a point size would. A size of zero or less falls back to 12 pixels.
    pango_font_description_set_absolute_size(font, double(style.pixelSize > 0 ? style.pixelSize : 12) * PANGO_SCALE);
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    std::string utf8 = StringToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    if (width > 0) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // A width of -1 turns wrapping off. Pango then has no box to align in, so the alignment
        // set below works only between lines of the same text, and DrawText places the whole block
        // itself.
        if (!style.wrap) {
            pango_layout_set_width(layout, -1);
        }
        PangoAlignment align = style.align == TextAlign::Centre  ? PANGO_ALIGN_CENTER
                               : style.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT;
        pango_layout_set_alignment(layout, align);
    }
    return layout;
}

// One measuring context for the static measures.
cairo_t* MeasureContext() {
    // Text can be measured without a real target, so a 1x1 surface is enough. Both statics are
    // made on first use and kept for the rest of the run.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

} // namespace

// ---- Image ----

struct Image::Ahead {
    Kept bytes;
    std::vector<cairo_surface_t*> frames;
    std::thread worker;
};

// A worker may still be decoding, so it is joined first: destroying a joinable std::thread ends
// the program. Its frames have not reached mFrames yet and are released separately.
Image::~Image() {
    if (mAhead) {
        mAhead->worker.join();
        for (cairo_surface_t* f : mAhead->frames)
            cairo_surface_destroy(f);
        delete mAhead;
    }
    // A picture not decoded yet already has a frame count of 1 but no array, hence the null test
    // in the loop.
    for (_dword i = 0; mFrames != nullptr && i < mFrameCount; ++i)
        cairo_surface_destroy(mFrames[i]);
    delete[] mFrames;
}

namespace {

// Every frame gdk-pixbuf finds in the bytes; none when they are not a picture.
std::vector<cairo_surface_t*> DecodeFrames(const void* bytes, _dword size) {
    std::vector<cairo_surface_t*> frames;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(bytes), size, nullptr);
    // The close comes before "&& ok" so that it runs even after a failed write; a loader must be
    // closed before its last reference goes.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    if (animation) {
        if (gdk_pixbuf_animation_is_static_image(animation)) {
            // The loader owns the animation and the animation owns this pixbuf, so neither is
            // unreferenced here. The pixels are copied into a surface before the loader goes.
            GdkPixbuf* pixbuf = gdk_pixbuf_animation_get_static_image(animation);
            if (cairo_surface_t* s = pixbuf ? SurfaceFromPixbuf(pixbuf) : nullptr)
                frames.push_back(s);
        } else {
            // Step through the frames by their own delays, as many as the file holds.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            _dword count = CountGifFrames(static_cast<const _byte*>(bytes), size);
            GTimeVal time = {0, 0};
            GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
            // A looping animation would never run out of frames, so the count from the file bounds
            // the steps. When nothing could be counted, one frame is still taken.
            for (_dword i = 0; i < (count ? count : 1); ++i) {
                GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
                if (!pixbuf)
                    break;
                if (cairo_surface_t* s = SurfaceFromPixbuf(pixbuf))
                    frames.push_back(s);
                int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
                // A negative delay means the frame stays up for good, so nothing comes after it.
                if (delay < 0)
                    break;
                // The clock is simulated: the iterator picks its frame by the time passed to it,
                // and nothing sleeps. Delays are in milliseconds and the addition in microseconds,
                // so 100 becomes 100000. A zero delay counts as 1 ms, or time would stand still.
                g_time_val_add(&time, glong(delay > 0 ? delay : 1) * 1000);
                gdk_pixbuf_animation_iter_advance(iter, &time);
            }
            g_object_unref(iter);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
    }
    g_object_unref(loader);
    return frames;
}

} // namespace

// Builds an image that knows its size but has no pixels yet. The frame count is set to 1 at once
// so that callers can ask for it before decoding. Null tells the caller to try another way.
Image* Image::DecodePng(const void* bytes, _dword size, bool borrowed) {
    int width = 0, height = 0;
    bool known = borrowed ? PngHeader(bytes, size, &width, &height) : PngComplete(bytes, size, &width, &height);
    if (!known)
        return nullptr;
    Image* image = new Image;
    image->mWidth = width;
    image->mHeight = height;
    image->mFrameCount = 1;
    const _byte* p = static_cast<const _byte*>(bytes);
    // Bytes that are not borrowed are copied, and data then points into that copy. Borrowed bytes
    // are referred to in place and must stay valid until they are decoded.
    if (!borrowed) {
        image->mKept.owned.assign(p, p + size);
        p = image->mKept.owned.data();
    }
    image->mKept.data = p;
    image->mKept.size = size;
    return image;
}

// A PNG that passes the check is kept undecoded; other input is decoded right here, so a failure
// shows at once as null. The image takes over the surfaces, and its size is that of the first
// frame.
Image* Image::Decode(const void* bytes, _dword size) {
    if (!bytes || size == 0)
        return nullptr;
    if (Image* png = DecodePng(bytes, size, false))
        return png;
    std::vector<cairo_surface_t*> frames = DecodeFrames(bytes, size);
    if (frames.empty())
        return nullptr;
    Image* image = new Image;
    image->mFrameCount = _dword(frames.size());
    image->mFrames = new cairo_surface_t*[frames.size()];
    for (size_t i = 0; i < frames.size(); ++i)
        image->mFrames[i] = frames[i];
    image->mWidth = cairo_image_surface_get_width(frames[0]);
    image->mHeight = cairo_image_surface_get_height(frames[0]);
    return image;
}

Image* Image::DecodeProgramData(const void* bytes, _dword size) {
    if (!bytes || size == 0)
        return nullptr;
    // Data that is refused as a borrowed PNG goes through Decode, which either keeps its own copy
    // or decodes it immediately.
    if (Image* png = DecodePng(bytes, size, true))
        return png;
    return Decode(bytes, size);
}

void Image::DecodeKept() const {
    std::vector<cairo_surface_t*> frames = DecodeFrames(mKept.data, mKept.size);
    // Dropping the file before installing frees the owned copy and keeps NativeSurface from
    // decoding again, also when the decoding failed.
    mKept = Kept();
    Install(std::move(frames));
}

// Does nothing for a picture that is already decoded, already under way or was never kept
// undecoded. The result is collected in NativeSurface, or released by the destructor.
void Image::DecodeAhead() {
    if (!mKept.data || mAhead)
        return;
    // The loaders' table is built once here, not by two threads at the same time.
    static bool formatsKnown = (g_slist_free(gdk_pixbuf_get_formats()), true);
    (void)formatsKnown;
    Ahead* ahead = new Ahead;
    // The file moves into the Ahead block. Swapping vectors keeps their buffers, so data still
    // points at the owned bytes. With mKept now empty, NativeSurface cannot start a second
    // decoding.
    std::swap(ahead->bytes, mKept);
    try {
        // The worker captures the Ahead block and not the image, and touches nothing else of this
        // object. Its frames may be read only after join.
        ahead->worker = std::thread([ahead] { ahead->frames = DecodeFrames(ahead->bytes.data, ahead->bytes.size); });
    } catch (const std::system_error&) {
        // No thread to be had: decoded when drawn, as any other.
        std::swap(mKept, ahead->bytes);
        delete ahead;
        return;
    }
    mAhead = ahead;
}

// Takes ownership of the surfaces. Width and height were already promised from the PNG header, so
// exactly one frame of that size is accepted; otherwise the surfaces are freed and the frame count
// drops to 0, which makes NativeSurface return null.
void Image::Install(std::vector<cairo_surface_t*> frames) const {
    if (frames.size() != 1 || cairo_image_surface_get_width(frames[0]) != mWidth ||
        cairo_image_surface_get_height(frames[0]) != mHeight) {
        for (cairo_surface_t* f : frames)
            cairo_surface_destroy(f);
        mFrameCount = 0;
        return;
    }
    mFrames = new cairo_surface_t*[1]{frames[0]};
}

// The pixels are copied as they are, so they must already be premultiplied and packed without
// gaps, width values to a row. A size that is not positive or a null pointer gives null.
Image* Image::FromPixels(int width, int height, const _dword* argb) {
    if (width <= 0 || height <= 0 || !argb)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Copied row by row because cairo chooses its own stride, which need not equal width * 4.
    for (int y = 0; y < height; ++y)
        std::memcpy(data + size_t(y) * stride, argb + size_t(y) * width, size_t(width) * 4);
    cairo_surface_mark_dirty(s);
    Image* image = new Image;
    image->mFrameCount = 1;
    image->mFrames = new cairo_surface_t*[1]{s};
    image->mWidth = width;
    image->mHeight = height;
    return image;
}

// An index out of range leaves the current frame as it was. This does not decode: a PNG still kept
// accepts index 0 on the strength of its assumed single frame.
bool Image::SelectFrame(_dword index) {
    if (index >= mFrameCount)
        return false;
    mFrame = index;
    return true;
}

// Asking for one pixel is enough to decode a kept picture or to wait for its worker.
_dword Image::Pixel(int x, int y) const { return SurfacePixel(NativeSurface(), x, y); }

// The one place where delayed decoding is settled, which is why the members it changes are
// mutable. It waits for a running worker, else decodes a kept file on the calling thread, and
// later calls return the stored frame. The image keeps ownership of the surface.
cairo_surface_t* Image::NativeSurface() const {
    if (mAhead) {
        mAhead->worker.join();
        std::vector<cairo_surface_t*> frames;
        // The surfaces are taken out before the block is deleted, because the vector holds bare
        // pointers and Install becomes their owner.
        frames.swap(mAhead->frames);
        delete mAhead;
        mAhead = nullptr;
        Install(std::move(frames));
    } else if (mKept.data) {
        DecodeKept();
    }
    return mFrameCount ? mFrames[mFrame] : nullptr;
}

// ---- Canvas ----

Canvas::Canvas(Surface& surface) {
    // An invalid surface leaves the canvas without a target, and its drawing calls then do
    // nothing. Otherwise the surface must outlive the canvas until the context has been made, as
    // only its address is held.
    if (surface.IsValid()) {
        mTarget = &surface;
        mOwned = true;
    }
}

Canvas::Canvas(cairo_t* context) : mContext(context), mOwned(false) {}

Canvas::~Canvas() {
    // A borrowed context is left to its owner. State calls still deferred at this point are simply
    // dropped, since nothing was drawn under them.
    if (mContext && mOwned)
        cairo_destroy(mContext);
}

cairo_t* Canvas::Context() {
    if (mContext || !mTarget)
        return mContext;
    cairo_surface_t* pixels = mTarget->NativeSurface();
    // Cleared before the pixels are checked: from here on mContext alone decides. If the pixels
    // could not be made, the canvas has neither, and later calls do nothing instead of trying
    // again.
    mTarget = nullptr;
    if (!pixels)
        return nullptr;
    cairo_surface_flush(pixels); // pixels shared with the display server: wait until it has read them
    mContext = cairo_create(pixels);
    // Replayed in the order asked for, because a clip depends on the moves before it: Move(10, 20)
    // followed by a clip of 0,0,5,5 covers 10 to 15 across and 20 to 25 down.
    for (const Deferred& d : mDeferred) {
        if (d.kind == Deferred::SaveState)
            cairo_save(mContext);
        else if (d.kind == Deferred::RestoreState)
            cairo_restore(mContext);
        else if (d.kind == Deferred::Move)
            cairo_translate(mContext, d.rect.left, d.rect.top);
        else {
            // A negative extent is raised to 0, which gives an empty clip. Cairo would otherwise
            // take it as a rectangle reaching the other way.
            cairo_rectangle(mContext, d.rect.left, d.rect.top, d.rect.Width() > 0 ? d.rect.Width() : 0,
                            d.rect.Height() > 0 ? d.rect.Height() : 0);
            cairo_clip(mContext);
        }
    }
    mDeferred.clear();
    return mContext;
}

bool Canvas::LeavesUniform(_dword argb) const {
    _dword colour = 0;
    // The colour must be opaque: painting it over itself changes no pixel, whatever the clip or
    // translation, while a translucent colour would have to be blended.
    return !mContext && mTarget && mTarget->IsUniform(&colour) && (argb >> 24) == 0xFF && argb == colour;
}

// Goes straight to the context if there is one, else into the deferred list. Each Save needs its
// Restore in either case, as replay hands both to cairo unchanged.
void Canvas::Save() {
    if (mContext)
        cairo_save(mContext);
    else if (mTarget)
        mDeferred.push_back({Deferred::SaveState, Rect{}});
}

void Canvas::Restore() {
    if (mContext)
        cairo_restore(mContext);
    else if (mTarget)
        mDeferred.push_back({Deferred::RestoreState, Rect{}});
}

void Canvas::Clip(const Rect& rect) {
    if (mTarget && !mContext) {
        mDeferred.push_back({Deferred::ClipTo, rect});
        return;
    }
    if (!mContext)
        return;
    cairo_rectangle(mContext, rect.left, rect.top, rect.Width() > 0 ? rect.Width() : 0,
                    rect.Height() > 0 ? rect.Height() : 0);
    cairo_clip(mContext);
}

void Canvas::Translate(int dx, int dy) {
    // On replay only left and top of the rectangle are read, as dx and dy.
    if (mContext)
        cairo_translate(mContext, dx, dy);
    else if (mTarget)
        mDeferred.push_back({Deferred::Move, Rect{dx, dy, dx, dy}});
}

void Canvas::Clear(_dword argb) {
    if (LeavesUniform(argb))
        return;
    // The surface's own Clear covers the whole bitmap, so this short way is barred while state
    // calls are pending: one of them may be a clip that must limit the effect.
    if (!mContext && mTarget && mDeferred.empty() && mTarget->IsUniform()) {
        mTarget->Clear(argb); // stays without pixels when the colour allows
        return;
    }
    cairo_t* cr = Context();
    if (!cr)
        return;
    // The SOURCE operator replaces pixels, alpha included, where the default would blend. Save and
    // restore keep that operator from leaking into later drawing.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColour(cr, argb);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Canvas::FillRect(const Rect& rect, _dword argb) {
    // These tests come before Context(), since calling it would create the pixels of a surface
    // that is still one colour.
    if (rect.IsEmpty() || LeavesUniform(argb) || (!mContext && !mTarget))
        return;
    cairo_t* cr = Context();
    if (!cr)
        return;
    SetSourceColour(cr, argb);
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_fill(cr);
}

// A non-null result has one cairo_save outstanding, which the caller must undo with cairo_restore.
// On null nothing was saved, so the caller just leaves.
cairo_t* Canvas::ClippedContext(int x, int y, int width, int height) {
    cairo_t* cr = Context();
    if (!cr)
        return nullptr;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    return cr;
}

void Canvas::DrawImage(const Image& image, const Rect& dest) {
    cairo_surface_t* s = image.NativeSurface();
    if (!s || dest.IsEmpty() || image.Width() <= 0 || image.Height() <= 0)
        return;
    cairo_t* cr = ClippedContext(dest.left, dest.top, dest.Width(), dest.Height());
    if (!cr)
        return;
    // Moving before scaling puts the image's corner at dest's corner. A 100-pixel image in a dest
    // 250 wide is then scaled by 2.5 from that point.
    cairo_translate(cr, dest.left, dest.top);
    bool scaled = dest.Width() != image.Width() || dest.Height() != image.Height();
    if (scaled)
        cairo_scale(cr, double(dest.Width()) / image.Width(), double(dest.Height()) / image.Height());
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Stretched skin edges must not blend with transparent outside pixels.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // At natural size, nearest sampling copies pixels exactly; smoothing is worth its cost only
    // when stretching. The paint has no bounds of its own with a padded source, so the clip from
    // ClippedContext is what confines it to dest.
    cairo_pattern_set_filter(pattern, scaled ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Canvas::DrawImagePart(const Image& image, int x, int y, const Rect& src) {
    cairo_surface_t* s = image.NativeSurface();
    Rect part = src.Intersect(Rect{0, 0, image.Width(), image.Height()});
    if (!s || part.IsEmpty())
        return;
    // When src starts outside the image, the target moves by the part cut off, so the rest stays
    // in place: src.left = -3 at x = 10 gives part.left = 0 and dx = 13.
    int dx = x + (part.left - src.left), dy = y + (part.top - src.top);
    cairo_t* cr = ClippedContext(dx, dy, part.Width(), part.Height());
    if (!cr)
        return;
    // The source offset is where the image's own origin would fall. With part.left = 5 and dx = 10
    // it is 5, so image column 5 lands on 10.
    cairo_set_source_surface(cr, s, dx - part.left, dy - part.top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Canvas::DrawImageAt(const Image& image, int x, int y) {
    DrawImagePart(image, x, y, Rect{0, 0, image.Width(), image.Height()});
}

void Canvas::DrawSurface(const Surface& surface, int x, int y) {
    // This call makes the source's pixels if it was still one plain colour. A source that cannot
    // provide them draws nothing.
    if (!surface.NativeSurface())
        return;
    cairo_t* cr = Context();
    if (!cr)
        return;
    cairo_save(cr);
    cairo_set_source_surface(cr, surface.NativeSurface(), x, y);
    cairo_rectangle(cr, x, y, surface.Width(), surface.Height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// Text is cut off at rect, because the clip is set before the layout is made. Whether it wraps
// decides who aligns it: pango within the width, or the code below from the measured size.
void Canvas::DrawText(StringPtr text, const TextStyle& style, const Rect& rect) {
    if (text.IsEmpty() || rect.IsEmpty())
        return;
    cairo_t* cr = ClippedContext(rect.left, rect.top, rect.Width(), rect.Height());
    if (!cr)
        return;
    PangoLayout* layout = MakeLayout(cr, text, style, rect.Width());
    if (!style.wrap) {
        // A single line still honours the alignment inside the rectangle.
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        int x = rect.left;
        // With left = 10, a width of 100 and text 40 wide, centring starts at 10 + 30 = 40. Text
        // wider than the rectangle starts left of it, and the clip cuts both ends; right-aligned
        // text loses its beginning.
        if (style.align == TextAlign::Centre)
            x = rect.left + (rect.Width() - logical.width) / 2;
        else if (style.align == TextAlign::Right)
            x = rect.right - logical.width;
        cairo_move_to(cr, x, rect.top);
    } else {
        cairo_move_to(cr, rect.left, rect.top);
    }
    SetSourceColour(cr, style.colour);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

// The rectangle is relative to the layout's origin, so left and top need not be 0. Text made of
// spaces has no ink, although MeasureText still gives it a width.
Rect Canvas::MeasureInk(StringPtr text, const TextStyle& style) {
    if (text.IsEmpty())
        return Rect{};
    PangoLayout* layout = MakeLayout(MeasureContext(), text, style, 0);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    g_object_unref(layout);
    return Rect{ink.x, ink.y, ink.x + ink.width, ink.y + ink.height};
}

// Logical extents follow advances and line height, not the marks drawn, which makes them the right
// size for placing text. Empty text gives an empty size, without a line's height.
Size Canvas::MeasureText(StringPtr text, const TextStyle& style) {
    if (text.IsEmpty())
        return Size{};
    PangoLayout* layout = MakeLayout(MeasureContext(), text, style, 0);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return Size{logical.width, logical.height};
}

} // namespace Tivor
