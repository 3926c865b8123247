#include "hand_reader/monitor/hand_history_monitor.h"

#include "data/save.h"
#include "hand_reader/hand_reader.h"
#include "util/report.h"
#include "util/shutdown.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace vm {

using Clock = std::chrono::system_clock;

MonitorClock MonitorClock::system() {
    return {[] { return Clock::now(); }, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

HandHistoryMonitor::HandHistoryMonitor(ConnectionOpener open_connection, std::vector<std::string> folders,
                                       MonitorClock clock, std::optional<Clock::time_point> resume_from)
    : shared_(std::make_shared<Shared>()) {
    shared_->open_connection = std::move(open_connection);
    shared_->folders = std::move(folders);
    shared_->clock = std::move(clock);
    shared_->last_scan = resume_from ? *resume_from : shared_->clock.now();
}

HandHistoryMonitor::HandHistoryMonitor(AppHandle& app, std::vector<std::string> folders,
                                       std::optional<Clock::time_point> resume_from)
    : HandHistoryMonitor(connection_opener(app), std::move(folders), MonitorClock::system(), resume_from) {}

Result<void> HandHistoryMonitor::start() {
    {
        std::lock_guard lock(shared_->running_mutex);
        if (shared_->running) return Ok{};
        shared_->running = true;
    }
    try {
        std::thread(run_loop, shared_).detach();
    } catch (const std::system_error& e) {
        std::lock_guard lock(shared_->running_mutex);
        shared_->running = false;
        return Result<void>::failure(std::string("Failed to start hand history monitor: ") + e.what());
    }
    return Ok{};
}

void HandHistoryMonitor::stop() {
    std::lock_guard lock(shared_->running_mutex);
    shared_->running = false;
}

bool HandHistoryMonitor::running() const {
    std::lock_guard lock(shared_->running_mutex);
    return shared_->running;
}

Clock::time_point HandHistoryMonitor::last_scan() const {
    std::lock_guard lock(shared_->last_scan_mutex);
    return shared_->last_scan;
}

void HandHistoryMonitor::run_loop(std::shared_ptr<Shared> s) {
    while (run_pass(*s)) s->clock.sleep(kMonitorPause);
}

bool HandHistoryMonitor::run_pass(Shared& s) {
    if (shutdown_requested()) return false;
    {
        std::lock_guard lock(s.running_mutex);
        if (!s.running) return false;
    }
    Clock::time_point since;
    {
        std::lock_guard lock(s.last_scan_mutex);
        since = s.last_scan;
    }
    if (shutdown_requested()) return false;

    // A hand appended while this pass reads, or later in the same second,
    // must be seen by the next pass.
    const Clock::time_point scan_start = s.clock.now();
    auto scan = scan_new_hands_tolerant(s.folders, since);
    if (!scan) {
        report_line("Error reading hand histories: " + scan.error());
        return true;  // last_scan kept: the same files are looked at again
    }
    std::vector<RawHand> hands = std::move(scan->hands);

    // Files that failed before are read again whatever their time; those
    // that fail now join them.
    std::set<std::string> still_unread;
    std::set<std::string> failed_now;
    for (const UnreadFile& f : scan->unread) failed_now.insert(f.path);
    for (const std::string& path : s.unread) {
        if (failed_now.count(path)) continue;
        if (modified_since_filter(path, since)) continue;  // the scan has just read it
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;  // removed: nothing left to read
        auto retried = read_hand_file(path);
        if (retried) {
            for (RawHand& h : *retried) hands.push_back(std::move(h));
        } else {
            report_line("Error reading hand histories: " + retried.error());
            still_unread.insert(path);
        }
    }
    for (const UnreadFile& f : scan->unread) {
        report_line("Error reading hand histories: " + f.error);
        still_unread.insert(f.path);
    }

    bool saved = true;
    if (!hands.empty() && !shutdown_requested()) {
        std::vector<ParsedGame> games = map_games(std::move(hands));
        if (!games.empty() && !shutdown_requested()) {
            auto conn = s.open_connection();
            if (!conn) {
                report_line("Error saving hand histories: " + conn.error());
                saved = false;
            } else if (auto r = save_hands(*conn, std::move(games)); !r) {
                report_line("Error saving hand histories: " + r.error());
                saved = false;
            }
        }
    }
    if (shutdown_requested()) return true;  // the next pass's first test ends the loop
    if (!saved) return true;  // kept, so this pass's files are tried again
    s.unread = std::move(still_unread);
    {
        std::lock_guard lock(s.last_scan_mutex);
        s.last_scan = scan_start - std::chrono::seconds(1);
    }
    return true;
}

}  // namespace vm
