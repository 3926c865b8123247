#include "platform/x11/x11_platform.h"

namespace vm::platform {

Result<std::unique_ptr<WindowList>> create_window_list() { return x11::make_window_list(); }
Result<std::unique_ptr<WindowForeground>> create_window_foreground() { return x11::make_window_foreground(); }
Result<std::unique_ptr<InputSimulator>> create_input_simulator() { return x11::make_input_simulator(); }
Result<std::unique_ptr<WindowCapture>> create_window_capture(uint32_t window_id) {
    return x11::make_window_capture(window_id);
}

}  // namespace vm::platform

namespace vm::platform {

bool borderless_capture_supported() { return false; }
Result<void> request_borderless_capture_access() { return Result<void>::failure("not supported"); }
Result<void> start_borderless_capture_access_request() { return Result<void>::failure("not supported"); }
Result<void> disable_capture_border(WindowCapture&) { return Result<void>::failure("not supported"); }

}  // namespace vm::platform
