#include "platform/x11/lent_keys_x11.h"

#include "platform/input.h"
#include "platform/x11/x11_display.h"

#include <X11/keysym.h>

#include <algorithm>
#include <set>
#include <utility>

namespace vm::platform::x11 {
namespace {

// Key codes with nothing on them, the highest first (in the usual maps
// those no physical key sends).
std::vector<KeyCode> spare_keycodes(Display* dpy) {
    int lo = 0, hi = 0;
    XDisplayKeycodes(dpy, &lo, &hi);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy, lo, hi - lo + 1, &per);
    std::vector<KeyCode> found;
    if (!map) return found;
    for (int kc = hi; kc >= lo; --kc) {
        bool empty = true;
        for (int j = 0; j < per; ++j) empty = empty && map[(kc - lo) * per + j] == NoSymbol;
        if (empty) found.push_back(static_cast<KeyCode>(kc));
    }
    XFree(map);
    return found;
}

// A key written as lent carries its keysym on its one level, and nothing
// the server would do on it: without an explicit interpretation the server
// gives a keypad keysym the compatibility map's action, which under MouseKeys
// moves the pointer or locks a button instead of typing. NoSymbol puts the
// key code back as the server keeps a spare one: no group, nothing
// explicit, no action.
// All the keys go in one change of the map: the keysyms, types, explicit
// components and actions from the lowest key code to the highest in one
// request, the codes between them written back as the server has them. A
// window manager reloads its key bindings at every change, and holds a
// click on the table until it has; openbox held a click 220-300 ms after
// two keys written one change each, 70-180 ms after both in one.
void write_keys(Display* dpy, const LentNow& keys) {
    if (keys.empty()) return;
    // Held from the read to the write, so that no other client's change of
    // a code between them is written over.
    const ServerHold held(dpy);
    XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask,
                               XkbUseCoreKbd);
    if (!xkb || !xkb->map || !xkb->server) {
        if (xkb) XkbFreeKeyboard(xkb, 0, True);
        return;
    }
    KeyCode lo = keys.front().first, hi = keys.front().first;
    for (const auto& [kc, sym] : keys) {
        lo = std::min(lo, kc);
        hi = std::max(hi, kc);
        // Resized while the key still says how many keysyms it has: a key
        // code with none shares its place with the next one.
        KeySym* syms = XkbResizeKeySyms(xkb, kc, sym == NoSymbol ? 0 : 1);
        if (!syms) continue;
        XkbSymMapPtr map = &xkb->map->key_sym_map[kc];
        for (auto& type : map->kt_index) type = XkbOneLevelIndex;
        if (sym == NoSymbol) {
            map->group_info = XkbSetNumGroups(map->group_info, 0);
            map->width = 0;
            xkb->server->c_explicit[kc] = 0;
        } else {
            syms[0] = sym;
            map->group_info = XkbSetNumGroups(map->group_info, 1);
            map->width = 1;
            xkb->server->c_explicit[kc] = XkbExplicitInterpretMask | XkbExplicitKeyType1Mask;
        }
        xkb->server->key_acts[kc] = 0;
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask;
    changes.first_key_sym = changes.first_key_act = changes.first_key_explicit = lo;
    changes.num_key_syms = changes.num_key_acts = changes.num_key_explicit = static_cast<unsigned char>(hi - lo + 1);
    XkbChangeMap(dpy, xkb, &changes);
    XkbFreeKeyboard(xkb, 0, True);
}

bool has_keysym(XkbDescPtr xkb, KeySym sym) {
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g)
            for (int level = 0; level < XkbKeyGroupWidth(xkb, kc, g); ++level)
                if (XkbKeySymEntry(xkb, kc, level, g) == sym) return true;
    return false;
}

}  // namespace

KeySym lent_sym(XkbDescPtr xkb, KeySym sym) {
    if (sym >= XK_0 && sym <= XK_9) return XK_KP_0 + (sym - XK_0);
    if (sym == XK_period) return has_keysym(xkb, XK_KP_Separator) ? 0x1000000 | XK_period : XK_KP_Decimal;
    return sym;
}

bool carries(XkbDescPtr xkb, KeyCode kc, KeySym sym) {
    if (kc < xkb->min_key_code || kc > xkb->max_key_code) return false;
    if (XkbKeyNumGroups(xkb, kc) != 1) return false;
    const int width = XkbKeyGroupWidth(xkb, kc, 0);
    if (width < 1) return false;
    for (int level = 0; level < width; ++level)
        if (XkbKeySymEntry(xkb, kc, level, 0) != sym) return false;
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return true;
    // Written as a lend is: a key of the map's own may give the keypad's
    // point on both its levels (the pc map's keypad comma key does).
    return width == 1 && xkb->server && (xkb->server->c_explicit[kc] & XkbExplicitInterpretMask) &&
           !XkbKeyHasActions(xkb, kc);
}

Result<void> lend_keys(Display* dpy, XkbDescPtr xkb, const std::vector<KeySym>& syms, const KeyFor& key_for) {
    LentKeys& lent = lent_keys();
    std::lock_guard lock(lent.m);
    // A record whose key no longer carries what was lent belongs to a map
    // that was replaced: the key code is the new map's now.
    lent.forget_unless([&](KeyCode kc, KeySym sym) { return carries(xkb, kc, sym); });
    std::set<LentKeys::Code> keep;  // lent before, typed by this text
    std::vector<KeySym> missing;
    LentNow changes;  // taken over, then lent anew
    for (KeySym sym : syms) {
        const KeySym as = lent_sym(xkb, sym);
        if (auto key = key_for(sym)) {
            if (lent.is_lent(*key, as)) {
                keep.insert(*key);
            } else if (as != sym && carries(xkb, *key, as) &&
                       std::find(changes.begin(), changes.end(), std::make_pair(*key, as)) == changes.end()) {
                changes.emplace_back(*key, as);
                keep.insert(*key);
            }
        } else if (std::find(missing.begin(), missing.end(), sym) == missing.end()) {
            missing.push_back(sym);
        }
    }
    // Wine gives a keysym it has no table for one of a few spare virtual
    // keys, handed out in key code order: the layout's own keys of such a
    // map (Armenian letters) used them up by key code 159, and the point's
    // Unicode keysym on the highest spare code got none and typed nothing.
    // On the lowest spare code (above the first, which Wine read now and
    // then as no key) it gets one; the other lent keys keep to the highest,
    // which in the usual maps no physical key sends.
    std::vector<KeyCode> spare = spare_keycodes(dpy);
    const auto unicode_point = std::find_if(missing.begin(), missing.end(), [&](KeySym sym) {
        return lent_sym(xkb, sym) == (0x1000000 | XK_period);
    });
    if (unicode_point != missing.end()) {
        std::rotate(missing.begin(), unicode_point, std::next(unicode_point));
        const auto low = std::find_if(spare.rbegin(), spare.rend(), [&](KeyCode kc) { return kc > xkb->min_key_code; });
        if (low != spare.rend()) std::rotate(spare.begin(), std::prev(low.base()), low.base());
    }
    std::vector<KeyCode> places;
    if (!missing.empty()) {
        auto found = lent.places_for(missing.size(), spare, keep);
        if (!found) return Result<void>::failure("No free key code for the character");
        places = std::move(*found);
    }
    for (std::size_t i = 0; i < missing.size(); ++i) changes.emplace_back(places[i], lent_sym(xkb, missing[i]));
    if (changes.empty()) return Ok{};
    for (const auto& [kc, sym] : changes) lent.lend(kc, sym);
    write_keys(dpy, changes);
    XSync(dpy, False);
    return Ok{};
}

void write_lent_keys_again(Display* dpy, const LentNow& keys) {
    if (keys.empty()) return;
    write_keys(dpy, keys);
    XSync(dpy, False);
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
    XkbDescPtr xkb = XkbGetMap(
        dpy, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask, XkbUseCoreKbd);
    if (!xkb) return;
    x11::LentNow back;
    // A key code that carries anything else is another map's now.
    for (const auto& [kc, l] : lent.keys())
        if (x11::carries(xkb, kc, l.sym)) back.emplace_back(kc, NoSymbol);
    XkbFreeKeyboard(xkb, 0, True);
    x11::write_keys(dpy, back);
    XSync(dpy, False);
    lent.clear();
}

}  // namespace vm::platform
