#pragma once

// The keyboard maps under which a bet has no key for "." in the active
// group and lends one, shared by the point tests of every client: maps that
// carry a keypad comma somewhere (Wine takes VK_DECIMAL's character from
// the first key code of the whole map with KP_Separator on it), and maps
// without one.
#include "xvfb/keyboard.h"

#include <string>

namespace hud::point {

struct MapRow {
    const char* name;
    vm::test::KeyboardSetting keyboard;
    bool keypad_comma;  // some key code of the map carries KP_Separator
};

// Designated initialisers would leave the rest of a setting at its default
// with a warning each.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline const MapRow kMaps[] = {
    // A keypad comma in the other group.
    {"de,am with am", {.layouts = "de,am", .group = 1}, true},
    {"ru,am with am", {.layouts = "ru,am", .group = 1}, true},
    // A keypad comma in the map's one group.
    {"am with kpdl:comma", {.layouts = "am", .options = "kpdl:comma"}, true},
    // No keypad comma; letters Wine has no layout table for.
    {"am", {.layouts = "am"}, false},
    {"kh", {.layouts = "kh"}, false},
    // A Latin group first.
    {"us,am with am", {.layouts = "us,am", .group = 1}, false},
};
#pragma GCC diagnostic pop

// Big blinds, which the program types as given while the table shows no
// bets: the point after two digits, and after a leading zero.
inline const char* const kAmounts[] = {"12.5", "0.06"};

// The row's map on the display with Num Lock as given; empty when the
// server holds it and the row is what it says (no "." on the active
// group's first two levels, a keypad comma or none), else what differs.
std::string set_map(const std::string& display, const MapRow& row, bool num_lock);

}  // namespace hud::point
