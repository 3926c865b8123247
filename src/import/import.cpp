#include "import/import.h"

#include "core/app_handle.h"
#include "data/packed_game.h"
#include "data/save.h"
#include "hand_reader/hand_reader.h"
#include "util/report.h"

#include <atomic>
#include <system_error>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace vm {

using Json = nlohmann::ordered_json;

namespace {

// A folder given twice, or under another spelling ("A", "A/", "A/.", a link
// to A), lists the same files again: each file is read once, where it was
// first listed.
std::vector<std::string> distinct_files(std::vector<std::string> files) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> out;
    out.reserve(files.size());
    for (auto& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second) continue;
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace

Result<Json> run_import(const std::vector<std::string>& paths, EventSink& events,
                        const ConnectionOpener& open_connection, const ImportOptions& options) {
    auto conn = open_connection();
    if (!conn) return Result<Json>::failure(conn.error());

    for (const auto& p : paths) {
        if (p.find('\0') != std::string::npos) return Result<Json>::failure(invalid_path_text(p));
    }
    auto listed = collect_history_files(paths);
    if (!listed) return Result<Json>::failure(listed.error());
    const std::vector<std::string> files = distinct_files(std::move(*listed));
    const int total_files = int(files.size());

    // Files are handed out in order, first come first served, to at most
    // `parallel_files` workers: the same as one task per file behind a
    // semaphore, without a thread per file.
    std::mutex games_mutex;
    // Games are kept packed until the save: a million records would not fit.
    std::vector<std::vector<std::string>> per_file;  // appended as files finish
    std::mutex progress_mutex;
    int processed = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_mutex;
    std::string failure;

    auto fail = [&](std::string why) {
        std::lock_guard lock(failure_mutex);
        if (!failed.exchange(true)) failure = std::move(why);
    };
    // One file's task: read, map and pack it. What it throws (memory
    // running out, say) fails the task as a read error does, instead of
    // ending the program from a worker thread.
    auto task = [&](const std::string& path) {
        auto hands = read_hand_file(path);
        if (!hands) {
            fail(hands.error());
            return;
        }
        std::vector<std::string> games;
        {
            std::vector<ParsedGame> mapped = map_games(std::move(*hands));
            games.reserve(mapped.size());
            for (const ParsedGame& g : mapped) games.push_back(pack_game(g));
        }
        {
            std::lock_guard lock(games_mutex);
            per_file.push_back(std::move(games));
        }
        {
            // held across the event, so the counts go out in order
            std::lock_guard lock(progress_mutex);
            ++processed;
            events.emit("import-progress", Json{{"processed_files", processed}, {"total_files", total_files}});
        }
    };
    auto worker = [&] {
        for (;;) {
            if (failed.load()) return;  // queued files are not started after a failure
            size_t i = next.fetch_add(1);
            if (i >= files.size()) return;
            const std::string& path = files[i];
            try {
                if (options.on_file_start) options.on_file_start(path);
                task(path);
            } catch (...) {
                fail(thrown_read_text(path));
            }
            if (options.on_file_end) options.on_file_end(path);
        }
    };

    const size_t workers = std::min(std::max<size_t>(options.parallel_files, 1), files.size());
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
        for (size_t t = 0; t < workers; ++t) threads.emplace_back(worker);
    } catch (const std::system_error& e) {
        // Fewer workers than asked for still read every file; with none,
        // the import fails.
        if (threads.empty()) return Result<Json>::failure(std::string("Task failed: ") + e.what());
    }
    for (auto& t : threads) t.join();

    if (failed.load()) return Result<Json>::failure("Task failed: " + failure);

    std::lock_guard lock(games_mutex);
    size_t count = 0;
    for (const auto& g : per_file) count += g.size();
    std::vector<std::string> all;
    all.reserve(count);
    for (auto& g : per_file) {
        std::move(g.begin(), g.end(), std::back_inserter(all));
        std::vector<std::string>().swap(g);
    }
    print_line("Inserting " + std::to_string(all.size()) + " games");
    auto saved = save_packed_hands(*conn, std::move(all));
    if (!saved) return Result<Json>::failure(saved.error());
    events.emit("import-completed", Json{{"total_files", total_files}});
    return Json();
}

Result<Json> run_import(const std::vector<std::string>& paths, AppHandle& app) {
    return run_import(paths, app.events(), connection_opener(app));
}

}  // namespace vm
