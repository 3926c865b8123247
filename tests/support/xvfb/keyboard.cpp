#include "xvfb/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vm::test {
namespace {

Display* open(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("no display " + display);
    return d;
}

unsigned num_lock_mask(Display* d) { return XkbKeysymToModifiers(d, XK_Num_Lock); }

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(item);
    return out;
}

}  // namespace

void set_keyboard(const std::string& display, const KeyboardSetting& s) {
    std::string command = "setxkbmap -display " + display + " -layout " + s.layouts;
    if (!s.variants.empty()) command += " -variant " + s.variants;
    command += " -option ''";
    if (!s.options.empty()) command += " -option " + s.options;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    Display* d = open(display);
    XkbLockGroup(d, XkbUseCoreKbd, unsigned(s.group));
    const unsigned locks = LockMask | num_lock_mask(d);
    const unsigned on = (s.caps_lock ? LockMask : 0) | (s.num_lock ? num_lock_mask(d) : 0);
    XkbLockModifiers(d, XkbUseCoreKbd, locks, on);
    XSync(d, False);
    XCloseDisplay(d);
}

KeyboardState keyboard_state(const std::string& display) {
    Display* d = open(display);
    KeyboardState out;
    XkbStateRec st{};
    XkbGetState(d, XkbUseCoreKbd, &st);
    out.group = st.group;
    out.locked_group = st.locked_group;
    out.caps_lock = st.locked_mods & LockMask;
    out.num_lock = st.locked_mods & num_lock_mask(d);
    out.latched_mods = st.latched_mods;
    out.locked_mods = st.locked_mods;
    if (XkbDescPtr xkb = XkbAllocKeyboard()) {
        if (XkbGetControls(d, XkbAllControlsMask, xkb) == Success && xkb->ctrls) out.groups = xkb->ctrls->num_groups;
        XkbGetNames(d, XkbSymbolsNameMask, xkb);
        if (xkb->names && xkb->names->symbols) {
            char* name = XGetAtomName(d, xkb->names->symbols);
            out.symbols = name ? name : "";
            XFree(name);
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
    XCloseDisplay(d);
    return out;
}

std::string keyboard_differs(const std::string& display, const KeyboardSetting& s) {
    const KeyboardState k = keyboard_state(display);
    const std::vector<std::string> layouts = split(s.layouts), variants = split(s.variants);
    std::string differs;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        std::string part = "+" + layouts[i];
        if (i < variants.size() && !variants[i].empty()) part += "(" + variants[i] + ")";
        if (i > 0) part += ":" + std::to_string(i + 1);
        if (k.symbols.find(part) == std::string::npos) differs += " no " + part + " in the symbols " + k.symbols + ";";
    }
    if (k.groups != int(layouts.size())) differs += " groups " + std::to_string(k.groups) + ";";
    if (k.group != s.group || k.locked_group != s.group)
        differs += " group " + std::to_string(k.group) + " locked " + std::to_string(k.locked_group) + ";";
    if (k.caps_lock != s.caps_lock) differs += std::string(" Caps Lock ") + (k.caps_lock ? "on;" : "off;");
    if (k.num_lock != s.num_lock) differs += std::string(" Num Lock ") + (k.num_lock ? "on;" : "off;");
    return differs;
}

void set_mouse_keys(const std::string& display, bool on) {
    Display* d = open(display);
    const unsigned controls = XkbMouseKeysMask | XkbMouseKeysAccelMask;
    XkbChangeEnabledControls(d, XkbUseCoreKbd, controls, on ? controls : 0);
    XSync(d, False);
    XCloseDisplay(d);
}

void lock_group(const std::string& display, int group) {
    Display* d = open(display);
    XkbLockGroup(d, XkbUseCoreKbd, unsigned(group));
    XSync(d, False);
    XCloseDisplay(d);
}

void latch_modifiers(const std::string& display, unsigned mods) {
    Display* d = open(display);
    XkbLatchModifiers(d, XkbUseCoreKbd, 0xff, mods);
    XSync(d, False);
    XCloseDisplay(d);
}

void lock_modifiers(const std::string& display, unsigned which, unsigned mods) {
    Display* d = open(display);
    XkbLockModifiers(d, XkbUseCoreKbd, which, mods);
    XSync(d, False);
    XCloseDisplay(d);
}

std::set<int> empty_codes(Display* d) {
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &per);
    std::set<int> out;
    for (int kc = lo; kc <= hi; ++kc) {
        bool none = true;
        for (int j = 0; j < per; ++j) none = none && map[(kc - lo) * per + j] == NoSymbol;
        if (none) out.insert(kc);
    }
    XFree(map);
    return out;
}

std::vector<int> keys_down(Display* d) {
    char keys[32] = {};
    XQueryKeymap(d, keys);
    std::vector<int> out;
    for (int kc = 0; kc < 256; ++kc)
        if ((keys[kc / 8] >> (kc % 8)) & 1) out.push_back(kc);
    return out;
}

RawKeys::RawKeys(Display* d) : own_(XOpenDisplay(DisplayString(d))) {
    if (!own_) throw std::runtime_error("no display for the raw keys");
    int event = 0, error = 0;
    if (!XQueryExtension(own_, "XInputExtension", &opcode_, &event, &error))
        throw std::runtime_error("no XInput extension");
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(own_, DefaultRootWindow(own_), &mask, 1);
    XSync(own_, False);
}

RawKeys::~RawKeys() { XCloseDisplay(own_); }

std::vector<int> RawKeys::codes() {
    XSync(own_, False);
    while (XPending(own_)) {
        XEvent ev;
        XNextEvent(own_, &ev);
        if (ev.type != GenericEvent || ev.xcookie.extension != opcode_ || !XGetEventData(own_, &ev.xcookie))
            continue;
        // Each key once, as the keyboard that sent it tells: a master
        // tells it again.
        const auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
        if (ev.xcookie.evtype == XI_RawKeyPress && raw->deviceid == raw->sourceid) codes_.push_back(raw->detail);
        XFreeEventData(own_, &ev.xcookie);
    }
    return codes_;
}

}  // namespace vm::test
