// The skinned frame's compose against bare Cairo drawing of the same pictures and texts, the region
// builder against decoding its picture alone, and the CPU that the launcher's message loop uses
// while a frame waits with the yield flag set.
#include "Platform/Headless/Headless.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MessageLoop.h"
#include "unit/window/SkinPictures.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

using namespace Tivor;

namespace {

// Measures three costs of the launcher's windows: composing a layered frame, building region data
// from a picture, and waiting in the message loop. The first two are timed in turn with a plain
// counterpart, Cairo and Pango drawing or a bare decode, and reported as a ratio; the third sets
// CPU time against wall time. BuildFrame and Baseline describe the same scene separately, so
// sizes, places, colours and texts must be changed in both. Each benchmark that uses windows
// starts the windowing itself and shuts it down at its end.
constexpr int cWidth = 1022, cHeight = 610;

// Makes a PNG in memory from a diagonal gradient, so the benchmark needs no picture files. The
// same arguments give the frame and the baseline the same picture.
std::vector<uint8_t> GradientPng(int w, int h, double hue) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgba(p, 0, hue, 0.3, 0.6, 1);
    // Ends at alpha 0.8, so the pictures are partly transparent and have to be blended, not just
    // copied.
    cairo_pattern_add_color_stop_rgba(p, 1, 0.1, hue, 0.2, 0.8);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    std::vector<uint8_t> bytes;
    // Cairo hands over the PNG in pieces; the callback appends each one to the vector passed as
    // its context.
    cairo_surface_write_to_png_stream(
        s,
        [](void* c, const unsigned char* d, unsigned int n) {
            static_cast<std::vector<uint8_t>*>(c)->insert(static_cast<std::vector<uint8_t>*>(c)->end(), d, d + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(s);
    return bytes;
}

TivorTest::PictureResources& Pictures() {
    static TivorTest::PictureResources pictures;
    // Pictures are made and registered once per process, though BuildFrame asks for them at every
    // run.
    static bool done = false;
    if (!done) {
        done = true;
        pictures.Add(u"bench-back.png", GradientPng(cWidth, cHeight, 0.2));
        // The name holds a single digit, u'0' + i, so i = 3 gives bench-button3.png; the scheme
        // stops at ten buttons.
        for (int i = 0; i < 10; ++i)
            pictures.Add(u"bench-button" + std::u16string(1, char16_t(u'0' + i)) + u".png", GradientPng(90, 32, 0.05 * i));
        pictures.Add(u"bench-fill.png", GradientPng(600, 24, 0.9));
        pictures.Add(u"bench-rest.png", GradientPng(600, 24, 0.4));
        pictures.Register();
    }
    return pictures;
}

// Baseline::Draw holds the same texts in UTF-8, in the same order.
const char16_t* const cLabels[5] = {u"欢迎来到微端", u"Server: 一区 青龙", u"Version 1.0.3",
                                    u"正在检查更新，请稍候……", u"Copyright Tivor"};

FrameWindow* BuildFrame() {
    // Registers the pictures before the calls below name them.
    Pictures();
    CreateFrameWindow(0, u"bench", 100, 100, cWidth, cHeight, cFrameLayered);
    SetFrameBackground(u"bench-back.png", 0);
    // Buttons are 90 wide at a step of 100; the last runs from 920 to 1010, inside the width of
    // 1022. One picture name serves for all three image arguments.
    for (int i = 0; i < 10; ++i) {
        std::u16string name = u"bench-button" + std::u16string(1, char16_t(u'0' + i)) + u".png";
        AddFrameButton(cButtonUser, 0, 20 + 100 * i, 540, 90, 32, name.c_str(), name.c_str(), name.c_str(), 1, nullptr);
    }
    // i % 3 runs through the three alignments; the baseline casts the same value to
    // PangoAlignment.
    for (int i = 0; i < 5; ++i)
        AddFrameLabel(i, 40, 40 + 60 * i, 600, 50, cLabels[i], u"", 0xFFFFFF, 16, i % 3, 0);
    AddFrameProgressBar(0, 200, 480, 600, 24, u"", 0xFFFFFF, 14, 1, u"bench-fill.png", u"bench-rest.png", 0);
    SetFrameProgress(0, 0, 0.42f);
    GetFrameWindow(0)->window.Show(true);
    return GetFrameWindow(0);
}

// The same pictures and texts drawn straight with Cairo and Pango onto one surface.
struct Baseline {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cWidth, cHeight);
    cairo_surface_t* back;
    cairo_surface_t* buttons[10];
    cairo_surface_t* fill;
    cairo_surface_t* rest;

    // Decodes a PNG into a new Cairo surface that the caller owns.
    static cairo_surface_t* Load(const std::vector<uint8_t>& png) {
        GdkPixbufLoader* l = gdk_pixbuf_loader_new();
        gdk_pixbuf_loader_write(l, png.data(), png.size(), nullptr);
        // Closing tells the loader that the data is complete, so it must come before the pixbuf is
        // used.
        gdk_pixbuf_loader_close(l, nullptr);
        // The pixbuf belongs to the loader and goes with it at the unref below; it needs no unref
        // of its own.
        GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(l);
        int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(s);
        // Straight conversion; the pixel format work is not what is measured.
        cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_flush(tmp);
        unsigned char* d = cairo_image_surface_get_data(tmp);
        const guchar* src = gdk_pixbuf_read_pixels(p);
        int n = gdk_pixbuf_get_n_channels(p);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows may be padded, so the row start comes from the rowstride, not from w * n.
                const guchar* q = src + y * gdk_pixbuf_get_rowstride(p) + x * n;
                // A picture without an alpha channel counts as opaque.
                uint32_t a = n == 4 ? q[3] : 255;
                // Cairo's ARGB32 wants colours multiplied by alpha, while the pixbuf holds them
                // plain: colour 100 at alpha 204 becomes 100 * 204 / 255 = 80.
                reinterpret_cast<uint32_t*>(d + y * cairo_image_surface_get_stride(tmp))[x] =
                    (a << 24) | ((q[0] * a / 255) << 16) | ((q[1] * a / 255) << 8) | (q[2] * a / 255);
            }
        // Cairo must be told of pixels written directly, just as the flush above had to come
        // before writing them.
        cairo_surface_mark_dirty(tmp);
        cairo_set_source_surface(cr, tmp, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(tmp);
        g_object_unref(l);
        return s;
    }

    Baseline() {
        // Sizes and hues repeat those in Pictures(). Decoding happens here, outside the timed
        // loop.
        back = Load(GradientPng(cWidth, cHeight, 0.2));
        for (int i = 0; i < 10; ++i)
            buttons[i] = Load(GradientPng(90, 32, 0.05 * i));
        fill = Load(GradientPng(600, 24, 0.9));
        rest = Load(GradientPng(600, 24, 0.4));
    }

    void Text(cairo_t* cr, const char* utf8, int x, int y, int w, int size, PangoAlignment align) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("黑体,sans-serif");
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, utf8, -1);
        // Alignment works within the layout's width, so without this line centred and
        // right-aligned texts would not be placed in their box.
        pango_layout_set_width(layout, w * PANGO_SCALE);
        pango_layout_set_alignment(layout, align);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }

    void Draw() {
        static const char* texts[5] = {"欢迎来到微端", "Server: 一区 青龙", "Version 1.0.3", "正在检查更新，请稍候……",
                                       "Copyright Tivor"};
        cairo_t* cr = cairo_create(target);
        cairo_set_source_surface(cr, back, 0, 0);
        cairo_paint(cr);
        for (int i = 0; i < 10; ++i) {
            cairo_set_source_surface(cr, buttons[i], 20 + 100 * i, 540);
            cairo_paint(cr);
        }
        for (int i = 0; i < 5; ++i)
            Text(cr, texts[i], 40, 40 + 60 * i, 600, 16, PangoAlignment(i % 3));
        // 0.42f lies slightly below 0.42, so the product falls just short of 252 and the cast cuts
        // it to 251; the rest picture takes the other 349 pixels.
        int filled = int(600 * 0.42f);
        cairo_save(cr);
        cairo_rectangle(cr, 200, 480, filled, 24);
        cairo_clip(cr);
        cairo_set_source_surface(cr, fill, 200, 480);
        cairo_paint(cr);
        cairo_restore(cr);
        // Both pictures are placed at the bar's left edge and only the clip differs, so they meet
        // at x = 451 without overlapping or shifting.
        cairo_save(cr);
        cairo_rectangle(cr, 200 + filled, 480, 600 - filled, 24);
        cairo_clip(cr);
        cairo_set_source_surface(cr, rest, 200, 480);
        cairo_paint(cr);
        cairo_restore(cr);
        // A fixed text: a change of the progress value in BuildFrame needs a change here and in
        // the 0.42f above.
        Text(cr, " 42%", 200, 480, 600, 14, PANGO_ALIGN_CENTER);
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }
};

void BM_ComposeLayeredFrame(benchmark::State& state) {
    InitializeWindowing(WindowBackend::Headless);
    FrameWindow* frame = BuildFrame();
    // Built before the loop, so that decoding its pictures is not timed.
    Baseline baseline;
    double composeNs = 0, cairoNs = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        frame->Compose();
        auto t1 = Clock::now();
        baseline.Draw();
        auto t2 = Clock::now();
        composeNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        cairoNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["compose_ms"] = composeNs / 1e6 / double(state.iterations());
    state.counters["bare_cairo_ms"] = cairoNs / 1e6 / double(state.iterations());
    // Above 1, composing the frame takes longer than the bare drawing.
    state.counters["ratio"] = composeNs / cairoNs;
    // Removes frame 0, which the next BuildFrame creates again, before the windowing shuts down.
    DestroyAllFrameWindows();
    ShutdownWindowing();
}
BENCHMARK(BM_ComposeLayeredFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A skin-sized picture with a rounded outline and soft edges: many runs per row near the corners.
std::vector<uint8_t> OutlinePng() {
    return TivorTest::AlphaPng(cWidth, cHeight, [](int x, int y) {
        // dx and dy are distances to the nearest side, so one rule serves all four corners: x = 0
        // and x = 1021 both give 0.
        int dx = std::min(x, cWidth - 1 - x), dy = std::min(y, cHeight - 1 - y), r = 40;
        // Outside the 40 x 40 corners, blocks of 7 x 5 pixels get alpha 1 where the sum divides by
        // 11: at y = 100, y / 5 is 20, so x from 14 to 20 does.
        if (dx >= r || dy >= r)
            return ((x / 7 + y / 5) % 11 == 0) ? 1 : 255; // scattered holes inside
        int ex = r - dx, ey = r - dy, d = ex * ex + ey * ey;
        // Compares squared distances from the corner's centre. Pixel 20,20 gives 800, within 38 *
        // 38 = 1444, so 255; pixel 12,12 gives 1568, within 1600, so the soft edge of 2; pixel 0,0
        // gives 3200, so 0.
        return d <= (r - 2) * (r - 2) ? 255 : (d <= r * r ? 2 : 0);
    });
}

void BM_BuildRegionData(benchmark::State& state) {
    std::vector<uint8_t> picture = OutlinePng();
    double buildNs = 0, decodeNs = 0;
    _dword rects = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // A new buffer each time, so every build starts from an empty one.
        ByteBuffer data;
        auto t0 = Clock::now();
        BuildRegionData(picture.data(), _dword(picture.size()), data);
        auto t1 = Clock::now();
        Image* decoded = Image::Decode(picture.data(), _dword(picture.size()));
        auto t2 = Clock::now();
        // Freed after the last clock reading, so that the release is not counted as decoding.
        delete decoded;
        // The data is a 32-byte header followed by 16 bytes per rectangle: 80 bytes mean (80 - 32)
        // / 16 = 3.
        rects = (data.Size() - 32) / 16;
        buildNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        decodeNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["build_ms"] = buildNs / 1e6 / double(state.iterations());
    state.counters["decode_only_ms"] = decodeNs / 1e6 / double(state.iterations());
    state.counters["ratio"] = buildNs / decodeNs;
    state.counters["rectangles"] = rects;
}
BENCHMARK(BM_BuildRegionData)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// CPU time of the whole process, all threads included, so helper threads count too; 3 s and
// 250,000,000 ns give 3.25.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Tick count at which the waiting ends. It is global because the callbacks given to the message
// loop capture nothing.
_dword gIdleUntil = 0;

// CPU of one core used by the loop while the frame waits (yield set), against the wall time.
void IdleLoopCpu(benchmark::State& state, WindowBackend backend) {
    // The backend in use is compared as well, so that figures are never reported under the name of
    // another one.
    if (!InitializeWindowing(backend) || CurrentWindowBackend() != backend) {
        state.SkipWithError("backend not available");
        ShutdownWindowing();
        return;
    }
    FrameWindow* frame = BuildFrame();
    SetForegroundWindow(frame->Handle());
    // Let the frame reach the screen first: only the waiting is measured.
    gIdleUntil = GetTickCount() + 500;
    // The callback returns 1 until the deadline and 0 after it, which lets the loop end. This
    // first run of about half a second is left out of the sums.
    runMessageLoop(frame->Handle(), nullptr, [](_dword) { return GetTickCount() < gIdleUntil ? 1 : 0; }, true);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // CPU and wall clock are read around the same two-second wait; 0.05 s of CPU in 2 s of
        // waiting would be 2.5 percent.
        double c0 = CpuSeconds();
        auto w0 = std::chrono::steady_clock::now();
        gIdleUntil = GetTickCount() + 2000;
        runMessageLoop(frame->Handle(), nullptr, [](_dword) { return GetTickCount() < gIdleUntil ? 1 : 0; }, true);
        cpu += CpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    // Records whether the frame held the foreground when the measuring ended, to help in reading
    // the CPU figure.
    state.counters["foreground"] = GetForegroundWindow() == frame->Handle() ? 1 : 0;
    DestroyAllFrameWindows();
    ShutdownWindowing();
}

void BM_IdleLoopHeadless(benchmark::State& state) { IdleLoopCpu(state, WindowBackend::Headless); }
void BM_IdleLoopGtk(benchmark::State& state) { IdleLoopCpu(state, WindowBackend::Gtk); }
// One iteration already waits two seconds, so the count is fixed and the library does not choose a
// larger one.
BENCHMARK(BM_IdleLoopHeadless)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleLoopGtk)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
