#pragma once

#include "data/connection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vm {

class AppHandle;

// The monitor's view of time, so tests run its passes without waiting.
struct MonitorClock {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    static MonitorClock system();
};

inline constexpr std::chrono::seconds kMonitorPause{10};

// Watches hand-history folders on a thread of its own: every ten seconds
// it reads each file changed since its last scan and stores the games.
class HandHistoryMonitor {
public:
    // last_scan starts at the clock's now, or at `resume_from` when this
    // monitor replaces another (take that one's last_scan()).
    HandHistoryMonitor(ConnectionOpener open_connection, std::vector<std::string> folders,
                       MonitorClock clock = MonitorClock::system(),
                       std::optional<std::chrono::system_clock::time_point> resume_from = std::nullopt);
    HandHistoryMonitor(AppHandle& app, std::vector<std::string> folders,
                       std::optional<std::chrono::system_clock::time_point> resume_from = std::nullopt);

    // Starts the thread unless this monitor already runs one. The thread
    // is never joined; it holds the shared state it needs. When no thread
    // can be made the monitor stays stopped and the failure is returned.
    Result<void> start();
    // The thread ends at its next look at the flag.
    void stop();

    bool running() const;
    std::chrono::system_clock::time_point last_scan() const;

    // The state one thread shares with the monitor object.
    struct Shared;

    // One pass of the loop over the shared state: false when the loop is to
    // end. Tests call it directly.
    static bool run_pass(Shared& s);
    static void run_loop(std::shared_ptr<Shared> s);
    std::shared_ptr<Shared> shared() const { return shared_; }

private:
    std::shared_ptr<Shared> shared_;
};

struct HandHistoryMonitor::Shared {
    ConnectionOpener open_connection;
    std::vector<std::string> folders;
    MonitorClock clock;

    mutable std::mutex running_mutex;
    bool running = false;

    mutable std::mutex last_scan_mutex;
    std::chrono::system_clock::time_point last_scan;

    // Changed files that could not be read: read again on every pass until
    // they are, whatever their time. Only the monitor's thread touches it.
    std::set<std::string> unread;
};

}  // namespace vm
