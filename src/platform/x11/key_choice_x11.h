#pragma once

// Which key a client reads as a character under the keyboard's layout and
// locks. The keys lent characters that no key gives are lent_keys_x11's.

#include "platform/x11/lent_keys_x11.h"
#include "util/result.h"

#include <X11/XKBlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vm::platform::x11 {

// Refused inside a held step: the layout or a lock changed since the key
// was chosen, so the key is chosen again; also the reply when the keyboard
// no longer gives a character a key.
inline constexpr std::string_view kKeyboardChanged = "The keyboard layout changed while the key was sent";

// The keyboard as the server reads a key: the effective group (the active
// layout), the locked modifiers (Caps Lock, Num Lock) and the map's version.
struct Keyboard {
    unsigned group = 0;
    unsigned locks = 0;
    uint64_t map = 0;
    bool operator==(const Keyboard&) const = default;
};

// A key chosen for a keysym, with the keyboard it was chosen under, and
// whether Shift is held with it.
struct Chosen {
    KeyCode key = 0;
    bool shift = false;
    bool lent = false;  // a key lent the keysym (see LentKeys)
    Keyboard under;
};

// The keysym a client reads for the key with these modifiers in this group:
// the server's translation (a key with fewer groups wraps as the server
// wraps it), and Caps Lock capitalising a letter where the key's type does
// not consume it, as client libraries do.
KeySym reads_as(XkbDescPtr xkb, KeyCode kc, unsigned mods, unsigned group);

// The key choice of one input simulator's connection, on the map of the
// XTest keyboard `device` (the bet's keys come from it, and the server reads
// them through its map), or the core keyboard's where the display has
// none. `keyboard` tells the keyboard now, every change the server made so
// far heard of.
class KeyChoice {
public:
    KeyChoice(Display* dpy, int device, std::function<Keyboard()> keyboard)
        : dpy_(dpy), device_(device), keyboard_(std::move(keyboard)) {}
    ~KeyChoice();
    KeyChoice(const KeyChoice&) = delete;
    KeyChoice& operator=(const KeyChoice&) = delete;

    // The keyboard's map as the server has it, fetched again once its
    // version is another, with the real modifiers its Num Lock, level-3
    // and level-5 shifts set (locked, they are read through).
    XkbDescPtr keymap(uint64_t version);
    unsigned num_lock() const { return num_lock_; }

    // The real modifiers whose lock stops a bet: Control, Alt (Mod1 and
    // wherever the map binds it) and the map's Meta, Super and Hyper.
    unsigned stopping_locks() const { return stopping_; }
    // Those it reads keys through: Shift, Caps Lock, Num Lock and the
    // level-3 and level-5 shifts.
    unsigned readable_locks() const { return ShiftMask | LockMask | num_lock_ | level3_ | level5_; }

    // The key a client reads as `sym` under the keyboard's group and locks:
    // without a shift where one does so, else with Shift; never with the
    // level-3 or level-5 shift (a client may read the key after a level-3
    // one with its state still on, "." as "·"), so a character only they
    // reach is lent a key. A key lent it is a key like any other. Nothing is
    // lent here: with no key, the keyboard changed since the keys were lent
    // (kKeyboardChanged).
    Result<Chosen> choose_key(KeySym sym);
    // A key that gives `sym` on the level without any shift (Home, End,
    // Shift_L).
    Result<Chosen> choose_plain_key(KeySym sym);
    // Select-all's key, pressed with Control alone.
    Result<Chosen> choose_select_key();
    bool has_select_key();
    bool has_plain_key(KeySym sym);

    // A key for each of `syms` that choose_key finds none for, lent before
    // the first event of the text (see InputSimulator::lend_keys_for).
    Result<void> lend_for(const std::vector<KeySym>& syms);
    // The lent keys that choose_key takes for `syms` on the server's map as
    // it is now: those lent by this bet or kept from earlier ones. A
    // character with no key at all (the map was replaced since the lending)
    // fails with kKeyboardChanged.
    Result<LentNow> lent_keys_of(const std::vector<KeySym>& syms);
    // Whether a lock that neither stops a bet nor is read through changes
    // what the chosen key reads as (with `mods`, the shifts sent with it).
    bool other_locks_change(const Chosen& chosen, unsigned mods);
    // The chosen key went in: a lent one is the one typed last now.
    void typed(const Chosen& chosen);

    int device() const { return device_; }
    // A write of this run's own changed the device's map.
    void map_written() { ++own_writes_; }

private:
    // A key of the map's own that reads as `sym`: never one of the keypad
    // (see keypad_key) nor one in the lend's form.
    std::optional<Chosen> find_own_key(XkbDescPtr xkb, KeySym sym, const Keyboard& now);
    // That, else the key this run lent `sym`, still in the lend's form.
    std::optional<Chosen> find_key(XkbDescPtr xkb, KeySym sym, const Keyboard& now);
    std::optional<KeyCode> find_select_key(XkbDescPtr xkb, const Keyboard& now);

    Display* dpy_;
    int device_;
    std::function<Keyboard()> keyboard_;
    XkbDescPtr keymap_ = nullptr;
    uint64_t keymap_at_ = 0;  // the version it was fetched at
    uint64_t own_writes_ = 0, keymap_writes_ = 0;  // likewise, of this run's own writes
    unsigned num_lock_ = 0, level3_ = 0, level5_ = 0;  // their real modifiers in keymap_
    unsigned stopping_ = ControlMask | Mod1Mask;
};

}  // namespace vm::platform::x11
