#pragma once

// The lending of keys on the server's map: a key code that carries nothing
// (or the lent key typed longest ago) given a character that no key gives
// without a level shift, and put back at the program's end. What is lent
// is kept in LentKeys (lent_keys.h), which knows nothing of X.

#include "platform/x11/lent_keys.h"
#include "util/result.h"

#include <X11/XKBlib.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vm::platform::x11 {

// Whether the key is one lent `sym`: it gives exactly that and nothing
// else, in every group, and is written as a lend is (one level, its
// interpretation explicit, no action), or is a keypad digit on every level,
// as a run that was killed before it put its keys back left one (no key of
// a keyboard's own map is). `xkb` holds the keysyms, types, actions and
// explicit components.
bool carries(XkbDescPtr xkb, KeyCode kc, KeySym sym);

// The keysym a key is lent for a character's keysym, on the map as it is
// now: the keypad's own for a digit and the point, the character's for any
// other. A program under Wine gets its characters through Windows' virtual
// keys, which it hands out once per keysym: a spare key code with a digit
// gets none where the layout has the digits at all (on the level-3 shift,
// as Lithuanian has them) and types nothing, while the keypad's keys always
// get theirs. Every toolkit reads a keypad digit as the digit. Wine reads
// the keypad's point, though, through the first key of the whole map that
// carries KP_Separator (a comma keypad in any group, or a kpdl option): on
// such a map the point is lent as its Unicode keysym, which Wine gives a
// virtual key of its spare ones and reads as the key itself (those run out
// in key code order: this key takes the lowest spare code, see lend_keys).
KeySym lent_sym(XkbDescPtr xkb, KeySym sym);

// The key a client reads as the keysym under the keyboard as it is now,
// plain or with Shift; none when no key gives it so.
using KeyFor = std::function<std::optional<KeyCode>(KeySym)>;

// Keys with the keysyms they carry as lent.
using LentNow = std::vector<std::pair<KeyCode, KeySym>>;

// Gives each of `syms` that `key_for` finds no key for a key code of its
// own, on `xkb`, the map as the server has it now. A key found carrying a
// lent keypad keysym that no bet of this run lent (left by a run that was
// killed) is taken into the record and written as a lend, so it loses the
// actions the server gave it and is put back at the end. Lending nothing,
// fails with "No free key code for the character" when there are too few
// (see LentKeys::places_for). Outside any held step: the server hands the
// new map to every client that has read one, and one that reads it later
// gets it with the keys.
Result<void> lend_keys(Display* dpy, XkbDescPtr xkb, const std::vector<KeySym>& syms, const KeyFor& key_for);

// Writes the keys once more as they were lent (in one change of the map, as
// every write of lent keys is), and waits until the server has the map.
// The server tells every client of the change, also where a key already
// carries what it writes: a program under Wine that has read no key since
// its start misses every change of the map before its first key, and takes
// no input from a key that carried nothing when it started; once it has
// read a key of the bet, this change reaches it.
void write_lent_keys_again(Display* dpy, const LentNow& keys);

}  // namespace vm::platform::x11
