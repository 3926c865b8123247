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
#include <vector>

namespace vm::platform::x11 {

// Whether the key gives exactly `sym` and nothing else, in every group, as
// it was lent.
bool carries(XkbDescPtr xkb, KeyCode kc, KeySym sym);

// The key a client reads as the keysym under the keyboard as it is now,
// plain or with Shift; none when no key gives it so.
using KeyFor = std::function<std::optional<KeyCode>(KeySym)>;

// Gives each of `syms` that `key_for` finds no key for a key code of its
// own, on `xkb`, the map as the server has it now. Lending nothing, fails
// with "No free key code for the character" when there are too few (see
// LentKeys::places_for). Outside any held step: the server hands the new
// map to every client that has read one, and one that reads it later gets
// it with the keys.
Result<void> lend_keys(Display* dpy, XkbDescPtr xkb, const std::vector<KeySym>& syms, const KeyFor& key_for);

}  // namespace vm::platform::x11
