#pragma once

#include "util/result.h"

#include <functional>
#include <string>

namespace vm {

// Starts a detached thread under a name a profile shows ("mon", "wrk-<id>",
// "rec-<id>", the id being the table window's). Nothing escapes the body:
// an exception ends the thread with a line on standard error. Fails with a
// text when the system gives no thread.
Result<void> start_hud_thread(const std::string& name, std::function<void()> body);

// How many threads started so far are still running; tests wait on it.
int hud_threads_running();

}  // namespace vm
