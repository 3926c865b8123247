#pragma once

// The keyboard maps under which a bet has no key for "." in the active
// group and lends one, shared by the point tests of every client: maps that
// carry a keypad comma somewhere (Wine takes VK_DECIMAL's character from
// the first key code of the whole map with KP_Separator on it), and maps
// without one. Beside them the maps whose "." only the keypad's point key
// gives, on its Shift level, and Neo's locked layer.
#include "xvfb/keyboard.h"

#include <set>
#include <string>

namespace hud::point {

struct MapRow {
    const char* name;
    vm::test::KeyboardSetting keyboard;
    bool keypad_comma;  // some key code of the map carries KP_Separator
    // A key of the layout's own, not the keypad's, gives "." at level 1 or
    // 2 of the active group: nothing is lent for it.
    bool own_point = false;
    // Real modifiers locked beside the setting's: Neo's locked layer is the
    // Num Lock modifier (Mod2), which its key types read as level 5, and the
    // map has no Num_Lock key the setting's Num Lock could find.
    unsigned locked = 0;
    // No key gives a digit at level 1 or 2 of the active group: each is lent.
    bool lent_digits = false;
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

// X's Mod2Mask, without Xlib's macros here.
inline constexpr unsigned kMod2 = 1u << 4;

// A map of kKeypadRows with Num Lock as it is set.
struct KeypadRow {
    MapRow map;
    bool num_lock;
};

// Maps whose "." in the active group only the keypad's point key gives
// (KPDL as [KP_Delete, period, ...]), on its Shift level with Num Lock off:
// Wine takes that key's virtual key from its first keysym (VK_DELETE), so
// Shift with it deletes. Two-layout maps whose first layout has such a
// keypad give it in every group, as the keypad keys have one group. Beside
// them the maps that must keep what they type: us and am alone, and Neo,
// whose keypad comma and level-5 keypad digits sit on keys of its own.
inline const KeypadRow kKeypadRows[] = {
    {{"am with kpdl:dotoss", {.layouts = "am", .options = "kpdl:dotoss"}, false}, false},
    {{"am with kpdl:dotoss", {.layouts = "am", .options = "kpdl:dotoss"}, false}, true},
    {{"am with keypad:oss", {.layouts = "am", .options = "keypad:oss"}, false}, false},
    {{"am with keypad:oss", {.layouts = "am", .options = "keypad:oss"}, false}, true},
    {{"fr(bepo),am with am", {.layouts = "fr,am", .variants = "bepo,", .group = 1}, false}, false},
    {{"fr(bepo),am with am", {.layouts = "fr,am", .variants = "bepo,", .group = 1}, false}, true},
    // de's keypad comma in the other group: the point is lent as its
    // Unicode keysym.
    {{"am,de with am and kpdl:dotoss", {.layouts = "am,de", .options = "kpdl:dotoss"}, true}, false},
    {{"am,de with am and kpdl:dotoss", {.layouts = "am,de", .options = "kpdl:dotoss"}, true}, true},
    {{"us", {.layouts = "us"}, false, true}, false},
    {{"us", {.layouts = "us"}, false, true}, true},
    {{"am", {.layouts = "am"}, false}, false},
    {{"am", {.layouts = "am"}, false}, true},
    {{"de(neo)", {.layouts = "de", .variants = "neo"}, true, true}, false},
    // Both Mod4 keys lock the layer; the digits and "." are on the letter
    // keys' level 5 there.
    {{"de(neo) locked", {.layouts = "de", .variants = "neo"}, true, false, kMod2, true}, false},
};
#pragma GCC diagnostic pop

// Big blinds, which the program types as given while the table shows no
// bets: the point after two digits, and after a leading zero.
inline const char* const kAmounts[] = {"12.5", "0.06"};

// The row's map on the display with Num Lock as given; empty when the
// server holds it and the row is what it says (no "." on the active
// group's first two levels, a keypad comma or none), else what differs.
std::string set_map(const std::string& display, const MapRow& row, bool num_lock);

// The key codes of the user's keypad on the map as it is now: a key whose
// first keysym of group 1, or whose keysym at level 1 or 2 of the group it
// is read in, is a keypad keysym.
std::set<int> keypad_keys(const std::string& display);
// The key codes that give `sym` at level 1 of the active group under the
// locks, not the keypad's: the layout's own key for it.
std::set<int> own_keys(const std::string& display, unsigned long sym);

}  // namespace hud::point
