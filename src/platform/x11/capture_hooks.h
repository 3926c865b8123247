#pragma once

// Test hooks of the window captures, process-wide; free of X's headers, so
// tests include them beside their own.

#include <cstdint>

namespace vm::platform::x11 {

// The next `count` shared-memory grabs fail as one racing a resize does.
void fail_shared_memory_grabs(int count);

// How many grabs went through shared memory and through the socket.
struct GrabCounts {
    std::uint64_t shared_memory = 0;
    std::uint64_t socket = 0;
};
GrabCounts grab_counts();

}  // namespace vm::platform::x11
