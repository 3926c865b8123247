#include "point_rows.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <optional>

namespace hud::point {
namespace {

struct MapOf {
    Display* d;
    XkbDescPtr xkb = nullptr;
    XkbStateRec state{};
    explicit MapOf(const std::string& display) : d(XOpenDisplay(display.c_str())) {
        if (!d) return;
        xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
        if (xkb && XkbGetState(d, XkbUseCoreKbd, &state) != Success) {
            XkbFreeKeyboard(xkb, 0, True);
            xkb = nullptr;
        }
    }
    ~MapOf() {
        if (xkb) XkbFreeKeyboard(xkb, 0, True);
        if (d) XCloseDisplay(d);
    }
    MapOf(const MapOf&) = delete;
    MapOf& operator=(const MapOf&) = delete;
};

// Where the server reads a key with these modifiers in this group: the
// group wrapped, clamped or redirected as the key says, and the level its
// type gives the modifiers it looks at.
struct Read {
    int group;
    int level;
    KeySym sym;
};
std::optional<Read> read_key(XkbDescPtr xkb, int kc, unsigned mods, int group) {
    const int groups = XkbKeyNumGroups(xkb, kc);
    if (groups == 0) return std::nullopt;
    int g = group;
    if (g >= groups) {
        const unsigned info = XkbKeyGroupInfo(xkb, kc);
        switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange: g = groups - 1; break;
        case XkbRedirectIntoRange: {
            const int to = int(XkbOutOfRangeGroupNumber(info));
            g = to < groups ? to : 0;
            break;
        }
        default: g = group % groups;
        }
    }
    const XkbKeyTypePtr type = XkbKeyKeyType(xkb, kc, g);
    const unsigned seen = mods & type->mods.mask;
    int level = 0;
    for (int i = 0; i < type->map_count; ++i)
        if (type->map[i].active && type->map[i].mods.mask == seen) level = type->map[i].level;
    if (level >= XkbKeyGroupWidth(xkb, kc, g)) return Read{g, level, NoSymbol};
    return Read{g, level, XkbKeySymEntry(xkb, kc, level, g)};
}

bool is_keypad_key(XkbDescPtr xkb, int kc, int group) {
    if (XkbKeyNumGroups(xkb, kc) == 0) return false;
    if (IsKeypadKey(XkbKeySymEntry(xkb, kc, 0, 0))) return true;
    const auto read = read_key(xkb, kc, 0, group);
    if (!read) return false;
    const int width = XkbKeyGroupWidth(xkb, kc, read->group);
    for (int level = 0; level < 2 && level < width; ++level)
        if (IsKeypadKey(XkbKeySymEntry(xkb, kc, level, read->group))) return true;
    return false;
}

// The keys that give `sym` plain or with Shift under the locks, at level 1
// or 2 of the group they are read in: those a bet types it on without a
// level shift.
std::set<int> keys_giving(const MapOf& m, KeySym sym, bool with_shift) {
    std::set<int> out;
    for (int kc = m.xkb->min_key_code; kc <= m.xkb->max_key_code; ++kc)
        for (const unsigned shift : {0u, unsigned(ShiftMask)}) {
            if (shift && !with_shift) continue;
            const auto read = read_key(m.xkb, kc, m.state.locked_mods | shift, m.state.group);
            if (read && read->sym == sym && read->level < 2) out.insert(kc);
        }
    return out;
}

}  // namespace

std::string set_map(const std::string& display, const MapRow& row, bool num_lock) {
    vm::test::KeyboardSetting setting = row.keyboard;
    setting.num_lock = num_lock;
    // A map without a Num_Lock key (Neo's) leaves the Num Lock modifier as
    // the last row locked it: the setting's locks alone, from none.
    vm::test::lock_modifiers(display, 0xff, 0);
    vm::test::set_keyboard(display, setting);
    if (row.locked) vm::test::lock_modifiers(display, row.locked, row.locked);
    if (std::string differs = vm::test::keyboard_differs(display, setting); !differs.empty()) return differs;
    MapOf m(display);
    if (!m.d) return "no display " + display;
    if (!m.xkb) return "the map cannot be read";
    const unsigned setting_locks = LockMask | XkbKeysymToModifiers(m.d, XK_Num_Lock);
    if ((m.state.locked_mods & ~setting_locks) != row.locked)
        return "locked modifiers " + std::to_string(m.state.locked_mods) + ", the row's " + std::to_string(row.locked);
    std::string differs;
    // The keypad's point key may give "." where the layout gives none: the
    // bet lends it all the same.
    bool own_point = false;
    for (int kc : keys_giving(m, XK_period, true)) own_point = own_point || !is_keypad_key(m.xkb, kc, m.state.group);
    if (own_point != row.own_point)
        differs += own_point ? " a key of the layout's gives \".\" in the active group: nothing is lent for it;"
                             : " no key of the layout's gives \".\" in the active group;";
    if (row.lent_digits)
        for (KeySym digit = XK_0; digit <= XK_9; ++digit)
            if (!keys_giving(m, digit, true).empty())
                differs += std::string(" a key gives ") + XKeysymToString(digit) + " at level 1 or 2;";
    bool separator = false;
    for (int kc = m.xkb->min_key_code; kc <= m.xkb->max_key_code; ++kc)
        for (int g = 0; g < XkbKeyNumGroups(m.xkb, kc); ++g)
            for (int level = 0; level < XkbKeyGroupWidth(m.xkb, kc, g); ++level)
                separator = separator || XkbKeySymEntry(m.xkb, kc, level, g) == XK_KP_Separator;
    if (separator != row.keypad_comma)
        differs += separator ? " a key code carries KP_Separator;" : " no key code carries KP_Separator;";
    return differs;
}

std::set<int> keypad_keys(const std::string& display) {
    MapOf m(display);
    std::set<int> out;
    if (!m.xkb) return out;
    for (int kc = m.xkb->min_key_code; kc <= m.xkb->max_key_code; ++kc)
        if (is_keypad_key(m.xkb, kc, m.state.group)) out.insert(kc);
    return out;
}

std::set<int> own_keys(const std::string& display, unsigned long sym) {
    MapOf m(display);
    std::set<int> out;
    if (!m.xkb) return out;
    for (int kc : keys_giving(m, sym, false))
        if (!is_keypad_key(m.xkb, kc, m.state.group)) out.insert(kc);
    return out;
}

}  // namespace hud::point
