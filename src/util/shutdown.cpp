#include "util/shutdown.h"

namespace vm {

std::atomic<bool> SHUTDOWN_REQUESTED{false};

}  // namespace vm
