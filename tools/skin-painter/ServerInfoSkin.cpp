// The skin pieces that show the operator's server information: the user, server and VIP menus of
// the main window's title bar, the server-list pop-up, the message window and the IM window's
// title. Positions of labels, boxes and buttons follow launcher.lua's last section.

#include "SkinPainter.h"

#include <cmath>

namespace SkinPainter {

namespace {

// ---- glyphs ----

void GlyphUser(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_arc(cr, cx, cy - s * 0.42, s * 0.48, 0, 2 * M_PI);
    cairo_fill(cr);
    // Shoulders: the upper half of an ellipse.
    cairo_save(cr);
    cairo_translate(cr, cx, cy + s * 1.0);
    cairo_scale(cr, s * 0.95, s * 0.9);
    cairo_arc(cr, 0, 0, 1, M_PI, 2 * M_PI);
    cairo_restore(cr);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void GlyphCrown(cairo_t* cr, double cx, double cy, double s, double width) {
    cairo_move_to(cr, cx - s, cy + s * 0.7);
    cairo_line_to(cr, cx - s * 1.05, cy - s * 0.55);
    cairo_line_to(cr, cx - s * 0.45, cy + s * 0.05);
    cairo_line_to(cr, cx, cy - s * 0.85);
    cairo_line_to(cr, cx + s * 0.45, cy + s * 0.05);
    cairo_line_to(cr, cx + s * 1.05, cy - s * 0.55);
    cairo_line_to(cr, cx + s, cy + s * 0.7);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Three stacked server boxes with a lamp each.
void GlyphServers(cairo_t* cr, double cx, double cy, double s, double width, uint32_t lamp) {
    for (int i = -1; i <= 1; ++i) {
        double top = cy + i * s * 0.72 - s * 0.3;
        Rounded(cr, cx - s, top, 2 * s, s * 0.6, 1);
        cairo_fill(cr);
    }
    cairo_save(cr);
    Colour(cr, lamp);
    for (int i = -1; i <= 1; ++i) {
        cairo_arc(cr, cx + s * 0.6, cy + i * s * 0.72, s * 0.13, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// ---- title-bar menus ----

// The drop-down menu carries no caption, so its picture says what it does: a pill with the
// server glyph, the words and a down arrow.
void ServerDropDown() {
    constexpr int W = 98, H = 22;
    for (int state = Up; state <= Hover; ++state) {
        Canvas c(W, H);
        cairo_t* cr = c.cr;
        bool lit = state == Hover;
        if (lit) {
            cairo_save(cr);
            cairo_translate(cr, W / 2.0, H / 2.0);
            cairo_scale(cr, W / 2.0, H / 2.0);
            cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0.3, 0, 0, 1);
            Stop(glow, 0, cTeal, 0.45);
            Stop(glow, 1, cTeal, 0);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_set_source(cr, glow);
            cairo_fill(cr);
            cairo_pattern_destroy(glow);
            cairo_restore(cr);
        }
        Rounded(cr, 1.5, 2.5, W - 3, H - 5, (H - 5) / 2.0);
        cairo_pattern_t* body = cairo_pattern_create_linear(0, 2, 0, H - 2);
        Stop(body, 0, lit ? 0x2c8fa6 : 0x245077);
        Stop(body, 1, lit ? 0x0c4c63 : 0x0b1f38);
        cairo_set_source(cr, body);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(body);
        cairo_set_line_width(cr, 1);
        Colour(cr, lit ? 0xffe3a0 : cGold);
        cairo_stroke(cr);
        Colour(cr, lit ? 0xffffff : 0xe9d7a6);
        GlyphServers(cr, 12.5, 11, 4.2, 1, lit ? 0x9dffb0 : cTeal);
        TextStyle s;
        s.px = 12;
        s.colour = lit ? 0xffffff : 0xe9d7a6;
        s.shadow = 0.7;
        Text(cr, "切换服务器", s, 22, 0, 62, H, Left);
        // Down arrow.
        double ax = W - 10, ay = H / 2.0 + 1.5;
        cairo_move_to(cr, ax - 3.5, ay - 2.5);
        cairo_line_to(cr, ax + 3.5, ay - 2.5);
        cairo_line_to(cr, ax, ay + 2);
        cairo_close_path(cr);
        cairo_fill(cr);
        c.Save(lit ? "button_server_hover.png" : "button_server_up.png");
    }
}

// Behind the VIP caption: an ember glow that the gold caption stands out on; the flashing stretches it over the whole item, so it must
// read as a lit badge on its own.
void VipBlur(const char* name, double strength) {
    Canvas c(48, 22);
    cairo_save(c.cr);
    cairo_translate(c.cr, 24, 11);
    cairo_scale(c.cr, 24, 11);
    cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    Stop(glow, 0, 0xe0703a, 0.7 * strength);
    Stop(glow, 0.55, 0xb84a2a, 0.4 * strength);
    Stop(glow, 1, 0xb84a2a, 0);
    cairo_arc(c.cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_set_source(c.cr, glow);
    cairo_fill(c.cr);
    cairo_pattern_destroy(glow);
    cairo_restore(c.cr);
    c.Save(name);
}

void PaintTitleBarMenus() {
    MenuIcon("button_user_up.png", "button_user_hover.png",
             [](cairo_t* cr, double cx, double cy, double s, double w) { GlyphUser(cr, cx, cy, s * 0.95, w); });
    MenuIcon("button_vip_up.png", "button_vip_hover.png", GlyphCrown);
    ServerDropDown();
    VipBlur("blur_vip.png", 0.75);
    VipBlur("blur_vip_hover.png", 1.0);
}

// ---- dialogs ----

void Separator(cairo_t* cr, double x, double y, double w) {
    cairo_pattern_t* line = cairo_pattern_create_linear(x, 0, x + w, 0);
    Stop(line, 0, cTeal, 0);
    Stop(line, 0.5, cTeal, 0.5);
    Stop(line, 1, cTeal, 0);
    cairo_rectangle(cr, x, y, w, 1);
    cairo_set_source(cr, line);
    cairo_fill(cr);
    cairo_pattern_destroy(line);
}

// Painted frames (style 2) carry system controls, so they are opaque with square corners.
void OpaquePanel(Canvas& c, const char* title) {
    cairo_rectangle(c.cr, 0, 0, c.w, c.h);
    Colour(c.cr, cNight);
    cairo_fill(c.cr);
    DialogPanel(c.cr, c.w, c.h, 0, 26, title);
}

// Frame 1, 260 x 152: label 0 (current server) at (104, 38, 140, 18), combo box 0 at
// (104, 64, 140, 34), as high as GTK draws one, OK at (95, 119, 70, 21), close at (238, 3, 19, 19).
void PaintServerListFrame() {
    Canvas c(260, 152);
    cairo_t* cr = c.cr;
    OpaquePanel(c, "选择服务器");
    TextStyle label;
    label.px = 13;
    label.bold = true;
    label.colour = 0xf3dc9c;
    label.shadow = 0.7;
    Text(cr, "当前服务器：", label, 10, 35, 90, 24, Right);
    Text(cr, "选择服务器：", label, 10, 64, 90, 34, Right);
    // A quiet plate under the current server's name, a well around the box.
    Rounded(cr, 100.5, 35.5, 147, 22, 3);
    Colour(cr, 0x000000, 0.25);
    cairo_fill_preserve(cr);
    Colour(cr, cGoldDeep, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    Well(cr, 102, 62, 144, 38, 4);
    Separator(cr, 16, 108, c.w - 32);
    c.Save("serverlist_bg.png");
}

// Frame 3, 320 x 158: label 0 (caption) at (64, 6, 222, 16) beside the title, label 1 (text) at
// (84, 42, 218, 62), OK at (82, 124, 70, 21), cancel at (168, 124, 70, 21), close at (298, 3, 19, 19).
void PaintMessageFrame() {
    Canvas c(320, 158);
    cairo_t* cr = c.cr;
    OpaquePanel(c, "提示");
    // A round badge with a question mark left of the text.
    double bx = 46, by = 66, r = 19;
    cairo_pattern_t* halo = cairo_pattern_create_radial(bx, by, r * 0.6, bx, by, r * 1.7);
    Stop(halo, 0, cTeal, 0.35);
    Stop(halo, 1, cTeal, 0);
    cairo_arc(cr, bx, by, r * 1.7, 0, 2 * M_PI);
    cairo_set_source(cr, halo);
    cairo_fill(cr);
    cairo_pattern_destroy(halo);
    cairo_arc(cr, bx, by, r, 0, 2 * M_PI);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, by - r, 0, by + r);
    Stop(body, 0, 0x2c8fa6);
    Stop(body, 1, 0x0b3550);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_line_width(cr, 1.5);
    Colour(cr, cGold);
    cairo_stroke(cr);
    TextStyle mark;
    mark.family = cSerif;
    mark.px = 24;
    mark.bold = true;
    mark.glow = 0.3;
    mark.glowColour = 0x000000;
    GoldText(cr, "?", mark, bx - r, by - r, 2 * r, 2 * r, Centre);
    Separator(cr, 16, 113, c.w - 32);
    c.Save("message_bg.png");
}

// The IM window's title band: stretched sideways to the window's width, so it only varies
// downwards. The launcher writes the caption at (8, 4) and puts the close button 4 down.
void PaintIMTitle() {
    constexpr int W = 16, H = 28;
    Canvas c(W, H);
    cairo_t* cr = c.cr;
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, H);
    Stop(body, 0, 0x24527c);
    Stop(body, 0.5, 0x153657);
    Stop(body, 1, 0x0d2340);
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    cairo_rectangle(cr, 0, 0, W, 1);
    Colour(cr, 0xffffff, 0.14);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, H - 2, W, 1);
    Colour(cr, cGold, 0.85);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, H - 1, W, 1);
    Colour(cr, cTeal, 0.35);
    cairo_fill(cr);
    c.Save("im_title_bg.png");
}

} // namespace

void PaintServerInfoSkin() {
    PaintTitleBarMenus();
    PaintServerListFrame();
    PaintMessageFrame();
    CaptionButton("cancel", 70, 21, "取 消", 12, 0x2a5a86);
    PaintIMTitle();
    RoundClose("imclose", 20, 2);
}

} // namespace SkinPainter
