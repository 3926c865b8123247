#include "data/connection.h"

#include "core/app_config.h"
#include "core/app_handle.h"

#include <sqlite3.h>

namespace vm {

std::filesystem::path database_path(const std::filesystem::path& app_data_dir) {
    return app_data_dir / configured_database_filename();
}

Result<sql::Connection> establish_connection(const std::filesystem::path& app_data_dir) {
    const std::string path = database_path(app_data_dir).string();
    auto fail = [&](const std::string& why) {
        return Result<sql::Connection>::failure("Error connecting to " + path + ": " + why);
    };
    auto conn = sql::Connection::open(path);
    if (!conn) return fail(conn.error());
    // Debian's engine leaves foreign keys off by default.
    if (auto on = conn->exec("PRAGMA foreign_keys = ON"); !on) return fail(on.error());
    sqlite3_busy_timeout(conn->raw(), kBusyTimeoutMs);
    return conn;
}

Result<sql::Connection> establish_connection(AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return Result<sql::Connection>::failure(dir.error());
    return establish_connection(*dir);
}

ConnectionOpener connection_opener(const std::filesystem::path& app_data_dir) {
    return [app_data_dir] { return establish_connection(app_data_dir); };
}

ConnectionOpener connection_opener(AppHandle& app) {
    return [&app] { return establish_connection(app); };
}

}  // namespace vm
