// The skin painter's shared kit: the theme's palette, canvases that save into the output folder,
// text, and the panels, bodies and glyphs that several pieces of the skin are drawn from.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>

namespace SkinPainter {

// ---- palette of the theme ----
constexpr uint32_t cNight = 0x081526;   // deepest navy
constexpr uint32_t cNavy = 0x0e2440;    // panels
constexpr uint32_t cNavyLit = 0x183a5e; // raised panels
constexpr uint32_t cSteel = 0x24507a;   // button bodies
constexpr uint32_t cTeal = 0x22c3bd;    // accents
constexpr uint32_t cTealLit = 0x7ff3e8; // highlights
constexpr uint32_t cGold = 0xe2bd6a;    // rims and titles
constexpr uint32_t cGoldDeep = 0x8a6a33;
constexpr uint32_t cText = 0xd8ecf4;    // body text
constexpr uint32_t cTextDim = 0x8fb0c4;
constexpr uint32_t cRed = 0xc8413a;

// Chinese captions ask for 黑体 and fall back to WenQuanYi Zen Hei through fontconfig.
constexpr const char* cSans = "黑体, WenQuanYi Zen Hei, DejaVu Sans, sans-serif";
constexpr const char* cSerif = "DejaVu Serif, WenQuanYi Zen Hei, serif";

// Height of the main window's title bar images; its menus sit 24 pixels down, 22 high.
constexpr int cTitleHeight = 52;

enum State { Up = 0, Hover = 1, Down = 2 };
enum Align { Left, Centre, Right };

extern std::string gOut; // the output folder
extern int gWritten;     // images written so far

double R(uint32_t c);
double G(uint32_t c);
double B(uint32_t c);
void Colour(cairo_t* cr, uint32_t c, double a = 1.0);
void Stop(cairo_pattern_t* p, double at, uint32_t c, double a = 1.0);
uint32_t Mix(uint32_t a, uint32_t b, double t);

// Rounded rectangle with a radius per corner: top-left, top-right, bottom-right, bottom-left.
void Rounded(cairo_t* cr, double x, double y, double w, double h, double tl, double tr, double br, double bl);
void Rounded(cairo_t* cr, double x, double y, double w, double h, double r);

// An ARGB image that saves itself as a PNG into the output folder.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    int w, h;
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    void Save(const std::string& name);
};

struct TextStyle {
    const char* family = cSans;
    double px = 12;
    bool bold = false;
    uint32_t colour = cText;
    double alpha = 1.0;
    double shadow = 0.0;        // alpha of a one-pixel drop shadow
    double glow = 0.0;          // alpha of a soft halo in glowColour
    uint32_t glowColour = cTeal;
    double spacing = 0;         // extra letter spacing in pixels
};

// Text placed in the box, vertically centred on its ink.
void Text(cairo_t* cr, const char* text, const TextStyle& s, double x, double y, double w, double h,
          Align align = Centre);
// Title lettering: a vertical gold gradient with a dark outline and a soft glow.
void GoldText(cairo_t* cr, const char* text, TextStyle s, double x, double y, double w, double h, Align align,
              uint32_t top = 0xfff1c2, uint32_t bottom = 0xc08a2e);

// A glossy rounded button body in three states.
void GlossBody(cairo_t* cr, double x, double y, double w, double h, double r, State state, uint32_t base,
               uint32_t rim = cGold);
// A framed dialog panel: navy gradient, gold rim, teal inner line, title band.
void DialogPanel(cairo_t* cr, int w, int h, double radius, int band, const char* title);
// An inset well (progress track, input frames).
void Well(cairo_t* cr, double x, double y, double w, double h, double r);
// The crystal emblem of the game.
void Crystal(cairo_t* cr, double cx, double cy, double size, double glowAlpha);
void Diamond(cairo_t* cr, double cx, double cy, double r, uint32_t colour, double alpha);

// Glyphs, drawn in a unit box centred on cx, cy with half-size s.
using Glyph = void (*)(cairo_t*, double, double, double, double);
void GlyphClose(cairo_t* cr, double cx, double cy, double s, double width);

// Menu icons: a round 22 x 22 badge with a glyph; the hover look is lit.
void MenuIcon(const char* up, const char* hover, Glyph glyph);
// A pill button with a caption, three states named stem01 to stem03.
void CaptionButton(const char* stem, int w, int h, const char* caption, double px, uint32_t base);

// Small round close buttons of the dialogs, the first `states` of normal, hover and pressed.
void RoundClose(const char* stem, int size, int states = 3);

// The pieces behind the server information: title-bar menus, the server-list pop-up, the message
// window and the IM window's title.
void PaintServerInfoSkin();

} // namespace SkinPainter
