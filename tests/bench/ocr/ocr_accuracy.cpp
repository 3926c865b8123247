// How often the OCR engine reads table text exactly. Amounts and player
// names are drawn with Xft (on a private Xvfb) in two fonts, sizes 10 to 18
// pixels, light on felt and dark on light plates, in boxes from tight to
// margins of twice the text height, and in the built-in layout's own boxes
// at 1000 x 700. Each set of images is read with the former rule (every box
// scaled to 500 pixels of width), with one read at the engine's scales, and
// by the engine as built; --sweep H,M,... adds one read with other line
// heights H and margins of M lines, by the English model;
// --tesseract-init NAME=VALUE,... and --language L read each scaling a
// second time with a recogniser loaded with those variables or that
// language; --failures writes every wrong read, --reads every read with its
// confidence, --dump the image the engine reads first for each case it read
// wrong, --plates a few drawn plates of each kind, --time-levelling N
// level_plate's time per name box of each plate group (each box N times),
// and no reads.
// After the tables, the engine's reads of each plate group: its recogniser
// reads, the second (English) ones among them, and its reads above the
// HUD's kNameSureConfidence, right and wrong.
//
// Exact read: an amount when parse_bet_amount of the text gives the drawn
// value and unit; a name when the line before the last equals the name
// (the name box holds the name above the stack).

#include "fake_table/plate_look.h"
#include "hud/table/hud_table.h"
#include "hud/table_config/default_layout.h"
#include "ocr/bet_amount.h"
#include "ocr/image_files.h"
#include "ocr/ocr_engine.h"
#include "ocr/preprocess.h"
#include "ocr/text_util.h"
#include "xvfb/xvfb.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using vm::CapturedFrame;
using vm::GrayImage;

struct Font {
    const char* name;
    const char* file;
};
const Font kFonts[] = {
    {"DejaVu Sans Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
};

struct Scheme {
    const char* name;
    unsigned long background, text;
};
const Scheme kSchemes[] = {
    {"light on felt", 0x1f5130, 0xf2f2f2},
    {"dark on plate", 0xd9d4c7, 0x1a1a1a},
};

const char* const kAmounts[] = {"$0.05", "7.12", "1,427.2", "5,972.5", "45¢", "2.5 BB", "0", "1", "4", "7", "8"};
const char* const kNames[] = {"Alice", "BobSmith77", "Mr.Pink", "j.doe",  "RiverRat",
                              "K1ng.Kong", "ace99", "Zed", "poker4life", "T.Hanks"};
// Names whose thin upright letters a band of the backdrop can stand beside.
const char* const kThinNames[] = {"ella.b", "Mike1971"};
// The stack under each name.
const char* const kStacks[] = {"$12.50", "1,250", "$0.75", "100 BB", "$1,004.25"};

// Small amounts as the felt and the plates show them: one and two decimals,
// digits 7 to 10 pixels tall, a point of two pixels.
const char* const kSmallDecimals[] = {"0.5", "1.2", "2.75", "0.05", "3.1", "0.25", "$0.40", "$1.5", "12.5", "7.05",
                                      "0.8", "$4.65"};
const Font kBoldSans[] = {
    {"DejaVu Sans Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"Liberation Sans Bold", "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
};
struct SmallScheme {
    const char* name;
    unsigned long background, text;
};
const SmallScheme kSmallSchemes[] = {
    {"white on dark plate", 0x262626, 0xffffff},
    {"yellow on dark plate", 0x262626, 0xffcc00},
    {"white on felt", 0x1f5130, 0xffffff},
    {"yellow on felt", 0x1f5130, 0xffcc00},
};

enum class Kind { Amount, Name };

struct Case {
    Kind kind;
    std::string text;   // the amount, or the name
    std::string stack;  // names only
    int font = 0, scheme = 0, size = 0;
    std::string box;  // "tight", "margin 1h", or a product box
    bool product = false;
    CapturedFrame image;
    // The groups added for real tables' plates and small amounts ("plate
    // dimmed", "small decimals"); empty for the groups before them, which
    // the first tables count alone.
    std::string group = "";
    std::string font_name = "";
    std::string colours = "";
};

const char* font_name(const Case& c) { return c.font_name.empty() ? kFonts[c.font].name : c.font_name.c_str(); }
const char* colours_name(const Case& c) { return c.colours.empty() ? kSchemes[c.scheme].name : c.colours.c_str(); }

// ---- drawing -------------------------------------------------------------

class Painter {
public:
    explicit Painter(const std::string& display) {
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_) {
            std::fprintf(stderr, "cannot open display %s\n", display.c_str());
            std::exit(1);
        }
        screen_ = DefaultScreen(dpy_);
        visual_ = DefaultVisual(dpy_, screen_);
        cmap_ = DefaultColormap(dpy_, screen_);
    }
    ~Painter() {
        for (auto& [key, f] : fonts_) XftFontClose(dpy_, f);
        XCloseDisplay(dpy_);
    }

    XftFont* font(int index, int size) { return font_file(kFonts[index].file, size); }
    XftFont* font_file(const char* file, int size) {
        auto& f = fonts_[{file, size}];
        if (!f) {
            f = XftFontOpen(dpy_, screen_, XFT_FILE, XftTypeString, file, XFT_PIXEL_SIZE, XftTypeDouble,
                            double(size), XFT_ANTIALIAS, XftTypeBool, True, nullptr);
            if (!f) {
                std::fprintf(stderr, "cannot open %s\n", file);
                std::exit(1);
            }
        }
        return f;
    }

    // The ink box of a text: left and top relative to the drawing origin.
    XGlyphInfo extents(XftFont* f, const std::string& text) {
        XGlyphInfo g{};
        XftTextExtentsUtf8(dpy_, f, reinterpret_cast<const FcChar8*>(text.data()), int(text.size()), &g);
        return g;
    }

    struct Line {
        std::string text;
        int x, y;  // where its ink box's top-left corner goes
        long color = -1;  // -1: the drawing's colour
    };

    // rows: each row's own background colour, where the box has no flat one;
    // ground: each pixel's, where the background changes along the row too.
    CapturedFrame draw(int w, int h, unsigned long background, unsigned long color, XftFont* f,
                       const std::vector<Line>& lines, const std::vector<unsigned long>& rows = {},
                       const std::function<unsigned long(int x, int y)>& ground = {}) {
        Pixmap pix = XCreatePixmap(dpy_, RootWindow(dpy_, screen_), unsigned(w), unsigned(h),
                                   unsigned(DefaultDepth(dpy_, screen_)));
        GC gc = XCreateGC(dpy_, pix, 0, nullptr);
        XSetForeground(dpy_, gc, background);
        XFillRectangle(dpy_, pix, gc, 0, 0, unsigned(w), unsigned(h));
        for (int y = 0; y < int(rows.size()) && y < h; ++y) {
            XSetForeground(dpy_, gc, rows[size_t(y)]);
            XFillRectangle(dpy_, pix, gc, 0, y, unsigned(w), 1);
        }
        for (int y = 0; ground && y < h; ++y)
            for (int x = 0; x < w;) {
                const unsigned long rgb = ground(x, y);
                int end = x + 1;
                while (end < w && ground(end, y) == rgb) ++end;
                XSetForeground(dpy_, gc, rgb);
                XFillRectangle(dpy_, pix, gc, x, y, unsigned(end - x), 1);
                x = end;
            }
        XftDraw* draw = XftDrawCreate(dpy_, pix, visual_, cmap_);
        auto alloc = [&](unsigned long rgb) {
            XRenderColor rc{static_cast<unsigned short>(((rgb >> 16) & 0xff) * 257),
                            static_cast<unsigned short>(((rgb >> 8) & 0xff) * 257),
                            static_cast<unsigned short>((rgb & 0xff) * 257), 0xffff};
            XftColor c{};
            XftColorAllocValue(dpy_, visual_, cmap_, &rc, &c);
            return c;
        };
        XftColor c = alloc(color);
        for (const auto& l : lines) {
            XGlyphInfo g = extents(f, l.text);
            XftColor own = l.color >= 0 ? alloc((unsigned long)l.color) : c;
            XftDrawStringUtf8(draw, &own, f, l.x + g.x, l.y + g.y, reinterpret_cast<const FcChar8*>(l.text.data()),
                              int(l.text.size()));
            if (l.color >= 0) XftColorFree(dpy_, visual_, cmap_, &own);
        }
        XImage* img = XGetImage(dpy_, pix, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        CapturedFrame out{uint32_t(w), uint32_t(h), std::vector<uint8_t>(size_t(w) * h * 4)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                uint8_t* o = &out.rgba[(size_t(y) * w + x) * 4];
                o[0] = uint8_t((p >> 16) & 0xff);
                o[1] = uint8_t((p >> 8) & 0xff);
                o[2] = uint8_t(p & 0xff);
                o[3] = 255;
            }
        XDestroyImage(img);
        XftColorFree(dpy_, visual_, cmap_, &c);
        XftDrawDestroy(draw);
        XFreeGC(dpy_, gc);
        XFreePixmap(dpy_, pix);
        return out;
    }

private:
    Display* dpy_;
    int screen_;
    Visual* visual_;
    Colormap cmap_;
    std::map<std::pair<std::string, int>, XftFont*> fonts_;
};

// The lines of a case (one, or the name above the stack, both centred on
// the wider), laid out from (0, 0); the ink box's size in w and h.
std::vector<Painter::Line> layout(Painter& p, XftFont* f, const Case& c, int& w, int& h) {
    if (c.kind == Kind::Amount) {
        XGlyphInfo g = p.extents(f, c.text);
        w = g.width;
        h = g.height;
        return {{c.text, 0, 0}};
    }
    XGlyphInfo a = p.extents(f, c.text), b = p.extents(f, c.stack);
    w = std::max(a.width, b.width);
    // The stack's baseline one font height below the name's.
    const int top_a = -a.y, top_b = f->height - b.y;  // ink tops relative to the name's baseline
    const int top = std::min(top_a, top_b);
    const int bottom = std::max(top_a + a.height, top_b + b.height);
    h = bottom - top;
    return {{c.text, (w - a.width) / 2, top_a - top}, {c.stack, (w - b.width) / 2, top_b - top}};
}

// The image cut to the pixels that differ from its first pixel at all.
CapturedFrame cut_to_ink(const CapturedFrame& f) {
    uint32_t x0 = f.width, x1 = 0, y0 = f.height, y1 = 0;
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x)
            if (std::memcmp(&f.rgba[(size_t(y) * f.width + x) * 4], f.rgba.data(), 3) != 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x0 > x1) return f;
    return vm::crop_region(f, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// A case drawn with the given margin around its ink on every side; margin 0
// is a box that touches the drawn pixels (anti-aliased rims included).
void draw_with_margin(Painter& p, Case& c, int margin) {
    XftFont* f = p.font(c.font, c.size);
    int w = 0, h = 0;
    auto lines = layout(p, f, c, w, h);
    const int room = margin ? margin : 4;
    for (auto& l : lines) l.x += room, l.y += room;
    c.image = p.draw(w + 2 * room, h + 2 * room, kSchemes[c.scheme].background, kSchemes[c.scheme].text, f, lines);
    if (!margin) c.image = cut_to_ink(c.image);
}

// A case drawn centred in a box of the given size; the size shrinks until
// the text fits inside the box with 2 pixels to spare.
void draw_in_box(Painter& p, Case& c, int bw, int bh) {
    for (;; --c.size) {
        XftFont* f = p.font(c.font, c.size);
        int w = 0, h = 0;
        auto lines = layout(p, f, c, w, h);
        if ((w + 4 > bw || h + 4 > bh) && c.size > 8) continue;
        for (auto& l : lines) l.x += (bw - w) / 2, l.y += (bh - h) / 2;
        c.image = p.draw(bw, bh, kSchemes[c.scheme].background, kSchemes[c.scheme].text, f, lines);
        return;
    }
}

// A player's plate as the client draws it (see plate_look.h): the name
// centred on the gradient of the upper half, the stack (or "All-In") on the
// striped rows of the lower half, a name line of the font's height with a
// few pixels above and below.
void draw_plate(Painter& p, Case& c, plate::Kind kind, const char* file, unsigned seed) {
    XftFont* f = p.font_file(file, c.size);
    const plate::Look look = plate::look(kind);
    const std::string stack = look.all_in ? "All-In" : c.stack;
    XGlyphInfo a = p.extents(f, c.text), b = p.extents(f, stack);
    const int pad = std::max(3, c.size / 3);
    const int w = std::max(a.width, b.width) + 4 * pad;
    const int line = f->ascent + f->descent;
    const int name_rows = line + pad, h = 2 * line + 2 * pad;
    // What shows through a see-through plate: the band beside a thin letter
    // for some, where the name has one.
    const int name_left = (w - a.width) / 2;
    int thin_right = -1;
    if (const size_t i = plate::thin_letter(c.text); i != std::string::npos)
        thin_right = name_left + p.extents(f, c.text.substr(0, i + 1)).width;
    const plate::Backdrop back = plate::backdrop(look, seed, w, thin_right);
    // Ink tops from the line's top: ascent less the glyph's rise above the baseline.
    std::vector<Painter::Line> lines{
        {c.text, (w - a.width) / 2, pad / 2 + f->ascent - a.y, long(back.name_rgb)},
        {stack, (w - b.width) / 2, name_rows + pad / 2 + f->ascent - b.y, long(look.stack_rgb)}};
    c.image = p.draw(w, h, 0, back.name_rgb, f, lines, {},
                     [&](int x, int y) { return plate::ground_rgb(look, back, x, y, name_rows); });
}

// A name area set over a real screen's dimmed plate (plate_look.h): 92 x 37,
// wider only for a name that would not fit; the name's capitals from row
// kAreaNameTop, the stack's from kAreaStackTop, both centred (left-aligned
// from x = 4 or 5 on the sloping-edge plates, the stack lower). edge_x moves the
// sloping edge's column (-1: where the kind has it); noise 0 or 1 sets the
// capture's noise (-1: the kind's).
void draw_area_plate(Painter& p, Case& c, plate::Kind kind, const char* file, unsigned seed, int edge_x = -1,
                     int noise = -1) {
    XftFont* f = p.font_file(file, c.size);
    plate::Look look = plate::look(kind);
    if (noise >= 0) look.noise = noise != 0;
    const XGlyphInfo a = p.extents(f, c.text), b = p.extents(f, c.stack);
    const int cap = p.extents(f, "H").y;
    const int w = std::max(plate::kAreaWidth, std::max(a.width, b.width) + 8);
    const int name_left = plate::area_text_left(look, w, a.width, true);
    int thin_right = -1;
    if (const size_t i = plate::thin_letter(c.text); i != std::string::npos)
        thin_right = name_left + p.extents(f, c.text.substr(0, i + 1)).width;
    plate::AreaBackdrop back = plate::area_backdrop(look, seed, w, thin_right, name_left + a.width);
    if (edge_x >= 0) back.edge_x = edge_x;
    std::vector<Painter::Line> lines{
        {c.text, name_left, plate::kAreaNameTop + cap - a.y, long(back.name_rgb)},
        {c.stack, plate::area_text_left(look, w, b.width), plate::area_stack_top(look) + cap - b.y,
         long(look.stack_rgb)}};
    c.image = p.draw(w, plate::kAreaHeight, 0, back.name_rgb, f, lines, {},
                     [&](int x, int y) { return plate::area_ground_rgb(look, back, x, y); });
}

struct ProductBox {
    std::string name;
    Kind kind;
    int w, h, size;
};

// The built-in layout's boxes at 1000 x 700 with the text a client shows
// there, the default 100 x 70 pot area and a 50-pixel-wide pot box.
std::vector<ProductBox> product_boxes() {
    const vm::TableLayout l = vm::default_table_layout();
    auto px = [](double f, int n) { return int(uint32_t(f * n)); };
    std::vector<ProductBox> out;
    out.push_back({"pot area (built-in)", Kind::Amount, px(l.pot_position.width, 1000),
                   px(l.pot_position.height, 700), 14});
    out.push_back({"pot area (default 100x70)", Kind::Amount, 100, 70, 14});
    out.push_back({"pot box 50 wide", Kind::Amount, 50, 22, 12});
    for (uint32_t seat = 0; seat <= 5; ++seat) {
        const auto& s = l.seats.at(seat);
        out.push_back({"bet area seat " + std::to_string(seat), Kind::Amount,
                       px(s.player_bet_positions.width, 1000), px(s.player_bet_positions.height, 700), 13});
        if (seat == 0) continue;  // the user's own seat has no name area of its own
        out.push_back({"name area seat " + std::to_string(seat), Kind::Name, px(s.player_name_positions.width, 1000),
                       px(s.player_name_positions.height, 700), 13});
    }
    for (auto& b : out) b.name += " " + std::to_string(b.w) + "x" + std::to_string(b.h);
    return out;
}

std::vector<Case> make_cases(Painter& p) {
    std::vector<Case> cases;
    const std::pair<const char*, double> margins[] = {
        {"tight", 0.0}, {"margin 0.25h", 0.25}, {"margin 1h", 1.0}, {"margin 2h", 2.0}};
    auto each_text = [&](Kind kind, const std::function<void(Case)>& f) {
        int i = 0;
        if (kind == Kind::Amount)
            for (const char* a : kAmounts) f(Case{Kind::Amount, a, "", 0, 0, 0, "", false, {}});
        else
            for (const char* n : kNames)
                f(Case{Kind::Name, n, kStacks[i++ % std::size(kStacks)], 0, 0, 0, "", false, {}});
    };
    for (Kind kind : {Kind::Amount, Kind::Name})
        for (int font = 0; font < int(std::size(kFonts)); ++font)
            for (int scheme = 0; scheme < int(std::size(kSchemes)); ++scheme) {
                for (int size = 10; size <= 18; ++size)
                    for (auto [box, m] : margins)
                        each_text(kind, [&](Case c) {
                            c.font = font, c.scheme = scheme, c.size = size, c.box = box;
                            draw_with_margin(p, c, int(std::lround(m * size)));
                            cases.push_back(std::move(c));
                        });
                for (const auto& b : product_boxes()) {
                    if (b.kind != kind) continue;
                    each_text(kind, [&](Case c) {
                        c.font = font, c.scheme = scheme, c.size = b.size, c.box = b.name, c.product = true;
                        draw_in_box(p, c, b.w, b.h);
                        cases.push_back(std::move(c));
                    });
                }
            }
    // Plates: bright, both dimmed looks and all-in, names 10 to 18 pixels;
    // then the see-through dimmed plates, with two more names whose thin
    // upright letters the rail's band stands beside; then name areas over
    // real screens' dimmed plates, names 11 to 13 pixels, with the same names.
    const char* plate_fonts[] = {kBoldSans[0].file, kFonts[1].file};
    const char* plate_font_names[] = {kBoldSans[0].name, kFonts[1].name};
    unsigned seed = 0;
    for (plate::Kind kind :
         {plate::Kind::bright, plate::Kind::dimmed, plate::Kind::dimmed_dark, plate::Kind::all_in,
          plate::Kind::see_through_band, plate::Kind::see_through_step, plate::Kind::see_through,
          plate::Kind::see_through_low, plate::Kind::dark_stack, plate::Kind::dark_stack_band,
          plate::Kind::dark_stack_step, plate::Kind::dark_stack_see_through, plate::Kind::lightest_top,
          plate::Kind::lightest_top_band, plate::Kind::lightest_foot, plate::Kind::lightest_foot_band,
          plate::Kind::sloping_edge_right, plate::Kind::sloping_edge_right_band, plate::Kind::sloping_edge_left,
          plate::Kind::sloping_edge_left_band}) {
        const bool area = plate::look(kind).area != plate::Area::none;
        for (int font = 0; font < 2; ++font)
            for (int size = area ? 11 : 10; size <= (area ? 13 : 18); ++size) {
                auto one = [&](Case c) {
                    c.size = size, c.box = area ? "name area" : "plate", c.product = true;
                    c.group = std::string("plate ") + plate::kind_name(kind);
                    c.font_name = plate_font_names[font];
                    c.colours = plate::kind_name(kind);
                    if (area) draw_area_plate(p, c, kind, plate_fonts[font], seed++);
                    else draw_plate(p, c, kind, plate_fonts[font], seed++);
                    cases.push_back(std::move(c));
                };
                each_text(Kind::Name, one);
                if (kind >= plate::Kind::see_through_band)
                    for (const char* n : kThinNames) one(Case{Kind::Name, n, "$2.40", 0, 0, 0, "", false, {}});
            }
    }
    // The sloping edge of the lighter part on a right-hand seat, its column
    // moved from x = 56 (inside most names) to 66, with the capture's noise
    // and without, at 12 pixels.
    for (int edge = 56; edge <= 66; ++edge)
        for (int noise = 1; noise >= 0; --noise)
            for (int font = 0; font < 2; ++font) {
                auto one = [&](Case c) {
                    c.size = 12, c.box = "name area", c.product = true;
                    c.group = "plate sloping-edge at x " + std::to_string(edge) + (noise ? "" : ", no noise");
                    c.font_name = plate_font_names[font];
                    c.colours = "sloping-edge-right";
                    draw_area_plate(p, c, plate::Kind::sloping_edge_right, plate_fonts[font], seed++, edge, noise);
                    cases.push_back(std::move(c));
                };
                each_text(Kind::Name, one);
                for (const char* n : kThinNames) one(Case{Kind::Name, n, "$2.40", 0, 0, 0, "", false, {}});
            }
    // Small one- and two-decimal amounts, bold sans, 10 to 14 pixels, in a
    // box with half a line around them (a bet area's margin).
    for (const auto& font : kBoldSans)
        for (const auto& scheme : kSmallSchemes)
            for (int size = 10; size <= 14; ++size)
                for (const char* a : kSmallDecimals) {
                    Case c{Kind::Amount, a, "", 0, 0, size, "margin 0.5h", true, {}};
                    c.group = "small decimals";
                    c.font_name = font.name;
                    c.colours = scheme.name;
                    XftFont* f = p.font_file(font.file, size);
                    XGlyphInfo g = p.extents(f, a);
                    const int m = std::max(2, size / 2);
                    c.image = p.draw(g.width + 2 * m, g.height + 2 * m, scheme.background, scheme.text, f,
                                     {{a, m, m}});
                    cases.push_back(std::move(c));
                }
    return cases;
}

// ---- reading -------------------------------------------------------------

// How a configuration turns a grey box into the recogniser's image.
using Scaler = std::function<GrayImage(const GrayImage&, uint32_t lines)>;

// The former rule: every box 500 pixels wide, the height in proportion (in
// single precision and truncated, as it was built).
GrayImage scale_to_500_wide(const GrayImage& g, uint32_t) {
    if (g.width == 0 || g.height == 0) return {};
    const float h = static_cast<float>(g.height) * (500.0f / static_cast<float>(g.width));
    return vm::lanczos3_resize(g, 500, static_cast<uint32_t>(h));
}

struct Config {
    std::string name;
    Scaler scale;  // empty: the engine's own operations
    // The recogniser's load-time variables (the engine's operations always
    // run on the engine's own recogniser).
    std::vector<vm::TesseractVariable> init = {};
    std::string language = vm::kEnglishLanguage;
    // The names' recogniser, where it differs from the amounts'.
    std::string name_language = "";
};

struct Read {
    std::string text;
    int confidence = 0;
    vm::LinePlace place = vm::LinePlace::upper;
};

Read recognise(vm::OcrBackend& b, const GrayImage& g, const char* whitelist, int mode) {
    if (g.width == 0 || g.height == 0) return {};
    b.set_variable("tessedit_char_whitelist", whitelist);
    b.set_page_seg_mode(mode);
    b.set_image(g.pixels.data(), int(g.width), int(g.height), 1, int(g.width));
    auto t = b.get_utf8_text();
    if (!t) return {};
    return {std::string(vm::trim_white_space(*t)), b.mean_confidence()};
}

// The recogniser as the engine drives it, counting its reads: what a rule
// that reads a box again costs.
class CountingBackend final : public vm::OcrBackend {
public:
    explicit CountingBackend(std::unique_ptr<vm::OcrBackend> inner) : inner_(std::move(inner)) {}
    bool set_variable(const char* name, const char* value) override { return inner_->set_variable(name, value); }
    void set_page_seg_mode(int mode) override { inner_->set_page_seg_mode(mode); }
    void set_image(const uint8_t* data, int width, int height, int bytes_per_pixel, int bytes_per_line) override {
        inner_->set_image(data, width, height, bytes_per_pixel, bytes_per_line);
    }
    std::optional<std::string> get_utf8_text() override {
        ++reads;
        return inner_->get_utf8_text();
    }
    int mean_confidence() override { return inner_->mean_confidence(); }
    int reads = 0;

private:
    std::unique_ptr<vm::OcrBackend> inner_;
};

// The engine's reads carry their confidence; a name is scored as the HUD
// looks it up, through player_name_from_ocr_text with where its line stood.
Read read_case(const Config& cfg, vm::OcrBackend& backend, vm::TesseractOcrEngine& engine, const Case& c) {
    if (!cfg.scale) {
        if (c.kind == Kind::Amount) {
            auto r = engine.read_amount(c.image);
            return r ? Read{r->text, r->confidence} : Read{};
        }
        auto r = engine.read_name_in_region(c.image, 0, 0, c.image.width, c.image.height);
        return r ? Read{r->text, r->confidence, r->place} : Read{};
    }
    const uint32_t lines = c.kind == Kind::Amount ? 1 : vm::kNameBoxLines;
    GrayImage g = cfg.scale(vm::to_grayscale(c.image), lines);
    if (c.kind == Kind::Amount) {
        if (vm::is_blank(g)) return {};
        return recognise(backend, g, vm::kAmountWhitelist, vm::kPageSegLine);
    }
    return recognise(backend, g, vm::kNameWhitelist, vm::kPageSegBlock);
}

bool exact(const Case& c, const std::string& read, vm::LinePlace place) {
    if (c.kind == Kind::Amount) return vm::parse_bet_amount(read) == vm::parse_bet_amount(c.text);
    return vm::player_name_from_ocr_text(read, place) == c.text;
}

struct Outcome {
    std::vector<std::string> read;
    std::vector<int> confidence;
    std::vector<char> ok;
    std::vector<int> recogniser_reads;  // the engine's, for each case
    std::vector<int> english_reads;  // of those, the English recogniser's
    double seconds = 0;
};

Outcome run(const Config& cfg, const std::vector<Case>& cases, int threads) {
    Outcome out;
    out.read.resize(cases.size());
    out.ok.resize(cases.size());
    out.confidence.resize(cases.size());
    out.recogniser_reads.resize(cases.size());
    out.english_reads.resize(cases.size());
    std::atomic<size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            auto backend = vm::create_tesseract_backend(VM_TESSDATA_DIR, cfg.init, cfg.language);
            auto name_backend = cfg.name_language.empty()
                                    ? vm::Result<std::unique_ptr<vm::OcrBackend>>(nullptr)
                                    : vm::create_tesseract_backend(VM_TESSDATA_DIR, cfg.init, cfg.name_language);
            auto english = vm::create_tesseract_backend(VM_TESSDATA_DIR, {}, vm::kEnglishLanguage);
            auto latin = vm::create_tesseract_backend(VM_TESSDATA_DIR, {}, vm::kNameLanguage);
            if (!backend || !name_backend || !english || !latin) {
                std::fprintf(stderr, "Failed to initialize Tesseract in %s\n", VM_TESSDATA_DIR);
                std::exit(1);
            }
            auto counted_english = std::make_unique<CountingBackend>(std::move(*english));
            auto counted_latin = std::make_unique<CountingBackend>(std::move(*latin));
            CountingBackend* const counts[] = {counted_english.get(), counted_latin.get()};
            vm::TesseractOcrEngine engine(std::move(counted_english), std::move(counted_latin));
            for (size_t i; (i = next++) < cases.size();) {
                vm::OcrBackend& b = cases[i].kind == Kind::Name && *name_backend ? **name_backend : **backend;
                const int before = counts[0]->reads + counts[1]->reads, english_before = counts[0]->reads;
                Read r = read_case(cfg, b, engine, cases[i]);
                out.recogniser_reads[i] = counts[0]->reads + counts[1]->reads - before;
                out.english_reads[i] = counts[0]->reads - english_before;
                out.read[i] = std::move(r.text);
                out.confidence[i] = r.confidence;
                out.ok[i] = exact(cases[i], out.read[i], r.place);
            }
        });
    for (auto& t : pool) t.join();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

// ---- report --------------------------------------------------------------

std::string percent(int ok, int all) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", all ? 100.0 * ok / all : 0.0);
    return buf;
}

void table(const char* title, const std::vector<Case>& cases, const std::vector<Config>& configs,
           const std::vector<Outcome>& outcomes, Kind kind, const std::function<std::string(const Case&)>& group) {
    std::vector<std::string> keys;
    std::map<std::string, std::vector<std::pair<int, int>>> counts;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].kind != kind) continue;
        const std::string key = group(cases[i]);
        if (key.empty()) continue;
        auto& v = counts[key];
        if (v.empty()) {
            keys.push_back(key);
            v.resize(configs.size());
        }
        for (size_t k = 0; k < configs.size(); ++k) {
            v[k].first += outcomes[k].ok[i];
            v[k].second += 1;
        }
    }
    std::printf("\n| %s | cases |", title);
    for (const auto& c : configs) std::printf(" %s |", c.name.c_str());
    std::printf("\n|---|---|");
    for (size_t k = 0; k < configs.size(); ++k) std::printf("---|");
    std::printf("\n");
    for (const auto& key : keys) {
        const auto& v = counts[key];
        std::printf("| %s | %d |", key.c_str(), v[0].second);
        for (const auto& [ok, all] : v) std::printf(" %s |", percent(ok, all).c_str());
        std::printf("\n");
    }
}

std::vector<double> parse_list(const std::string& s) {
    std::vector<double> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::atof(item.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> sweep;
    std::string failures_file, dump_dir, plates_dir;
    std::vector<vm::TesseractVariable> twin_init;
    std::string twin_language, reads_file;
    int threads = 4;
    bool engine_only = false;
    int time_levelling = 0;
    std::string only_group;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--engine-only") engine_only = true;
        else if (a == "--group" && i + 1 < argc) only_group = argv[++i];
        else if (a == "--sweep" && i + 1 < argc) sweep = parse_list(argv[++i]);
        else if (a == "--failures" && i + 1 < argc) failures_file = argv[++i];
        else if (a == "--dump" && i + 1 < argc) dump_dir = argv[++i];
        else if (a == "--plates" && i + 1 < argc) plates_dir = argv[++i];
        else if (a == "--tesseract-init" && i + 1 < argc) {
            std::stringstream in(argv[++i]);
            for (std::string item; std::getline(in, item, ',');) {
                const auto eq = item.find('=');
                if (eq == std::string::npos) return std::fprintf(stderr, "--tesseract-init wants NAME=VALUE,...\n"), 2;
                twin_init.push_back({item.substr(0, eq), item.substr(eq + 1)});
            }
        }
        else if (a == "--language" && i + 1 < argc) twin_language = argv[++i];
        else if (a == "--reads" && i + 1 < argc) reads_file = argv[++i];
        else if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--time-levelling" && i + 1 < argc) time_levelling = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: bench_ocr_accuracy [--sweep H1,M1,H2,M2,...] [--tesseract-init NAME=VALUE,...] [--language L] [--failures FILE] "
                         "[--reads FILE] "
                         "[--dump DIR] [--plates DIR] [--threads N] [--engine-only] [--group PREFIX] [--time-levelling N]\n");
            return 2;
        }
    }
    setenv("OMP_THREAD_LIMIT", "1", 1);
    std::vector<Case> cases;
    {
        vm::test::Xvfb display;
        Painter painter(display.display());
        cases = make_cases(painter);
    }
    // --plates: a few drawn plates of each kind as pictures (PPM), to hold
    // beside the client's.
    if (!plates_dir.empty()) {
        std::map<std::string, int> shown;
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (c.group.rfind("plate", 0) != 0 || (c.size != 10 && c.size != 12 && c.size != 14 && c.size != 18))
                continue;
            if (shown[c.group + std::to_string(c.size) + font_name(c)]++ >= 2) continue;
            std::string file = c.group + " " + font_name(c) + " " + std::to_string(c.size) + " " + c.text;
            for (char& ch : file)
                if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.') ch = '_';
            std::ofstream out(plates_dir + "/" + file + ".ppm", std::ios::binary);
            out << "P6\n" << c.image.width << " " << c.image.height << "\n255\n";
            for (size_t k = 0; k < c.image.rgba.size(); k += 4) out.write(reinterpret_cast<const char*>(&c.image.rgba[k]), 3);
        }
    }
    // --group: only the added groups whose name begins so ("plate", "small").
    if (!only_group.empty())
        std::erase_if(cases, [&](const Case& c) { return c.group.rfind(only_group, 0) != 0; });

    // --time-levelling N: level_plate's time per name box of each plate
    // group, each box levelled N times on one thread, in that thread's CPU
    // time; nothing is read.
    if (time_levelling > 0) {
        std::vector<std::string> keys;
        std::map<std::string, std::pair<double, long>> spent;
        static volatile size_t bands = 0;
        for (const Case& c : cases) {
            if (c.group.rfind("plate", 0) != 0) continue;
            const GrayImage g = vm::to_grayscale(c.image);
            // The thread's own CPU time: other work on the machine does not count.
            auto cpu_us = [] {
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
            };
            const double start = cpu_us();
            for (int k = 0; k < time_levelling; ++k) bands = bands + vm::level_plate(g).bands.size();
            const double us = cpu_us() - start;
            auto [it, added] = spent.try_emplace(c.group, 0.0, 0L);
            if (added) keys.push_back(c.group);
            it->second.first += us, it->second.second += time_levelling;
        }
        std::printf("\n| plate group | level_plate per name box (CPU us) |\n|---|---|\n");
        double all = 0;
        long boxes = 0;
        for (const auto& key : keys) {
            const auto& [us, n] = spent[key];
            all += us, boxes += n;
            std::printf("| %s | %.1f |\n", key.c_str(), us / double(n));
        }
        std::printf("| all plate groups | %.1f |\n", boxes ? all / double(boxes) : 0.0);
        return 0;
    }

    // With --tesseract-init, each scaling is also read by a recogniser
    // loaded with those variables.
    std::string twin_label = twin_language.empty() ? "" : "language " + twin_language;
    for (const auto& v : twin_init) twin_label += (twin_label.empty() ? "" : " ") + v.name + "=" + v.value;
    if (twin_language.empty()) twin_language = "eng";
    const bool twin = !twin_label.empty();
    std::vector<Config> configs{{"500 wide (before)", scale_to_500_wide}};
    if (twin) configs.push_back({"500 wide, " + twin_label, scale_to_500_wide, twin_init, twin_language});
    auto scaled = [&](double h, double m, bool twin_read) {
        char name[48];
        std::snprintf(name, sizeof name, "line %g px, margin %g", h, m);
        Config c{name, [h, m](const GrayImage& g, uint32_t lines) { return vm::scale_for_ocr(g, lines, h, m); }};
        if (twin_read) c.name += ", " + twin_label, c.init = twin_init, c.language = twin_language;
        return c;
    };
    for (size_t i = 0; i + 1 < sweep.size(); i += 2) {
        configs.push_back(scaled(sweep[i], sweep[i + 1], false));
        if (twin) configs.push_back(scaled(sweep[i], sweep[i + 1], true));
    }
    // The engine's scales with one read of each box, then the engine itself
    // (which reads an unsure amount a second time).
    auto engine_scale = [](const GrayImage& g, uint32_t lines) {
        const vm::OcrScale& s = lines == 1 ? vm::kAmountScale : vm::kNameScale;
        return vm::scale_for_ocr(g, lines, s.line_height, s.margin_lines);
    };
    char one_read[192], after[192];
    std::snprintf(one_read, sizeof one_read, "one read: amounts %g px, margin %g; names %g px, margin %g, %s model",
                  vm::kAmountScale.line_height, vm::kAmountScale.margin_lines, vm::kNameScale.line_height,
                  vm::kNameScale.margin_lines, vm::kNameLanguage);
    configs.push_back({one_read, engine_scale, {}, vm::kEnglishLanguage, vm::kNameLanguage});
    if (twin)
        configs.push_back({std::string(one_read) + ", " + twin_label, engine_scale, twin_init, twin_language});
    std::snprintf(after, sizeof after,
                  "engine (after): unsure amounts again at %g px, margin %g; unsure names by English at %g px",
                  vm::kAmountSecondScale.line_height, vm::kAmountSecondScale.margin_lines,
                  vm::kNameSecondScale.line_height);
    configs.push_back({after, {}});
    // --engine-only: the engine alone, for a quicker run.
    if (engine_only) configs.erase(configs.begin(), configs.end() - 1);

    std::vector<Outcome> outcomes;
    for (const auto& cfg : configs) {
        outcomes.push_back(run(cfg, cases, threads));
        std::fprintf(stderr, "%s: %.1f s\n", cfg.name.c_str(), outcomes.back().seconds);
    }

    std::printf("# Exact reads in %%, %zu cases, %d threads\n", cases.size(), threads);
    // The first groups alone, then the plates and the small decimals.
    auto old = [](std::function<std::string(const Case&)> f) {
        return [f](const Case& c) { return c.group.empty() ? f(c) : std::string(); };
    };
    for (Kind kind : {Kind::Amount, Kind::Name}) {
        const char* k = kind == Kind::Amount ? "amounts" : "names";
        table(k, cases, configs, outcomes, kind, old([](const Case&) { return std::string("all"); }));
        table((std::string(k) + " by font").c_str(), cases, configs, outcomes, kind,
              old([](const Case& c) { return std::string(kFonts[c.font].name); }));
        table((std::string(k) + " by colours").c_str(), cases, configs, outcomes, kind,
              old([](const Case& c) { return std::string(kSchemes[c.scheme].name); }));
        table((std::string(k) + " by size (drawn boxes)").c_str(), cases, configs, outcomes, kind,
              old([](const Case& c) { return c.product ? std::string() : std::to_string(c.size) + " px"; }));
        table((std::string(k) + " by box").c_str(), cases, configs, outcomes, kind,
              old([](const Case& c) { return c.box; }));
        table((std::string(k) + " by text").c_str(), cases, configs, outcomes, kind,
              old([](const Case& c) { return c.text; }));
    }
    auto only = [](const char* prefix, std::function<std::string(const Case&)> f) {
        return [prefix, f](const Case& c) { return c.group.rfind(prefix, 0) == 0 ? f(c) : std::string(); };
    };
    table("names on plates", cases, configs, outcomes, Kind::Name, only("plate", [](const Case& c) { return c.group; }));
    table("names on plates by font", cases, configs, outcomes, Kind::Name,
          only("plate", [](const Case& c) { return c.group + ", " + font_name(c); }));
    table("names on plates by size", cases, configs, outcomes, Kind::Name,
          only("plate", [](const Case& c) { return c.group + ", " + std::to_string(c.size) + " px"; }));
    table("small decimals", cases, configs, outcomes, Kind::Amount,
          only("small", [](const Case&) { return std::string("all"); }));
    table("small decimals by colours and font", cases, configs, outcomes, Kind::Amount,
          only("small", [](const Case& c) { return std::string(colours_name(c)) + ", " + font_name(c); }));
    table("small decimals by size", cases, configs, outcomes, Kind::Amount,
          only("small", [](const Case& c) { return std::to_string(c.size) + " px"; }));
    table("small decimals by text", cases, configs, outcomes, Kind::Amount, only("small", [](const Case& c) { return c.text; }));
    // A product box read right before and wrong after is a regression.
    std::vector<size_t> worse;
    for (size_t i = 0; i < cases.size(); ++i)
        if (cases[i].product && outcomes.front().ok[i] && !outcomes.back().ok[i]) worse.push_back(i);
    std::printf("\nproduct-box cases read right before and wrong after: %zu\n", worse.size());
    for (size_t i : worse) {
        std::string read = outcomes.back().read[i];
        std::replace(read.begin(), read.end(), '\n', '|');
        std::printf("- %s, %s, %d px, %s: '%s' read '%s'\n", font_name(cases[i]), colours_name(cases[i]),
                    cases[i].size, cases[i].box.c_str(), cases[i].text.c_str(), read.c_str());
    }
    // The engine's recogniser reads for the amount boxes: one each, and one
    // more for each box read again.
    std::printf("\n| configuration | seconds | engine's recogniser reads of amounts / boxes |\n|---|---|---|\n");
    for (size_t k = 0; k < configs.size(); ++k) {
        long reads = 0, boxes = 0;
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].kind == Kind::Amount) reads += outcomes[k].recogniser_reads[i], ++boxes;
        std::printf("| %s | %.1f | %ld / %ld |\n", configs[k].name.c_str(), outcomes[k].seconds, reads, boxes);
    }
    // The engine's reads of the plates' names: a name is read by the name
    // model first, and again by the English one where that read is all but
    // unsure; and the wrong reads sure enough for the HUD to keep.
    {
        std::printf("\n| plate group (engine) | cases | light text | recogniser reads | second (English) reads | "
                    "exact above %d | wrong above %d |\n|---|---|---|---|---|---|---|\n",
                    vm::kNameSureConfidence, vm::kNameSureConfidence);
        std::vector<std::string> keys;
        std::map<std::string, std::array<long, 6>> sums;
        const Outcome& o = outcomes.back();
        for (size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].group.rfind("plate", 0) != 0) continue;
            auto [it, added] = sums.try_emplace(cases[i].group, std::array<long, 6>{});
            if (added) keys.push_back(cases[i].group);
            const bool sure = o.confidence[i] > vm::kNameSureConfidence;
            // The side the levelling finds the name on: every plate drawn
            // here has light text.
            const vm::LevelledPlate levelled = vm::level_plate(vm::to_grayscale(cases[i].image));
            it->second[5] += levelled.plate && levelled.light_text;
            it->second[0] += 1, it->second[1] += o.recogniser_reads[i], it->second[2] += o.english_reads[i];
            it->second[3] += o.ok[i] && sure, it->second[4] += !o.ok[i] && sure;
        }
        for (const auto& key : keys) {
            const auto& v = sums[key];
            std::printf("| %s | %ld | %ld | %ld | %ld | %s | %ld |\n", key.c_str(), v[0], v[5], v[1], v[2],
                        percent(int(v[3]), int(v[0])).c_str(), v[4]);
        }
    }

    // The image the engine reads first, for each case it read wrong.
    if (!dump_dir.empty())
        for (size_t i = 0; i < cases.size(); ++i) {
            if (outcomes.back().ok[i]) continue;
            const Case& c = cases[i];
            GrayImage g = c.kind == Kind::Amount ? vm::preprocess_for_ocr(c.image)
                                                 : vm::preprocess_for_ocr(c.image, vm::kNameBoxLines, vm::kNameScale);
            // A plate's name line, as the engine reads it.
            if (c.kind == Kind::Name)
                if (const auto plate = vm::level_plate(vm::to_grayscale(c.image)); plate.plate && !plate.bands.empty())
                    g = vm::plate_line_for_ocr(plate, plate.bands.front(), vm::kPlateNameScale);
            std::string file = std::to_string(i) + " " + font_name(c) + " " + colours_name(c) + " " +
                               std::to_string(c.size) + " " + c.box + " " + c.text;
            for (char& ch : file)
                if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.') ch = '_';
            vm::write_gray_png(g, dump_dir + "/" + file + ".png");
            vm::write_gray_png(vm::to_grayscale(c.image), dump_dir + "/" + file + ".orig.png");
        }

    // Every read of every configuration, with the recogniser's confidence,
    // for trying out rules that combine reads.
    if (!reads_file.empty()) {
        std::ofstream f(reads_file);
        f << "configuration\tcase\tkind\tfont\tcolours\tsize\tbox\ttext\texact\tconfidence\tread\tgroup\t"
             "recogniser reads\tenglish reads\n";
        for (size_t k = 0; k < configs.size(); ++k)
            for (size_t i = 0; i < cases.size(); ++i) {
                const Case& c = cases[i];
                std::string read = outcomes[k].read[i];
                std::replace(read.begin(), read.end(), '\n', '|');
                f << configs[k].name << "\t" << i << "\t" << (c.kind == Kind::Amount ? "amount" : "name") << "\t"
                  << font_name(c) << "\t" << colours_name(c) << "\t" << c.size << "\t" << c.box << "\t"
                  << c.text << "\t" << int(outcomes[k].ok[i]) << "\t" << outcomes[k].confidence[i] << "\t" << read
                  << "\t" << c.group << "\t" << outcomes[k].recogniser_reads[i] << "\t"
                  << outcomes[k].english_reads[i] << "\n";
            }
    }

    if (!failures_file.empty()) {
        std::ofstream f(failures_file);
        for (size_t k = 0; k < configs.size(); ++k)
            for (size_t i = 0; i < cases.size(); ++i) {
                if (outcomes[k].ok[i]) continue;
                const Case& c = cases[i];
                std::string read = outcomes[k].read[i];
                std::replace(read.begin(), read.end(), '\n', '|');
                f << configs[k].name << "\t" << font_name(c) << "\t" << colours_name(c) << "\t"
                  << c.size << "\t" << c.box << "\t" << c.text << (c.stack.empty() ? "" : "/" + c.stack) << "\t'"
                  << read << "'\n";
            }
    }
    return 0;
}
