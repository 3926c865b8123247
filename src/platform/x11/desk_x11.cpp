#include "platform/x11/desk_x11.h"

#include "platform/input.h"
#include "platform/x11/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace vm::platform::x11 {

std::vector<std::vector<int>> raw_selections(int xi_major, int xi_minor) {
    std::vector<std::vector<int>> out = {{XI_RawButtonPress, XI_RawKeyPress}};
    if (xi_major > 2 || (xi_major == 2 && xi_minor >= 2))
        out.push_back({XI_RawButtonPress, XI_RawKeyPress, XI_RawTouchBegin});
    return out;
}

Desk::Desk(Display* dpy, Window root, int xkb_event, int xi_opcode, int xi_major, int xi_minor)
    : dpy_(dpy),
      root_(root),
      xkb_event_(xkb_event),
      xi_opcode_(xi_opcode),
      xtest_keyboard_(xtest_devices(dpy).keyboard) {
    // Told of every change of the keyboard's map, so a key chosen under
    // an old map is chosen again, and of its state, so a change between
    // the last check and a send is seen once the send is done.
    const unsigned changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, changes, changes);
    const unsigned state = XkbModifierStateMask | XkbModifierLatchMask | XkbModifierLockMask | XkbGroupStateMask |
                           XkbGroupLatchMask | XkbGroupLockMask;
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask, state);
    // Keys are lent on the XTest keyboard alone, whose map the core
    // keyboard takes only at its next key: a change of it counts too.
    if (xtest_keyboard_ >= 0) {
        ErrorTrap refused(dpy);
        XkbSelectEvents(dpy, unsigned(xtest_keyboard_), XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        (void)refused.check();
    }
    // Every button, key and touch that goes down, whichever window gets it.
    for (const auto& types : raw_selections(xi_major, xi_minor)) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        for (int type : types) XISetMask(bits, type);
        XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
        ErrorTrap refused(dpy);
        XISelectEvents(dpy, root, &mask, 1);
        (void)refused.check();
    }
    XIGetClientPointer(dpy, None, &pointer_);
}

void Desk::let_go() {
    for (auto kc : held_keys) XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
    for (auto b : held_buttons) XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
}

std::optional<std::string> Desk::let_go_of_everything() {
    let_go();
    held_keys.clear();
    held_buttons.clear();
    Down down = simulated_down();
    for (KeyCode kc : down.keys) XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
    for (unsigned b : down.buttons) XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
    XSync(dpy_, False);
    down = simulated_down();
    if (!down.buttons.empty()) return "mouse button " + std::to_string(down.buttons.front());
    if (!down.keys.empty()) {
        const KeySym sym = XkbKeycodeToKeysym(dpy_, down.keys.front(), 0, 0);
        const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
        return "key " + (name ? std::string(name) : "code " + std::to_string(down.keys.front()));
    }
    return std::nullopt;
}

// Whoever sent them there: every client's XTest events go through the
// same slaves.
Desk::Down Desk::simulated_down() {
    Down out;
    const XTestDevices xtest = xtest_devices(dpy_);
    ErrorTrap trap(dpy_);
    for (const int id : {xtest.pointer, xtest.keyboard}) {
        if (id < 0) continue;
        XDevice* device = XOpenDevice(dpy_, XID(id));
        if (!device) continue;
        if (XDeviceState* state = XQueryDeviceState(dpy_, device)) {
            auto* cls = state->data;
            for (int c = 0; c < state->num_classes; ++c) {
                if (cls->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<const XKeyState*>(cls);
                    for (int kc = 8; kc < 256; ++kc)
                        if ((keys->keys[kc / 8] >> (kc % 8)) & 1) out.keys.push_back(KeyCode(kc));
                } else if (cls->c_class == ButtonClass) {
                    const auto* buttons = reinterpret_cast<const XButtonState*>(cls);
                    for (int b = 1; b < 256 && b <= buttons->num_buttons; ++b)
                        if ((buttons->buttons[b / 8] >> (b % 8)) & 1) out.buttons.push_back(unsigned(b));
                }
                cls = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(cls) + cls->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(dpy_, device);
    }
    (void)trap.check();
    return out;
}

void Desk::watch(Window table) {
    table_ = table;
    keyboard_grabbed_ = false;
}

bool Desk::drain_events(Window w) {
    Display* dpy = dpy_;
    bool touched = false;
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == CreateNotify && w && ev.xcreatewindow.window == w) touched = true;
        if (ev.type == DestroyNotify && w && ev.xdestroywindow.window == w) touched = true;
        const bool input =
            ev.type == ButtonPress || ev.type == ButtonRelease || ev.type == KeyPress || ev.type == KeyRelease;
        if (input && net_ && ev.xany.window == net_) touched = true;
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            ++map_changes_;
            seen.map = true;
        }
        if ((ev.type == FocusOut || ev.type == FocusIn) && table_ && ev.xfocus.window == table_ &&
            !own_focus_events_) {
            const int mode = ev.xfocus.mode;
            // A grab began (FocusOut, mode Grab), or the focus came to
            // the table while one holds (mode WhileGrabbed); it ended
            // with FocusIn, mode Ungrab.
            if ((ev.type == FocusOut && mode == NotifyGrab) || mode == NotifyWhileGrabbed) {
                keyboard_grabbed_ = true;
                seen.grab = true;
            }
            if (ev.type == FocusIn && mode == NotifyUngrab) keyboard_grabbed_ = false;
        }
        if (ev.type == GenericEvent && ev.xcookie.extension == xi_opcode_ && XGetEventData(dpy, &ev.xcookie)) {
            const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
            // Whatever the key, a modifier too: a lone Alt opens a window's
            // menu. The bet's own keys are drained in their step, with
            // the step's keys known; one it holds (its Control or Shift)
            // is its own whenever its press is taken in.
            const int type = ev.xcookie.evtype;
            const bool other =
                (type == XI_RawButtonPress && !own_buttons.count(unsigned(raw->detail))) ||
                type == XI_RawTouchBegin ||
                (type == XI_RawKeyPress && !own_keys.count(KeyCode(raw->detail)) &&
                 !held_keys.count(KeyCode(raw->detail)));
            if (other) {
                seen.button = true;
                if (armed_) pressed_ = true;
            }
            XFreeEventData(dpy, &ev.xcookie);
        }
        if (ev.type == xkb_event_) {
            const auto* xe = reinterpret_cast<XkbEvent*>(&ev);
            const int kind = xe->any.xkb_type;
            if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify) {
                ++map_changes_;
                seen.map = true;
            }
            // A change the step's own keys did not make: a modifier
            // pressed or let go, a latch (used up by the step's key, so
            // the state read afterwards would be as before), a lock, a
            // group.
            if (kind == XkbStateNotify && !own_keys.count(KeyCode(xe->state.keycode))) {
                const unsigned mods =
                    XkbModifierStateMask | XkbModifierBaseMask | XkbModifierLatchMask | XkbModifierLockMask;
                if (xe->state.changed & mods) seen.state = true;
                if (xe->state.changed &
                    (XkbGroupStateMask | XkbGroupBaseMask | XkbGroupLatchMask | XkbGroupLockMask))
                    seen.map = true;  // the keys read as another layout's
            }
        }
    }
    return touched;
}

std::optional<std::string_view> Desk::hold(bool probe_pointer, unsigned stopping_locks) {
    if (buttons_down()) return kInputHeld;
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    for (int kc = 0; kc < 256; ++kc)
        if ((keys[kc / 8] >> (kc % 8)) & 1 && !held_keys.count(KeyCode(kc))) return kInputHeld;
    XkbStateRec st{};
    XkbGetState(dpy_, XkbUseCoreKbd, &st);
    if (st.latched_mods != 0 || st.latched_group != 0) return kInputHeld;
    if (st.locked_mods & stopping_locks) return kModifierLocked;
    if (keyboard_grabbed_) return kInputGrabbed;
    if (probe_pointer && pointer_grabbed()) return kInputGrabbed;
    if (!keyboard_probed_ && keyboard_grab_probe()) return kInputGrabbed;
    if (keyboard_grabbed_) return kInputGrabbed;
    return std::nullopt;
}

// A grab of our own on the window the pointer is in (the deepest one under
// it, so that no crossing event is sent), let go at once.
bool Desk::pointer_grabbed() {
    ErrorTrap trap(dpy_);
    Window w = root_;
    for (int depth = 0; depth < 64; ++depth) {
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(dpy_, w, &root_ret, &child, &rx, &ry, &wx, &wy, &mask) || !child) break;
        w = child;
    }
    const int status = XGrabPointer(dpy_, w, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess) XUngrabPointer(dpy_, CurrentTime);
    (void)trap.check();
    return status == AlreadyGrabbed || status == GrabFrozen;
}

// Another client's active keyboard grab, by a grab of our own let go at
// once. It sends the focused window FocusOut and FocusIn (modes Grab and
// Ungrab), which toolkits pass over; those are taken in here, and only
// another client's grab counts from then on. Once it went through, the
// table's focus events tell of later grabs: probing again would send
// them again for nothing.
bool Desk::keyboard_grab_probe() {
    ErrorTrap trap(dpy_);
    const int status = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(dpy_, CurrentTime);
    (void)trap.check();  // a round trip: the focus events it sent are in
    if (status == AlreadyGrabbed || status == GrabFrozen) return true;
    own_focus_events_ = true;
    drain_events(table_);
    own_focus_events_ = false;
    keyboard_probed_ = true;
    return false;
}

// Every button of the pointer, as XInput 2 has it (the core state stops
// at button 5; side buttons are 8 and 9).
bool Desk::buttons_down() {
    Window root_ret = 0, child = 0;
    double rx = 0, ry = 0, wx = 0, wy = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    if (!XIQueryPointer(dpy_, pointer_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &buttons, &mods, &group))
        return false;
    bool down = false;
    for (int b = 1; b < buttons.mask_len * 8; ++b)
        if (XIMaskIsSet(buttons.mask, b) && !held_buttons.count(unsigned(b))) down = true;
    XFree(buttons.mask);
    return down;
}

}  // namespace vm::platform::x11
