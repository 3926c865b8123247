#include "platform/x11/x11_platform.h"

#include <mutex>

namespace vm::platform {

Result<std::unique_ptr<WindowList>> create_window_list() { return x11::make_window_list(); }
Result<std::unique_ptr<WindowForeground>> create_window_foreground() { return x11::make_window_foreground(); }
Result<std::unique_ptr<InputSimulator>> create_input_simulator() { return x11::make_input_simulator(); }
Result<std::unique_ptr<WindowCapture>> create_window_capture(uint32_t window_id) {
    return x11::make_window_capture(window_id);
}

namespace {
std::mutex g_unreachable_mutex;
std::optional<std::string> g_unreachable;
}  // namespace

void set_tables_unreachable(std::string reason) {
    std::lock_guard lock(g_unreachable_mutex);
    g_unreachable = std::move(reason);
}

std::optional<std::string> tables_unreachable() {
    std::lock_guard lock(g_unreachable_mutex);
    return g_unreachable;
}

}  // namespace vm::platform

namespace vm::platform {

bool borderless_capture_supported() { return false; }
Result<void> request_borderless_capture_access() { return Result<void>::failure("not supported"); }
Result<void> start_borderless_capture_access_request() { return Result<void>::failure("not supported"); }
Result<void> disable_capture_border(WindowCapture&) { return Result<void>::failure("not supported"); }

}  // namespace vm::platform
