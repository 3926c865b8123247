#pragma once

#include "xvfb/window_manager.h"

#include <string>

namespace vm::test {

// Openbox managing a test's display, stopped by its process id. Ready once
// it manages the screen (it then runs its start-up command).
class Openbox : public WindowManagerProcess {
public:
    explicit Openbox(const std::string& display = "");  // empty: the test's own DISPLAY
};

}  // namespace vm::test
