#pragma once

#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

// The first problem SQLite's quick check finds in the database file, or
// nothing when it finds none. The file is opened read-only. A check that
// cannot run gives its error text.
Result<std::optional<std::string>> quick_check_database(const std::filesystem::path& database_file);

// The line printed for damage found: "Database check of {file} found
// damage: {problem}; the file is left as it is".
std::string database_damage_line(const std::filesystem::path& database_file, std::string_view problem);

// How long after start-up the check begins, so that it does not compete
// with the loading of the pages.
inline constexpr std::chrono::milliseconds kQuickCheckDelay{3000};

// Runs the quick check once on a thread of its own, after `delay` and at
// idle priority, and prints the damage line on standard error when it
// finds damage (nothing otherwise); the caller does not wait. A shutdown
// request ends the check early. Tests give `report` to see the line.
void start_background_quick_check(const std::filesystem::path& database_file,
                                  std::function<void(const std::string&)> report = {},
                                  std::chrono::milliseconds delay = kQuickCheckDelay);

}  // namespace vm
