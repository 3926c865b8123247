#pragma once

#include "data/connection.h"
#include "hand_reader/hand_reader.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class AppHandle;
class KvStore;

// The monitor's view of time, so tests run its passes without waiting.
// The wall clock dates the folders' scans, since files carry wall times;
// the wait for a file's last hand is timed on the steady clock, which no
// clock setting moves. A clock with no steady part follows its wall clock.
struct MonitorClock {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::chrono::steady_clock::time_point()> steady;
    static MonitorClock system();
};

inline constexpr std::chrono::seconds kMonitorPause{10};

// The client writes a hand in more than one go when it likes (12 s apart
// have been seen): a file's last hand is taken only once the file has kept
// its size and modification time this long, over at least two passes, or
// once another hand follows it.
inline constexpr std::chrono::seconds kQuietBeforeLastHand{20};

// Where the files whose last hand is held back are kept between starts.
inline constexpr std::string_view kMonitorStore = "hand-monitor.json";
inline constexpr std::string_view kHeldBackKey = "heldBackFiles";
// The held-back hands themselves, by path: a hand whose path no longer holds
// it (the file gone, cut, or another file under the name) is stored from
// here once it was seen quiet long enough.
inline constexpr std::string_view kHeldBackHandsKey = "heldBackHands";
// The held-back files whose path is not valid UTF-8, which a JSON text
// cannot hold as it is: each as {"pathHex": its bytes in hex, "path": a
// readable form, and "hand" when its hand is kept, as under
// kHeldBackHandsKey}. The other two keys hold the other paths as before, so
// stores of either form load in both.
inline constexpr std::string_view kHeldBackBytesKey = "heldBackFilesByBytes";

// Watches hand-history folders on a thread of its own: every ten seconds
// it reads each file changed since its folder's last scan and stores the
// games.
class HandHistoryMonitor {
public:
    // last_scan starts at the clock's now, or at `resume_from` when this
    // monitor replaces another (take that one's last_scan()). The files
    // with a held-back hand are read from `held_store` and kept in it; with
    // none they are kept in memory only.
    HandHistoryMonitor(ConnectionOpener open_connection, std::vector<std::string> folders,
                       MonitorClock clock = MonitorClock::system(),
                       std::optional<std::chrono::system_clock::time_point> resume_from = std::nullopt,
                       std::shared_ptr<KvStore> held_store = nullptr);
    HandHistoryMonitor(AppHandle& app, std::vector<std::string> folders,
                       std::optional<std::chrono::system_clock::time_point> resume_from = std::nullopt);

    // Starts the thread unless this monitor already runs one. The thread
    // is never joined; it holds the shared state it needs. When no thread
    // can be made the monitor stays stopped and the failure is returned.
    Result<void> start();
    // The thread ends at its next look at the flag.
    void stop();

    bool running() const;
    // The earliest of the folders' last scans: a monitor that replaces this
    // one and starts there misses no file.
    std::chrono::system_clock::time_point last_scan() const;

    // The state one thread shares with the monitor object.
    struct Shared;

    // One pass of the loop over the shared state: false when the loop is to
    // end. Tests call it directly.
    static bool run_pass(Shared& s);
    // run_pass, with whatever it throws reported, once per cause while it
    // lasts: a pass never ends the program or the monitoring.
    static bool run_pass_guarded(Shared& s);
    static void run_loop(std::shared_ptr<Shared> s);
    std::shared_ptr<Shared> shared() const { return shared_; }

private:
    std::shared_ptr<Shared> shared_;
};

struct HandHistoryMonitor::Shared {
    ConnectionOpener open_connection;
    std::vector<std::string> folders;
    MonitorClock clock;
    std::shared_ptr<KvStore> held_store;

    mutable std::mutex running_mutex;
    bool running = false;

    mutable std::mutex last_scan_mutex;
    std::chrono::system_clock::time_point last_scan;

    // Everything below is touched by the monitor's thread only (and by
    // tests between passes).

    // Per folder, the start of the last pass that listed it (less a
    // second): its files changed after it are read. A folder that cannot be
    // listed keeps its time, so its changes are read once it is back.
    std::map<std::string, std::chrono::system_clock::time_point> folder_since;
    // Folders whose listing failed on the last pass: their failure has been
    // reported and is not reported again until they are back.
    std::set<std::string> unlisted;

    // Changed files that could not be read: read again on every pass until
    // they are, whatever their time.
    std::set<std::string> unread;

    // The wall and steady clocks at the start of the last pass (or at
    // construction): a wall clock that advanced less than the steady one was
    // set back, and the folders' times go back with it.
    std::chrono::system_clock::time_point pass_wall;
    std::chrono::steady_clock::time_point pass_steady;

    // Files whose last hand is not stored yet, with the stamp they had when
    // first seen so and when that look was. Read again on every pass,
    // whatever their time, until the last hand is taken.
    using FileMark = FileStamp;
    struct KeptHand {
        std::string game;
        std::vector<std::string> lines;
    };
    struct Held {
        FileMark mark;
        std::chrono::steady_clock::time_point seen;
        bool known = false;     // false for a file named by the store alone: no mark yet
        bool changing = false;  // the last look found the hand grown, or the file changing as it was read
        std::optional<KeptHand> hand;
        bool operator==(const Held&) const = default;
    };
    std::map<std::string, Held> held;
    // Files whose last hand was taken, with their stamp then: one listed
    // as changed again without a change (dated after the pass) is not
    // held again.
    std::map<std::string, FileMark> taken;
    // Games whose "not stored" line was written, so a file that stays cut
    // says it once.
    std::set<std::string> told_lost;
    // Held paths said to name no regular file, so one that waits says it
    // once.
    std::set<std::string> told_not_file;
    // Unread files whose failure is said once while it stays the same (a
    // file too large, one whose read threw), with what was said.
    std::map<std::string, std::string> told_unread;
    // What the last passes threw, said once each until a pass runs through.
    std::set<std::string> told_pass_errors;
    // The store's two keys as last written: a failed save is tried again on
    // the next pass.
    nlohmann::json held_saved = nlohmann::json::array();
    nlohmann::json hands_saved = nlohmann::json::object();
    nlohmann::json bytes_saved = nlohmann::json::array();

    // Runs between a file's look and its read: tests land writes there.
    std::function<void(const std::string& path)> between_look_and_read;
};

}  // namespace vm
