#pragma once

// The user's desk as one input simulator's connection hears of it: the
// buttons and keys held, another client's grab of the pointer or the
// keyboard, the table's focus events, the keyboard's locks, state and map
// changes.

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vm::platform::x11 {

// What the server told of since the last check of a held step.
struct Seen {
    bool state = false;   // a keyboard state change not of the step's own keys
    bool map = false;     // the keyboard's map or group changed
    bool button = false;  // a button or key went down that the step did not press
    bool grab = false;    // another client took the keyboard
};

// The raw events the desk asks the root for, one XISelectEvents call for
// each set of event types, in this order, given the XInput version the
// server answered: every button and key that goes down and, from 2.2 on
// (an older server refuses a call for a type it does not know), every
// touch that begins. A call replaces the client's mask of the window, so
// the touch's call holds the buttons and keys too: refused, the first
// call's mask stands.
std::vector<std::vector<int>> raw_selections(int xi_major, int xi_minor);

class Desk {
public:
    // Asks the server for every change of the keyboard's map and state and
    // every button, key or touch that goes down, whichever window gets it.
    Desk(Display* dpy, Window root, int xkb_event, int xi_opcode, int xi_major, int xi_minor);
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // Lets go of every key and button the simulator still holds.
    void let_go();
    // Lets go of every key and button still down on the XTest keyboard and
    // pointer of the client's master pair, whoever sent them there: the
    // simulator's own and one that a key's action locked (MouseKeys posts its
    // buttons through that pointer). What is still down then: "mouse button
    // N" or "key NAME"; nothing once all went up. A device of the user's is
    // not looked at.
    std::optional<std::string> let_go_of_everything();

    // The table whose focus events tell of another client's keyboard grab
    // (0: none); a grab told of for an earlier one no longer counts.
    void watch(Window table);
    // The simulator's window that catches what falls through a table that
    // went (see X11Input's net).
    void set_net(Window net) { net_ = net; }

    // Empties the event queue; true when it told of a creation or
    // destruction of `w`, or of input caught by the net. What else it
    // tells goes into `seen` (since the last check) and the keyboard's grab.
    bool drain_events(Window w = 0);

    // Why the user's desk would turn the bet's click or keys into others:
    // a hand on a mouse button (any of them) or a key (one this simulator
    // holds is its own), a modifier latched for the next key (sticky keys),
    // a modifier of `stopping_locks` locked, or another client's grab of
    // the pointer or the keyboard. `probe_pointer` probes the pointer's
    // grab; the keyboard's is probed once, after that told by the table's
    // focus events.
    std::optional<std::string_view> hold(bool probe_pointer, unsigned stopping_locks);

    // Another client's active pointer grab.
    bool pointer_grabbed();

    // From here on a button, a touch or a key (a modifier too) that goes
    // down and is not the bet's own counts, however soon it is let go: a
    // touchpad's tap presses and releases at once, between two steps, and
    // would move the caret or go into the box that the bet's click focused;
    // a lone Alt opens a Win32 window's menu, which takes the keys after
    // it, a lone Shift switches some input methods. The bet's own: the keys
    // of the step under way and those it holds (a user's press of one of
    // those goes unseen).
    void arm() {
        armed_ = true;
        pressed_ = false;
    }
    void disarm() { armed_ = pressed_ = false; }
    // Whether one went down since arm(), as far as the events taken in tell.
    bool pressed() const { return pressed_; }

    // Changes of the keyboard's map heard of.
    uint64_t map_changes() const { return map_changes_; }
    // The XTest keyboard, which keys are lent on; -1 where there is none.
    int xtest_keyboard() const { return xtest_keyboard_; }

    std::set<KeyCode> held_keys;
    std::set<unsigned> held_buttons;
    std::set<KeyCode> own_keys;      // the keys of the step under way
    std::set<unsigned> own_buttons;  // the button of the click under way
    Seen seen;

private:
    bool keyboard_grab_probe();
    bool buttons_down();
    // What is down on the simulated devices.
    struct Down {
        std::vector<KeyCode> keys;
        std::vector<unsigned> buttons;
    };
    Down simulated_down();

    Display* dpy_;
    Window root_;
    int xkb_event_ = 0;  // the keyboard extension's event code
    int xi_opcode_ = 0;  // the input extension's
    int pointer_ = 2;    // the master pointer
    int xtest_keyboard_ = -1;
    Window table_ = 0;
    Window net_ = 0;
    uint64_t map_changes_ = 0;
    bool keyboard_grabbed_ = false;  // told by the table's focus events
    bool keyboard_probed_ = false;   // see keyboard_grab_probe
    bool own_focus_events_ = false;  // those of our own probe are taken in
    bool armed_ = false, pressed_ = false;
};

}  // namespace vm::platform::x11
