#pragma once

#include <atomic>

namespace vm {

// Set once by the main window's close request and never cleared; every long
// loop reads it at the top of each pass.
extern std::atomic<bool> SHUTDOWN_REQUESTED;

inline bool shutdown_requested() { return SHUTDOWN_REQUESTED.load(std::memory_order_acquire); }

}  // namespace vm
