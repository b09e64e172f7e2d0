// Draws the launcher's skin: every image that launcher.lua and the program name, in the sizes they
// are used at, plus the program icon and the animated loading picture.
//
//   tivor-skin-painter <output folder>
//
// The output depends only on the painter's sources, Cairo, Pango and the installed fonts, so running
// it twice on one machine gives identical images.

#include "SkinPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace SkinPainter {

// The output folder, without a trailing slash because the paths are built as gOut + "/" + name.
// main sets it before the first painter runs. Nothing here creates the folder, so it has to exist
// already.
std::string gOut;
// Counts files that were really written: it goes up only after a successful write, in Canvas::Save
// and at the end of PaintLoading, and main prints it.
int gWritten = 0;

// Colours are plain 0xRRGGBB numbers and alpha travels separately. These three turn one channel
// into Cairo's 0 to 1 range, so 0xFF becomes exactly 1.0.
double R(uint32_t c) { return ((c >> 16) & 0xFF) / 255.0; }
double G(uint32_t c) { return ((c >> 8) & 0xFF) / 255.0; }
double B(uint32_t c) { return (c & 0xFF) / 255.0; }

// Replaces the context's current source, so a gradient set earlier is gone after this call. The
// glyph functions rely on it: they draw with whatever source the caller has set last.
void Colour(cairo_t* cr, uint32_t c, double a) { cairo_set_source_rgba(cr, R(c), G(c), B(c), a); }

void Stop(cairo_pattern_t* p, double at, uint32_t c, double a) {
    cairo_pattern_add_color_stop_rgba(p, at, R(c), G(c), B(c), a);
}

uint32_t Mix(uint32_t a, uint32_t b, double t) {
    auto ch = [&](int shift) {
        double x = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
        return uint32_t(std::lround(std::clamp(x, 0.0, 255.0))) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

// Only adds the outline to the path; the caller fills, strokes or clips it. The radii are given
// clockwise from the top left, while drawing starts at the top right. Cairo joins successive arcs
// with straight lines, which become the sides, and a radius of 0 leaves a square corner.
void Rounded(cairo_t* cr, double x, double y, double w, double h, double tl, double tr, double br, double bl) {
    // Without a new sub-path, the first arc would be joined by a line to whatever point the path
    // had reached before.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
    cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
    cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
void Rounded(cairo_t* cr, double x, double y, double w, double h, double r) { Rounded(cr, x, y, w, h, r, r, r, r); }

// ---- surfaces ----

Canvas::Canvas(int width, int height) : w(width), h(height) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
}

// Both objects are reference-counted. The context gives up its hold on the surface first, then the
// canvas gives up its own, which frees the pixels.
Canvas::~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Writes the canvas as it stands to gOut under the given name. A failure ends the whole program
// with status 1, so callers have no result to check and a half-made skin is not reported as
// complete.
void Canvas::Save(const std::string& name) {
    cairo_surface_flush(surface);
    std::string path = gOut + "/" + name;
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "tivor-skin-painter: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    ++gWritten;
}

namespace {

// Deterministic pseudo-random numbers for stars and sparkles.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed) {}
    double Next() {
        // The arithmetic wraps modulo 2^32, which is well defined for unsigned numbers.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped, as they repeat after short periods in such a generator. The
        // other 24 divided by 2^24 give a value from 0 up to but not including 1.
        return (state >> 8) / double(1u << 24);
    }
};

// ---- text ----

PangoLayout* MakeLayout(cairo_t* cr, const char* text, const TextStyle& s) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Fixed rendering options, so the user's font settings do not change the images.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // With hinted metrics off, glyph advances are not rounded to whole pixels, so spacing follows
    // the font's own proportions.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    PangoContext* context = pango_layout_get_context(layout);
    pango_cairo_context_set_font_options(context, options);
    pango_cairo_context_set_resolution(context, 96);
    // The layout has to be told that its context was altered after it was created; otherwise it
    // could keep results computed with the old options.
    pango_layout_context_changed(layout);
    cairo_font_options_destroy(options);

    PangoFontDescription* font = pango_font_description_from_string(s.family);
    // An absolute size is in device units, so px means pixels whatever resolution is set. Size and
    // weight are applied after the family string is parsed, so they override any given in it.
    pango_font_description_set_absolute_size(font, s.px * PANGO_SCALE);
    pango_font_description_set_weight(font, s.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // Spacing is an attribute over the whole text, in Pango units: 3.2 pixels become int(3.2 *
    // PANGO_SCALE). The list takes over the attribute and the layout keeps its own reference to
    // the list, so only the list is released here.
    if (s.spacing != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(s.spacing * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text, -1);
    return layout;
}

// Places the text in the box (vertically centred on its ink) and returns the top-left corner.
void Place(PangoLayout* layout, double x, double y, double w, double h, Align align, double* px, double* py) {
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    double left = align == Left ? x : align == Centre ? x + (w - logical.width) / 2.0 : x + w - logical.width;
    // ink.y is the gap between the layout's top and its first inked row. For a box at y = 0, h =
    // 22 with ink.y = 4 and ink height 12, top is 5 - 4 = 1 and the ink fills 5 to 17, with 5
    // pixels free on both sides.
    double top = y + (h - ink.height) / 2.0 - ink.y;
    *px = std::round(left);
    *py = std::round(top);
}

} // namespace

// Draws the same layout several times from back to front: glow, shadow, then the letters. The box
// only positions the text; it neither wraps nor clips, so a caption wider than w runs over the
// edge. s.alpha applies to the letters alone, not to the glow or the shadow.
void Text(cairo_t* cr, const char* text, const TextStyle& s, double x, double y, double w, double h, Align align) {
    PangoLayout* layout = MakeLayout(cr, text, s);
    double tx, ty;
    Place(layout, x, y, w, h, align, &tx, &ty);
    if (s.glow > 0) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                if (dx == 0 && dy == 0)
                    continue;
                double d = std::sqrt(double(dx * dx + dy * dy));
                // The 24 neighbouring copies get weaker with distance: one pixel away the alpha is
                // glow / 2.2, at the corner (2, 2) the distance is 2.83 and the alpha about glow /
                // 6.2. Overlapping copies add up to a soft halo.
                Colour(cr, s.glowColour, s.glow / (d * 2.2));
                cairo_move_to(cr, tx + dx, ty + dy);
                pango_cairo_show_layout(cr, layout);
            }
    }
    if (s.shadow > 0) {
        Colour(cr, 0x000000, s.shadow);
        cairo_move_to(cr, tx + 1, ty + 1);
        pango_cairo_show_layout(cr, layout);
    }
    Colour(cr, s.colour, s.alpha);
    cairo_move_to(cr, tx, ty);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Letters as outlines rather than plain text, so they can carry a gradient and a dark edge. From
// the style it uses the font settings and the glow; colour, alpha and shadow have no effect here.
void GoldText(cairo_t* cr, const char* text, TextStyle s, double x, double y, double w, double h, Align align,
              uint32_t top, uint32_t bottom) {
    PangoLayout* layout = MakeLayout(cr, text, s);
    double tx, ty;
    Place(layout, x, y, w, h, align, &tx, &ty);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    if (s.glow > 0) {
        // Strokes of width 6, 4 and 2 are laid over each other with alpha glow / 3, glow / 2 and
        // glow. The widest is the faintest, so the halo is densest next to the letters. The fill
        // drawn later covers the inner half of each stroke.
        for (int r = 3; r >= 1; --r) {
            cairo_save(cr);
            cairo_move_to(cr, tx, ty);
            pango_cairo_layout_path(cr, layout);
            cairo_set_line_width(cr, r * 2.0);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            Colour(cr, s.glowColour, s.glow / r);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
    }
    cairo_move_to(cr, tx, ty);
    pango_cairo_layout_path(cr, layout);
    // The gradient runs over the inked rows only. Over the layout's full height, the empty space
    // above and below the letters would use up part of the colour range.
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, ty + ink.y, 0, ty + ink.y + ink.height);
    Stop(fill, 0, top);
    Stop(fill, 0.55, Mix(top, bottom, 0.6));
    Stop(fill, 1, bottom);
    cairo_set_source(cr, fill);
    // The path is kept because the stroke below outlines the same letters.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    // The edge grows with the letters but never gets thinner than 0.6: at 40 pixels it is about
    // 1.43 wide, and the lower limit takes over below 16.8 pixels.
    cairo_set_line_width(cr, std::max(0.6, s.px / 28.0));
    Colour(cr, 0x2a1a06, 0.85);
    cairo_stroke(cr);
    g_object_unref(layout);
}

// ---- shared pieces ----

void GlossBody(cairo_t* cr, double x, double y, double w, double h, double r, State state, uint32_t base,
               uint32_t rim) {
    // lift moves the whole gradient. Up mixes 18% white at the top and 35% black at the bottom;
    // Hover gives 40% white and about 22% black. Down has a negative lift and uses black at both
    // ends, 18% and 50%.
    double lift = state == Hover ? 0.22 : state == Down ? -0.18 : 0.0;
    uint32_t top = lift >= 0 ? Mix(base, 0xffffff, 0.18 + lift) : Mix(base, 0x000000, -lift);
    // After the swap below, a pressed button is darkest at the top, the reverse of the other
    // states, which makes it look pushed in.
    uint32_t bottom = lift >= 0 ? Mix(base, 0x000000, 0.35 - lift * 0.6) : Mix(base, 0x000000, 0.5);
    if (state == Down)
        std::swap(top, bottom);
    // Soft shadow under the body.
    if (state != Down) {
        Rounded(cr, x + 0.5, y + 1.5, w - 1, h - 1, r);
        Colour(cr, 0x000000, 0.35);
        cairo_fill(cr);
    }
    // The half-pixel inset puts the centre of the 1-pixel rim in the middle of a pixel, so it
    // comes out sharp instead of spread over two. The height is 1.5 less than h to leave the last
    // row for the shadow.
    Rounded(cr, x + 0.5, y + 0.5, w - 1, h - 1.5, r);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, y, 0, y + h);
    Stop(body, 0, top);
    Stop(body, 1, bottom);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_line_width(cr, 1);
    Colour(cr, state == Hover ? Mix(rim, 0xffffff, 0.35) : rim, state == Down ? 0.7 : 0.95);
    cairo_stroke(cr);
    // Gloss over the upper half.
    if (state != Down) {
        // The lower corners of the gloss are nearly square because it ends in the middle of the
        // body, while the upper ones follow the body's curve. The limit of 1 keeps the radius
        // positive on buttons with small corners.
        Rounded(cr, x + 2, y + 1.5, w - 4, (h - 2) * 0.48, std::max(1.0, r - 1.5), std::max(1.0, r - 1.5), 1.5, 1.5);
        cairo_pattern_t* gloss = cairo_pattern_create_linear(0, y + 1, 0, y + h * 0.5);
        Stop(gloss, 0, 0xffffff, state == Hover ? 0.42 : 0.30);
        Stop(gloss, 1, 0xffffff, 0.04);
        cairo_set_source(cr, gloss);
        cairo_fill(cr);
        cairo_pattern_destroy(gloss);
    }
}

// The common background of the dialogs: body, light, title band, rims and, if title is not null, a
// small gem with the caption. With radius above 0 the corners outside the curve stay as they were,
// so a frame that must be opaque fills the canvas beforehand.
void DialogPanel(cairo_t* cr, int w, int h, double radius, int band, const char* title) {
    Rounded(cr, 0, 0, w, h, radius);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, h);
    Stop(body, 0, cNavyLit);
    Stop(body, 0.35, cNavy);
    Stop(body, 1, cNight);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);

    // Glow of light from the title band.
    cairo_pattern_t* glow = cairo_pattern_create_radial(w / 2.0, band, 4, w / 2.0, band, w * 0.6);
    Stop(glow, 0, cTeal, 0.22);
    Stop(glow, 1, cTeal, 0);
    // The glow is centred on the band's lower edge, but only the part below the band is painted,
    // so it seems to shine out from under the title.
    cairo_rectangle(cr, 0, band, w, h - band);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);

    // Title band.
    Rounded(cr, 0, 0, w, band, radius, radius, 0, 0);
    cairo_pattern_t* top = cairo_pattern_create_linear(0, 0, 0, band);
    Stop(top, 0, 0x24527c);
    Stop(top, 1, 0x112a48);
    cairo_set_source(cr, top);
    cairo_fill(cr);
    cairo_pattern_destroy(top);
    cairo_pattern_t* line = cairo_pattern_create_linear(0, 0, w, 0);
    Stop(line, 0, cGold, 0);
    Stop(line, 0.2, cGold, 0.9);
    Stop(line, 0.8, cGold, 0.9);
    Stop(line, 1, cGold, 0);
    // The gold line takes the band's last row and the teal line the first row below it. With band
    // = 26 these are rows 25 and 26, so contents should start lower.
    cairo_rectangle(cr, 0, band - 1, w, 1);
    cairo_set_source(cr, line);
    cairo_fill(cr);
    cairo_pattern_destroy(line);
    cairo_rectangle(cr, 0, band, w, 1);
    Colour(cr, cTeal, 0.35);
    cairo_fill(cr);

    // Rims.
    cairo_set_line_width(cr, 1);
    Rounded(cr, 0.5, 0.5, w - 1, h - 1, radius);
    Colour(cr, cGoldDeep);
    cairo_stroke(cr);
    // The inner rim lies one pixel further in, so its radius is one smaller to run parallel. For a
    // square frame the limit holds it at 0 instead of -1.
    Rounded(cr, 1.5, 1.5, w - 3, h - 3, std::max(0.0, radius - 1));
    Colour(cr, cTeal, 0.28);
    cairo_stroke(cr);

    if (title != nullptr) {
        // Small crystal mark, then the title.
        double cx = 16, cy = band / 2.0;
        cairo_move_to(cr, cx, cy - 7);
        cairo_line_to(cr, cx + 5, cy);
        cairo_line_to(cr, cx, cy + 7);
        cairo_line_to(cr, cx - 5, cy);
        cairo_close_path(cr);
        cairo_pattern_t* gem = cairo_pattern_create_linear(cx - 5, cy - 7, cx + 5, cy + 7);
        Stop(gem, 0, cTealLit);
        Stop(gem, 1, 0x0f7f86);
        cairo_set_source(cr, gem);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(gem);
        Colour(cr, cGold);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        TextStyle s;
        s.px = 13;
        s.bold = true;
        s.colour = 0xf3dc9c;
        s.shadow = 0.7;
        // The box starts right of the gem, which spans x = 11 to 21, and ends at w - 32, leaving
        // the right end of the band free.
        Text(cr, title, s, 28, 0, w - 60, band, Left);
    }
}

// A dark recess with a teal rim. The rim is stroked just inside the given rectangle, so the recess
// takes up exactly w x h and callers can compute its place from the control it surrounds.
void Well(cairo_t* cr, double x, double y, double w, double h, double r) {
    Rounded(cr, x, y, w, h, r);
    Colour(cr, 0x040b15, 0.9);
    cairo_fill(cr);
    Rounded(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
    cairo_set_line_width(cr, 1);
    Colour(cr, cTeal, 0.45);
    cairo_stroke(cr);
}

// size is the full height of the stone; its width is 0.84 of that, so size 36 gives about 30 x 36.
// The glow is larger, with a radius of 1.1 * size, and can reach beyond small canvases or rounded
// corners, where the caller has to clip it.
void Crystal(cairo_t* cr, double cx, double cy, double size, double glowAlpha) {
    if (glowAlpha > 0) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, size * 1.1);
        Stop(glow, 0, cTeal, glowAlpha);
        Stop(glow, 1, cTeal, 0);
        cairo_arc(cr, cx, cy, size * 1.1, 0, 2 * M_PI);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    }
    // The points are given as fractions of the half width and half height, so the stone keeps its
    // shape at each size.
    double hw = size * 0.42, hh = size * 0.5;
    // Outer stone.
    cairo_move_to(cr, cx, cy - hh);
    cairo_line_to(cr, cx + hw, cy - hh * 0.25);
    cairo_line_to(cr, cx + hw * 0.72, cy + hh * 0.45);
    cairo_line_to(cr, cx, cy + hh);
    cairo_line_to(cr, cx - hw * 0.72, cy + hh * 0.45);
    cairo_line_to(cr, cx - hw, cy - hh * 0.25);
    cairo_close_path(cr);
    cairo_pattern_t* stone = cairo_pattern_create_linear(cx - hw, cy - hh, cx + hw, cy + hh);
    Stop(stone, 0, 0xb8fff6);
    Stop(stone, 0.45, 0x26c9c0);
    Stop(stone, 1, 0x0a4f66);
    cairo_set_source(cr, stone);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(stone);
    // Line widths follow the size but have lower limits, so that the small stones of the title bar
    // still show an outline and facets.
    cairo_set_line_width(cr, std::max(1.0, size / 22));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    Colour(cr, cGold);
    cairo_stroke(cr);
    // Facets.
    cairo_move_to(cr, cx - hw, cy - hh * 0.25);
    cairo_line_to(cr, cx, cy - hh * 0.02);
    cairo_line_to(cr, cx + hw, cy - hh * 0.25);
    cairo_move_to(cr, cx, cy - hh);
    cairo_line_to(cr, cx, cy + hh);
    cairo_set_line_width(cr, std::max(0.6, size / 40));
    Colour(cr, 0xffffff, 0.45);
    cairo_stroke(cr);
    // Left face light.
    cairo_move_to(cr, cx, cy - hh);
    cairo_line_to(cr, cx - hw, cy - hh * 0.25);
    cairo_line_to(cr, cx, cy - hh * 0.02);
    cairo_close_path(cr);
    Colour(cr, 0xffffff, 0.35);
    cairo_fill(cr);
}

// ---- glyphs (drawn in a unit box centred on cx, cy with half-size s) ----

void GlyphClose(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, cx - s, cy - s);
    cairo_line_to(cr, cx + s, cy + s);
    cairo_move_to(cr, cx + s, cy - s);
    cairo_line_to(cr, cx - s, cy + s);
    cairo_stroke(cr);
}

namespace {

void GlyphMin(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, cx - s, cy + s * 0.6);
    cairo_line_to(cr, cx + s, cy + s * 0.6);
    cairo_stroke(cr);
}

// The second rectangle thickens the top edge into a title bar, which tells this glyph from a plain
// square. It is filled, so its height follows the line width and not s.
void GlyphMax(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_set_line_width(cr, width);
    cairo_rectangle(cr, cx - s, cy - s, 2 * s, 2 * s);
    cairo_stroke(cr);
    cairo_rectangle(cr, cx - s, cy - s, 2 * s, width * 1.2);
    cairo_fill(cr);
}

void GlyphRestore(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_set_line_width(cr, width);
    // k is the offset between the two windows. With s = 4.5 it is 2.7 and the front window is a
    // square of 6.3. The line of the rear window starts and ends on the front window's edges, so
    // the two never cross.
    double k = s * 0.6;
    // The window behind shows only its top and right edges.
    cairo_move_to(cr, cx - s + k, cy - s + k);
    cairo_line_to(cr, cx - s + k, cy - s);
    cairo_line_to(cr, cx + s, cy - s);
    cairo_line_to(cr, cx + s, cy + s - k);
    cairo_line_to(cr, cx + s - k, cy + s - k);
    cairo_stroke(cr);
    cairo_rectangle(cr, cx - s, cy - s + k, 2 * s - k, 2 * s - k);
    cairo_stroke(cr);
}

void GlyphTray(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, width);
    // Three separate pieces in one stroke: the arrow's shaft, its head and the open tray below.
    // Stroking them together keeps the places where they meet from being painted twice, which
    // would show as darker spots when the source is translucent.
    cairo_move_to(cr, cx, cy - s);
    cairo_line_to(cr, cx, cy + s * 0.3);
    cairo_move_to(cr, cx - s * 0.55, cy - s * 0.2);
    cairo_line_to(cr, cx, cy + s * 0.35);
    cairo_line_to(cr, cx + s * 0.55, cy - s * 0.2);
    cairo_move_to(cr, cx - s, cy + s * 0.35);
    cairo_line_to(cr, cx - s, cy + s);
    cairo_line_to(cr, cx + s, cy + s);
    cairo_line_to(cr, cx + s, cy + s * 0.35);
    cairo_stroke(cr);
}

void GlyphRefresh(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    // The angles run from -63 to 243 degrees, a sweep of 306, which leaves a gap of 54 degrees at
    // the top. Angles grow clockwise because y points down.
    double a0 = -M_PI * 0.35, a1 = M_PI * 1.35;
    cairo_arc(cr, cx, cy, s, a0, a1);
    cairo_stroke(cr);
    // Arrow head at the end of the arc.
    double ex = cx + s * std::cos(a0), ey = cy + s * std::sin(a0);
    cairo_move_to(cr, ex + s * 0.55, ey - s * 0.05);
    cairo_line_to(cr, ex - s * 0.1, ey - s * 0.45);
    cairo_line_to(cr, ex - s * 0.05, ey + s * 0.35);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void GlyphGlobe(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_set_line_width(cr, width);
    cairo_arc(cr, cx, cy, s, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 0.45, 1);
    cairo_arc(cr, 0, 0, s, 0, 2 * M_PI);
    // Cairo keeps the path across a restore but drops the scaling. The squeezed circle is
    // therefore stroked with an even line; with the stroke before the restore, its sides would be
    // less than half as thick.
    cairo_restore(cr);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - s, cy);
    cairo_line_to(cr, cx + s, cy);
    cairo_move_to(cr, cx - s * 0.85, cy - s * 0.5);
    cairo_line_to(cr, cx + s * 0.85, cy - s * 0.5);
    cairo_move_to(cr, cx - s * 0.85, cy + s * 0.5);
    cairo_line_to(cr, cx + s * 0.85, cy + s * 0.5);
    cairo_set_line_width(cr, width * 0.7);
    cairo_stroke(cr);
}

void GlyphBubble(cairo_t* cr, double cx, double cy, double s, double width) {
    // The outline and the tail are two sub-paths of one stroke. The tail is left open at the top,
    // as the lower edge of the bubble closes it.
    Rounded(cr, cx - s, cy - s * 0.8, 2 * s, s * 1.35, s * 0.35);
    cairo_move_to(cr, cx - s * 0.45, cy + s * 0.5);
    cairo_line_to(cr, cx - s * 0.6, cy + s * 1.0);
    cairo_line_to(cr, cx - s * 0.05, cy + s * 0.55);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    for (int i = -1; i <= 1; ++i) {
        // The dots are sized by the line width and not by s, so they match the outline's weight.
        cairo_arc(cr, cx + i * s * 0.45, cy - s * 0.12, width * 0.75, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void GlyphKey(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    double rx = cx - s * 0.45, ry = cy - s * 0.3;
    cairo_arc(cr, rx, ry, s * 0.45, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The shaft starts 0.32 * s right of and below the ring's centre, a distance of about 0.45 *
    // s, which is the ring's radius. It meets the ring without running into its hole.
    cairo_move_to(cr, rx + s * 0.32, ry + s * 0.32);
    cairo_line_to(cr, cx + s * 0.9, cy + s * 0.9);
    cairo_move_to(cr, cx + s * 0.35, cy + s * 0.35);
    cairo_line_to(cr, cx + s * 0.05, cy + s * 0.65);
    cairo_move_to(cr, cx + s * 0.68, cy + s * 0.68);
    cairo_line_to(cr, cx + s * 0.38, cy + s * 0.98);
    cairo_stroke(cr);
}


// ---- main window ----

void TitleBase(cairo_t* cr, int w) {
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, cTitleHeight);
    Stop(body, 0, 0x1c4268);
    Stop(body, 0.45, 0x10294a);
    Stop(body, 1, 0x0a1a30);
    cairo_rectangle(cr, 0, 0, w, cTitleHeight);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    cairo_rectangle(cr, 0, 0, w, 1);
    Colour(cr, 0xffffff, 0.12);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, cTitleHeight - 3, w, 1);
    Colour(cr, cTeal, 0.35);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, cTitleHeight - 2, w, 1);
    Colour(cr, cGold, 0.85);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, cTitleHeight - 1, w, 1);
    Colour(cr, 0x05101e);
    cairo_fill(cr);
}

void PaintTitleBar() {
    {
        // The plain middle piece. The left and right pieces start from the same base and add their
        // light on top.
        Canvas c(16, cTitleHeight);
        TitleBase(c.cr, c.w);
        c.Save("bg_top_m.png");
    }
    {
        Canvas c(320, cTitleHeight);
        TitleBase(c.cr, c.w);
        // Light behind the logo, fading before the seam with the middle tile.
        cairo_pattern_t* glow = cairo_pattern_create_radial(40, 26, 2, 40, 26, 170);
        Stop(glow, 0, cTeal, 0.30);
        Stop(glow, 1, cTeal, 0);
        // The glow stops above the three bottom lines; otherwise they would change colour along
        // this piece and no longer match the neighbouring one.
        cairo_rectangle(c.cr, 0, 0, c.w, cTitleHeight - 3);
        cairo_set_source(c.cr, glow);
        cairo_fill(c.cr);
        cairo_pattern_destroy(glow);
        // A gold tendril under the menus.
        cairo_move_to(c.cr, 4, 47);
        cairo_curve_to(c.cr, 80, 47, 120, 40, 170, 44);
        cairo_curve_to(c.cr, 210, 47, 250, 47, 300, 47);
        cairo_pattern_t* vine = cairo_pattern_create_linear(0, 0, 300, 0);
        Stop(vine, 0, cGold, 0.0);
        Stop(vine, 0.3, cGold, 0.55);
        Stop(vine, 1, cGold, 0.0);
        cairo_set_source(c.cr, vine);
        cairo_set_line_width(c.cr, 1);
        cairo_stroke(c.cr);
        cairo_pattern_destroy(vine);
        c.Save("bg_top_l.png");
    }
    {
        Canvas c(320, cTitleHeight);
        TitleBase(c.cr, c.w);
        // The mirror case: centred at x = 300 with radius 200, the light has faded at x = 100, so
        // the left edge that meets the middle piece stays plain.
        cairo_pattern_t* glow = cairo_pattern_create_radial(300, 8, 2, 300, 8, 200);
        Stop(glow, 0, cTeal, 0.18);
        Stop(glow, 1, cTeal, 0);
        cairo_rectangle(c.cr, 0, 0, c.w, cTitleHeight - 3);
        cairo_set_source(c.cr, glow);
        cairo_fill(c.cr);
        cairo_pattern_destroy(glow);
        c.Save("bg_top_r.png");
    }
}

// The stone and both lines of lettering on a transparent canvas, so the title bar shows through
// between them. The stone reaches x = 35 and the text begins at 42.
void PaintLogo() {
    Canvas c(136, 44);
    Crystal(c.cr, 20, 22, 36, 0.35);
    TextStyle s;
    s.family = cSerif;
    s.px = 21;
    s.bold = true;
    s.glow = 0.25;
    s.glowColour = 0x000000;
    GoldText(c.cr, "TIVOR", s, 42, 2, 94, 26, Left);
    TextStyle o;
    o.family = cSans;
    o.px = 10;
    o.bold = true;
    o.colour = cTealLit;
    o.spacing = 3.2;
    o.shadow = 0.8;
    Text(c.cr, "ONLINE", o, 43, 27, 94, 13, Left);
    c.Save("logo.png");
}

void PaintIcon() {
    Canvas c(48, 48);
    // With an inset of 1 and a line width of 2, the rim covers the outermost two pixels on each
    // side and is not cut off.
    Rounded(c.cr, 1, 1, 46, 46, 10);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, 48);
    Stop(body, 0, 0x1f4a74);
    Stop(body, 1, cNight);
    cairo_set_source(c.cr, body);
    cairo_fill_preserve(c.cr);
    cairo_pattern_destroy(body);
    cairo_set_line_width(c.cr, 2);
    Colour(c.cr, cGold);
    cairo_stroke(c.cr);
    Crystal(c.cr, 24, 24, 34, 0.45);
    c.Save("icon101.png");
}

// Title-bar system buttons: tabs hanging from the top edge.
void SystemButton(const char* stem, int w, Glyph glyph, double glyphSize, bool danger) {
    for (int state = Up; state <= Down; ++state) {
        Canvas c(w, 22);
        cairo_t* cr = c.cr;
        // The shape starts 4 pixels above the canvas, so its top rim is cut off and the button
        // seems to hang from the edge. It ends at 21.5, which puts the lower rim exactly in the
        // last of the 22 rows.
        Rounded(cr, 0.5, -4, w - 1, 25.5, 0, 0, 5, 5);
        uint32_t base = state == Up ? 0x17365a : danger ? cRed : 0x1f6f86;
        if (state == Down)
            base = danger ? 0x8a2520 : 0x0f4a5e;
        cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, 22);
        Stop(body, 0, Mix(base, 0xffffff, state == Up ? 0.06 : 0.2));
        Stop(body, 1, Mix(base, 0x000000, 0.3));
        cairo_set_source(cr, body);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(body);
        cairo_set_line_width(cr, 1);
        Colour(cr, state == Up ? cGoldDeep : danger ? 0xf0a08a : cTealLit, 0.9);
        cairo_stroke(cr);
        if (state != Down) {
            cairo_rectangle(cr, 2, 1, w - 4, 9);
            Colour(cr, 0xffffff, state == Hover ? 0.14 : 0.07);
            cairo_fill(cr);
        }
        // A pressed button moves its glyph down one pixel and, further up, loses its gloss.
        double dy = state == Down ? 1 : 0;
        Colour(cr, 0x000000, 0.5);
        // The glyph is drawn twice, first dark and half a pixel right and down, then in its own
        // colour. The order matters, as the shadow would otherwise lie over it.
        glyph(cr, w / 2.0 + 0.5, 11 + dy + 0.5, glyphSize, 1.6);
        Colour(cr, state == Up ? 0xcfe4ee : 0xffffff);
        glyph(cr, w / 2.0, 11 + dy, glyphSize, 1.6);
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d.png", stem, state + 1);
        c.Save(name);
    }
}

} // namespace

// A round menu picture in two states only, with a file name for each. The glyph gets the final
// source colour before the call, so any function with the same parameters can be passed, as the
// server menus do.
void MenuIcon(const char* up, const char* hover, Glyph glyph) {
    for (int state = Up; state <= Hover; ++state) {
        Canvas c(22, 22);
        cairo_t* cr = c.cr;
        if (state == Hover) {
            cairo_pattern_t* glow = cairo_pattern_create_radial(11, 11, 4, 11, 11, 11);
            Stop(glow, 0, cTeal, 0.6);
            Stop(glow, 1, cTeal, 0);
            cairo_set_source(cr, glow);
            // Painting the whole canvas is harmless, because outside the outer circle the gradient
            // stays at its last stop, which has alpha 0. The disc drawn next has radius 9, so only
            // the ring from 9 to 11 remains visible.
            cairo_paint(cr);
            cairo_pattern_destroy(glow);
        }
        cairo_arc(cr, 11, 11, 9, 0, 2 * M_PI);
        cairo_pattern_t* body = cairo_pattern_create_linear(0, 2, 0, 20);
        Stop(body, 0, state == Hover ? 0x2c8fa6 : 0x245077);
        Stop(body, 1, state == Hover ? 0x0c4c63 : 0x0b1f38);
        cairo_set_source(cr, body);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(body);
        cairo_set_line_width(cr, 1);
        Colour(cr, state == Hover ? 0xffe3a0 : cGold);
        cairo_stroke(cr);
        Colour(cr, state == Hover ? 0xffffff : 0xe9d7a6);
        glyph(cr, 11, 11, 4.6, 1.4);
        c.Save(state == Up ? up : hover);
    }
}

namespace {

void PaintBlur() {
    Canvas c(48, 22);
    cairo_save(c.cr);
    cairo_translate(c.cr, 24, 11);
    // Scaling turns a unit circle into an ellipse 48 wide and 20 high, and the gradient is
    // stretched along with it. That leaves one clear row at the top and bottom of the 22.
    cairo_scale(c.cr, 24, 10);
    cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    Stop(glow, 0, cTeal, 0.34);
    Stop(glow, 0.6, cTeal, 0.16);
    Stop(glow, 1, cTeal, 0);
    cairo_arc(c.cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_set_source(c.cr, glow);
    cairo_fill(c.cr);
    cairo_pattern_destroy(glow);
    cairo_restore(c.cr);
    c.Save("blur.png");
}

// Paints the main window's set. Each call makes its own canvas and files, so the order is free.
// The sizes have to agree with the places where the launcher puts the pictures.
void PaintMainWindow() {
    PaintTitleBar();
    PaintLogo();
    PaintIcon();
    SystemButton("tray", 30, GlyphTray, 5, false);
    SystemButton("mini", 30, GlyphMin, 5, false);
    SystemButton("max", 30, GlyphMax, 4.5, false);
    SystemButton("restore", 30, GlyphRestore, 4.5, false);
    SystemButton("gameclose", 44, GlyphClose, 4.5, true);
    MenuIcon("button_refresh_up.png", "button_refresh_hover.png", GlyphRefresh);
    MenuIcon("button_web_up.png", "button_web_hover.png", GlyphGlobe);
    MenuIcon("button_bbs_up.png", "button_bbs_hover.png", GlyphBubble);
    // The file names differ in the case of their letters. On a case-sensitive file system another
    // spelling is another file, so they must stay as the launcher asks for them.
    MenuIcon("BUTTON_BOSS_UP.png", "BUTTON_BOSS_hover.png", GlyphKey);
    PaintBlur();
}

// ---- start frame ----

void Mountains(cairo_t* cr, double x, double w, double base, double height, uint32_t colour, double alpha,
               uint32_t seed) {
    Random rnd(seed);
    double px = x - 20;
    // y grows downwards, so heights are subtracted from base. The range starts at 30 to 60% of its
    // height.
    double py = base - height * (0.3 + 0.3 * rnd.Next());
    cairo_move_to(cr, px, base);
    cairo_line_to(cr, px, py);
    // Peaks rise on steepening slopes and fall into rounded valleys.
    while (px < x + w) {
        // Each round adds one peak and one valley, 40 to 90 pixels wide. The peak lies 40 to 60%
        // along and reaches 60 to 100% of the height, the valley 20 to 55%. With height 230, peaks
        // are therefore 138 to 230 pixels above base and always higher than the valleys beside
        // them.
        double step = 40 + 50 * rnd.Next();
        double peakX = px + step * (0.4 + 0.2 * rnd.Next());
        double peakY = base - height * (0.6 + 0.4 * rnd.Next());
        double valleyX = px + step;
        double valleyY = base - height * (0.2 + 0.35 * rnd.Next());
        // The first control point is level with the valley, so the curve leaves it flat; the
        // second lies close to the peak, so it arrives steeply. The next curve mirrors this, which
        // gives pointed peaks and round valleys.
        cairo_curve_to(cr, px + (peakX - px) * 0.5, py, peakX - (peakX - px) * 0.15, peakY + (py - peakY) * 0.15,
                       peakX, peakY);
        cairo_curve_to(cr, peakX + (valleyX - peakX) * 0.15, peakY + (valleyY - peakY) * 0.15,
                       valleyX - (valleyX - peakX) * 0.5, valleyY, valleyX, valleyY);
        px = valleyX;
        py = valleyY;
    }
    cairo_line_to(cr, px, base);
    cairo_close_path(cr);
    Colour(cr, colour, alpha);
    cairo_fill(cr);
}

// Paints the scene from far to near, so the order of the steps is what hides one thing behind
// another. Everything up to the mist is clipped to the rounded panel; lettering and rim follow
// without the clip.
void PaintArtPanel(cairo_t* cr, double x, double y, double w, double h) {
    cairo_save(cr);
    Rounded(cr, x, y, w, h, 8);
    cairo_clip(cr);
    // Night sky down to a teal horizon.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, y, 0, y + h);
    Stop(sky, 0, 0x06101f);
    Stop(sky, 0.55, 0x0f2f52);
    Stop(sky, 0.8, 0x12586a);
    Stop(sky, 1, 0x0a2a3a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, sky);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
    // Stars.
    Random rnd(0x71f0a5u);
    for (int i = 0; i < 90; ++i) {
        // Stars stay in the upper 60% of the panel, above the bright horizon.
        double sx = x + rnd.Next() * w, sy = y + rnd.Next() * h * 0.6;
        double r = 0.4 + rnd.Next() * 1.1;
        cairo_arc(cr, sx, sy, r, 0, 2 * M_PI);
        Colour(cr, 0xe8fbff, 0.35 + 0.6 * rnd.Next());
        cairo_fill(cr);
    }
    // Moon with a halo.
    double mx = x + w * 0.68, my = y + 205;
    cairo_pattern_t* halo = cairo_pattern_create_radial(mx, my, 20, mx, my, 110);
    Stop(halo, 0, cTealLit, 0.35);
    Stop(halo, 1, cTealLit, 0);
    cairo_arc(cr, mx, my, 110, 0, 2 * M_PI);
    cairo_set_source(cr, halo);
    cairo_fill(cr);
    cairo_pattern_destroy(halo);
    cairo_arc(cr, mx, my, 30, 0, 2 * M_PI);
    // The gradient's inner circle is shifted 8 pixels up and left, which puts the brightest spot
    // off centre and makes the disc look round.
    cairo_pattern_t* moon = cairo_pattern_create_radial(mx - 8, my - 8, 4, mx, my, 30);
    Stop(moon, 0, 0xffffff);
    Stop(moon, 1, 0xa9e9ee);
    cairo_set_source(cr, moon);
    cairo_fill(cr);
    cairo_pattern_destroy(moon);
    // Three ranges of mountains, the nearest darkest.
    Mountains(cr, x, w, y + h, 230, 0x1a4a6e, 0.75, 11);
    Mountains(cr, x, w, y + h, 170, 0x103452, 0.9, 23);
    // A tower on the near ridge.
    double tx = x + w * 0.3, ty = y + h - 150;
    cairo_move_to(cr, tx - 13, y + h);
    cairo_line_to(cr, tx - 10, ty + 30);
    cairo_line_to(cr, tx - 14, ty + 30);
    cairo_line_to(cr, tx, ty - 14);
    cairo_line_to(cr, tx + 14, ty + 30);
    cairo_line_to(cr, tx + 10, ty + 30);
    cairo_line_to(cr, tx + 13, y + h);
    cairo_close_path(cr);
    Colour(cr, 0x081a2c);
    cairo_fill(cr);
    cairo_rectangle(cr, tx - 2, ty + 42, 4, 6);
    Colour(cr, 0xffd27a, 0.95);
    cairo_fill(cr);
    // The window's light is added over the tower, so it also brightens the wall around the
    // opening.
    cairo_pattern_t* lamp = cairo_pattern_create_radial(tx, ty + 45, 1, tx, ty + 45, 16);
    Stop(lamp, 0, 0xffd27a, 0.5);
    Stop(lamp, 1, 0xffd27a, 0);
    cairo_arc(cr, tx, ty + 45, 16, 0, 2 * M_PI);
    cairo_set_source(cr, lamp);
    cairo_fill(cr);
    cairo_pattern_destroy(lamp);
    Mountains(cr, x, w, y + h, 95, 0x07182a, 1.0, 37);
    // Mist along the bottom.
    cairo_pattern_t* mist = cairo_pattern_create_linear(0, y + h - 70, 0, y + h);
    Stop(mist, 0, cTeal, 0);
    Stop(mist, 1, cTeal, 0.22);
    cairo_rectangle(cr, x, y + h - 70, w, 70);
    cairo_set_source(cr, mist);
    cairo_fill(cr);
    cairo_pattern_destroy(mist);
    // Ends the clip. The rim at the end follows the same curve and would lose its outer part if
    // the clip were still in force.
    cairo_restore(cr);

    // Title lettering over the sky.
    Crystal(cr, x + w / 2, y + 62, 54, 0.55);
    TextStyle title;
    title.family = cSerif;
    title.px = 40;
    title.bold = true;
    title.glow = 0.35;
    title.glowColour = 0x000000;
    GoldText(cr, "TIVOR", title, x, y + 98, w, 46, Centre);
    TextStyle sub;
    sub.px = 13;
    sub.bold = true;
    sub.colour = cTealLit;
    sub.spacing = 6;
    sub.shadow = 0.8;
    Text(cr, "ONLINE", sub, x + 3, y + 144, w, 18, Centre);
    TextStyle tag;
    tag.px = 14;
    tag.colour = 0xf3e2b4;
    tag.shadow = 0.9;
    tag.spacing = 2;
    Text(cr, "踏上传奇之旅", tag, x, y + 170, w, 20, Centre);

    Rounded(cr, x + 0.5, y + 0.5, w - 1, h - 1, 8);
    cairo_set_line_width(cr, 1);
    Colour(cr, cGold, 0.75);
    cairo_stroke(cr);
}

} // namespace

// r is the distance from the centre to each corner, so the shape is 2 * r wide and high.
void Diamond(cairo_t* cr, double cx, double cy, double r, uint32_t colour, double alpha) {
    cairo_move_to(cr, cx, cy - r);
    cairo_line_to(cr, cx + r, cy);
    cairo_line_to(cr, cx, cy + r);
    cairo_line_to(cr, cx - r, cy);
    cairo_close_path(cr);
    Colour(cr, colour, alpha);
    cairo_fill(cr);
}

namespace {

// Paints the start window's whole background in one picture, including the area where the page
// appears. Areas are painted from back to front, and the rims come last so that the band and the
// panel do not cover them. The corners outside the radius of 14 stay transparent.
void PaintStartFrame() {
    constexpr int W = 1022, H = 610;
    // Left and right columns, page frame, waiting text and art panel are computed from these four
    // numbers. The page covers x = 67 to 775 and y = 42 to 599.
    constexpr double PX = 67, PY = 42, PW = 708, PH = 557; // the page rectangle
    Canvas c(W, H);
    cairo_t* cr = c.cr;

    // Body.
    Rounded(cr, 0, 0, W, H, 14);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, H);
    Stop(body, 0, 0x132f50);
    Stop(body, 0.1, cNavy);
    Stop(body, 1, cNight);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // Faint diagonal sheen.
    cairo_save(cr);
    // The clip is shared by the sheen and the top band. Both are painted as full rectangles and
    // would otherwise fill the transparent corners.
    Rounded(cr, 0, 0, W, H, 14);
    cairo_clip(cr);
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, 0, W, H);
    Stop(sheen, 0, 0xffffff, 0.05);
    Stop(sheen, 0.4, 0xffffff, 0);
    cairo_set_source(cr, sheen);
    cairo_paint(cr);
    cairo_pattern_destroy(sheen);

    // Top band.
    cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, 0, PY);
    Stop(band, 0, 0x26598a);
    Stop(band, 0.5, 0x153657);
    Stop(band, 1, 0x0d2340);
    cairo_rectangle(cr, 0, 0, W, PY);
    cairo_set_source(cr, band);
    cairo_fill(cr);
    cairo_pattern_destroy(band);
    cairo_rectangle(cr, 0, 0, W, 1.5);
    Colour(cr, 0xffffff, 0.18);
    cairo_fill(cr);
    cairo_pattern_t* line = cairo_pattern_create_linear(0, 0, W, 0);
    Stop(line, 0, cGold, 0.15);
    Stop(line, 0.15, cGold, 0.95);
    Stop(line, 0.85, cGold, 0.95);
    Stop(line, 1, cGold, 0.15);
    cairo_rectangle(cr, 0, PY - 2, W, 1);
    cairo_set_source(cr, line);
    cairo_fill(cr);
    cairo_pattern_destroy(line);
    cairo_rectangle(cr, 0, PY - 1, W, 1);
    Colour(cr, cTeal, 0.35);
    cairo_fill(cr);
    cairo_restore(cr);

    // Logo in the band; its glow stays inside the rounded corner.
    cairo_save(cr);
    Rounded(cr, 0, 0, W, H, 14);
    cairo_clip(cr);
    // The glow has a radius of 33 around (22, 20), which goes past the window's corner; hence the
    // clip around this one call.
    Crystal(cr, 22, 20, 30, 0.45);
    cairo_restore(cr);
    TextStyle logo;
    logo.family = cSerif;
    logo.px = 19;
    logo.bold = true;
    logo.glow = 0.3;
    logo.glowColour = 0x000000;
    GoldText(cr, "TIVOR", logo, 40, 4, 100, 24, Left);
    TextStyle online;
    online.px = 9;
    online.bold = true;
    online.colour = cTealLit;
    online.spacing = 2.6;
    online.shadow = 0.8;
    Text(cr, "ONLINE", online, 41, 26, 100, 11, Left);
    TextStyle small;
    small.px = 11;
    small.colour = cTextDim;
    small.shadow = 0.6;
    cairo_rectangle(cr, 121, 12, 1, 18);
    Colour(cr, cGold, 0.5);
    cairo_fill(cr);
    Text(cr, "游戏登录器", small, 128, 4, 66, 34, Left);

    // Dots between the links (the links themselves are buttons).
    for (double x : {289.0, 404.5, 519.0, 632.0})
        Diamond(cr, x, 26, 2.5, cGold, 0.8);

    // Page well with a double frame.
    Rounded(cr, PX - 3, PY - 1, PW + 6, PH + 4, 4);
    Colour(cr, 0x040b15);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    Rounded(cr, PX - 2.5, PY - 0.5, PW + 5, PH + 3, 4);
    Colour(cr, cGoldDeep);
    cairo_stroke(cr);
    // Put half a pixel outside the page on each side, from 66.5 to 775.5 and 42.5 to 599.5 with
    // the top as the exception, where the line falls in the page's first row.
    cairo_rectangle(cr, PX - 0.5, PY - 0.5 + 1, PW + 1, PH + 1 - 1);
    Colour(cr, cTeal, 0.3);
    cairo_stroke(cr);
    // What shows until the page is ready.
    TextStyle wait;
    wait.px = 14;
    wait.colour = cTextDim;
    // The page covers this stone and the text below it once it is shown, so both are centred on
    // the page and not on the window.
    Crystal(cr, PX + PW / 2, PY + PH / 2 - 30, 44, 0.4);
    Text(cr, "正在连接游戏服务器…", wait, PX, PY + PH / 2 + 5, PW, 24, Centre);

    // Left column: a rail of gems and the motto under the clean button.
    const char* motto[] = {"诸", "神", "之", "境"};
    TextStyle vertical;
    vertical.px = 13;
    vertical.colour = 0xbfd8e4;
    vertical.shadow = 0.8;
    double railTop = 76;
    // Five rail pieces but only four gems: at 150, 255, 360 and 465. The first piece runs from 76
    // to 141 and fades in. The next starts at 204, below the first character, and ends at 246. The
    // fifth runs from 519 to 586 and fades out.
    for (int i = 0; i <= 4; ++i) {
        double gem = 150 + i * 105;
        double railBottom = i < 4 ? gem - 9 : H - 24;
        cairo_pattern_t* rail = cairo_pattern_create_linear(0, railTop, 0, railBottom);
        Stop(rail, 0, cGold, i == 0 ? 0.0 : 0.55);
        Stop(rail, 1, cGold, i == 4 ? 0.0 : 0.55);
        cairo_rectangle(cr, 32.5, railTop, 1, railBottom - railTop);
        cairo_set_source(cr, rail);
        cairo_fill(cr);
        cairo_pattern_destroy(rail);
        // The loop has to stop here in the last round: there is no fifth gem, and motto has only
        // four entries, so motto[4] would be out of range.
        if (i == 4)
            break;
        // Two diamonds of 7 and 5 give a gold border of 2 around the teal. The small white one,
        // slightly up and left, is the reflection.
        Diamond(cr, 33, gem, 7, cGold, 0.9);
        Diamond(cr, 33, gem, 5, cTeal, 1);
        Diamond(cr, 32, gem - 1.5, 2, 0xffffff, 0.7);
        // The character's box runs from gem + 28 to gem + 52. It fits between the stub, which ends
        // at gem + 27, and the next rail, which starts at gem + 54. These offsets must be changed
        // together.
        Text(cr, motto[i], vertical, 22, gem + 40 - 12, 22, 24, Centre);
        // The rail fades out under each gem and resumes below the character.
        cairo_rectangle(cr, 32.5, gem + 9, 1, 18);
        cairo_pattern_t* stub = cairo_pattern_create_linear(0, gem + 9, 0, gem + 27);
        Stop(stub, 0, cGold, 0.55);
        Stop(stub, 1, cGold, 0.0);
        cairo_set_source(cr, stub);
        cairo_fill(cr);
        cairo_pattern_destroy(stub);
        railTop = gem + 54;
    }

    // Right column art.
    PaintArtPanel(cr, PX + PW + 6, PY + 4, W - (PX + PW + 6) - 8, PH - 6);

    // Frame rims.
    cairo_set_line_width(cr, 1);
    Rounded(cr, 0.5, 0.5, W - 1, H - 1, 14);
    Colour(cr, cGold);
    cairo_stroke(cr);
    Rounded(cr, 1.5, 1.5, W - 3, H - 3, 13);
    Colour(cr, cTeal, 0.35);
    cairo_stroke(cr);

    TextStyle version;
    version.px = 10;
    version.colour = cTextDim;
    version.alpha = 0.8;
    Text(cr, "v1.0", version, W - 60, H - 18, 48, 12, Right);
    c.Save("bg.png");
}

// Hanging tabs in the top band: minimise and close.
void HangingTab(const char* stem, int w, int h, double tabW, double tabH, Glyph glyph, double glyphSize, bool danger) {
    for (int state = Up; state <= Down; ++state) {
        Canvas c(w, h);
        cairo_t* cr = c.cr;
        double x = (w - tabW) / 2.0;
        if (state != Down) {
            Rounded(cr, x + 1, -6, tabW, tabH + 7, 0, 0, 9, 9);
            Colour(cr, 0x000000, 0.35);
            cairo_fill(cr);
        }
        // It begins 6 pixels above the picture and is 6 higher than tabH, so the lower edge lies
        // exactly at tabH and the upper rim is cut off.
        Rounded(cr, x + 0.5, -6, tabW - 1, tabH + 6, 0, 0, 8, 8);
        uint32_t base = state == Up ? 0x1b4670 : danger ? cRed : 0x1c7f92;
        if (state == Down)
            base = danger ? 0x7e2019 : 0x0f4a5e;
        cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, tabH);
        Stop(body, 0, Mix(base, 0xffffff, 0.15));
        Stop(body, 1, Mix(base, 0x000000, 0.35));
        cairo_set_source(cr, body);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(body);
        cairo_set_line_width(cr, 1);
        Colour(cr, state == Up ? cGold : danger ? 0xffc2a8 : cTealLit, 0.95);
        cairo_stroke(cr);
        if (state != Down) {
            Rounded(cr, x + 3, 1, tabW - 6, tabH * 0.42, 0, 0, 4, 4);
            Colour(cr, 0xffffff, state == Hover ? 0.16 : 0.09);
            cairo_fill(cr);
        }
        // Centred in the tab, not in the picture: for a height of 34 in a picture of 41 that is 17
        // instead of 20.5. Pressing moves it down by one.
        double cy = tabH / 2.0 + (state == Down ? 1 : 0);
        Colour(cr, 0x000000, 0.55);
        glyph(cr, w / 2.0 + 0.7, cy + 0.7, glyphSize, 2.2);
        Colour(cr, state == Up ? 0xe6d2a0 : 0xffffff);
        glyph(cr, w / 2.0, cy, glyphSize, 2.2);
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d.png", stem, state + 1);
        c.Save(name);
    }
}

} // namespace

// Makes a captioned button in three states, numbered like the other buttons. The server dialogs
// use it as well, so a change here alters their pictures too.
void CaptionButton(const char* stem, int w, int h, const char* caption, double px, uint32_t base) {
    for (int state = Up; state <= Down; ++state) {
        Canvas c(w, h);
        // The radius stays just below half of the body's height of h - 1.5, so the ends look round
        // and the corner arcs do not overlap: for h = 17 it is 7.5 against 7.75.
        GlossBody(c.cr, 0, 0, w, h, h / 2.0 - 1, State(state), base);
        TextStyle s;
        s.px = px;
        s.bold = true;
        s.colour = state == Hover ? 0xffffff : 0xf2f7fa;
        s.shadow = 0.75;
        // The box is one pixel shorter than the button because the bottom row belongs to the
        // shadow. Down shifts the caption by a pixel, in step with the missing shadow.
        Text(c.cr, caption, s, 0, state == Down ? 1 : 0, w, h - 1, Centre);
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d.png", stem, state + 1);
        c.Save(name);
    }
}

namespace {

// Text links of the start frame's top band.
void Link(const char* stem, const char* caption) {
    for (int state = Up; state <= Down; ++state) {
        Canvas c(70, 16);
        cairo_t* cr = c.cr;
        if (state != Up) {
            cairo_save(cr);
            cairo_translate(cr, 35, 8);
            // The scaling turns the unit circle and its gradient into an oval that just fills the
            // 70 x 16 picture. It is undone before the text, which would be distorted too.
            cairo_scale(cr, 35, 8);
            cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
            Stop(glow, 0, cTeal, state == Hover ? 0.45 : 0.25);
            Stop(glow, 1, cTeal, 0);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_set_source(cr, glow);
            cairo_fill(cr);
            cairo_pattern_destroy(glow);
            cairo_restore(cr);
        }
        TextStyle s;
        s.px = 12;
        s.bold = state != Up;
        s.colour = state == Up ? 0xcfe5ef : state == Hover ? 0xffe39c : 0xd9b565;
        s.shadow = 0.85;
        Text(cr, caption, s, 0, state == Down ? 1 : 0, 70, 15, Centre);
        if (state == Hover) {
            cairo_rectangle(cr, 14, 15, 42, 1);
            Colour(cr, 0xffe39c, 0.7);
            cairo_fill(cr);
        }
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d.png", stem, state + 1);
        c.Save(name);
    }
}

} // namespace

// states is a count, so 2 writes only the Up and Hover pictures. The sizes used range from 19 to
// 23, and everything inside is derived from size.
void RoundClose(const char* stem, int size, int states) {
    for (int state = Up; state < states; ++state) {
        Canvas c(size, size);
        cairo_t* cr = c.cr;
        double r = size / 2.0 - 1, cx = size / 2.0, cy = size / 2.0;
        cairo_arc(cr, cx, cy + 0.5, r, 0, 2 * M_PI);
        // When pressed, the shadow has alpha 0 and leaves no trace, so the step needs no condition
        // of its own.
        Colour(cr, 0x000000, state == Down ? 0.0 : 0.35);
        cairo_fill(cr);
        // The disc is half a pixel smaller than r, so its 1-pixel rim ends at r. For size 20 that
        // is 9, one pixel from the edge.
        cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * M_PI);
        uint32_t base = state == Up ? 0x1b4670 : state == Hover ? cRed : 0x7e2019;
        cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, size);
        Stop(body, 0, Mix(base, 0xffffff, 0.25));
        Stop(body, 1, Mix(base, 0x000000, 0.3));
        cairo_set_source(cr, body);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(body);
        cairo_set_line_width(cr, 1);
        Colour(cr, state == Up ? cGold : 0xffc2a8);
        cairo_stroke(cr);
        Colour(cr, state == Up ? 0xe6d2a0 : 0xffffff);
        // The cross scales with the button, 3.4 for size 20, but its line has two widths: 2.0 for
        // the buttons of 23 and 1.7 for those of 19 and 20.
        GlyphClose(cr, cx, cy + (state == Down ? 0.5 : 0), size * 0.17, size > 20 ? 2.0 : 1.7);
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d.png", stem, state + 1);
        c.Save(name);
    }
}

namespace {

// The pictures that lie over the start window's background. The links' captions exist only here,
// as the background holds just the dots between them.
void PaintStartFrameButtons() {
    HangingTab("close", 61, 41, 57, 34, GlyphClose, 6.5, true);
    HangingTab("min", 27, 40, 25, 33, GlyphMin, 5.5, false);
    CaptionButton("clean", 59, 17, "清理缓存", 11, 0x1d7c8c);
    Link("link_web", "官方网站");
    Link("link_charge", "账号充值");
    Link("link_bbs", "游戏论坛");
    Link("link_faq", "客服中心");
    Link("link_intro", "游戏介绍");
}

// ---- dialog frames ----

void PaintBossFrame() {
    constexpr int W = 349, H = 164;
    Canvas c(W, H);
    cairo_t* cr = c.cr;
    // Painted frame: no transparency, so the corners stay square.
    cairo_rectangle(cr, 0, 0, W, H);
    Colour(cr, cNight);
    cairo_fill(cr);
    DialogPanel(cr, W, H, 0, 26, "老板键设置");
    TextStyle hint;
    hint.px = 12;
    hint.colour = cTextDim;
    Text(cr, "按下老板键，立即隐藏所有游戏窗口", hint, 20, 34, W - 40, 22, Left);
    TextStyle label;
    label.px = 13;
    label.bold = true;
    label.colour = 0xf3dc9c;
    label.shadow = 0.7;
    Text(cr, "热键：", label, 60, 68, 68, 20, Right);
    // Frames around the system controls.
    Well(cr, 130, 66, 104, 24, 3);
    Well(cr, 49, 110, 19, 19, 3);
    TextStyle check = hint;
    check.colour = cText;
    check.px = 12;
    Text(cr, "启用老板键", check, 74, 110, 200, 19, Left);
    // Separator above the options.
    cairo_pattern_t* line = cairo_pattern_create_linear(20, 0, W - 20, 0);
    Stop(line, 0, cTeal, 0);
    Stop(line, 0.5, cTeal, 0.5);
    Stop(line, 1, cTeal, 0);
    cairo_rectangle(cr, 20, 100, W - 40, 1);
    cairo_set_source(cr, line);
    cairo_fill(cr);
    cairo_pattern_destroy(line);
    c.Save("setboss_bg.png");
    CaptionButton("ok", 70, 21, "确 定", 12, 0x1d7c8c);
    RoundClose("bossclose", 19);
}

// The two plug-in windows share their frame; both are layered, so the corners are transparent.
void PluginFrame(const char* name, const char* headline, const char* detail, const char* footer, bool installing) {
    constexpr int W = 356, H = 238;
    Canvas c(W, H);
    cairo_t* cr = c.cr;
    DialogPanel(cr, W, H, 10, 33, "Tivor Online");
    if (!installing) {
        Crystal(cr, W / 2.0, 78, 50, 0.5);
    } else {
        // A ring of gems around the crystal: work in progress.
        Crystal(cr, W / 2.0, 78, 34, 0.4);
        for (int i = 0; i < 12; ++i) {
            // The gems start at the top and go clockwise in steps of 30 degrees. Colour and alpha
            // use i / 11, so the first is faintest at 0.25 and the twelfth, just left of the top,
            // has the full value.
            double a = i * M_PI / 6 - M_PI / 2;
            cairo_arc(cr, W / 2.0 + 30 * std::cos(a), 78 + 30 * std::sin(a), 2.6, 0, 2 * M_PI);
            Colour(cr, Mix(cTeal, cTealLit, i / 11.0), 0.25 + 0.75 * i / 11.0);
            cairo_fill(cr);
        }
    }
    TextStyle head;
    head.px = 15;
    head.bold = true;
    head.colour = 0xf6e7bd;
    head.shadow = 0.8;
    Text(cr, headline, head, 0, 112, W, 24, Centre);
    TextStyle body;
    body.px = 12;
    body.colour = cText;
    Text(cr, detail, body, 0, 137, W, 20, Centre);
    if (!installing) {
        // A button only in looks: it is part of the background and has no Hover or Down picture.
        GlossBody(cr, 113, 168, 130, 34, 16, Up, 0x1d8a96);
        TextStyle button;
        button.px = 15;
        button.bold = true;
        button.colour = 0xffffff;
        button.shadow = 0.8;
        Text(cr, "立即安装", button, 113, 168, 130, 33, Centre);
        TextStyle foot;
        foot.px = 11;
        foot.colour = cTextDim;
        Text(cr, footer, foot, 0, 210, W, 18, Centre);
    } else {
        TextStyle foot;
        foot.px = 11;
        foot.colour = cTextDim;
        Text(cr, footer, foot, 0, 196, W, 18, Centre);
    }
    c.Save(name);
}

void PaintPluginFrames() {
    PluginFrame("plugin1_bg.png", "首次运行需要安装游戏插件", "插件用于显示游戏画面，安装只需几秒钟",
                "点击窗口任意处开始安装", false);
    PluginFrame("plugin2_bg.png", "正在安装游戏插件…", "安装完成后，请重新启动游戏",
                "点击窗口任意处关闭", true);
    RoundClose("dlgclose", 23);
}

// Makes the background and two bar pictures of equal size, one full and one empty. All three share
// the bar's rectangle, so that both bars fit the track painted in the background.
void PaintCopyFrame() {
    constexpr int W = 325, H = 149;
    constexpr double BX = 19, BY = 109, BW = 288, BH = 14;
    constexpr uint32_t cTrack = 0x040b15;
    {
        Canvas c(W, H);
        cairo_t* cr = c.cr;
        cairo_rectangle(cr, 0, 0, W, H);
        Colour(cr, cNight);
        cairo_fill(cr);
        DialogPanel(cr, W, H, 0, 32, "Tivor Online");
        Crystal(cr, 38, 72, 34, 0.45);
        TextStyle head;
        head.px = 14;
        head.bold = true;
        head.colour = 0xf6e7bd;
        head.shadow = 0.8;
        Text(cr, "正在更新游戏数据，请稍候…", head, 66, 50, W - 80, 22, Left);
        TextStyle body;
        body.px = 12;
        body.colour = cTextDim;
        Text(cr, "更新期间请勿关闭本窗口", body, 66, 74, W - 80, 18, Left);
        // Track behind the bar.
        Rounded(cr, BX - 2, BY - 2, BW + 4, BH + 4, 4);
        Colour(cr, cTrack);
        cairo_fill(cr);
        Rounded(cr, BX - 1.5, BY - 1.5, BW + 3, BH + 3, 4);
        cairo_set_line_width(cr, 1);
        Colour(cr, cGoldDeep);
        cairo_stroke(cr);
        c.Save("copybg.png");
    }
    // Both bar images are opaque: the bar is composed off-screen, so its corners carry the track colour.
    {
        // The braces matter: with round brackets, C++ would read this line as the declaration of a
        // function with two int parameters.
        Canvas c{int(BW), int(BH)};
        cairo_t* cr = c.cr;
        // The corners outside the rounded bar get the track's colour, so they blend in without
        // needing transparency.
        cairo_rectangle(cr, 0, 0, BW, BH);
        Colour(cr, cTrack);
        cairo_fill(cr);
        Rounded(cr, 0, 0, BW, BH, 3);
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, BH);
        Stop(fill, 0, 0x3fd6cf);
        Stop(fill, 0.5, 0x169aa0);
        Stop(fill, 1, 0x0c5f72);
        cairo_set_source(cr, fill);
        cairo_fill(cr);
        cairo_pattern_destroy(fill);
        // Diagonal energy stripes.
        cairo_save(cr);
        Rounded(cr, 0, 0, BW, BH, 3);
        cairo_clip(cr);
        // Slanted stripes 6 wide with gaps of 6, each leaning right by the bar's height. Starting
        // at -BH lets the first one reach the upper left corner. They are collected in one path
        // and filled once; the clip cuts off what sticks out at both ends.
        for (double x = -BH; x < BW + BH; x += 12) {
            cairo_move_to(cr, x, BH);
            cairo_line_to(cr, x + 6, BH);
            cairo_line_to(cr, x + 6 + BH, 0);
            cairo_line_to(cr, x + BH, 0);
            cairo_close_path(cr);
        }
        Colour(cr, 0xffffff, 0.08);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, 1, BW, BH * 0.42);
        Colour(cr, 0xffffff, 0.22);
        cairo_fill(cr);
        cairo_restore(cr);
        c.Save("copypg1.png");
    }
    {
        Canvas c{int(BW), int(BH)};
        cairo_t* cr = c.cr;
        cairo_rectangle(cr, 0, 0, BW, BH);
        Colour(cr, cTrack);
        cairo_fill(cr);
        Rounded(cr, 0, 0, BW, BH, 3);
        cairo_pattern_t* rest = cairo_pattern_create_linear(0, 0, 0, BH);
        Stop(rest, 0, 0x07121f);
        Stop(rest, 1, 0x14304c);
        cairo_set_source(cr, rest);
        cairo_fill(cr);
        cairo_pattern_destroy(rest);
        c.Save("copypg2.png");
    }
    RoundClose("copyclose", 23);
}

// ---- the loading picture: an animated GIF ----

// Writes LZW codes least significant bit first into 255-byte sub-blocks.
struct CodeWriter {
    std::vector<uint8_t>& out;
    std::vector<uint8_t> block;
    uint32_t bits = 0;
    int count = 0;
    explicit CodeWriter(std::vector<uint8_t>& o) : out(o) {}
    void Put(uint32_t code, int width) {
        // At most 7 bits are left over from the call before, and codes have up to 12, so 19 of the
        // 32 bits are in use at most. Example: code 256 in 9 bits writes the byte 0 and leaves a
        // single 1 bit.
        bits |= code << count;
        count += width;
        while (count >= 8) {
            Byte(uint8_t(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }
    void Byte(uint8_t b) {
        block.push_back(b);
        // A sub-block's length is stored in a single byte, so 255 is the largest it can hold.
        if (block.size() == 255)
            FlushBlock();
    }
    void FlushBlock() {
        // A length of 0 means the end of the data, so an empty block must not be written. This
        // happens in Finish when the data ended exactly on a full block.
        if (block.empty())
            return;
        out.push_back(uint8_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
        block.clear();
    }
    void Finish() {
        // The remaining bits are padded with zeros to a full byte. The order is fixed: last byte,
        // last block, then the 0 that ends the picture's data.
        if (count > 0)
            Byte(uint8_t(bits & 0xFF));
        bits = 0;
        count = 0;
        FlushBlock();
        out.push_back(0);
    }
};

// Appends one frame's compressed pixels to out: the code size, then the sub-blocks. pixels must
// not be empty, as the first one is read before the loop. The table starts afresh for each call,
// so frames do not depend on each other.
void LzwEncode(const std::vector<uint8_t>& pixels, std::vector<uint8_t>& out) {
    constexpr int minCode = 8;
    // Codes 0 to 255 are the palette indices themselves, 256 resets the table and 257 ends the
    // data, so the first sequence learned gets 258.
    const uint32_t clear = 1u << minCode, end = clear + 1;
    out.push_back(minCode);
    CodeWriter writer(out);
    std::unordered_map<uint32_t, uint32_t> table;
    int width = minCode + 1;
    uint32_t last = end; // the last code given out
    writer.Put(clear, width);
    uint32_t current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        // A sequence is stored as the code for all but its last pixel, plus that pixel. The code
        // is below 4096, so it fits above the 8 bits of the pixel and different sequences cannot
        // share a key.
        uint32_t key = (current << 8) | pixels[i];
        auto found = table.find(key);
        if (found != table.end()) {
            // A known sequence is only extended and nothing is written; output happens when it can
            // grow no further.
            current = found->second;
            continue;
        }
        writer.Put(current, width);
        table[key] = ++last;
        // The width grows once code 512 has been given out, so the next code is written in 10
        // bits. A decoder learns each entry one code later, has reached 511 at that moment and
        // switches at the same place. One step earlier or later would garble the rest.
        if (last >= (1u << width) && width < 12)
            ++width;
        // GIF codes have at most 12 bits, so 4095 is the last one. The reset is still written in
        // the current width; only then do both sides go back to 9 bits and an empty table.
        if (last == 4095) {
            writer.Put(clear, width);
            table.clear();
            width = minCode + 1;
            last = end;
        }
        // The pixel that broke the sequence has not been written yet, so it begins the next one.
        current = pixels[i];
    }
    // The sequence still open after the loop would be lost without this.
    writer.Put(current, width);
    writer.Put(end, width);
    writer.Finish();
}

// Builds the whole GIF in memory and writes it in one go. Each of the 24 frames is drawn with
// Cairo, reduced to one common palette and compressed. A single palette for all frames keeps the
// colours from flickering.
void PaintLoading() {
    constexpr int S = 96, Frames = 24;
    constexpr uint32_t cBack = 0x111111; // the loading screen's own background
    // Palette: the background to teal, then teal to near-white.
    uint32_t palette[256];
    for (int i = 0; i < 160; ++i)
        palette[i] = Mix(cBack, 0x1fc2bb, i / 159.0);
    for (int i = 160; i < 256; ++i)
        palette[i] = Mix(0x1fc2bb, 0xeafffd, (i - 159) / 96.0);

    // Width and height are two bytes each, the low one first. S fills only the low byte, so a size
    // above 255 would need the high byte as well. The 256 palette entries have to follow directly.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', S, 0, S, 0, 0xF7, 0, 0};
    for (uint32_t colour : palette) {
        gif.push_back(uint8_t(colour >> 16));
        gif.push_back(uint8_t(colour >> 8));
        gif.push_back(uint8_t(colour));
    }
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    gif.insert(gif.end(), std::begin(loop), std::end(loop));

    // Remembers the palette entry for each colour already seen. It is kept for all frames, since
    // they repeat many colours, and saves a search through 256 entries for most of the pixels.
    std::unordered_map<uint32_t, uint8_t> nearest;
    for (int frame = 0; frame < Frames; ++frame) {
        Canvas c(S, S);
        cairo_t* cr = c.cr;
        Colour(cr, cBack);
        cairo_paint(cr);
        // Each frame turns the ring by 15 degrees, so after 24 frames it has gone round once, and
        // the step from the last frame back to the first is as large as the others.
        double phase = frame * 2 * M_PI / Frames;
        // Faint orbit.
        cairo_arc(cr, S / 2.0, S / 2.0, 36, 0, 2 * M_PI);
        cairo_set_line_width(cr, 1);
        Colour(cr, cTeal, 0.18);
        cairo_stroke(cr);
        // Twelve gems with a fading tail behind the leader.
        for (int i = 0; i < 12; ++i) {
            // Gem 0 leads, starting at the top, and each following one lies 30 degrees behind it.
            // Its radius goes from 5.2 down to about 2.3 and its alpha from 1 to about 0.22.
            double a = phase - i * (2 * M_PI / 12) - M_PI / 2;
            double fade = 1.0 - i / 12.0;
            double x = S / 2.0 + 36 * std::cos(a), y = S / 2.0 + 36 * std::sin(a);
            double r = 2.0 + 3.2 * fade;
            if (i < 3) {
                cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, 0, x, y, r * 2.6);
                Stop(glow, 0, cTealLit, 0.45 * fade);
                Stop(glow, 1, cTealLit, 0);
                cairo_arc(cr, x, y, r * 2.6, 0, 2 * M_PI);
                cairo_set_source(cr, glow);
                cairo_fill(cr);
                cairo_pattern_destroy(glow);
            }
            cairo_arc(cr, x, y, r, 0, 2 * M_PI);
            Colour(cr, i == 0 ? 0xeafffd : Mix(0x1fc2bb, cTealLit, fade * 0.6), 0.15 + 0.85 * fade);
            cairo_fill(cr);
        }
        // Cairo may hold back drawing, so it has to be flushed before the pixels are read
        // directly.
        cairo_surface_flush(c.surface);
        const uint8_t* data = cairo_image_surface_get_data(c.surface);
        int stride = cairo_image_surface_get_stride(c.surface);
        std::vector<uint8_t> indices(S * S);
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                // An ARGB32 pixel is one 32-bit number in the machine's own byte order, so reading
                // it whole works on either kind. Rows are stride bytes apart. The alpha byte is
                // masked off, as the palette holds colours only.
                uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
                auto known = nearest.find(pixel);
                if (known == nearest.end()) {
                    int best = 0;
                    long bestDistance = -1;
                    for (int i = 0; i < 256; ++i) {
                        long dr = long((pixel >> 16) & 0xFF) - long((palette[i] >> 16) & 0xFF);
                        long dg = long((pixel >> 8) & 0xFF) - long((palette[i] >> 8) & 0xFF);
                        long db = long(pixel & 0xFF) - long(palette[i] & 0xFF);
                        // The squared differences are weighted 3, 4 and 2, so green counts most:
                        // being off by 10 costs 400 in green but only 200 in blue. On a tie the
                        // lower entry wins.
                        long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
                        if (bestDistance < 0 || d < bestDistance) {
                            bestDistance = d;
                            best = i;
                        }
                    }
                    // known now points at the new entry, so the line below works the same for
                    // found and added colours.
                    known = nearest.emplace(pixel, uint8_t(best)).first;
                }
                indices[y * S + x] = known->second;
            }
        // 8 hundredths of a second a frame, drawn over the previous one.
        const uint8_t control[] = {0x21, 0xF9, 4, 0x04, 8, 0, 0, 0};
        gif.insert(gif.end(), std::begin(control), std::end(control));
        const uint8_t image[] = {0x2C, 0, 0, 0, 0, S, 0, S, 0, 0};
        gif.insert(gif.end(), std::begin(image), std::end(image));
        // Each frame is stored whole as 9216 pixels, so it replaces the previous one completely
        // and nothing of the old ring has to be erased.
        LzwEncode(indices, gif);
    }
    gif.push_back(0x3B);

    // The file has no extension, as the program asks for it by this name. It does not go through
    // Canvas::Save, so the path, the error and the count are handled here.
    std::string path = gOut + "/IDR_LOADING";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(gif.data(), 1, gif.size(), file) != gif.size()) {
        std::fprintf(stderr, "tivor-skin-painter: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(file);
    ++gWritten;
}

} // namespace

} // namespace SkinPainter

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tivor-skin-painter <output folder>\n");
        return 2;
    }
    using namespace SkinPainter;
    // Has to come before the painters, as each file path is built from it.
    gOut = argv[1];
    PaintMainWindow();
    PaintStartFrame();
    PaintStartFrameButtons();
    PaintBossFrame();
    PaintPluginFrames();
    PaintCopyFrame();
    PaintServerInfoSkin();
    PaintLoading();
    // Reached only if nothing failed, because a failed write ends the program with 1 on the spot.
    // The number also includes the pictures of the server dialogs and the loading picture.
    std::printf("tivor-skin-painter: %d images in %s\n", gWritten, gOut.c_str());
    return 0;
}
