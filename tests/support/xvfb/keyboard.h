#pragma once

#include <set>
#include <string>
#include <vector>

// Xlib's own declaration, without its macros in every test that reads this.
typedef struct _XDisplay Display;

namespace vm::test {

// A test display's keyboard as a user sets it up: the layouts given to
// setxkbmap, one of them active (locked, as a layout switch leaves it),
// and Caps Lock and Num Lock on or off.
struct KeyboardSetting {
    std::string layouts = "us";  // setxkbmap -layout, e.g. "us,ru"
    std::string variants;        // setxkbmap -variant, e.g. "bepo"; empty: none
    std::string options;         // setxkbmap -option, e.g. "kpdl:comma"; those of an earlier setting go
    int group = 0;               // the active layout, 0 for the first
    bool caps_lock = false;
    bool num_lock = false;
};

// The keyboard as the server holds it.
struct KeyboardState {
    std::string symbols;  // the compiled symbols' name, e.g. "pc+us+ru:2+inet(evdev)"
    int groups = 0;       // layouts
    int group = 0;        // the effective one
    int locked_group = 0;
    bool caps_lock = false;
    bool num_lock = false;
    unsigned latched_mods = 0;
    unsigned locked_mods = 0;
};

// Sets the keyboard; throws when setxkbmap fails. What the server then
// holds is for the caller to check with keyboard_state.
void set_keyboard(const std::string& display, const KeyboardSetting& setting);
KeyboardState keyboard_state(const std::string& display);
// Whether the server holds the setting: each layout in its place among the
// symbols, that many groups, the group locked and active, the locks as set.
// Empty when it does, else what differs.
std::string keyboard_differs(const std::string& display, const KeyboardSetting& setting);

// MouseKeys on or off, as Shift+Num Lock or the desktop's accessibility
// settings switch it: the keypad's keys then move the pointer and press
// its buttons.
void set_mouse_keys(const std::string& display, bool on);

// A layout switched to, as the switch key does (another client's request).
void lock_group(const std::string& display, int group);
// Modifiers latched for the next key, as sticky keys leave them; 0 lets go.
void latch_modifiers(const std::string& display, unsigned mods);
// Modifiers locked, as sticky keys lock one pressed twice: `mods` (of
// `which`) on, the others of `which` off.
void lock_modifiers(const std::string& display, unsigned which, unsigned mods);

// Key codes that carry no keysym, as the server has them now: what a
// program lends a key from, and gives back.
std::set<int> empty_codes(Display* d);
// The key codes down on the display, whoever pressed them.
std::vector<int> keys_down(Display* d);

// Every key code pressed on the display from its making on, by any
// keyboard, as the input extension's raw events tell (on a connection of
// its own, so it reads nothing of the caller's).
class RawKeys {
public:
    explicit RawKeys(Display* d);
    ~RawKeys();
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;
    // Those pressed so far, in order.
    std::vector<int> codes();

private:
    Display* own_ = nullptr;
    int opcode_ = 0;
    std::vector<int> codes_;
};

}  // namespace vm::test
