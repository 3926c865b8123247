#pragma once

#include "data/sqlite.h"
#include "util/result.h"

#include <filesystem>
#include <functional>

namespace vm {

class AppHandle;

// How long a connection waits for another connection's write lock.
inline constexpr int kBusyTimeoutMs = 5000;

// The database file in the app-data folder, named by the configuration
// ("db.db" while none is loaded); an absolute file name stands for itself.
std::filesystem::path database_path(const std::filesystem::path& app_data_dir);

// Opens the database file with foreign keys enforced and the busy timeout
// set. Fails with "Error connecting to {}", the file's path, and ": " with
// SQLite's reason.
Result<sql::Connection> establish_connection(const std::filesystem::path& app_data_dir);
// The same in the folder that the shell reports.
Result<sql::Connection> establish_connection(AppHandle& app);

// The way a long-lived worker (the folder monitor, the import) opens its
// connections, so tests can point it at a folder of their own.
using ConnectionOpener = std::function<Result<sql::Connection>()>;
ConnectionOpener connection_opener(const std::filesystem::path& app_data_dir);
ConnectionOpener connection_opener(AppHandle& app);

}  // namespace vm
