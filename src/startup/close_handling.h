#pragma once

#include <functional>
#include <string_view>

namespace vm {

enum class WindowEventKind { close_requested, destroyed, other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
    // Set by the handler to keep the window open.
    bool prevent_close = false;
};

// Asks the shell to leave its event loop with the code; any thread.
using ExitRequest = std::function<void(int code)>;

// The window-event handler: the main window's close request is prevented,
// the shutdown flag set, and the process ends with code 0 after 500 ms.
void on_window_event(std::string_view window_label, WindowEvent& event, const ExitRequest& exit_request);

// The body of the short-lived exit thread.
void delayed_exit_thread(ExitRequest exit_request);

// Flushes standard output and error and ends the process with the code,
// without running static destructors: detached threads may still be using
// the objects they would destroy.
[[noreturn]] void end_process(int code);

}  // namespace vm
