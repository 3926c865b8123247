#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vm {

class AppHandle;
class HandHistoryMonitor;

// Builds the monitor that a start of the hand-history monitoring puts into
// the slot: over the folders read from the store, starting from
// `resume_from` when it replaces a running monitor, else from now.
using HistoryMonitorFactory = std::function<std::shared_ptr<HandHistoryMonitor>(
    AppHandle& app, std::vector<std::string> folders,
    std::optional<std::chrono::system_clock::time_point> resume_from)>;

// The real one: the system clock and the shell's database folder.
HistoryMonitorFactory system_history_monitor_factory();

// What the command bodies build with; tests give their own.
struct CommandServices {
    HistoryMonitorFactory make_history_monitor = system_history_monitor_factory();
};

}  // namespace vm
