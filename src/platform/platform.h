#pragma once

// The platform facilities of this build: one factory per facility, each
// opening what it needs of the desktop (on X11 its own display connection).

#include "platform/foreground.h"
#include "platform/input.h"
#include "platform/window_capture.h"
#include "platform/window_list.h"

#include <memory>
#include <optional>
#include <string>

namespace vm::platform {

Result<std::unique_ptr<WindowList>> create_window_list();
Result<std::unique_ptr<WindowForeground>> create_window_foreground();
Result<std::unique_ptr<InputSimulator>> create_input_simulator();
Result<std::unique_ptr<WindowCapture>> create_window_capture(uint32_t window_id);

// Why the desktop's windows cannot be followed in this process, when the
// program shows its own windows without a display of the tables' kind (a
// Wayland session without an X display that answers). Said once at start,
// before any table is looked for; nothing while tables can be followed.
void set_tables_unreachable(std::string reason);
std::optional<std::string> tables_unreachable();

}  // namespace vm::platform

namespace vm::platform {

// Captures without the system's capture border, and the user's consent to
// them. X11 draws no such border: not supported there.
bool borderless_capture_supported();
// Blocks until the request is answered.
Result<void> request_borderless_capture_access();
// Starts the request and returns at once; the answer is not awaited.
Result<void> start_borderless_capture_access_request();
// Switches the border off on a capture; only where supported.
Result<void> disable_capture_border(WindowCapture& capture);

}  // namespace vm::platform
