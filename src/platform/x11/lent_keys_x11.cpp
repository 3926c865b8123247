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

// Each key carries its keysym plain and with Shift (a Caps Lock or a Shift
// held reads it the same). Keys side by side go in one change of the map:
// a window manager reloads its key bindings at every change, and holds a
// click on the table until it has.
void write_keys(Display* dpy, std::vector<std::pair<KeyCode, KeySym>> keys) {
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j].first == keys[j - 1].first + 1) ++j;
        std::vector<KeySym> syms;
        for (std::size_t k = i; k < j; ++k) syms.insert(syms.end(), {keys[k].second, keys[k].second});
        XChangeKeyboardMapping(dpy, keys[i].first, 2, syms.data(), int(j - i));
        i = j;
    }
}

}  // namespace

KeySym lent_sym(KeySym sym) {
    if (sym >= XK_0 && sym <= XK_9) return XK_KP_0 + (sym - XK_0);
    if (sym == XK_period) return XK_KP_Decimal;
    return sym;
}

bool carries(XkbDescPtr xkb, KeyCode kc, KeySym sym) {
    if (kc < xkb->min_key_code || kc > xkb->max_key_code) return false;
    if (XkbKeyNumGroups(xkb, kc) != 1) return false;
    const int width = XkbKeyGroupWidth(xkb, kc, 0);
    if (width < 1) return false;
    for (int level = 0; level < width; ++level)
        if (XkbKeySymEntry(xkb, kc, level, 0) != sym) return false;
    return true;
}

Result<LentNow> lend_keys(Display* dpy, XkbDescPtr xkb, const std::vector<KeySym>& syms, const KeyFor& key_for) {
    LentKeys& lent = lent_keys();
    std::lock_guard lock(lent.m);
    // A record whose key no longer carries what was lent belongs to a map
    // that was replaced: the key code is the new map's now.
    lent.forget_unless([&](KeyCode kc, KeySym sym) { return carries(xkb, kc, sym); });
    std::set<LentKeys::Code> keep;  // lent before, typed by this text
    std::vector<KeySym> missing;
    for (KeySym sym : syms) {
        if (auto key = key_for(sym)) {
            if (lent.is_lent(*key, lent_sym(sym))) keep.insert(*key);
        } else if (std::find(missing.begin(), missing.end(), sym) == missing.end()) {
            missing.push_back(sym);
        }
    }
    if (missing.empty()) return LentNow{};
    auto places = lent.places_for(missing.size(), spare_keycodes(dpy), keep);
    if (!places) return Result<LentNow>::failure("No free key code for the character");
    LentNow changes;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        changes.emplace_back((*places)[i], lent_sym(missing[i]));
        lent.lend((*places)[i], lent_sym(missing[i]));
    }
    write_keys(dpy, changes);
    XSync(dpy, False);
    return changes;
}

void write_lent_keys_again(Display* dpy, const LentNow& keys) {
    LentNow still;
    {
        LentKeys& lent = lent_keys();
        std::lock_guard lock(lent.m);
        for (const auto& [kc, sym] : keys)
            if (lent.is_lent(kc, sym)) still.emplace_back(kc, sym);
    }
    if (still.empty()) return;
    write_keys(dpy, still);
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
