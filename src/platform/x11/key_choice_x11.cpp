#include "platform/x11/key_choice_x11.h"

#include "platform/x11/lent_keys_x11.h"

#include "platform/input.h"
#include "platform/x11/x11_display.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <set>

namespace vm::platform::x11 {
namespace {

// The real modifiers bound to the map's virtual modifier of this name.
unsigned virtual_mod(XkbDescPtr xkb, Display* dpy, const char* name) {
    if (!xkb->names || !xkb->server) return 0;
    const Atom want = XInternAtom(dpy, name, True);
    if (want == None) return 0;
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (xkb->names->vmods[i] == want) return xkb->server->vmods[i];
    return 0;
}

}  // namespace

KeySym reads_as(XkbDescPtr xkb, KeyCode kc, unsigned mods, unsigned group) {
    unsigned consumed = 0;
    KeySym sym = NoSymbol;
    if (!XkbTranslateKeyCode(xkb, kc, XkbBuildCoreState(mods, group), &consumed, &sym)) return NoSymbol;
    if ((mods & LockMask) && !(consumed & LockMask)) {
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(sym, &lower, &upper);
        sym = upper;
    }
    return sym;
}

KeyChoice::~KeyChoice() {
    if (keymap_) XkbFreeKeyboard(keymap_, 0, True);
}

XkbDescPtr KeyChoice::keymap(uint64_t version) {
    if (!keymap_ || keymap_at_ != version || keymap_writes_ != own_writes_) {
        if (keymap_) XkbFreeKeyboard(keymap_, 0, True);
        keymap_ = XkbGetMap(dpy_,
                            XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbVirtualModsMask |
                                XkbModifierMapMask | XkbExplicitComponentsMask,
                            device_ >= 0 ? unsigned(device_) : XkbUseCoreKbd);
        keymap_at_ = version;
        keymap_writes_ = own_writes_;
        num_lock_ = level3_ = level5_ = 0;
        if (keymap_ && XkbGetNames(dpy_, XkbVirtualModNamesMask, keymap_) == Success) {
            num_lock_ = virtual_mod(keymap_, dpy_, "NumLock");
            level3_ = virtual_mod(keymap_, dpy_, "LevelThree");
            level5_ = virtual_mod(keymap_, dpy_, "LevelFive");
        }
        // Mod1 is Alt whatever the map says; a virtual modifier bound where
        // a read one is (a Hyper on the level-3 shift's) stays read.
        unsigned named = 0;
        if (keymap_ && keymap_->names)
            for (const char* name : {"Alt", "Meta", "Super", "Hyper"}) named |= virtual_mod(keymap_, dpy_, name);
        stopping_ = ControlMask | Mod1Mask | (named & ~readable_locks());
    }
    return keymap_;
}

std::optional<Chosen> KeyChoice::find_own_key(XkbDescPtr xkb, KeySym sym, const Keyboard& now) {
    for (const bool shift : {false, true}) {
        const unsigned mods = now.locks | (shift ? ShiftMask : 0);
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            if (reads_as(xkb, KeyCode(kc), mods, now.group) != sym) continue;
            if (keypad_key(xkb, KeyCode(kc), now.group)) continue;
            // Lent by another run of the program, which may put it back
            // at any time.
            if (in_lend_form(xkb, KeyCode(kc), XkbKeySymEntry(xkb, kc, 0, 0)))
                continue;
            return Chosen{KeyCode(kc), shift, false, now};
        }
    }
    return std::nullopt;
}

std::optional<Chosen> KeyChoice::find_key(XkbDescPtr xkb, KeySym sym, const Keyboard& now) {
    if (auto own = find_own_key(xkb, sym, now)) return own;
    LentKeys& lent = lent_keys();
    std::lock_guard lock(lent.m);
    if (lent.device != device_) return std::nullopt;
    const KeySym as = lent_sym(xkb, sym);
    if (auto kc = lent.code_of(as); kc && in_lend_form(xkb, *kc, as)) return Chosen{*kc, false, true, now};
    return std::nullopt;
}

Result<Chosen> KeyChoice::choose_key(KeySym sym) {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
    auto chosen = find_key(xkb, sym, now);
    if (!chosen) return Result<Chosen>::failure(std::string(kKeyboardChanged));
    return *chosen;
}

Result<Chosen> KeyChoice::choose_plain_key(KeySym sym) {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
    // First a key that gives it with no lock either: Wine takes a key's
    // virtual key from its first level, so a key that gives Home only
    // through a locked layer (the Neo layouts' fourth, locked as Num Lock)
    // reaches a Win32 box as a letter's key that types nothing.
    for (const bool unlocked_too : {true, false})
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
            if (reads_as(xkb, KeyCode(kc), now.locks, now.group) == sym &&
                (!unlocked_too || reads_as(xkb, KeyCode(kc), 0, now.group) == sym))
                return Chosen{KeyCode(kc), false, false, now};
    return Result<Chosen>::failure("No key code for the key");
}

bool KeyChoice::has_plain_key(KeySym sym) { return bool(choose_plain_key(sym)); }

// The one whose first level in the active group is a, the letter clients
// bind it to. A group without it (a Cyrillic layout) has clients read
// Control's keys through a Latin group: there the key that carries a
// somewhere. A map with no a is never lent one: a client may read a lent
// key as no key for its shortcuts.
std::optional<KeyCode> KeyChoice::find_select_key(XkbDescPtr xkb, const Keyboard& now) {
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        if (reads_as(xkb, KeyCode(kc), 0, now.group) == XK_a) return KeyCode(kc);
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g)
            if (XkbKeySymEntry(xkb, kc, 0, g) == XK_a) return KeyCode(kc);
    return std::nullopt;
}

Result<Chosen> KeyChoice::choose_select_key() {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
    if (auto kc = find_select_key(xkb, now)) return Chosen{*kc, false, false, now};
    return Result<Chosen>::failure(std::string(kKeyboardChanged));
}

bool KeyChoice::has_select_key() {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    return xkb && find_select_key(xkb, now);
}

Result<void> KeyChoice::lend_for(const std::vector<KeySym>& syms) {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    if (!xkb) return Result<void>::failure("The keyboard map cannot be read");
    auto lent = lend_keys(dpy_, device_, syms, [&](XkbDescPtr fresh, KeySym sym) -> std::optional<KeyCode> {
        if (auto chosen = find_own_key(fresh, sym, now)) return chosen->key;
        return std::nullopt;
    });
    map_written();
    return lent;
}

Result<LentNow> KeyChoice::lent_keys_of(const std::vector<KeySym>& syms) {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    if (!xkb) return Result<LentNow>::failure("The keyboard map cannot be read");
    LentNow out;
    for (KeySym sym : syms) {
        auto chosen = find_key(xkb, sym, now);
        if (!chosen) return Result<LentNow>::failure(std::string(kKeyboardChanged));
        const std::pair<KeyCode, KeySym> key{chosen->key, lent_sym(xkb, sym)};
        if (chosen->lent && std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
    }
    return out;
}

bool KeyChoice::other_locks_change(const Chosen& c, unsigned mods) {
    const unsigned others = c.under.locks & ~(readable_locks() | stopping_);
    if (!others) return false;
    XkbDescPtr xkb = keymap(c.under.map);
    if (!xkb) return false;
    return reads_as(xkb, c.key, c.under.locks | mods, c.under.group) !=
           reads_as(xkb, c.key, (c.under.locks & ~others) | mods, c.under.group);
}

void KeyChoice::typed(const Chosen& c) {
    if (!c.lent) return;
    LentKeys& lent = lent_keys();
    std::lock_guard lock(lent.m);
    lent.typed(c.key);
}

}  // namespace vm::platform::x11
