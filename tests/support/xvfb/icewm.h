#pragma once

#include "xvfb/window_manager.h"

#include <string>

namespace vm::test {

// IceWM managing a test's display with its built-in settings (four
// workspaces, a task bar at the bottom), stopped by its process id. It hides
// another workspace's windows by unmapping them, leaving them Normal. Ready
// once it names itself on the root; `replace` takes over from the manager
// that runs, which ends by itself.
class Icewm : public WindowManagerProcess {
public:
    explicit Icewm(const std::string& display = "", bool replace = false);
};

}  // namespace vm::test
