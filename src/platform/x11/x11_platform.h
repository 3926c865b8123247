#pragma once

#include "platform/platform.h"
#include "platform/x11/x11_display.h"

namespace vm::platform::x11 {

Result<std::unique_ptr<WindowList>> make_window_list();
Result<std::unique_ptr<WindowForeground>> make_window_foreground();
Result<std::unique_ptr<InputSimulator>> make_input_simulator();
Result<std::unique_ptr<WindowCapture>> make_window_capture(uint32_t window_id);

}  // namespace vm::platform::x11
