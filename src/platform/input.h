#pragma once

#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm::platform {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

enum class MouseButton { Left, Middle, Right };

// The one top-level window that aimed input must reach (see aim_at).
struct InputTarget {
    uint32_t window_id = 0;
    uint64_t generation = 0;  // as the window list gave it; 0: any window under the id
    // Where the pointer must be for a click or a key (screen coordinates):
    // put back there inside the step that sends it. None: wherever it is.
    std::optional<Point> point;
};

// The errors of an aimed event that was not sent, or of a click that may
// not have landed where it was sent.
// The window is gone, or another window is under its id.
inline constexpr std::string_view kTargetLost = "The target window no longer takes the input";
// Another window lies over the target point (or the window is not shown).
inline constexpr std::string_view kTargetCovered = "Another window lies over the target point";
// The pointer left the target point between a click's press and release.
inline constexpr std::string_view kPointerMoved = "The pointer moved during the click";
// The window does not hold the keyboard focus.
inline constexpr std::string_view kFocusLost = "The target window does not hold the keyboard focus";
// The user holds a mouse button or a key down, or has latched a modifier.
inline constexpr std::string_view kInputHeld = "A mouse button or a key is held down";
// Another program holds the keyboard or the pointer (an open menu, a
// remote-desktop viewer, a screenshot tool), or a click is still held back.
inline constexpr std::string_view kInputGrabbed = "Another program holds the keyboard or the mouse";
// Since the sequence's click a mouse button, a touch or a key (a modifier
// too) went down that the simulator did not press, even one let go at once
// (a touchpad's tap): it may have moved the box's caret, gone into the box
// or, a lone Alt, opened the window's menu, which takes the keys after it.
inline constexpr std::string_view kInputPressed = "A mouse button or a key was pressed during the input";
// Control, Alt, Super, Hyper or Meta is locked, or another locked modifier
// changes what a key of the step reads as.
inline constexpr std::string_view kModifierLocked = "A modifier key is locked";
// Seen after a key was sent: between the last check and the send the
// keyboard's state or map changed, a button went down, or another program
// took the keyboard. The key may have reached the window as another one.
inline constexpr std::string_view kHeldAtSend = "A mouse button or a key went down as the key was sent";
inline constexpr std::string_view kGrabbedAtSend = "Another program took the keyboard or the mouse as the key was sent";
inline constexpr std::string_view kLayoutChangedAtSend = "The keyboard layout changed as the key was sent";
// The program is ending (stop_input): nothing more is pressed.
inline constexpr std::string_view kInputStopped = "The program is ending";

// Keys the system presses by name; text goes through type_text.
enum class Key { Control, Shift, Alt, A, Home, End, Enter, Escape, Backspace };

// Simulated mouse and keyboard input in absolute screen coordinates. Every
// key or button it still holds is let go when it is destroyed, so a failure
// half-way through a sequence cannot leave a modifier down.
class InputSimulator {
public:
    virtual ~InputSimulator() = default;
    virtual Result<Point> cursor_position() = 0;
    virtual Result<void> move_mouse(Point to) = 0;
    virtual Result<void> click(MouseButton button) = 0;
    virtual Result<void> key_down(Key key) = 0;
    virtual Result<void> key_up(Key key) = 0;
    // Press and release.
    virtual Result<void> key_click(Key key) = 0;
    // UTF-8 text typed character by character, each with a key that the
    // keyboard's layout and locks, as they are when it is sent, read as
    // that character, alone or with Shift: never with a level-3 or level-5
    // shift, whose state some clients still apply to the key after it. A
    // character that no key gives so needs the key that lend_keys_for lent
    // it.
    virtual Result<void> type_text(std::string_view text) = 0;
    // Gives each character of the text that no key gives under the keyboard
    // as it is now (plain or with Shift) a key of its own, and waits until
    // the server has the new map. A client looks its keys up only at its
    // first key and hears of changes only after that: called before the
    // first event of a sequence, the map every client reads has the keys.
    // Lending nothing, fails with "No free key code for the character" when
    // the text needs more keys than there are to lend (a key lent before
    // and not needed by this text is lent anew, the one typed longest ago
    // first).
    virtual Result<void> lend_keys_for(std::string_view text) = 0;
    // Lets go of every key and button that the display's simulated keyboard
    // and pointer still hold, whoever pressed them there: this simulator's
    // own, and one that a key's action locked (MouseKeys locks a button).
    // What is still down after that ("mouse button 1", "key Shift_L");
    // nothing once all are up. The user's own devices are not looked at.
    virtual std::optional<std::string> let_go() = 0;
    // Whether some layout of the keyboard's map has the key (Key::A: the a
    // of select-all, which a single non-Latin layout lacks).
    virtual bool has_key(Key key) = 0;
    // Waits up to `limit` until the user holds no mouse button and no key
    // and has latched no modifier (a key this simulator holds is not the
    // user's; a lock such as Caps Lock is no hold). False when still held.
    virtual bool wait_until_released(std::chrono::milliseconds limit) = 0;
    // From now on every move, click, key press and typed character is sent
    // only if, at the moment it is sent, the target window still exists as
    // the same window (else kTargetLost). A click, a key and a move to the
    // target's point also need the user's hands off the mouse buttons and
    // the keys, as wait_until_released tells (else kInputHeld). A click or
    // key also needs the target's top-level window under the pointer, the
    // pointer first put back on the target's point when it has one (else
    // kTargetCovered), and a key the keyboard focus in that window (else
    // kFocusLost). The check and the event are one step, so nothing can
    // take the window's place between them. A click is checked again after
    // its release: the pointer still on the point over the window, or
    // kPointerMoved (the click was sent). A refused event sends nothing; the
    // text stops at the first refused character. Key releases are never
    // refused. std::nullopt ends the aim.
    virtual void aim_at(std::optional<InputTarget> target) = 0;
};

// Asks every input simulator to stop at its next step, for the program's
// end: from then on each move, click, key and lending is refused with
// kInputStopped (releases are not), and the simulator lets go of what it
// holds when it is destroyed. Any thread; one way, but for tests.
void stop_input();
bool input_stopped();
// Lets input through again: for tests that stop it more than once in one
// process.
void resume_input();

// Keys the simulators lent a character that no key of the layout gives
// stay lent until the program ends, so a client that reads its input late
// still reads that character: this puts back each one that still carries
// what was lent. For the program's own shutdown.
void put_back_lent_keys();
// Puts back the keys that runs of the program which ended without doing so
// (killed) left lent on the display: for the program's start, before any
// bet chooses a key.
void put_back_keys_of_ended_runs();

}  // namespace vm::platform
