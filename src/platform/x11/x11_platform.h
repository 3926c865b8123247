#pragma once

#include "platform/platform.h"
#include "platform/x11/x11_display.h"

#include <functional>

namespace vm::platform::x11 {

Result<std::unique_ptr<WindowList>> make_window_list();
Result<std::unique_ptr<WindowForeground>> make_window_foreground();
Result<std::unique_ptr<InputSimulator>> make_input_simulator();
// `before_send` runs under the server's hold of every aimed send, after the
// checks and before the events: where a test puts the world's faults.
Result<std::unique_ptr<InputSimulator>> make_input_simulator(std::function<void()> before_send);
Result<std::unique_ptr<WindowCapture>> make_window_capture(uint32_t window_id);

}  // namespace vm::platform::x11
