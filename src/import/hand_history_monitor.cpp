#include "import/hand_history_monitor.h"

#include "core/app_handle.h"
#include "data/save.h"
#include "hand_reader/hand_reader.h"
#include "store/kv_store.h"
#include "util/quoted_input.h"
#include "util/report.h"
#include "util/shutdown.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

namespace vm {

using Clock = std::chrono::system_clock;
using Held = HandHistoryMonitor::Shared::Held;
using FileMark = HandHistoryMonitor::Shared::FileMark;

namespace {

std::optional<FileMark> mark_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileMark{std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::vector<std::string> load_held(const std::shared_ptr<KvStore>& store) {
    std::vector<std::string> paths;
    if (!store) return paths;
    std::optional<nlohmann::json> value = store->get(kHeldBackKey);
    if (!value || !value->is_array()) return paths;
    for (const auto& v : *value) {
        if (v.is_string() && v.get_ref<const std::string&>().find('\0') == std::string::npos) {
            paths.push_back(v.get<std::string>());
        }
    }
    return paths;
}

// The hands of a file the client may still be writing: those another
// hand's first line follows, and the final one apart (none when the text
// has no hand line at all, or its final hand does not read as one yet).
struct FileHands {
    std::vector<RawHand> followed;
    std::optional<RawHand> last;
    bool ends_in_hand = false;
};

Result<FileHands> read_file_hands(const std::string& path) {
    auto lines = read_lines(path);
    if (!lines) return Result<FileHands>::failure(lines.error());
    const std::span<const std::string> all(*lines);
    const std::vector<size_t> starts = find_hand_starts(all);
    FileHands out;
    out.ends_in_hand = !starts.empty();
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : all.size();
        auto hand = split_raw_hand(all.subspan(starts[k], end - starts[k]));
        if (!hand) continue;
        if (k + 1 < starts.size()) {
            out.followed.push_back(std::move(*hand));
        } else {
            out.last = std::move(*hand);
        }
    }
    return out;
}

// The listing names a folder's files "<folder>/<name>", the folder as given
// less any trailing separators.
bool folder_of(const std::string& file, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return std::filesystem::path(file).parent_path() == std::filesystem::path(folder);
}

}  // namespace

MonitorClock MonitorClock::system() {
    return {[] { return Clock::now(); }, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

HandHistoryMonitor::HandHistoryMonitor(ConnectionOpener open_connection, std::vector<std::string> folders,
                                       MonitorClock clock, std::optional<Clock::time_point> resume_from,
                                       std::shared_ptr<KvStore> held_store)
    : shared_(std::make_shared<Shared>()) {
    shared_->open_connection = std::move(open_connection);
    shared_->folders = std::move(folders);
    shared_->clock = std::move(clock);
    shared_->held_store = std::move(held_store);
    shared_->last_scan = resume_from ? *resume_from : shared_->clock.now();
    for (const std::string& f : shared_->folders) shared_->folder_since.emplace(f, shared_->last_scan);
    // A hand held back by an earlier run is taken by this one: its files
    // are read on the first pass like those held back here.
    const std::vector<std::string> stored = load_held(shared_->held_store);
    for (const std::string& path : stored) shared_->held.emplace(path, Held{});
    shared_->held_saved = nlohmann::json(stored);
}

HandHistoryMonitor::HandHistoryMonitor(AppHandle& app, std::vector<std::string> folders,
                                       std::optional<Clock::time_point> resume_from)
    : HandHistoryMonitor(connection_opener(app), std::move(folders), MonitorClock::system(), resume_from, [&app] {
          auto store = app.stores().open(kMonitorStore);
          if (!store) {
              report_line("Failed to get store: " + store.error());
              return std::shared_ptr<KvStore>();
          }
          return *store;
      }()) {}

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
    if (shutdown_requested()) return false;

    // A hand appended while this pass reads, or later in the same second,
    // must be seen by the next pass.
    const Clock::time_point scan_start = s.clock.now();

    // Each folder on its own: one that cannot be listed (a drive gone, a
    // folder renamed) costs only its own files, and says so once.
    std::vector<std::string> to_read;
    std::set<std::string> queued;
    std::vector<std::string> listed_folders;
    std::vector<std::string> failed_folders;
    auto queue = [&](const std::string& path) {
        if (queued.insert(path).second) to_read.push_back(path);
    };
    for (const std::string& folder : s.folders) {
        auto files = collect_history_files({folder});
        if (!files) {
            failed_folders.push_back(folder);
            if (s.unlisted.insert(folder).second) report_line("Error reading hand histories: " + files.error());
            continue;
        }
        if (s.unlisted.erase(folder)) report_line("Reading hand histories again from " + quoted_input(folder));
        listed_folders.push_back(folder);
        const Clock::time_point since = s.folder_since.count(folder) ? s.folder_since[folder] : s.last_scan;
        for (const std::string& f : *files) {
            if (modified_since_filter(f, since)) queue(f);
        }
    }
    // Files that failed before, and those with a held-back hand, are read
    // again whatever their time; those of a folder that could not be
    // listed wait for it.
    auto in_failed_folder = [&](const std::string& path) {
        return std::any_of(failed_folders.begin(), failed_folders.end(),
                           [&](const std::string& folder) { return folder_of(path, folder); });
    };
    std::set<std::string> dropped;  // removed files: nothing left to read
    auto queue_again = [&](const std::string& path) {
        if (in_failed_folder(path)) return;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            dropped.insert(path);
            return;
        }
        queue(path);
    };
    for (const std::string& path : s.unread) queue_again(path);
    for (const auto& [path, held] : s.held) queue_again(path);

    std::vector<RawHand> hands;
    std::set<std::string> still_unread;
    std::map<std::string, Held> held;
    for (const auto& [path, h] : s.held) {
        if (!queued.count(path) && !dropped.count(path)) held.emplace(path, h);  // waits for its folder
    }
    for (const std::string& path : s.unread) {
        if (!queued.count(path) && !dropped.count(path)) still_unread.insert(path);
    }
    for (const std::string& path : to_read) {
        if (shutdown_requested()) return true;
        // Taken before the read: a write during it makes the next pass see
        // a change, never a quiet file that is not.
        const std::optional<FileMark> mark = mark_of(path);
        auto read = read_file_hands(path);
        if (!read) {
            report_line("Error reading hand histories: " + read.error());
            still_unread.insert(path);
            if (auto it = s.held.find(path); it != s.held.end()) held.insert(*it);
            continue;
        }
        for (RawHand& h : read->followed) hands.push_back(std::move(h));
        if (!read->ends_in_hand) continue;
        const auto before = s.held.find(path);
        const bool unchanged =
            mark && before != s.held.end() && before->second.known && before->second.mark == *mark;
        if (unchanged && scan_start - before->second.seen >= kQuietBeforeLastHand) {
            if (read->last) hands.push_back(std::move(*read->last));
            continue;  // taken: the file is read again when it changes
        }
        if (unchanged) {
            held.insert(*before);
        } else {
            held.emplace(path, Held{mark.value_or(FileMark{}), scan_start, mark.has_value()});
        }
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
    if (!saved) return true;                // kept, so this pass's files are tried again

    s.unread = std::move(still_unread);
    s.held = std::move(held);
    for (const std::string& folder : listed_folders) s.folder_since[folder] = scan_start - std::chrono::seconds(1);
    Clock::time_point earliest = scan_start - std::chrono::seconds(1);
    for (const std::string& folder : s.folders) earliest = std::min(earliest, s.folder_since[folder]);
    {
        std::lock_guard lock(s.last_scan_mutex);
        s.last_scan = earliest;
    }

    // The list survives a restart, so a hand held back now is taken by the
    // next run even when this one ends first. Compared with the store's
    // content rather than with what this monitor wrote last: a monitor
    // being replaced may write its own list once more after this one began.
    if (s.held_store) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [path, h] : s.held) list.push_back(path);
        if (s.held_store->get(kHeldBackKey) != list || list != s.held_saved) {
            s.held_store->set(kHeldBackKey, list);
            if (auto r = s.held_store->save(); !r) {
                report_line("Failed to save the held-back hand-history files: " + r.error());
            } else {
                s.held_saved = std::move(list);
            }
        }
    }
    return true;
}

}  // namespace vm
