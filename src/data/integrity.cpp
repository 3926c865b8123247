#include "data/integrity.h"

#include "util/report.h"
#include "util/shutdown.h"

#include <sqlite3.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>

namespace vm {

namespace {

// One row may list several problems, a line each, after a line that only
// names the schema ("*** in database main ***").
std::string first_problem(const std::string& row) {
    size_t start = 0;
    while (start < row.size()) {
        size_t end = row.find('\n', start);
        if (end == std::string::npos) end = row.size();
        const std::string line = row.substr(start, end - start);
        if (!line.empty() && !line.starts_with("*** in database")) return line;
        start = end + 1;
    }
    const size_t nl = row.find('\n');
    return nl == std::string::npos ? row : row.substr(0, nl);
}

}  // namespace

Result<std::optional<std::string>> quick_check_database(const std::filesystem::path& database_file) {
    using R = Result<std::optional<std::string>>;
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(database_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (opened != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
        sqlite3_close(db);
        return R::failure(why);
    }
    // A long check of a large file must not hold up the program's exit.
    sqlite3_progress_handler(db, 10000, [](void*) { return shutdown_requested() ? 1 : 0; }, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    std::optional<std::string> problem;
    std::string error;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const std::string row = text ? text : "";
            if (row != "ok") problem = first_problem(row);
        } else if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
            problem = sqlite3_errmsg(db);
        } else if (rc != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
        }
    } else if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
        problem = sqlite3_errmsg(db);
    } else {
        error = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (!error.empty()) return R::failure(error);
    return problem;
}

std::string database_damage_line(const std::filesystem::path& database_file, std::string_view problem) {
    return "Database check of " + database_file.string() + " found damage: " + std::string(problem) +
           "; the file is left as it is";
}

void start_background_quick_check(const std::filesystem::path& database_file,
                                  std::function<void(const std::string&)> report, std::chrono::milliseconds delay) {
    std::thread([database_file, report = std::move(report), delay] {
        pthread_setname_np(pthread_self(), "db-quick-check");
        // Reading a large file end to end must not slow the program's own
        // start or its work: the check waits for the pages to load, then
        // gets the processor only when nothing else wants it.
        sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            if (shutdown_requested()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        auto found = quick_check_database(database_file);
        if (!found || !*found) return;
        const std::string line = database_damage_line(database_file, **found);
        if (report) {
            report(line);
        } else {
            report_line(line);
        }
    }).detach();
}

}  // namespace vm
