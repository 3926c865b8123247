#pragma once

// The lending of keys on the server's map: a key code that carries nothing
// (or the lent key typed longest ago) given a character that no key gives
// without a level shift, and put back at the program's end. What this run
// lent is kept in LentKeys (lent_keys.h), which knows nothing of X; what
// every run on the display lent is kept in a record on the display itself
// (see lent_record), so a run that was killed is put back by the next.
//
// The keys are lent on the XTest keyboard alone: the bet's keys come from
// it, and the server gives the core keyboard its map at its next key. A
// write to the core keyboard would reach every keyboard attached to it
// with one content, a keyboard with a layout of its own included.

#include "platform/x11/lent_keys.h"
#include "util/result.h"

#include <X11/XKBlib.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm::platform::x11 {

// The map components a lend reads and writes.
inline constexpr unsigned kLendMapParts =
    XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask;

// A map read from the server, freed with it.
struct Map {
    XkbDescPtr xkb = nullptr;
    explicit Map(XkbDescPtr x) : xkb(x) {}
    ~Map() {
        if (xkb) XkbFreeKeyboard(xkb, 0, True);
    }
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    bool usable() const { return xkb && xkb->map && xkb->server; }
};

// The device's map as the server has it now, of the parts a lend reads.
XkbDescPtr read_map(Display* dpy, int device);

// Whether the key is written as a lend writes `sym`: one group of one level
// (type ONE_LEVEL) carrying it, its interpretation and type explicit, no
// action. No key of a keyboard's own map is so.
bool in_lend_form(XkbDescPtr xkb, KeyCode kc, KeySym sym);

// Whether the key is the keypad's: its first keysym, or one of its first
// two levels in the group it is read in, is a keypad keysym. Its other
// levels move the caret or delete (Wine takes a key's virtual key from its
// first keysym: Shift with the point of a keypad key whose first is
// KP_Delete deletes a character in a Win32 box), so no bet presses it. A
// layout's main keys that carry keypad keysyms on higher levels only (the
// Neo layouts' fourth layer) are not.
bool keypad_key(XkbDescPtr xkb, KeyCode kc, unsigned group);

// The keysym a key is lent for a character's keysym, on the map as it is
// now: the keypad's own for a digit and the point, the character's for any
// other. A program under Wine gets its characters through Windows' virtual
// keys, which it hands out once per keysym: a spare key code with a digit
// gets none where the layout has the digits at all (on the level-3 shift,
// as Lithuanian has them) and types nothing, while the keypad's keys always
// get theirs. Every toolkit reads a keypad digit as the digit. Wine takes
// the character of a keypad key, though, from the first key code of the
// whole map that carries its keysym first, read with the keyboard's locks:
// where a key of the map's own carries the keypad digit first (the Neo
// layouts' keypad, whose first level is the digits, read through Neo's
// locked fourth layer as no digit) the digit is lent as its Unicode keysym;
// and it reads the keypad's point through the first key that carries
// KP_Separator (a comma keypad in any group, or a kpdl option): on such a
// map the point is lent as its Unicode keysym. Wine gives a Unicode keysym
// a virtual key of its spare ones and reads it as the key itself (those run
// out in key code order: such keys take the lowest spare codes, see
// lend_keys).
KeySym lent_sym(XkbDescPtr xkb, KeySym sym);

// Whether `sym` is one a lend may write: the record on the display holds
// no other.
bool lendable(KeySym sym);

// The key a client reads as the keysym under the keyboard as it is now,
// plain or with Shift, on the given map: a key of the map's own, never one
// of the keypad or one lent; none when no key gives it so.
using KeyFor = std::function<std::optional<KeyCode>(XkbDescPtr, KeySym)>;

// Keys with the keysyms they carry as lent.
using LentNow = std::vector<std::pair<KeyCode, KeySym>>;

// Why a write of the map failed: the server's error.
std::string map_refused(const std::string& error);

// Writes each key as lent (NoSymbol: back as a spare code) in one change of
// `xkb`, the device's map read under the caller's hold of the server. The
// server's error when it refuses the write.
std::optional<std::string> write_keys(Display* dpy, XkbDescPtr xkb, const LentNow& keys);

// Tells every client of the keyboard's map anew, changing nothing: one
// spare key code of `device` written back as it is (the server tells of a
// write whatever it carries). A program under Wine takes a change of the
// map only once it has read a key, and until then reads keys through the
// virtual keys of the map it started under.
Result<void> tell_of_the_map(Display* dpy, int device);

// For tests: called on the map right before each write of lent keys, to
// make the server refuse one as a keyboard of its own can.
using MapWriteHook = std::function<void(Display*, XkbDescPtr)>;
void set_map_write_hook(MapWriteHook hook);

// Gives each of `syms` that `key_for` finds no key for, and that this run
// has not lent already, a key code of its own on the XTest keyboard
// `device`, and records it on the display before the keys are written. A
// write the server refuses sets the record back and fails with
// map_refused's text; too few codes lend nothing and fail with "No free
// key code for the character" (see LentKeys::places_for). Outside any held
// step: the server hands the new map to every client that has read one, and
// one that reads it later gets it with the keys.
Result<void> lend_keys(Display* dpy, int device, const std::vector<KeySym>& syms, const KeyFor& key_for);

// Writes the keys once more as they were lent (in one change of the map, as
// every write of lent keys is), and waits until the server has the map.
// The server tells every client of the change, also where a key already
// carries what it writes: a program under Wine that has read no key since
// its start misses every change of the map before its first key, and takes
// no input from a key that carried nothing when it started; once it has
// read a key of the bet, this change reaches it.
Result<void> write_lent_keys_again(Display* dpy, int device, const LentNow& keys);

}  // namespace vm::platform::x11
