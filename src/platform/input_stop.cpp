#include "platform/input.h"

#include <atomic>

namespace vm::platform {
namespace {

std::atomic<bool> stopped{false};

}  // namespace

void stop_input() { stopped.store(true, std::memory_order_seq_cst); }
bool input_stopped() { return stopped.load(std::memory_order_seq_cst); }
void resume_input() { stopped.store(false, std::memory_order_seq_cst); }

}  // namespace vm::platform
