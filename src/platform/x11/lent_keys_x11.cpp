#include "platform/x11/lent_keys_x11.h"

#include "platform/input.h"
#include "platform/x11/lent_record_x11.h"
#include "platform/x11/x11_display.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <utility>

namespace vm::platform::x11 {

XkbDescPtr read_map(Display* dpy, int device) { return XkbGetMap(dpy, kLendMapParts, unsigned(device)); }

namespace {

constexpr KeySym kUnicodePoint = 0x1000000 | XK_period;

// Key codes with nothing on them, the highest first (in the usual maps
// those no physical key sends), but for those the record holds for any
// run: a code another live run lent is its own, whatever it carries now.
std::vector<KeyCode> spare_keycodes(XkbDescPtr xkb, const std::set<KeyCode>& recorded) {
    std::vector<KeyCode> found;
    for (int kc = xkb->max_key_code; kc >= xkb->min_key_code; --kc) {
        bool empty = true;
        for (int i = 0; i < XkbKeyNumSyms(xkb, kc); ++i) empty = empty && XkbKeySymsPtr(xkb, kc)[i] == NoSymbol;
        if (empty && !recorded.count(KeyCode(kc))) found.push_back(KeyCode(kc));
    }
    return found;
}

// Whether a key of the map's own (not one lent) carries the keysym on its
// first level of its first group.
bool first_on_a_key(XkbDescPtr xkb, KeySym sym) {
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        if (XkbKeyNumGroups(xkb, kc) > 0 && XkbKeySymEntry(xkb, kc, 0, 0) == sym && !in_lend_form(xkb, KeyCode(kc), sym))
            return true;
    return false;
}

bool has_keysym(XkbDescPtr xkb, KeySym sym) {
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g)
            for (int level = 0; level < XkbKeyGroupWidth(xkb, kc, g); ++level)
                if (XkbKeySymEntry(xkb, kc, level, g) == sym) return true;
    return false;
}

}  // namespace

namespace {
MapWriteHook& map_write_hook() {
    static MapWriteHook hook;
    return hook;
}
}  // namespace

// A key written as lent carries its keysym on its one level, and nothing
// the server would do on it: without an explicit interpretation the server
// gives a keypad keysym the compatibility map's action, which under MouseKeys
// moves the pointer or locks a button instead of typing. NoSymbol puts the
// key code back as the server keeps a spare one: no group, nothing
// explicit, no action.
// All the keys go in one change of the map: the keysyms, types, explicit
// components and actions from the lowest key code to the highest in one
// request, the codes between them written back as the device has them. A
// window manager reloads its key bindings at every change, and holds a
// click on the table until it has; openbox held a click 220-300 ms after
// two keys written one change each, 70-180 ms after both in one. `xkb` is
// the device's map read under the caller's hold of the server, so no other
// client's change of a code between them is written over. The server's
// error, if it refuses the write.
std::optional<std::string> write_keys(Display* dpy, XkbDescPtr xkb, const LentNow& keys) {
    if (keys.empty()) return std::nullopt;
    KeyCode lo = keys.front().first, hi = keys.front().first;
    for (const auto& [kc, sym] : keys) {
        if (kc < xkb->min_key_code || kc > xkb->max_key_code) return "key code " + std::to_string(kc) + " out of range";
        lo = std::min(lo, kc);
        hi = std::max(hi, kc);
        // Resized while the key still says how many keysyms it has: a key
        // code with none shares its place with the next one.
        KeySym* syms = XkbResizeKeySyms(xkb, kc, sym == NoSymbol ? 0 : 1);
        if (!syms && sym != NoSymbol) return std::string("out of memory");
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
    ErrorTrap trap(dpy);
    if (const MapWriteHook& hook = map_write_hook()) hook(dpy, xkb);
    XkbChangeMap(dpy, xkb, &changes);
    return trap.check();
}

void set_map_write_hook(MapWriteHook hook) { map_write_hook() = std::move(hook); }

std::string map_refused(const std::string& error) {
    return "The keyboard map could not be changed (" + error + "); nothing was typed";
}

KeySym lent_sym(XkbDescPtr xkb, KeySym sym) {
    if (sym >= XK_0 && sym <= XK_9) {
        const KeySym keypad = XK_KP_0 + (sym - XK_0);
        return first_on_a_key(xkb, keypad) ? 0x1000000 | sym : keypad;
    }
    if (sym == XK_period) return has_keysym(xkb, XK_KP_Separator) ? kUnicodePoint : XK_KP_Decimal;
    return sym;
}

// Lent on the lowest spare codes (see lend_keys).
static bool lent_low(KeySym lent) { return lent == kUnicodePoint || (lent >= (0x1000000 | XK_0) && lent <= (0x1000000 | XK_9)); }

bool lendable(KeySym sym) {
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return true;
    if (sym == XK_KP_Decimal) return true;
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return true;
    return sym >= (0x1000000 | 0x20) && sym <= (0x1000000 | 0x10ffff);
}

bool in_lend_form(XkbDescPtr xkb, KeyCode kc, KeySym sym) {
    if (!xkb || !xkb->map || !xkb->server) return false;
    if (kc < xkb->min_key_code || kc > xkb->max_key_code) return false;
    const XkbSymMapRec& m = xkb->map->key_sym_map[kc];
    return XkbKeyNumGroups(xkb, kc) == 1 && m.width == 1 && m.kt_index[0] == XkbOneLevelIndex &&
           XkbKeySymEntry(xkb, kc, 0, 0) == sym &&
           xkb->server->c_explicit[kc] == (XkbExplicitInterpretMask | XkbExplicitKeyType1Mask) &&
           !XkbKeyHasActions(xkb, kc);
}

bool keypad_key(XkbDescPtr xkb, KeyCode kc, unsigned group) {
    if (kc < xkb->min_key_code || kc > xkb->max_key_code) return false;
    const int groups = XkbKeyNumGroups(xkb, kc);
    if (groups == 0) return false;
    if (IsKeypadKey(XkbKeySymEntry(xkb, kc, 0, 0))) return true;
    // The group the server reads the key in: a key with fewer groups than
    // the active one wraps, clamps or is redirected as its own says.
    int g = int(group);
    if (g >= groups) {
        const unsigned info = XkbKeyGroupInfo(xkb, kc);
        switch (XkbOutOfRangeGroupAction(info)) {
            case XkbRedirectIntoRange:
                g = XkbOutOfRangeGroupNumber(info);
                if (g >= groups) g = 0;
                break;
            case XkbClampIntoRange: g = groups - 1; break;
            default: g %= groups;
        }
    }
    const int width = XkbKeyGroupWidth(xkb, kc, g);
    for (int level = 0; level < std::min(width, 2); ++level)
        if (IsKeypadKey(XkbKeySymEntry(xkb, kc, level, g))) return true;
    return false;
}

Result<void> lend_keys(Display* dpy, int device, const std::vector<KeySym>& syms, const KeyFor& key_for) {
    LentKeys& lent = lent_keys();
    std::lock_guard lock(lent.m);
    const Atom run = this_run(dpy);
    if (run == None) return Result<void>::failure(map_refused("no record of lent keys could be kept on the display"));
    if (device < 0) return Result<void>::failure(map_refused("the display has no XTest keyboard"));
    if (lent.device != device) lent.clear();  // a record of another keyboard's codes
    const ServerHold held(dpy);
    Map map(read_map(dpy, device));
    if (!map.usable()) return Result<void>::failure(map_refused("its map cannot be read"));
    XkbDescPtr xkb = map.xkb;
    const std::vector<RecordEntry> before = read_record(dpy);
    // A key that no longer carries what was lent belongs to a map that was
    // replaced: the key code is the new map's now.
    lent.forget_unless([&](KeyCode kc, KeySym sym) { return in_lend_form(xkb, kc, sym); });
    std::set<LentKeys::Code> keep;  // lent before, typed by this text
    std::vector<KeySym> missing;
    for (KeySym sym : syms) {
        if (key_for(xkb, sym)) continue;
        const KeySym as = lent_sym(xkb, sym);
        if (auto own = lent.code_of(as)) {
            keep.insert(*own);
        } else if (std::find(missing.begin(), missing.end(), sym) == missing.end()) {
            missing.push_back(sym);
        }
    }
    std::set<KeyCode> recorded;
    for (const RecordEntry& e : before)
        if (e.device == device && e.run != run) recorded.insert(e.code);
    // Wine gives a keysym it has no table for one of a few spare virtual
    // keys, handed out in key code order: the layout's own keys of such a
    // map (Armenian letters) used them up by key code 159, and the point's
    // Unicode keysym on the highest spare code got none and typed nothing.
    // On the lowest spare codes (above the first, which Wine read now and
    // then as no key) it gets one, and so do the digits lent as theirs; the
    // other lent keys keep to the highest, which in the usual maps no
    // physical key sends.
    std::vector<KeyCode> spare = spare_keycodes(xkb, recorded);
    std::vector<KeySym> low, high;
    for (KeySym sym : missing) (lent_low(lent_sym(xkb, sym)) ? low : high).push_back(sym);
    std::sort(low.begin(), low.end(), [&](KeySym a, KeySym b) {
        return (lent_sym(xkb, a) == kUnicodePoint) > (lent_sym(xkb, b) == kUnicodePoint);  // the point first
    });
    // Those spare virtual keys reach only so far: under the Neo layouts six
    // keys lent so, on the codes from 93 to 149, typed; lent beside them,
    // 154 typed nothing. Too many such characters lend nothing, rather
    // than type a bet without some of them.
    constexpr KeyCode kWineSpareKeysBelow = 150;
    LentNow changes;
    for (const bool lowest : {true, false}) {
        const std::vector<KeySym>& these = lowest ? low : high;
        if (these.empty()) continue;
        std::vector<KeyCode> order;
        for (KeyCode kc : spare)
            if (!lowest || (kc > xkb->min_key_code && kc < kWineSpareKeysBelow)) order.push_back(kc);
        if (lowest) std::reverse(order.begin(), order.end());
        std::set<LentKeys::Code> not_taken = keep;
        if (lowest)
            for (const auto& [kc, l] : lent.keys())
                if (kc >= kWineSpareKeysBelow) not_taken.insert(kc);
        auto places = lent.places_for(these.size(), order, not_taken);
        if (!places) return Result<void>::failure("No free key code for the character");
        for (std::size_t i = 0; i < these.size(); ++i) {
            changes.emplace_back((*places)[i], lent_sym(xkb, these[i]));
            keep.insert((*places)[i]);
            spare.erase(std::remove(spare.begin(), spare.end(), (*places)[i]), spare.end());
        }
    }
    const auto kept = lent.copy();
    for (const auto& [kc, sym] : changes) lent.lend(kc, sym);
    lent.device = device;
    // Recorded before the keys are written: a run killed between the two
    // leaves an entry whose key is not in the lend's form, which the next
    // run drops, never a lent key that nothing records.
    const std::vector<RecordEntry> after = with_own_entries(before, run, device, lent);
    if (after != before) write_record(dpy, after);
    if (auto refused = write_keys(dpy, xkb, changes)) {
        write_record(dpy, before);
        lent.set_back(kept);
        XSync(dpy, False);
        return Result<void>::failure(map_refused(*refused));
    }
    XSync(dpy, False);
    return Ok{};
}

Result<void> write_lent_keys_again(Display* dpy, int device, const LentNow& keys) {
    if (keys.empty()) return Ok{};
    const ServerHold held(dpy);
    Map map(read_map(dpy, device));
    if (!map.usable()) return Result<void>::failure(map_refused("its map cannot be read"));
    if (auto refused = write_keys(dpy, map.xkb, keys)) return Result<void>::failure(map_refused(*refused));
    XSync(dpy, False);
    return Ok{};
}

Result<void> tell_of_the_map(Display* dpy, int device) {
    if (device < 0) return Ok{};
    LentKeys& lent = lent_keys();
    std::lock_guard lock(lent.m);
    const ServerHold held(dpy);
    Map map(read_map(dpy, device));
    if (!map.usable()) return Result<void>::failure(map_refused("its map cannot be read"));
    std::set<KeyCode> recorded;
    for (const RecordEntry& e : read_record(dpy)) recorded.insert(e.code);
    const std::vector<KeyCode> spare = spare_keycodes(map.xkb, recorded);
    if (spare.empty()) return Ok{};
    if (auto refused = write_keys(dpy, map.xkb, {{spare.front(), NoSymbol}}))
        return Result<void>::failure(map_refused(*refused));
    XSync(dpy, False);
    return Ok{};
}

}  // namespace vm::platform::x11

namespace vm::platform {

void put_back_lent_keys() {
    x11::LentKeys& lent = x11::lent_keys();
    std::lock_guard lock(lent.m);
    auto c = x11::Connection::open();
    if (!c) return;
    x11::put_back_recorded(c->get(), x11::PutBack::this_and_ended_runs, lent);
    lent.clear();
}

void put_back_keys_of_ended_runs() {
    x11::LentKeys& lent = x11::lent_keys();
    std::lock_guard lock(lent.m);
    auto c = x11::Connection::open();
    if (!c) return;
    x11::put_back_recorded(c->get(), x11::PutBack::ended_runs, lent);
}

}  // namespace vm::platform
