#pragma once

// How the client draws a player's plate: the name line on a vertical grey
// gradient, the stack line on alternating dark and lighter rows. A bright
// plate has a white name and a yellow stack; a dimmed one (the player folded
// or sits out) greys both on a see-through plate whose gradient is either
// light (about 100 to 75) or dark (about 75 to 35); an all-in plate shows a
// pure red "All-In" in place of the stack. Shared by the fake table and the
// accuracy benchmark, so both draw the same plates.
//
// The client's dimmed plate is see-through, and what lies behind it shows
// through both lines: a bluish band of the table's rail (2 to 5 pixels wide,
// about (68, 78, 97) where the plate is (68, 68, 68)) and a step in the
// background along the row (a strip of 5 pixels at the plate's left edge,
// 15 to 20 levels lighter, or the right third 14 to 22 levels lighter). Its
// name line runs from about 70 to 45 under a name of 105 to 113, its stack
// (113) stands on dark stripes (5 and 35); the lightest plates run from 105
// to 83 under a name of about 110.

#include <algorithm>
#include <cstring>
#include <string_view>

namespace plate {

enum class Kind {
    bright,
    dimmed,
    dimmed_dark,
    all_in,
    see_through_band,
    see_through_step,
    see_through,  // band and step
    see_through_low,  // the lightest plates, band and step
};

struct Look {
    int gradient_top, gradient_bottom;  // grey of the name line's first and last row
    unsigned long name_rgb, stack_rgb;
    bool all_in;
    int stripe_dark = 22, stripe_light = 40;
    bool band = false, step = false;
};

inline Look look(Kind kind) {
    switch (kind) {
        case Kind::dimmed: return {100, 75, 0x717171, 0x717171, false};
        case Kind::dimmed_dark: return {75, 35, 0x717171, 0x717171, false};
        case Kind::all_in: return {70, 30, 0xffffff, 0xff0000, true};
        case Kind::see_through_band: return {70, 45, 0x6d6d6d, 0x717171, false, 5, 35, true, false};
        case Kind::see_through_step: return {70, 45, 0x6d6d6d, 0x717171, false, 5, 35, false, true};
        case Kind::see_through: return {70, 45, 0x6d6d6d, 0x717171, false, 5, 35, true, true};
        case Kind::see_through_low: return {105, 83, 0x6e6e6e, 0x717171, false, 5, 35, true, true};
        case Kind::bright:
        default: return {70, 30, 0xffffff, 0xffcc00, false};
    }
}

inline constexpr int kStripeDark = 22, kStripeLight = 40;

// What shows through a see-through plate, in the plate's own columns.
struct Backdrop {
    int band_x = -1, band_w = 0;  // the rail's band; band_x -1: none
    int step_from = 0, step_to = 0, step_levels = 0;  // columns [from, to) lighter
    unsigned long name_rgb = 0;  // the name's grey on this plate
};
// The band's offset on the plate's grey, per channel.
inline constexpr int kBandOffset[3] = {0, 10, 29};

// The grey of row y of a plate whose name line takes the first name_rows
// rows; the stack's rows follow.
inline int row_grey(const Look& l, int y, int name_rows) {
    if (y < name_rows) {
        if (name_rows <= 1) return l.gradient_top;
        return l.gradient_top + (l.gradient_bottom - l.gradient_top) * y / (name_rows - 1);
    }
    return ((y - name_rows) % 2) ? l.stripe_light : l.stripe_dark;
}

inline unsigned long grey_rgb(int g) { return (unsigned long)(g) * 0x010101ul; }

// The plate's ground at (x, y), the backdrop showing through.
inline unsigned long ground_rgb(const Look& l, const Backdrop& b, int x, int y, int name_rows) {
    int g = row_grey(l, y, name_rows);
    if (x >= b.step_from && x < b.step_to) g += b.step_levels;
    int c[3] = {g, g, g};
    if (b.band_x >= 0 && x >= b.band_x && x < b.band_x + b.band_w)
        for (int i = 0; i < 3; ++i) c[i] += kBandOffset[i];
    for (int& v : c) v = std::clamp(v, 0, 255);
    return (unsigned long)(c[0]) << 16 | (unsigned long)(c[1]) << 8 | (unsigned long)(c[2]);
}

// The first thin upright letter of a name (l, I, i, 1), where the band is
// drawn beside it; npos: none.
inline size_t thin_letter(std::string_view name) { return name.find_first_of("lIi1"); }

// The backdrop of a plate of width w, varied by seed as the client's tables
// vary: the band 2 to 5 pixels wide at 16 to 20 or 44 to 48 pixels from the
// left edge, or touching the right of a thin letter whose right edge is at
// thin_right (-1: none); the step a left strip or the right third.
inline Backdrop backdrop(const Look& l, unsigned seed, int w, int thin_right) {
    Backdrop b;
    b.name_rgb = l.name_rgb;
    if (l.band || l.step) b.name_rgb = grey_rgb(l.gradient_top > 90 ? 110 + int(seed % 4) : 105 + int(seed % 9));
    if (l.band) {
        b.band_w = 2 + int(seed % 4);
        const int far = 44 + int(seed / 4 % 5), near = 16 + int(seed / 4 % 5);
        if (thin_right >= 0 && seed % 3 == 0) b.band_x = thin_right;
        else b.band_x = (seed / 2 % 2 && far + b.band_w < w) ? far : near;
        if (b.band_x + b.band_w > w) b.band_x = std::max(0, w - b.band_w - 2);
    }
    if (l.step) {
        // The lightest plates show only the strip: a third of the row that
        // much lighter would stand above the name itself.
        if (seed / 3 % 2 || l.gradient_top > 90) {
            b.step_from = 0, b.step_to = 5, b.step_levels = 15 + int(seed % 6);
        } else {
            b.step_from = w - w / 3, b.step_to = w, b.step_levels = 14 + int(seed % 9);
        }
    }
    return b;
}

inline bool parse_kind(std::string_view s, Kind& out) {
    if (s == "bright") out = Kind::bright;
    else if (s == "dimmed") out = Kind::dimmed;
    else if (s == "dimmed-dark") out = Kind::dimmed_dark;
    else if (s == "all-in") out = Kind::all_in;
    else if (s == "see-through-band") out = Kind::see_through_band;
    else if (s == "see-through-step") out = Kind::see_through_step;
    else if (s == "see-through") out = Kind::see_through;
    else if (s == "see-through-low") out = Kind::see_through_low;
    else return false;
    return true;
}

inline const char* kind_name(Kind k) {
    switch (k) {
        case Kind::dimmed: return "dimmed";
        case Kind::dimmed_dark: return "dimmed-dark";
        case Kind::all_in: return "all-in";
        case Kind::see_through_band: return "see-through-band";
        case Kind::see_through_step: return "see-through-step";
        case Kind::see_through: return "see-through";
        case Kind::see_through_low: return "see-through-low";
        case Kind::bright:
        default: return "bright";
    }
}

}  // namespace plate
