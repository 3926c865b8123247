#pragma once

#include "core/app_handle.h"

#include <functional>

namespace vm {

struct UpdaterSettings;

// What a test program adds to the shell's start.
struct RunHooks {
    // On the main thread, right after a successful setup hook.
    std::function<void(AppHandle&)> after_setup;
    // Before the event loop: changes the updater's built-in settings.
    std::function<void(UpdaterSettings&)> updater_settings;
};

// Assembles the shell, runs the setup hook when its event loop starts and
// serves the pages until the exit request; never returns.
[[noreturn]] void run(int argc, char** argv, RunHooks hooks = {});

}  // namespace vm
