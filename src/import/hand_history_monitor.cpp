#include "import/hand_history_monitor.h"

#include "core/app_handle.h"
#include "data/save.h"
#include "hand_reader/hand_reader.h"
#include "store/kv_store.h"
#include "util/quoted_input.h"
#include "util/report.h"
#include "util/shutdown.h"
#include "util/utf8.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <filesystem>
#include <system_error>
#include <thread>

namespace vm {

using Clock = std::chrono::system_clock;
using Held = HandHistoryMonitor::Shared::Held;
using FileMark = HandHistoryMonitor::Shared::FileMark;
using Shared = HandHistoryMonitor::Shared;

namespace {

using Steady = std::chrono::steady_clock;

Steady::time_point steady_now(const MonitorClock& clock) {
    if (clock.steady) return clock.steady();
    return Steady::time_point(std::chrono::duration_cast<Steady::duration>(clock.now().time_since_epoch()));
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

// A path's bytes in hex, for a path that JSON cannot hold as text.
std::string hex_of(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char c : bytes) {
        out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
        out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(char(hi * 16 + lo));
    }
    return out;
}

// The held-back files named by their bytes, and their kept hands as JSON
// by path.
std::vector<std::pair<std::string, std::optional<nlohmann::json>>> load_held_bytes(
    const std::shared_ptr<KvStore>& store) {
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> out;
    if (!store) return out;
    std::optional<nlohmann::json> value = store->get(kHeldBackBytesKey);
    if (!value || !value->is_array()) return out;
    for (const auto& v : *value) {
        if (!v.is_object() || !v.contains("pathHex") || !v["pathHex"].is_string()) continue;
        auto path = bytes_of_hex(v["pathHex"].get_ref<const std::string&>());
        if (!path || path->empty() || path->find('\0') != std::string::npos) continue;
        std::optional<nlohmann::json> hand;
        if (v.contains("hand")) hand = v["hand"];
        out.emplace_back(std::move(*path), std::move(hand));
    }
    return out;
}

nlohmann::json kept_json(const Held& h, Steady::time_point now) {
    // Written as it is read back, at most the wait: once the hand is quiet
    // the entry stays the same, and so does the store.
    constexpr auto longest = std::chrono::milliseconds(kQuietBeforeLastHand);
    const auto quiet =
        std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(now - h.seen), std::chrono::milliseconds(0), longest);
    nlohmann::json lines = nlohmann::json::array();
    for (const std::string& l : h.hand->lines) lines.push_back(l);
    return {{"game", h.hand->game},
            {"lines", std::move(lines)},
            {"size", h.mark.size},
            {"mtimeNs", h.mark.mtime_ns},
            {"device", h.mark.device},
            {"inode", h.mark.inode},
            {"quietMs", quiet.count()},
            {"changing", h.changing}};
}

// A whole number of the store that is at least 0; none for anything else
// (a fraction, a text, a negative number), which is no number this monitor
// writes.
std::optional<std::uint64_t> stored_unsigned(const nlohmann::json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return std::uint64_t(v.get<std::int64_t>());
    return std::nullopt;
}

// Any whole number of a signed 64-bit count: a file's time, which may lie
// before 1970.
std::optional<std::int64_t> stored_int64(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> stored_size(const nlohmann::json& v) {
    const auto n = stored_unsigned(v);
    if (!n || *n > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::int64_t(*n);
}

// A kept hand as the store holds it; none when any part is not what this
// monitor writes. Its quiet time counts on from `now`: the time the program
// was not running is not known, so it is not counted. A quiet time beyond
// the wait counts as the wait.
std::optional<Held> held_from_json(const nlohmann::json& j, Steady::time_point now) {
    if (!j.is_object()) return std::nullopt;
    try {
        Held h;
        h.known = true;
        const auto size = stored_size(j.at("size"));
        const auto mtime = stored_int64(j.at("mtimeNs"));
        const auto device = stored_unsigned(j.at("device"));
        const auto inode = stored_unsigned(j.at("inode"));
        const nlohmann::json& quiet_ms = j.at("quietMs");
        if (!size || !mtime || !device || !inode || !quiet_ms.is_number_integer()) return std::nullopt;
        h.mark = FileMark{*size, *mtime, *device, *inode};
        constexpr std::int64_t longest = std::chrono::milliseconds(kQuietBeforeLastHand).count();
        const std::int64_t quiet = quiet_ms.is_number_unsigned()
                                       ? std::int64_t(std::min<std::uint64_t>(quiet_ms.get<std::uint64_t>(), longest))
                                       : std::clamp<std::int64_t>(quiet_ms.get<std::int64_t>(), 0, longest);
        h.seen = now - std::chrono::milliseconds(quiet);
        h.changing = j.at("changing").get<bool>();
        Shared::KeptHand kept;
        kept.game = j.at("game").get<std::string>();
        const nlohmann::json& lines = j.at("lines");
        if (!lines.is_array()) return std::nullopt;
        for (const auto& l : lines) kept.lines.push_back(l.get<std::string>());
        h.hand = std::move(kept);
        return h;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// The hands of a file the client may still be writing: those another
// hand's first line follows, and the final one apart (none when the text
// has no hand line at all, or its final hand does not read as one yet).
struct FileHands {
    std::vector<RawHand> followed;
    std::optional<RawHand> last;
    std::optional<Shared::KeptHand> last_text;
    std::set<std::string> games;
    FileStamp after;
};

Result<FileHands> read_file_hands(const std::string& path) {
    auto read = read_lines_stamped(path);
    if (!read) return Result<FileHands>::failure(read.error());
    const std::span<const std::string> all(read->lines);
    std::vector<size_t> starts = find_hand_starts(all);
    // A final hand line the client has not ended yet is no hand yet (its
    // game number may be cut: "71" of "7101"); the hand before it ends
    // where that line begins.
    size_t hands_end = all.size();
    if (!starts.empty() && starts.back() + 1 == all.size() && !read->ended) {
        hands_end = starts.back();
        starts.pop_back();
    }
    FileHands out;
    out.after = read->after;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : hands_end;
        const auto lines = all.subspan(starts[k], end - starts[k]);
        out.games.insert(hand_game_number(lines[0]));
        auto hand = split_raw_hand(lines);
        if (k + 1 < starts.size()) {
            if (hand) out.followed.push_back(std::move(*hand));
            continue;
        }
        out.last_text = Shared::KeptHand{hand_game_number(lines[0]), std::vector<std::string>(lines.begin(), lines.end())};
        if (hand) out.last = std::move(*hand);
    }
    return out;
}

// read_file_hands, with what it throws (memory running out for a file
// larger than it says, say) taken as the file's failure: that file is
// passed over like one that cannot be read, and the others are read.
// `thrown` says it threw.
Result<FileHands> read_file_hands_caught(const std::string& path, bool& thrown) {
    thrown = true;
    try {
        auto read = read_file_hands(path);
        thrown = false;
        return read;
    } catch (...) {
        return Result<FileHands>::failure(thrown_read_text(path));
    }
}

// What a path names now, links followed, with `st` filled when it was
// looked at. Only "no such file" makes it gone: a look that fails for
// another reason (a folder not searchable, for one) says nothing of it.
enum class PathLook { file, not_file, gone, unknown };

PathLook look_at(const std::string& path, struct stat& st) {
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PathLook::gone : PathLook::unknown;
    return S_ISREG(st.st_mode) ? PathLook::file : PathLook::not_file;
}

// The listing names a folder's files "<folder>/<name>", the folder as given
// less any trailing separators.
bool folder_of(const std::string& file, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return std::filesystem::path(file).parent_path() == std::filesystem::path(folder);
}

}  // namespace

MonitorClock MonitorClock::system() {
    return {[] { return Clock::now(); }, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
            [] { return Steady::now(); }};
}

HandHistoryMonitor::HandHistoryMonitor(ConnectionOpener open_connection, std::vector<std::string> folders,
                                       MonitorClock clock, std::optional<Clock::time_point> resume_from,
                                       std::shared_ptr<KvStore> held_store)
    : shared_(std::make_shared<Shared>()) {
    shared_->open_connection = std::move(open_connection);
    shared_->folders = std::move(folders);
    shared_->clock = std::move(clock);
    shared_->held_store = std::move(held_store);
    shared_->pass_wall = shared_->clock.now();
    shared_->pass_steady = steady_now(shared_->clock);
    shared_->last_scan = resume_from ? *resume_from : shared_->pass_wall;
    for (const std::string& f : shared_->folders) shared_->folder_since.emplace(f, shared_->last_scan);
    // A hand held back by an earlier run is taken by this one: its files
    // are read on the first pass like those held back here. A path the
    // earlier version listed without its hand has no mark: read whole.
    const std::vector<std::string> stored = load_held(shared_->held_store);
    nlohmann::json hands = nlohmann::json::object();
    if (shared_->held_store) {
        if (auto v = shared_->held_store->get(kHeldBackHandsKey); v && v->is_object()) hands = std::move(*v);
    }
    for (const std::string& path : stored) {
        std::optional<Held> kept;
        if (hands.contains(path)) kept = held_from_json(hands[path], shared_->pass_steady);
        shared_->held.emplace(path, kept ? std::move(*kept) : Held{});
    }
    for (auto& [path, hand] : load_held_bytes(shared_->held_store)) {
        std::optional<Held> kept;
        if (hand) kept = held_from_json(*hand, shared_->pass_steady);
        shared_->held.emplace(path, kept ? std::move(*kept) : Held{});
    }
    shared_->held_saved = nlohmann::json(stored);
    shared_->hands_saved = std::move(hands);
    if (shared_->held_store) {
        if (auto v = shared_->held_store->get(kHeldBackBytesKey)) shared_->bytes_saved = std::move(*v);
    }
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
    while (run_pass_guarded(*s)) s->clock.sleep(kMonitorPause);
}

bool HandHistoryMonitor::run_pass_guarded(Shared& s) {
    std::string cause;
    try {
        const bool go_on = run_pass(s);
        s.told_pass_errors.clear();
        return go_on;
    } catch (const std::bad_alloc&) {
        cause = "not enough memory";
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
        cause = "an unknown failure";
    }
    if (s.told_pass_errors.insert(cause).second) report_line("Error monitoring hand histories: " + cause);
    return !shutdown_requested();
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
    const Steady::time_point pass_steady = steady_now(s.clock);
    {
        // Set back, the wall clock would date a file written now before the
        // folders' last scans: they go back by the step.
        const auto wall_advance = scan_start - s.pass_wall;
        const auto steady_advance = std::chrono::duration_cast<Clock::duration>(pass_steady - s.pass_steady);
        if (wall_advance < steady_advance - std::chrono::seconds(1)) {
            const auto step = steady_advance - wall_advance;
            for (auto& [folder, since] : s.folder_since) since -= step;
            std::lock_guard lock(s.last_scan_mutex);
            s.last_scan -= step;
        }
        s.pass_wall = scan_start;
        s.pass_steady = pass_steady;
    }

    // Each folder on its own: one that cannot be listed (a drive gone, a
    // folder renamed) costs only its own files, and says so once.
    std::vector<std::string> to_read;
    std::set<std::string> queued;
    std::vector<std::string> listed_folders;
    std::vector<std::string> listed_files;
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
        listed_files.insert(listed_files.end(), files->begin(), files->end());
    }
    // Files that failed before, and those with a held-back hand, are read
    // again whatever their time; those of a folder that could not be
    // listed wait for it.
    auto in_failed_folder = [&](const std::string& path) {
        return std::any_of(failed_folders.begin(), failed_folders.end(),
                           [&](const std::string& folder) { return folder_of(path, folder); });
    };
    // A path that names no regular file any more is no file to read: said
    // once, then left as a path that is gone.
    std::set<std::string> told_not_file = s.told_not_file;
    auto not_a_file = [&](const std::string& path) {
        if (told_not_file.insert(path).second) report_line("Error reading hand histories: " + not_regular_file_text(path));
    };
    std::set<std::string> dropped;  // removed files: nothing left to read
    for (const std::string& path : s.unread) {
        if (in_failed_folder(path)) continue;
        struct stat st {};
        switch (look_at(path, st)) {
            case PathLook::file: queue(path); break;
            case PathLook::not_file: not_a_file(path); [[fallthrough]];
            case PathLook::gone: dropped.insert(path); break;
            case PathLook::unknown: break;  // not known to be gone: tried again
        }
    }

    std::map<std::string, Held> held;
    std::vector<std::string> gone;        // held files no longer there
    std::vector<FileMark> moved_marks;    // kept files that may now be under another name
    for (const auto& [path, h] : s.held) {
        if (in_failed_folder(path)) {
            held.emplace(path, h);  // waits for its folder
            continue;
        }
        struct stat st {};
        const PathLook now = look_at(path, st);
        if (now == PathLook::unknown) {
            held.emplace(path, h);  // cannot be looked at now: not a file gone
            continue;
        }
        if (now != PathLook::file) {
            if (now == PathLook::not_file) not_a_file(path);
            gone.push_back(path);
            if (h.known) moved_marks.push_back(h.mark);
            continue;
        }
        queue(path);
        // Another file under the same name: the kept one may have been
        // renamed within the folders.
        if (h.known && (std::uint64_t(st.st_dev) != h.mark.device || std::uint64_t(st.st_ino) != h.mark.inode)) {
            moved_marks.push_back(h.mark);
        }
    }
    // A file renamed within the folders keeps its time, so the listing's
    // times do not bring it: the kept file's identity does. It only says
    // which file to read; the game read there says whether the hand is.
    if (!moved_marks.empty()) {
        for (const std::string& f : listed_files) {
            if (queued.count(f)) continue;
            const std::optional<FileMark> now = stamp_of(f);
            if (!now) continue;
            for (const FileMark& mark : moved_marks) {
                if (mark.device == now->device && mark.inode == now->inode) queue(f);
            }
        }
    }

    std::vector<RawHand> hands;
    std::set<std::string> still_unread;
    for (const std::string& path : s.unread) {
        if (!queued.count(path) && !dropped.count(path)) still_unread.insert(path);
    }
    std::set<std::string> told_lost = s.told_lost;
    std::map<std::string, std::string> told_unread = s.told_unread;
    std::map<std::string, FileMark> taken = s.taken;
    // A kept hand whose path no longer holds it: stored once it was seen
    // quiet long enough; lost, and said so, when it was still changing.
    // False while it waits.
    auto settle_kept = [&](const std::string& path, const Held& h, Steady::time_point now) {
        if (!h.hand) return true;
        if (h.changing) {
            if (told_lost.insert(h.hand->game).second) {
                report_line("Hand of game " + h.hand->game + " not stored: its file " + quoted_input(path) +
                            " was moved or cut while it was written");
            }
            return true;
        }
        if (now - h.seen < kQuietBeforeLastHand) return false;
        if (auto raw = split_raw_hand(h.hand->lines)) hands.push_back(std::move(*raw));
        return true;
    };
    // Every game of the files read in this pass, with the files that hold it.
    std::multimap<std::string, std::string> games_read;
    auto held_elsewhere = [&](const std::string& game, const std::string& path) {
        const auto [from, to] = games_read.equal_range(game);
        return std::any_of(from, to, [&](const auto& entry) { return entry.second != path; });
    };
    // Held paths whose file was cut before the kept hand's end or no longer
    // holds its game: the kept hand is settled once every file is read, and
    // until then the path's own last hand waits as `next`.
    struct Displaced {
        std::string path;
        Held kept;
        Steady::time_point look;
        std::optional<Held> next;
    };
    std::vector<Displaced> displaced;
    for (const std::string& path : to_read) {
        if (shutdown_requested()) return true;
        // The look that dates the file's quiet; the read's own stamp, after
        // it, must agree for the file to count as quiet.
        const Steady::time_point look = steady_now(s.clock);
        const std::optional<FileMark> before = stamp_of(path);
        if (s.between_look_and_read) s.between_look_and_read(path);
        bool thrown = false;
        auto read = read_file_hands_caught(path, thrown);
        if (!read) {
            if (struct stat st {}; look_at(path, st) == PathLook::not_file) {
                // Swapped for a FIFO, a device or a folder since it was looked at.
                not_a_file(path);
                if (s.held.count(path)) gone.push_back(path);
                continue;
            }
            // A file too large stays so, and a growing log would be said
            // on every pass: such a failure is said once while it lasts.
            // Others (a disk error) are said on every pass as before.
            if (thrown || read.error() == file_too_large_text(path, kMaxHandFileBytes)) {
                if (auto [it, fresh] = told_unread.try_emplace(path, read.error()); fresh || it->second != read.error()) {
                    it->second = read.error();
                    report_line("Error reading hand histories: " + read.error());
                }
            } else {
                told_unread.erase(path);
                report_line("Error reading hand histories: " + read.error());
            }
            still_unread.insert(path);
            if (auto it = s.held.find(path); it != s.held.end()) held.insert(*it);
            continue;
        }
        told_unread.erase(path);
        const auto kept = s.held.find(path);
        const bool has_kept = kept != s.held.end() && kept->second.known;
        const bool kept_gone = has_kept && kept->second.hand &&
                               (read->after.size < kept->second.mark.size || !read->games.count(kept->second.hand->game));
        // The file the path now names is another: its last hand is new to
        // this monitor.
        const Held* prior = has_kept && !kept_gone ? &kept->second : nullptr;
        for (RawHand& h : read->followed) {
            if (!told_lost.count(h.id)) hands.push_back(std::move(h));
        }
        for (const std::string& game : read->games) games_read.emplace(game, path);
        std::optional<Held> next;
        const bool quiet = before && *before == read->after;
        // A file dated after the pass (a clock ahead, a time far in the
        // future) is listed as changed on every pass: its last hand, once
        // taken, is not held again until the file changes.
        const auto was_taken = taken.find(path);
        const bool taken_as_is = !prior && quiet && was_taken != taken.end() && was_taken->second == read->after;
        if (was_taken != taken.end() && !taken_as_is) taken.erase(was_taken);
        if (read->last_text && !told_lost.count(read->last_text->game) && !taken_as_is) {
            const bool unchanged = quiet && prior && prior->mark == read->after;
            if (unchanged && look - prior->seen >= kQuietBeforeLastHand) {
                if (read->last) hands.push_back(std::move(*read->last));
                taken[path] = read->after;  // the file is read again when it changes
            } else {
                Held h;
                if (unchanged) {
                    h = *prior;
                } else {
                    h.mark = read->after;
                    h.known = true;
                    h.seen = quiet ? look : steady_now(s.clock);
                }
                // Changing: the same hand grew since the last look, or the
                // file changed while it was read. A hand seen for the first
                // time is not.
                const bool same_hand = prior && prior->hand && prior->hand->game == read->last_text->game;
                h.changing = !quiet || (same_hand && !unchanged);
                h.hand = std::move(read->last_text);
                next = std::move(h);
            }
        }
        if (kept_gone) {
            displaced.push_back({path, kept->second, look, std::move(next)});
        } else if (next) {
            held.emplace(path, std::move(*next));
        }
    }
    // Renamed within the folders, or written anew elsewhere in them: the
    // file that now gives the game takes it, by the usual rule.
    for (const std::string& path : gone) {
        const Held& h = s.held.at(path);
        if (h.hand && held_elsewhere(h.hand->game, path)) continue;
        if (!settle_kept(path, h, pass_steady)) held.emplace(path, h);
    }
    for (Displaced& d : displaced) {
        if (!held_elsewhere(d.kept.hand->game, d.path) && !settle_kept(d.path, d.kept, d.look)) {
            held.emplace(d.path, std::move(d.kept));  // the path's own last hand is looked at once it is settled
            continue;
        }
        if (d.next && !told_lost.count(d.next->hand->game)) held.emplace(d.path, std::move(*d.next));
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
    s.told_lost = std::move(told_lost);     // said once, whatever the save
    s.told_not_file = std::move(told_not_file);
    s.told_unread = std::move(told_unread);
    if (!saved) return true;                // kept, so this pass's files are tried again

    s.unread = std::move(still_unread);
    s.taken = std::move(taken);
    {
        const std::set<std::string> listed(listed_files.begin(), listed_files.end());
        std::erase_if(s.taken, [&](const auto& t) { return !listed.count(t.first); });
    }
    std::erase_if(s.told_unread, [&](const auto& told) { return !s.unread.count(told.first); });
    s.held = std::move(held);
    std::erase_if(s.told_not_file, [&](const std::string& path) { return !s.held.count(path); });
    for (const std::string& folder : listed_folders) s.folder_since[folder] = scan_start - std::chrono::seconds(1);
    Clock::time_point earliest = scan_start - std::chrono::seconds(1);
    for (const std::string& folder : s.folders) earliest = std::min(earliest, s.folder_since[folder]);
    {
        std::lock_guard lock(s.last_scan_mutex);
        s.last_scan = earliest;
    }

    // The list and the hands survive a restart, so a hand held back now is
    // taken by the next run even when this one ends first, and even when
    // its file goes meanwhile. Compared with the store's content rather
    // than with what this monitor wrote last: a monitor being replaced may
    // write its own once more after this one began.
    // A path that is not valid UTF-8 (a name written under a Latin-1
    // locale) cannot be JSON text: it is kept by its bytes, apart.
    if (s.held_store) {
        const Steady::time_point now = steady_now(s.clock);
        nlohmann::json list = nlohmann::json::array();
        nlohmann::json kept = nlohmann::json::object();
        nlohmann::json by_bytes = nlohmann::json::array();
        for (const auto& [path, h] : s.held) {
            if (is_valid_utf8(path)) {
                list.push_back(path);
                if (h.known && h.hand) kept[path] = kept_json(h, now);
                continue;
            }
            nlohmann::json entry = {{"pathHex", hex_of(path)}, {"path", inert_text(path)}};
            if (h.known && h.hand) entry["hand"] = kept_json(h, now);
            by_bytes.push_back(std::move(entry));
        }
        const nlohmann::json stored_bytes = s.held_store->get(kHeldBackBytesKey).value_or(nlohmann::json::array());
        if (s.held_store->get(kHeldBackKey) != list || list != s.held_saved ||
            s.held_store->get(kHeldBackHandsKey) != kept || kept != s.hands_saved || stored_bytes != by_bytes ||
            by_bytes != s.bytes_saved) {
            s.held_store->set(kHeldBackKey, list);
            s.held_store->set(kHeldBackHandsKey, kept);
            // Written only when it holds a path, so a store without such
            // paths stays the landed form.
            if (by_bytes.empty()) {
                s.held_store->remove(kHeldBackBytesKey);
            } else {
                s.held_store->set(kHeldBackBytesKey, by_bytes);
            }
            if (auto r = s.held_store->save(); !r) {
                report_line("Failed to save the held-back hand-history files: " + r.error());
            } else {
                s.held_saved = std::move(list);
                s.hands_saved = std::move(kept);
                s.bytes_saved = std::move(by_bytes);
            }
        }
    }
    return true;
}

}  // namespace vm
