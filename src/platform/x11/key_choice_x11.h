#pragma once

// Which key a client reads as a character under the keyboard's layout and
// locks, and the keys lent characters that no key gives.

#include "util/result.h"

#include <X11/XKBlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vm::platform::x11 {

// The keyboard as the server reads a key: the effective group (the active
// layout), the locked modifiers (Caps Lock, Num Lock) and the map's version.
struct Keyboard {
    unsigned group = 0;
    unsigned locks = 0;
    uint64_t map = 0;
    bool operator==(const Keyboard&) const = default;
};

// A key chosen for a keysym, with the keyboard it was chosen under, and the
// keys held with it: Shift, the level-3 shift, the level-5 shift (0: none).
struct Chosen {
    KeyCode key = 0;
    bool shift = false;
    bool lent = false;  // a key with nothing on it lent the keysym
    Keyboard under;
    KeyCode level3 = 0;
    KeyCode level5 = 0;
};

// Keys lent a character belong to the program, not to one bet: a client
// that reads its input late looks the key up only then. Each keeps its
// character until the program ends, or until the map no longer gives it
// (a map replaced gives those key codes what it will).
struct LentKeys {
    std::mutex m;
    struct Lent {
        KeySym sym = NoSymbol;
        uint64_t used = 0;
    };
    std::map<KeyCode, Lent> keys;
    uint64_t clock = 0;
};
LentKeys& lent_keys();

// Whether the key gives exactly `sym` and nothing else, in every group, as
// it was lent.
bool carries(XkbDescPtr xkb, KeyCode kc, KeySym sym);

// The keysym a client reads for the key with these modifiers in this group:
// the server's translation (a key with fewer groups wraps as the server
// wraps it), and Caps Lock capitalising a letter where the key's type does
// not consume it, as client libraries do.
KeySym reads_as(XkbDescPtr xkb, KeyCode kc, unsigned mods, unsigned group);

// The key choice of one input simulator's connection. `keyboard` tells the
// keyboard now, every change the server made so far heard of.
class KeyChoice {
public:
    KeyChoice(Display* dpy, std::function<Keyboard()> keyboard) : dpy_(dpy), keyboard_(std::move(keyboard)) {}
    ~KeyChoice();
    KeyChoice(const KeyChoice&) = delete;
    KeyChoice& operator=(const KeyChoice&) = delete;

    // The keyboard's map as the server has it, fetched again once its
    // version is another, with the real modifiers its Num Lock, level-3
    // and level-5 shifts set.
    XkbDescPtr keymap(uint64_t version);
    unsigned num_lock() const { return num_lock_; }
    unsigned level3() const { return level3_; }
    unsigned level5() const { return level5_; }

    // The key a client reads as `sym` under the keyboard's group and locks:
    // without a shift where one does so, else with Shift, the level-3
    // shift, the level-5 shift or their combinations (each pressed by a key
    // that sets it only while held). A character that no level gives gets
    // a key lent for it.
    Result<Chosen> choose_key(KeySym sym);
    // Select-all's key, pressed with Control alone.
    Result<Chosen> choose_select_key();

private:
    Result<Chosen> lend_key(KeySym sym, uint64_t version);
    KeyCode spare_keycode();

    Display* dpy_;
    std::function<Keyboard()> keyboard_;
    XkbDescPtr keymap_ = nullptr;
    uint64_t keymap_at_ = 0;  // the version it was fetched at
    unsigned num_lock_ = 0, level3_ = 0, level5_ = 0;  // their real modifiers in keymap_
};

}  // namespace vm::platform::x11
