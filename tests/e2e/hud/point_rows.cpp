#include "point_rows.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>


namespace hud::point {
namespace {

struct MapOf {
    Display* d;
    XkbDescPtr xkb;
    ~MapOf() {
        if (xkb) XkbFreeKeyboard(xkb, 0, True);
        if (d) XCloseDisplay(d);
    }
};

}  // namespace

std::string set_map(const std::string& display, const MapRow& row, bool num_lock) {
    vm::test::KeyboardSetting setting = row.keyboard;
    setting.num_lock = num_lock;
    vm::test::set_keyboard(display, setting);
    if (std::string differs = vm::test::keyboard_differs(display, setting); !differs.empty()) return differs;
    MapOf m{XOpenDisplay(display.c_str()), nullptr};
    if (!m.d) return "no display " + display;
    m.xkb = XkbGetMap(m.d, XkbAllClientInfoMask, XkbUseCoreKbd);
    XkbStateRec state;
    if (!m.xkb || XkbGetState(m.d, XkbUseCoreKbd, &state) != Success) return "the map cannot be read";
    bool plain_point = false, separator = false;
    for (int kc = m.xkb->min_key_code; kc <= m.xkb->max_key_code; ++kc) {
        for (const unsigned shift : {0u, unsigned(ShiftMask)}) {
            unsigned consumed = 0;
            KeySym sym = NoSymbol;
            XkbTranslateKeyCode(m.xkb, KeyCode(kc), XkbBuildCoreState(state.locked_mods | shift, state.group),
                                &consumed, &sym);
            plain_point = plain_point || sym == XK_period;
        }
        for (int g = 0; g < XkbKeyNumGroups(m.xkb, kc); ++g)
            for (int level = 0; level < XkbKeyGroupWidth(m.xkb, kc, g); ++level)
                separator = separator || XkbKeySymEntry(m.xkb, kc, level, g) == XK_KP_Separator;
    }
    if (plain_point) return "a key gives \".\" in the active group: nothing is lent for it";
    if (separator != row.keypad_comma)
        return separator ? "a key code carries KP_Separator" : "no key code carries KP_Separator";
    return "";
}

}  // namespace hud::point
