#include "data/migrations.h"

#include "migration_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace vm {
namespace {

constexpr std::string_view kFailed = "Failed to run migrations";

constexpr std::string_view kBookkeeping =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    "version TEXT NOT NULL PRIMARY KEY, "
    "run_on TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)";

std::vector<Migration> load_compiled() {
    std::map<std::string, Migration> by_name;
    for (const EmbeddedFile& f : embedded::migration_files()) {
        std::string_view path = f.name;
        size_t slash = path.find('/');
        if (slash == std::string_view::npos) continue;
        std::string folder(path.substr(0, slash));
        std::string_view file = path.substr(slash + 1);
        Migration& m = by_name[folder];
        m.name = folder;
        m.version = migration_version(folder);
        if (file == "up.sql") m.up = f.view();
        if (file == "down.sql") m.down = f.view();
    }
    std::vector<Migration> out;
    for (auto& [name, m] : by_name)
        if (!m.version.empty()) out.push_back(std::move(m));
    std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
    return out;
}

}  // namespace

const std::vector<Migration>& compiled_migrations() {
    static const std::vector<Migration> list = load_compiled();
    return list;
}

std::string migration_version(std::string_view name) {
    size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) return {};
    std::string digits;
    for (char c : name.substr(0, underscore)) {
        if (c == '-') continue;
        if (c < '0' || c > '9') return {};
        digits += c;
    }
    return digits.size() == 14 ? digits : std::string();
}

Result<std::vector<std::string>> applied_migration_versions(sql::Connection& conn) {
    auto st = conn.prepare("SELECT version FROM schema_migrations ORDER BY version");
    if (!st) return Result<std::vector<std::string>>::failure(st.error());
    std::vector<std::string> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Result<std::vector<std::string>>::failure(row.error());
        if (!*row) break;
        out.push_back(st->column_text(0));
    }
    return out;
}

Result<void> run_migrations(sql::Connection& conn) { return run_migrations(conn, compiled_migrations()); }

std::string database_file_of(sql::Connection& conn) {
    const char* name = sqlite3_db_filename(conn.raw(), "main");
    return name ? std::string(name) : std::string();
}

Result<void> run_migrations(sql::Connection& conn, const std::vector<Migration>& migrations) {
    // The line stays as it was, followed by the file and SQLite's own
    // reason, so a damaged file, a read-only folder and a full disk can be
    // told apart.
    auto fail = [&](const std::string& why) {
        return Result<void>::failure(std::string(kFailed) + ": " + database_file_of(conn) + ": " + why);
    };
    // SQLite's reason, and what it leaves unsaid: "disk I/O error" alone
    // does not say that the disk is full, nor "unable to open database
    // file" that SQLite could open the file for reading only.
    auto fail_with = [&](const auto& result) {
        std::string why = result.error();
        const int code = sqlite3_errcode(conn.raw()) & 0xff;
        const int system = sqlite3_system_errno(conn.raw());
        if (system != 0 && (code == SQLITE_IOERR || code == SQLITE_FULL)) {
            why += " (" + std::string(std::strerror(system)) + ")";
        } else if ((code == SQLITE_CANTOPEN || code == SQLITE_READONLY) && sqlite3_db_readonly(conn.raw(), "main") == 1) {
            why += " (the file or its folder is read-only)";
        }
        return fail(why);
    };

    // Read before anything is written: a file this version cannot serve is
    // left exactly as it was.
    bool bookkept = false;
    {
        auto st = conn.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'");
        if (!st) return fail_with(st);
        auto found = st->step();
        if (!found) return fail_with(found);
        bookkept = *found && st->column_int(0) > 0;
    }
    if (bookkept && !migrations.empty()) {
        auto applied = applied_migration_versions(conn);
        if (!applied) return fail_with(applied);
        if (!applied->empty() && applied->back() > migrations.back().version) {
            return Result<void>::failure("The database " + database_file_of(conn) +
                                         " was written by a newer version of Vessa Marinet (schema version " +
                                         applied->back() + "; this version knows up to " +
                                         migrations.back().version + "); it is left unchanged");
        }
    }

    // WAL lets the HUD's readers go on while an import writes; the file
    // keeps the mode for every later connection.
    if (auto r = conn.exec("PRAGMA journal_mode = WAL"); !r) return fail_with(r);
    if (auto r = conn.exec(kBookkeeping); !r) return fail_with(r);
    auto applied = applied_migration_versions(conn);
    if (!applied) return fail_with(applied);
    for (const Migration& m : migrations) {
        if (std::binary_search(applied->begin(), applied->end(), m.version)) continue;
        auto tx = sql::Transaction::begin(conn, sql::Transaction::Kind::Immediate);
        if (!tx) return fail_with(tx);
        if (auto r = conn.exec(m.up); !r) return fail_with(r);
        auto record = conn.prepare("INSERT INTO schema_migrations (version, run_on) VALUES (?, CURRENT_TIMESTAMP)");
        if (!record) return fail_with(record);
        record->bind(0, m.version);
        if (auto r = record->run(); !r) return fail_with(r);
        if (auto r = tx->commit(); !r) return fail_with(r);
    }
    return Ok{};
}

}  // namespace vm
