#include "platform/x11/key_choice_x11.h"

#include "platform/x11/lent_keys.h"

#include "platform/input.h"
#include "platform/x11/x11_display.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <set>

namespace vm::platform::x11 {
namespace {

// The group of the key that the keyboard's group selects, as the server
// brings a group out of the key's range back into it.
int key_group(XkbDescPtr xkb, KeyCode kc, unsigned group) {
    const int n = XkbKeyNumGroups(xkb, kc);
    if (n == 0) return -1;
    if (int(group) < n) return int(group);
    const unsigned char info = XkbKeyGroupInfo(xkb, kc);
    switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange: return n - 1;
        case XkbRedirectIntoRange: {
            const int g = XkbOutOfRangeGroupNumber(info);
            return g < n ? g : 0;
        }
        default: return int(group) % n;
    }
}

// The real modifiers bound to the map's virtual modifier of this name.
unsigned virtual_mod(XkbDescPtr xkb, Display* dpy, const char* name) {
    if (!xkb->names || !xkb->server) return 0;
    const Atom want = XInternAtom(dpy, name, True);
    if (want == None) return 0;
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (xkb->names->vmods[i] == want) return xkb->server->vmods[i];
    return 0;
}

unsigned real_of_vmods(XkbDescPtr xkb, unsigned vmods) {
    unsigned real = 0;
    if (!xkb->server) return 0;
    for (int i = 0; i < XkbNumVirtualMods; ++i)
        if (vmods & (1u << i)) real |= xkb->server->vmods[i];
    return real;
}

// The key that sets `mask` while held, on its first level in the keyboard's
// group: an ISO_Level3_Shift or ISO_Level5_Shift whose action sets the
// modifier, never latches or locks it. The lowest such key code (in the
// usual maps one that no physical key sends).
KeyCode shift_key(XkbDescPtr xkb, KeySym sym, unsigned mask, unsigned group) {
    if (!mask) return 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        const int g = key_group(xkb, KeyCode(kc), group);
        if (g < 0 || XkbKeySymEntry(xkb, kc, 0, g) != sym || !XkbKeyHasActions(xkb, kc)) continue;
        const XkbAction* act = XkbKeyActionEntry(xkb, kc, 0, g);
        if (!act || act->type != XkbSA_SetMods) continue;
        unsigned sets = act->mods.mask | act->mods.real_mods | real_of_vmods(xkb, XkbModActionVMods(&act->mods));
        if ((act->mods.flags & XkbSA_UseModMapMods) && xkb->map && xkb->map->modmap) sets |= xkb->map->modmap[kc];
        if (sets & mask) return KeyCode(kc);
    }
    return 0;
}

}  // namespace

bool carries(XkbDescPtr xkb, KeyCode kc, KeySym sym) {
    if (kc < xkb->min_key_code || kc > xkb->max_key_code) return false;
    if (XkbKeyNumGroups(xkb, kc) != 1) return false;
    const int width = XkbKeyGroupWidth(xkb, kc, 0);
    if (width < 1) return false;
    for (int level = 0; level < width; ++level)
        if (XkbKeySymEntry(xkb, kc, level, 0) != sym) return false;
    return true;
}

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
    if (!keymap_ || keymap_at_ != version) {
        if (keymap_) XkbFreeKeyboard(keymap_, 0, True);
        keymap_ = XkbGetMap(dpy_,
                            XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbVirtualModsMask |
                                XkbModifierMapMask,
                            XkbUseCoreKbd);
        keymap_at_ = version;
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

std::optional<Chosen> KeyChoice::find_key(XkbDescPtr xkb, KeySym sym, const Keyboard& now) {
    const KeyCode l3 = shift_key(xkb, XK_ISO_Level3_Shift, level3_, now.group);
    const KeyCode l5 = shift_key(xkb, XK_ISO_Level5_Shift, level5_, now.group);
    for (unsigned combo = 0; combo < 8; ++combo) {
        const bool shift = combo & 1, three = combo & 2, five = combo & 4;
        if ((three && !l3) || (five && !l5)) continue;
        const unsigned mods = now.locks | (shift ? ShiftMask : 0) | (three ? level3_ : 0) | (five ? level5_ : 0);
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            if (kc == l3 || kc == l5) continue;
            if (reads_as(xkb, KeyCode(kc), mods, now.group) == sym)
                return Chosen{KeyCode(kc), shift, false, now, KeyCode(three ? l3 : 0), KeyCode(five ? l5 : 0)};
        }
    }
    return std::nullopt;
}

Result<Chosen> KeyChoice::choose_key(KeySym sym) {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
    auto chosen = find_key(xkb, sym, now);
    if (!chosen) return Result<Chosen>::failure(std::string(kKeyboardChanged));
    LentKeys& lent = lent_keys();
    std::lock_guard lock(lent.m);
    chosen->lent = lent.is_lent(chosen->key, sym);
    return *chosen;
}

Result<Chosen> KeyChoice::choose_plain_key(KeySym sym) {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    if (!xkb) return Result<Chosen>::failure("The keyboard map cannot be read");
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        if (reads_as(xkb, KeyCode(kc), now.locks, now.group) == sym) return Chosen{KeyCode(kc), false, false, now};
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

// Outside any held step: the server hands the new map to every client that
// has read one, and one that reads it later gets it with the keys.
Result<void> KeyChoice::lend_for(const std::vector<KeySym>& syms) {
    const Keyboard now = keyboard_();
    XkbDescPtr xkb = keymap(now.map);
    if (!xkb) return Result<void>::failure("The keyboard map cannot be read");
    LentKeys& lent = lent_keys();
    std::lock_guard lock(lent.m);
    // A record whose key no longer carries what was lent belongs to a map
    // that was replaced: the key code is the new map's now.
    lent.forget_unless([&](KeyCode kc, KeySym sym) { return carries(xkb, kc, sym); });
    std::set<LentKeys::Code> keep;  // lent before, typed by this text
    std::vector<KeySym> missing;
    for (KeySym sym : syms) {
        if (auto chosen = find_key(xkb, sym, now)) {
            if (lent.is_lent(chosen->key, sym)) keep.insert(chosen->key);
        } else if (std::find(missing.begin(), missing.end(), sym) == missing.end()) {
            missing.push_back(sym);
        }
    }
    if (missing.empty()) return Ok{};
    auto places = lent.places_for(missing.size(), spare_keycodes(), keep);
    if (!places) return Result<void>::failure("No free key code for the character");
    for (std::size_t i = 0; i < missing.size(); ++i) {
        KeySym both[2] = {missing[i], missing[i]};
        XChangeKeyboardMapping(dpy_, (*places)[i], 2, both, 1);
        lent.lend((*places)[i], missing[i]);
    }
    XSync(dpy_, False);
    return Ok{};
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

// Key codes with nothing on them, the highest first (in the usual maps
// those no physical key sends).
std::vector<KeyCode> KeyChoice::spare_keycodes() {
    int lo = 0, hi = 0;
    XDisplayKeycodes(dpy_, &lo, &hi);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy_, lo, hi - lo + 1, &per);
    std::vector<KeyCode> found;
    for (int kc = hi; kc >= lo; --kc) {
        bool empty = true;
        for (int j = 0; j < per; ++j) empty = empty && map[(kc - lo) * per + j] == NoSymbol;
        if (empty) found.push_back(static_cast<KeyCode>(kc));
    }
    XFree(map);
    return found;
}

}  // namespace vm::platform::x11

namespace vm::platform {

void put_back_lent_keys() {
    x11::LentKeys& lent = x11::lent_keys();
    std::lock_guard lock(lent.m);
    if (lent.keys().empty()) return;
    auto c = x11::Connection::open();
    if (!c) return;
    Display* dpy = c->get();
    XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return;
    for (const auto& [kc, l] : lent.keys()) {
        // A key code that carries anything else is another map's now.
        if (!x11::carries(xkb, kc, l.sym)) continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(dpy, kc, 2, none, 1);
    }
    lent.clear();
    XkbFreeKeyboard(xkb, 0, True);
    XSync(dpy, False);
}

}  // namespace vm::platform
