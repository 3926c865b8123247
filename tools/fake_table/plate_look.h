#pragma once

// How the client draws a player's plate: the name line on a vertical grey
// gradient, the stack line on alternating dark and lighter rows. A bright
// plate has a white name and a yellow stack; a dimmed one (the player folded
// or sits out) greys both on a see-through plate whose gradient is either
// light (about 100 to 75) or dark (about 75 to 35); an all-in plate shows a
// pure red "All-In" in place of the stack. Shared by the fake table and the
// accuracy benchmark, so both draw the same plates.

#include <cstring>
#include <string_view>

namespace plate {

enum class Kind { bright, dimmed, dimmed_dark, all_in };

struct Look {
    int gradient_top, gradient_bottom;  // grey of the name line's first and last row
    unsigned long name_rgb, stack_rgb;
    bool all_in;
};

inline Look look(Kind kind) {
    switch (kind) {
        case Kind::dimmed: return {100, 75, 0x717171, 0x717171, false};
        case Kind::dimmed_dark: return {75, 35, 0x717171, 0x717171, false};
        case Kind::all_in: return {70, 30, 0xffffff, 0xff0000, true};
        case Kind::bright:
        default: return {70, 30, 0xffffff, 0xffcc00, false};
    }
}

inline constexpr int kStripeDark = 22, kStripeLight = 40;

// The grey of row y of a plate whose name line takes the first name_rows
// rows; the stack's rows follow.
inline int row_grey(const Look& l, int y, int name_rows) {
    if (y < name_rows) {
        if (name_rows <= 1) return l.gradient_top;
        return l.gradient_top + (l.gradient_bottom - l.gradient_top) * y / (name_rows - 1);
    }
    return ((y - name_rows) % 2) ? kStripeLight : kStripeDark;
}

inline unsigned long grey_rgb(int g) { return (unsigned long)(g) * 0x010101ul; }

inline bool parse_kind(std::string_view s, Kind& out) {
    if (s == "bright") out = Kind::bright;
    else if (s == "dimmed") out = Kind::dimmed;
    else if (s == "dimmed-dark") out = Kind::dimmed_dark;
    else if (s == "all-in") out = Kind::all_in;
    else return false;
    return true;
}

inline const char* kind_name(Kind k) {
    switch (k) {
        case Kind::dimmed: return "dimmed";
        case Kind::dimmed_dark: return "dimmed-dark";
        case Kind::all_in: return "all-in";
        case Kind::bright:
        default: return "bright";
    }
}

}  // namespace plate
