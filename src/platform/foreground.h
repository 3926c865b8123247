#pragma once

#include "util/result.h"

#include <cstdint>

namespace vm::platform {

// Restoring and activating a top-level window.
class WindowForeground {
public:
    virtual ~WindowForeground() = default;
    // Brings a minimised window back; a window that is not minimised keeps
    // its state (a maximised one stays maximised).
    virtual Result<void> restore(uint32_t window_id) = 0;
    // Raises the window and gives it the keyboard focus.
    virtual Result<void> bring_to_front(uint32_t window_id) = 0;
};

}  // namespace vm::platform
