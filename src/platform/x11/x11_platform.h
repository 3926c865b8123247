#pragma once

#include "platform/platform.h"
#include "platform/x11/x11_display.h"

#include <functional>

namespace vm::platform::x11 {

Result<std::unique_ptr<WindowList>> make_window_list();
Result<std::unique_ptr<WindowForeground>> make_window_foreground();
Result<std::unique_ptr<InputSimulator>> make_input_simulator();
// Where a test puts the world's faults: moments of the server's hold of an
// aimed send, the hook given the held connection (the only one the server
// serves then; input sent through it stands for the real mouse and
// keyboard, which the server still takes while it is held).
enum class HeldStep {
    before_checks,              // the hold taken, nothing looked at yet
    after_hold_reads,           // the hands, locks and grabs read; for a key the keyboard read next
    before_events,              // after the checks, before the events
    between_press_and_release,  // of a click
    after_events,               // the events sent, before what the server told of them is taken in
};
using HeldStepHook = std::function<void(HeldStep, Display*)>;
Result<std::unique_ptr<InputSimulator>> make_input_simulator(HeldStepHook hook);
Result<std::unique_ptr<WindowCapture>> make_window_capture(uint32_t window_id);

}  // namespace vm::platform::x11
