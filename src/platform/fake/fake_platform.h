#pragma once

// An in-memory desktop for unit tests: windows, a cursor and a log of every
// call, with a failure to inject at any named step.

#include "platform/platform.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vm::platform::fake {

struct FakeSurface {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t row_pitch = 0;
    std::vector<uint8_t> bgra;  // row_pitch * height bytes
    bool opaque = false;
};

class FakeDesktop : public std::enable_shared_from_this<FakeDesktop> {
public:
    std::vector<WindowInfo> windows;          // top of the stacking order first
    std::map<uint32_t, FakeSurface> images;   // what a capture of a window gives
    Point cursor;
    std::vector<std::string> log;             // "move 10,20", "key_down Control", ...
    // A step name ("list", "restore", "front", "cursor", "move", "click",
    // "key_down Control", "key_click A", "key_up Control", "type", "grab",
    // "input", "capture", "lend" (lend_keys_for), or "type <character>" for
    // that character alone)
    // mapped to the error text it fails with.
    std::map<std::string, std::string> failures;
    // Rectangle a window takes once brought to the front, as a window manager
    // may move a restored window.
    std::map<uint32_t, WindowInfo> after_front;
    // Whether some layout has the a of select-all.
    bool layout_has_a = true;
    // The window holding the keyboard focus (bring_to_front gives it).
    std::optional<uint32_t> focus;
    // The user holds a mouse button or a key down, and lets go while
    // wait_until_released waits, or not.
    bool user_holds = false;
    bool user_lets_go = false;
    // Called before every input event with its number (0 first, counted over
    // all simulators), without the lock: a test makes a window vanish or
    // another take its place at the Nth event.
    std::function<void(FakeDesktop&, int)> before_input;
    int input_events = 0;
    // Called between a click's press and release, without the lock: the
    // user's hand on the mouse.
    std::function<void(FakeDesktop&)> mid_click;

    // The top-level window at a screen point (minimised ones are nowhere).
    std::optional<uint32_t> window_at(Point p);
    // What aimed input needs of its target: a move that it is there (and,
    // to the target's point, nothing held by the user), a click that it is
    // under the pointer too, a key the keyboard focus as well.
    enum class Needs { window, hands_off, pointer, focus };
    // Why aimed input would not reach the target now (the errors of
    // InputSimulator::aim_at); nothing when it would. For a click or a key
    // the cursor is first put back on the target's point ("put back x,y").
    std::optional<std::string_view> refusal(const InputTarget& target, Needs needs);

    void record(std::string line);
    std::vector<std::string> log_copy();
    std::optional<std::string> failure_for(const std::string& step);
    // What stays down on the simulated devices once a simulator lets go
    // ("mouse button 1"), and how often simulators let go.
    std::optional<std::string> still_down;
    int let_go_calls = 0;
    // Keys held by live simulators, for checking that nothing stays down.
    std::vector<std::string> held_keys();

    Result<std::unique_ptr<WindowList>> window_list();
    Result<std::unique_ptr<WindowForeground>> foreground();
    Result<std::unique_ptr<InputSimulator>> input_simulator();
    Result<std::unique_ptr<WindowCapture>> window_capture(uint32_t window_id);

    std::mutex mutex;
    std::multiset<std::string> held;
};

const char* key_name(Key key);

}  // namespace vm::platform::fake
