// The main window's painted title bar (the embedded skin's: border, three title images, icon, five
// system buttons and four captioned menus with blur pictures) against bare Cairo and Pango drawing
// of the same pictures and captions at the same places, in the same run.
#include "Platform/Window/Window.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/TitleBar.h"
#include "unit/window/SkinPictures.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Tivor;

namespace {

// Measures TitleBar::Paint against the same picture drawn by hand with Cairo and Pango, and
// reports both mean times and their ratio. BuildBar fills a title bar from the skin pictures,
// BarProc lets a headless window take its frame size and painting from that bar, and Baseline
// copies the places the bar stored in its items. The baseline is therefore built only after the
// window has been shown and updated. The two sides take turns within one loop, so both meet the
// same machine load.
constexpr int cWidth = 1354, cHeight = 906;

const char* const cPictures[] = {"bg_top_l.png", "bg_top_m.png", "bg_top_r.png", "logo.png", "blur.png",
                                 "tray01.png", "tray02.png", "mini01.png", "mini02.png", "max01.png", "max02.png",
                                 "restore01.png", "restore02.png", "gameclose01.png", "gameclose02.png",
                                 "button_refresh_up.png", "button_refresh_hover.png", "button_web_up.png",
                                 "button_web_hover.png", "button_bbs_up.png", "button_bbs_hover.png",
                                 "BUTTON_BOSS_UP.png", "BUTTON_BOSS_hover.png"};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> FileBytes(const std::string& name) {
    std::ifstream in(std::string(TIVOR_RESOURCE_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RegisterSkin() {
    static TivorTest::PictureResources pictures;
    // The benchmark library may call the benchmark function several times while it looks for an
    // iteration count; this flag keeps the pictures from being added and registered again.
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* name : cPictures)
        pictures.Add(std::u16string(name, name + std::char_traits<char>::length(name)), FileBytes(name));
    pictures.Register();
}

// Looks its images up by name, so RegisterSkin must have run before the first call.
TitleBarItem Item(_dword kind, _word order, const char16_t* normal, const char16_t* hover, _byte visibility,
                  const char16_t* caption = u"", bool blur = false) {
    TitleBarItem item;
    item.kind = kind;
    item.order = order;
    item.normalImage = LoadSkinImage(normal);
    item.hoverImage = LoadSkinImage(hover);
    item.visibility = visibility;
    item.caption = caption;
    // Baseline::Draw sets its captions 2 pixels below the item's top to match; change both
    // together.
    item.captionOffset = 2;
    if (blur)
        item.blurImage = LoadSkinImage(u"blur.png");
    return item;
}

// The embedded skin's title bar, ordered as the script orders it.
void BuildBar(TitleBar& bar) {
    RegisterSkin();
    bar.borderWidth = 2;
    // Red 0x80, green 0x61, blue 0x42; Baseline::Draw repeats this colour and the border width of
    // 2 as literals.
    bar.borderColour = 0x806142;
    bar.menuTop = 24;
    bar.menuLeft = 150;
    bar.menuRight = 97;
    bar.itemGap = 2;
    bar.titleLeft = LoadSkinImage(u"bg_top_l.png");
    bar.titleMiddle = LoadSkinImage(u"bg_top_m.png");
    bar.titleRight = LoadSkinImage(u"bg_top_r.png");
    bar.titleIcon = LoadSkinImage(u"logo.png");
    bar.systemButtons.Append(Item(cKindClose, 1, u"gameclose01.png", u"gameclose02.png", cItemAlways));
    // Maximise and restore share order 2 under opposite visibility rules. Baseline leaves out a
    // system button that was given no place.
    bar.systemButtons.Append(Item(cKindMaximise, 2, u"max01.png", u"max02.png", cItemUnlessMaximised));
    bar.systemButtons.Append(Item(cKindRestore, 2, u"restore01.png", u"restore02.png", cItemWhenMaximised));
    bar.systemButtons.Append(Item(cKindMinimise, 3, u"mini01.png", u"mini02.png", cItemAlways));
    bar.systemButtons.Append(Item(cKindTray, 4, u"tray01.png", u"tray02.png", cItemAlways));
    // Baseline pairs these items with its own caption texts by position, so an item added, removed
    // or moved here needs the same change in its texts array.
    bar.rightItems.Append(Item(cKindBoss, 1, u"BUTTON_BOSS_UP.png", u"BUTTON_BOSS_hover.png", cItemAlways, u"老板键", true));
    bar.rightItems.Append(Item(0, 2, u"button_bbs_up.png", u"button_bbs_hover.png", cItemAlways, u"论坛", true));
    bar.rightItems.Append(Item(0, 3, u"button_web_up.png", u"button_web_hover.png", cItemAlways, u"官网", true));
    bar.rightItems.Append(Item(cKindRefresh, 6, u"button_refresh_up.png", u"button_refresh_hover.png", cItemAlways,
                               u"刷新", true));
}

// Lets BarProc, which gets no context argument, find the bar. While it is null, messages go to
// DefWindowProc.
TitleBar* gBar = nullptr;

LRESULT BarProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    // With a non-zero wp, rects[0] comes in as the proposed window rectangle and must leave as the
    // client rectangle, so each side moves inwards by the bar's inset. With wp zero, lp points to
    // a plain rectangle instead, hence the test.
    if (m == WM_NCCALCSIZE && wp && gBar) {
        Rect inset = gBar->Inset(false);
        Rect& r = reinterpret_cast<NcCalcSizeParams*>(lp)->rects[0];
        r = Rect{r.left + inset.left, r.top + inset.top, r.right - inset.right, r.bottom - inset.bottom};
        return 0;
    }
    if (m == WM_NCPAINT && gBar) {
        gBar->Paint(w);
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

// The same pictures and captions drawn straight onto a surface of the window's size.
struct Baseline {
    // Images are borrowed from the title bar; the baseline frees only its own surface.
    struct Placed {
        const Image* image;
        int x, y;
    };
    struct Caption {
        const char* text;
        const Image* blur;
        int x, y, width, height;
    };
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cWidth, cHeight);
    std::vector<Placed> placed;
    std::vector<Caption> captions;

    // Where the title bar put everything (its layout is what is compared, not computed again).
    explicit Baseline(const TitleBar& bar) {
        int d = bar.borderWidth, lw = bar.titleLeft->Width(), mw = bar.titleMiddle->Width(),
            rw = bar.titleRight->Width();
        placed.push_back({bar.titleLeft, d, d});
        // Repeats the middle picture until it reaches the right one. With pictures 200, 100 and
        // 200 wide, (1354 - 4 - 200 - 200) / 100 + 1 gives 10 tiles covering 1000 of the 950
        // pixels; the right picture, drawn next, goes over the excess.
        for (int i = 0; i < (cWidth - 2 * d - rw - lw) / mw + 1; ++i)
            placed.push_back({bar.titleMiddle, d + lw + i * mw, d});
        placed.push_back({bar.titleRight, cWidth - rw - d, d});
        placed.push_back({bar.titleIcon, d + 4, d + 4});
        for (const TitleBarItem& item : bar.systemButtons)
            if (item.left != cNotLaidOut)
                placed.push_back({item.normalImage, item.left, item.top});
        // The captions again in UTF-8, which Pango takes, in the order in which BuildBar appends
        // the items.
        static const char* texts[] = {"老板键", "论坛", "官网", "刷新"};
        int i = 0;
        for (const TitleBarItem& item : bar.rightItems) {
            int iw = item.normalImage->Width();
            placed.push_back({item.normalImage, item.left, item.top});
            // The caption box is what the picture leaves of the item: left 100, right 160 and a
            // picture 20 wide give x 120 and width 40.
            captions.push_back({texts[i++], item.blurImage, item.left + iw, item.top, item.right - item.left - iw,
                                item.normalImage->Height()});
        }
    }
    ~Baseline() { cairo_surface_destroy(target); }

    void Draw() {
        cairo_t* cr = cairo_create(target);
        cairo_set_source_rgb(cr, 0x80 / 255.0, 0x61 / 255.0, 0x42 / 255.0);
        cairo_rectangle(cr, 0, 0, cWidth, 2);
        cairo_rectangle(cr, 0, 0, 2, cHeight);
        cairo_rectangle(cr, cWidth - 2, 0, 2, cHeight);
        cairo_rectangle(cr, 0, cHeight - 2, cWidth, 2);
        cairo_fill(cr);
        // List order is drawing order: the title pictures come first, so the icon and buttons land
        // on top of them.
        for (const Placed& p : placed) {
            cairo_set_source_surface(cr, p.image->NativeSurface(), p.x, p.y);
            cairo_paint(cr);
        }
        for (const Caption& c : captions) {
            // Stretches the blur picture over the caption box: after the move and the scaling, its
            // corner at 0,0 falls on the box's corner. The restore drops clip and scale, which
            // would otherwise distort the caption and later items.
            cairo_save(cr);
            cairo_rectangle(cr, c.x, c.y, c.width, c.height);
            cairo_clip(cr);
            cairo_translate(cr, c.x, c.y);
            cairo_scale(cr, double(c.width) / c.blur->Width(), double(c.height) / c.blur->Height());
            cairo_set_source_surface(cr, c.blur->NativeSurface(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            // Layout and font are made anew for each caption, so their cost is part of the
            // measured time.
            PangoLayout* layout = pango_cairo_create_layout(cr);
            PangoFontDescription* font = pango_font_description_from_string("黑体,sans-serif");
            pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
            pango_layout_set_font_description(layout, font);
            pango_font_description_free(font);
            pango_layout_set_text(layout, c.text, -1);
            cairo_set_source_rgb(cr, 0xC6 / 255.0, 0xAA / 255.0, 0x66 / 255.0);
            cairo_move_to(cr, c.x, c.y + 2);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        }
        cairo_destroy(cr);
        // Completes pending drawing on the surface, so that it falls inside the timed span.
        cairo_surface_flush(target);
    }
};

void BM_PaintTitleBar(benchmark::State& state) {
    InitializeWindowing(WindowBackend::Headless);
    TitleBar bar;
    BuildBar(bar);
    // Set before the window exists, so that messages sent during its creation already find the
    // bar.
    gBar = &bar;
    WindowClass wc;
    wc.name = u"Bench Title Bar";
    wc.procedure = BarProc;
    RegisterWindowClass(wc);
    HWND window = CreateWindowEx(0, u"Bench Title Bar", u"bench", WS_POPUP | WS_THICKFRAME, 0, 0, cWidth, cHeight,
                                 nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // Reads item positions, so it has to follow the showing and updating above.
    Baseline baseline(bar);
    double paintNs = 0, cairoNs = 0;
    using Clock = std::chrono::steady_clock;
    // The library's own time covers both drawings together; the separate figures come from these
    // clock readings.
    for (auto _ : state) {
        auto t0 = Clock::now();
        bar.Paint(window);
        auto t1 = Clock::now();
        baseline.Draw();
        auto t2 = Clock::now();
        paintNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        cairoNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // Nanoseconds summed over all iterations become mean milliseconds: 300,000,000 ns over 200
    // iterations is 1.5 ms.
    state.counters["title_bar_ms"] = paintNs / 1e6 / double(state.iterations());
    state.counters["bare_cairo_ms"] = cairoNs / 1e6 / double(state.iterations());
    state.counters["ratio"] = paintNs / cairoNs;
    // The bar is local to this call, so the pointer must not outlive it; messages sent while the
    // window is destroyed go to DefWindowProc.
    gBar = nullptr;
    DestroyWindow(window);
    ShutdownWindowing();
}
BENCHMARK(BM_PaintTitleBar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
