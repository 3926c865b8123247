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
//
// On real screens a dimmed plate is read through the name area a user sets
// over its text (about 92 x 37, the area's top edge on the name's ground),
// and its lines are not halves: the name line's gradient fills the first 13
// rows, and under it the stack line lies on a near-black ground. Two such
// plates, as measured (area_grey):
// - dark stack: the name line from 72 down to 42, a step of 32, then rows
//   alternating near black (3, spread over 0 to 5 by the capture) and
//   lighter (9 under the stack's top rising to 27 at the foot), the area's
//   last row a dark one;
// - lightest: the name line from 104 down to 82 under a name of 110 to 113,
//   a flat strip of 57 and 58, stack rows alternating 0 and 6 rising to 23,
//   and the plate's foot in rows of 10, 28, 11, 29, 11.
// Their edge's most common grey is the name line's top row where the
// capture's noise spreads the foot over a few levels, and the foot's where
// it does not: the kinds below with "top" in their name have that noise. The
// rail's band crosses both lines (+7 to 10 in luma, bluish), and on dark-stack
// plates a lighter part of the table may show through right of x = 60 (+20
// in the name line, 25 to 30 in the stack line).
//
// Where that lighter part's edge is anti-aliased (the sloping-edge kinds,
// as measured), it slopes across the name line, from about x = 59.6 in the
// top row to 60.8 in the last, and falls on a pixel border in the stack
// line: the edge column is lit in the name line alone. Its rows also fall
// a few levels along the row towards the lighter part, so under the edge
// the stack line's black lies below its row's ground. The name (113) is
// left-aligned from x = 4 or 5, and the rail's band slants across both lines.
// On a right-hand seat the lighter part is right of the edge (columns 61 on);
// on a left-hand seat it is the area's first 4 columns, the edge mirrored.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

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
    // As name areas show real dimmed plates (area_grey), with the capture's
    // noise where the name says "top".
    dark_stack,
    dark_stack_band,
    dark_stack_step,
    dark_stack_see_through,  // band and step
    lightest_top,
    lightest_top_band,
    lightest_foot,
    lightest_foot_band,
    // The name area over a dark-stack plate with the lighter part's
    // sloping edge, on a right-hand and a left-hand seat, with the
    // capture's noise; "band": with the rail's slanting band.
    sloping_edge_right,
    sloping_edge_right_band,
    sloping_edge_left,
    sloping_edge_left_band,
};

// How a name area shows a real screen's plate: none (a plate of two halves)
// or one of the measured ones.
enum class Area { none, dark_stack, lightest, sloping_edge };

struct Look {
    int gradient_top, gradient_bottom;  // grey of the name line's first and last row
    unsigned long name_rgb, stack_rgb;
    bool all_in;
    int stripe_dark = 22, stripe_light = 40;
    bool band = false, step = false;
    Area area = Area::none;
    bool noise = false;  // the capture's, under the name line
    bool left_seat = false;  // sloping edge: the lighter part on the area's left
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
        case Kind::dark_stack:
        case Kind::dark_stack_band:
        case Kind::dark_stack_step:
        case Kind::dark_stack_see_through: {
            const bool band = kind == Kind::dark_stack_band || kind == Kind::dark_stack_see_through;
            const bool step = kind == Kind::dark_stack_step || kind == Kind::dark_stack_see_through;
            return {72, 42, 0x6d6d6d, 0x717171, false, 3, 9, band, step, Area::dark_stack, true};
        }
        case Kind::lightest_top:
        case Kind::lightest_top_band:
        case Kind::lightest_foot:
        case Kind::lightest_foot_band: {
            const bool band = kind == Kind::lightest_top_band || kind == Kind::lightest_foot_band;
            const bool noise = kind == Kind::lightest_top || kind == Kind::lightest_top_band;
            return {104, 82, 0x6e6e6e, 0x717171, false, 0, 6, band, false, Area::lightest, noise};
        }
        case Kind::sloping_edge_right:
        case Kind::sloping_edge_right_band:
        case Kind::sloping_edge_left:
        case Kind::sloping_edge_left_band: {
            const bool band = kind == Kind::sloping_edge_right_band || kind == Kind::sloping_edge_left_band;
            const bool left = kind == Kind::sloping_edge_left || kind == Kind::sloping_edge_left_band;
            return {71, 44, 0x717171, 0x717171, false, 4, 9, band, false, Area::sloping_edge, true, left};
        }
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

// A name area over a real plate: the name's capitals from row kAreaNameTop,
// the name line's gradient over the first kAreaNameRows rows, the stack's
// capitals from row kAreaStackTop.
inline constexpr int kAreaWidth = 92, kAreaHeight = 37;
inline constexpr int kAreaNameTop = 4, kAreaNameRows = 13, kAreaStackTop = 18;

// The first row of the stack line, below the step or the strip.
inline int area_stack_from(Area a) { return a == Area::lightest ? 15 : 14; }

// Where a name area's text starts: centred, but left-aligned on the
// sloping-edge plates, the stack from kEdgeTextLeft and the name from there
// on a left-hand seat (right of the edge column) and a column further left
// on a right-hand one (a name of 54 pixels ends two columns short of the
// edge column).
inline constexpr int kEdgeTextLeft = 5;
inline int area_text_left(const Look& l, int w, int ink_width, bool name = false) {
    if (l.area != Area::sloping_edge) return (w - ink_width) / 2;
    return name && !l.left_seat ? kEdgeTextLeft - 1 : kEdgeTextLeft;
}
// The stack's capitals' first row: lower on the sloping-edge plates.
inline int area_stack_top(const Look& l) { return l.area == Area::sloping_edge ? 24 : kAreaStackTop; }

// The grey of row y of a name area over a real plate, before what shows
// through it and the capture's noise.
inline int area_grey(const Look& l, int y) {
    if (y < kAreaNameRows) return l.gradient_top + (l.gradient_bottom - l.gradient_top) * y / (kAreaNameRows - 1);
    const int from = area_stack_from(l.area);
    if (l.area == Area::dark_stack) {
        if (y < from) return 32;
        if ((y - from) % 2 == 0) return 3;
        // 9 under the stack's top, 27 at the area's foot
        return std::min(27, 9 + 18 * (y - from - 1) / (kAreaHeight - 2 - from - 1));
    }
    if (y < from) return y % 2 ? 58 : 57;
    constexpr int foot[] = {10, 28, 11, 29, 11};
    const int foot_from = kAreaHeight - 5;
    if (y >= foot_from) return foot[std::min(4, y - foot_from)];
    if ((y - from) % 2 == 0) return 0;
    return 6 + 17 * (y - from - 1) / (foot_from - 2 - from - 1);
}

// The capture's noise at (x, y): -2 to 2 levels, fixed by the seed.
inline int capture_noise(unsigned seed, int x, int y) {
    unsigned h = seed * 2654435761u ^ unsigned(x) * 40503u ^ unsigned(y) * 2246822519u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return int(h % 5) - 2;
}

// The band's offset on a real plate, per channel: in the name line and in
// the stack line.
inline constexpr int kAreaBandName[3] = {0, 10, 29}, kAreaBandStack[3] = {0, 7, 33};

// What shows through a name area's plate, varied by seed: the band 2 to 5
// pixels wide right of the name's last letter (name_right), of a thin letter
// (thin_right, -1: none) or 16 to 20 or 44 to 48 pixels from the left; the
// step from x = 58 to 62, 20 levels in the name line and 25 to 30 in the
// stack line.
struct AreaBackdrop {
    int band_x = -1, band_w = 0;
    int step_from = 1 << 30, step_name = 0, step_stack = 0;
    unsigned long name_rgb = 0;
    unsigned seed = 0;
    // Sloping edge: the edge column (lit in the name line only), and
    // whether the rail's slanting band shows.
    int edge_x = -1;
    bool slanting_band = false;
};

// The sloping-edge plate, as measured on a right-hand seat. The name line's
// row grounds, then the stack line's lighter stripes (odd rows 23 to 35).
inline constexpr int kEdgeNameRows[14] = {71, 70, 68, 65, 63, 61, 58, 56, 53, 51, 49, 46, 44, 32};
inline constexpr int kEdgeStripes[7] = {9, 13, 17, 21, 24, 26, 27};
// The share of the lighter part's lift in the column before the edge and in
// the edge column, by row (0 below).
inline constexpr double kEdgeBefore[4] = {0.50, 0.40, 0.28, 0.12};
inline constexpr double kEdgeColumn[14] = {0.92, 0.96, 1, 1, 1, 0.88, 0.75, 0.67, 0.54, 0.50, 0.42, 0.38, 0.29, 0.19};

// The plate's grey at (x, y) of a sloping-edge area, before the lighter part,
// the band and the noise: each row falls a few levels along the row towards
// the lighter part (on a right-hand seat 72 to 69 in the top row, 5 to 0 in
// the black rows; rising to the right on a left-hand seat).
inline int edge_plate_grey(bool left_seat, int x, int y) {
    const bool name_line = y < 14;
    const bool black = !name_line && (y < 23 || (y - 23) % 2 == 1);
    int ramp;
    if (!left_seat) {
        if (name_line) ramp = x < 4 ? 1 : x < 38 ? 0 : x < 40 ? -1 : -2;
        else ramp = x < 4 ? 1 : x < 24 ? 0 : x < 38 ? -1 : x < 42 ? -2 : x < 43 ? -3 : -4;
    } else {
        auto rise = [&](int from, int to, int lo, int hi) {
            if (x <= from) return lo;
            if (x >= to) return hi;
            return lo + int(std::lround(double(hi - lo) * (x - from) / (to - from)));
        };
        ramp = name_line ? rise(15, 84, -2, 2) : rise(13, 84, -4, 2);
    }
    if (name_line) return kEdgeNameRows[y] + ramp;
    if (black) return 4 + ramp;
    return kEdgeStripes[std::min(6, (y - 23) / 2)] + std::max(-3, ramp);
}

// The grey of the lighter part at (x, y), d columns from its edge: in the
// name line the row's ground 22 to 24 levels lighter at the edge, falling to
// 18 at 30 columns; in the stack line almost flat at 33 to 36.
inline int edge_lift(int y) { return y < 12 ? 24 - 2 * y / 12 : y == 12 ? 22 : 24; }
inline int edge_lighter_grey(int x, int y, int d) {
    if (y < 14) {
        const int top = edge_lift(y);
        return kEdgeNameRows[y] + top - int(std::lround((top - 18) * std::min(1.0, d / 30.0)));
    }
    return 33 + (x + 2 * y) % 4;
}

// The rail's band on a sloping-edge area: 5 columns from band_left(y), per
// channel, over the name line, the black rows and the stripes.
inline int edge_band_left(bool left_seat, int y) {
    if (left_seat) return y < 4 ? 17 : y < 13 ? 15 : 14;
    return 45 + std::min(3, (y + 4) / 8);
}
inline constexpr int kEdgeBandName[3] = {0, 9, 28}, kEdgeBandBlack[3] = {0, 12, 35}, kEdgeBandStripe[3] = {0, 4, 14};

inline void edge_area_rgb(const Look& l, const AreaBackdrop& b, int x, int y, int c[3]) {
    const int e = b.edge_x;
    int g = edge_plate_grey(l.left_seat, x, y);
    // Columns into the lighter part (0: its first full column), and the
    // share of its lift this pixel gets.
    const int d = l.left_seat ? e - 1 - x : x - e - 1;
    const int before = l.left_seat ? x - e - 1 : e - 1 - x;  // columns before the edge column
    double share = 0;
    if (d >= 0) share = 1;
    else if (d == -1) share = y < 14 ? kEdgeColumn[y] : 0;
    else if (before == 0 && y < 4) share = kEdgeBefore[y];
    if (share >= 1) g = edge_lighter_grey(x, y, d);
    else if (share > 0) g += int(std::lround(share * (y < 14 ? edge_lift(y) : 0)));
    const int* band = nullptr;
    if (b.slanting_band && share < 1) {
        const int from = edge_band_left(l.left_seat, y);
        if (x >= from && x < from + 5) {
            const bool black = y >= 14 && (y < 23 || (y - 23) % 2 == 1);
            band = y < 14 ? kEdgeBandName : black ? kEdgeBandBlack : kEdgeBandStripe;
        }
    }
    for (int i = 0; i < 3; ++i) c[i] = g + (band ? band[i] : 0);
}
inline AreaBackdrop area_backdrop(const Look& l, unsigned seed, int w, int thin_right, int name_right) {
    AreaBackdrop b;
    b.seed = seed;
    b.name_rgb = grey_rgb(l.gradient_top > 90 ? 110 + int(seed % 4) : 105 + int(seed % 9));
    if (l.band) {
        b.band_w = 2 + int(seed % 4);
        if (seed % 3 == 0 && thin_right >= 0) b.band_x = thin_right;
        else if (seed % 3 != 2) b.band_x = name_right + 1;
        else b.band_x = (seed / 3 % 2 ? 44 : 16) + int(seed / 6 % 5);
        if (b.band_x + b.band_w > w) b.band_x = std::max(0, w - b.band_w - 2);
    }
    if (l.area == Area::sloping_edge) {
        b.name_rgb = l.name_rgb;
        b.band_x = -1, b.band_w = 0;
        b.edge_x = l.left_seat ? 4 : 60;
        b.slanting_band = l.band;
        return b;
    }
    if (l.step) {
        b.step_from = 58 + int(seed / 2 % 5);
        b.step_name = 20;
        b.step_stack = 25 + int(seed % 6);
    }
    return b;
}

// The ground at (x, y) of a name area over a real plate.
inline unsigned long area_ground_rgb(const Look& l, const AreaBackdrop& b, int x, int y) {
    const bool name_line = y < kAreaNameRows;
    int c[3];
    if (l.area == Area::sloping_edge) {
        edge_area_rgb(l, b, x, y, c);
    } else {
        int g = area_grey(l, y);
        if (x >= b.step_from) g += name_line ? b.step_name : b.step_stack;
        c[0] = c[1] = c[2] = g;
        if (b.band_x >= 0 && x >= b.band_x && x < b.band_x + b.band_w)
            for (int i = 0; i < 3; ++i) c[i] += name_line ? kAreaBandName[i] : kAreaBandStack[i];
    }
    if (l.noise && y >= area_stack_from(l.area)) {
        const int n = capture_noise(b.seed, x, y);
        for (int& v : c) v += n;
    }
    for (int& v : c) v = std::clamp(v, 0, 255);
    return (unsigned long)(c[0]) << 16 | (unsigned long)(c[1]) << 8 | (unsigned long)(c[2]);
}

inline constexpr std::pair<Kind, const char*> kKindNames[] = {
    {Kind::bright, "bright"},
    {Kind::dimmed, "dimmed"},
    {Kind::dimmed_dark, "dimmed-dark"},
    {Kind::all_in, "all-in"},
    {Kind::see_through_band, "see-through-band"},
    {Kind::see_through_step, "see-through-step"},
    {Kind::see_through, "see-through"},
    {Kind::see_through_low, "see-through-low"},
    {Kind::dark_stack, "dark-stack"},
    {Kind::dark_stack_band, "dark-stack-band"},
    {Kind::dark_stack_step, "dark-stack-step"},
    {Kind::dark_stack_see_through, "dark-stack-see-through"},
    {Kind::lightest_top, "lightest-top"},
    {Kind::lightest_top_band, "lightest-top-band"},
    {Kind::lightest_foot, "lightest-foot"},
    {Kind::lightest_foot_band, "lightest-foot-band"},
    {Kind::sloping_edge_right, "sloping-edge-right"},
    {Kind::sloping_edge_right_band, "sloping-edge-right-band"},
    {Kind::sloping_edge_left, "sloping-edge-left"},
    {Kind::sloping_edge_left_band, "sloping-edge-left-band"},
};

inline bool parse_kind(std::string_view s, Kind& out) {
    for (const auto& [kind, name] : kKindNames)
        if (s == name) {
            out = kind;
            return true;
        }
    return false;
}

inline const char* kind_name(Kind k) {
    for (const auto& [kind, name] : kKindNames)
        if (k == kind) return name;
    return "bright";
}

}  // namespace plate
