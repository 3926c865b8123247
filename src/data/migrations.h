#pragma once

#include "data/sqlite.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace vm {

struct Migration {
    std::string name;     // folder name: stamp, "_", description
    std::string version;  // the stamp's fourteen digits
    std::string_view up;
    std::string_view down;  // kept with the migration, never run
};

// The migrations compiled into the program, in ascending version order.
const std::vector<Migration>& compiled_migrations();

// The version of a migration name: the digits of the stamp before the first
// underscore with its dashes removed; empty when the name has no such stamp.
std::string migration_version(std::string_view name);

// Switches the file to WAL journal mode and applies every pending
// migration, each in one transaction with its record. Fails with "Failed to
// run migrations: {file}: {SQLite's reason}". A file that records a version
// newer than the newest migration given was written by a newer program: it
// is refused before anything is written to it.
Result<void> run_migrations(sql::Connection& conn);
// The same over a list of the caller's (tests stop at an earlier version).
Result<void> run_migrations(sql::Connection& conn, const std::vector<Migration>& migrations);

// The versions recorded in the database, ascending.
Result<std::vector<std::string>> applied_migration_versions(sql::Connection& conn);

}  // namespace vm
