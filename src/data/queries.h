#pragma once

// The bodies of the database commands, without the argument reading and
// the token checks that the dispatcher does first. Each opens its own
// connection and closes it before it replies.

#include "data/summary.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace vm {

class AppHandle;

// get_history: the JSON array of every stored game.
Result<nlohmann::ordered_json> get_history(AppHandle& app);
Result<nlohmann::ordered_json> get_history(const std::filesystem::path& app_data_dir);

// The four summary commands: the JSON array of the three series. The period
// forms take the bounds parsed by parse_period_bounds, or the page's texts
// (rejected with "Invalid period bound: {}").
Result<nlohmann::ordered_json> get_summary_dollars(AppHandle& app);
Result<nlohmann::ordered_json> get_summary_big_blinds(AppHandle& app);
Result<nlohmann::ordered_json> get_summary_dollars_for_period(AppHandle& app, const PeriodBounds& period);
Result<nlohmann::ordered_json> get_summary_big_blinds_for_period(AppHandle& app, const PeriodBounds& period);
Result<nlohmann::ordered_json> get_summary_dollars_for_period(AppHandle& app, std::string_view start_date,
                                                              std::string_view end_date);
Result<nlohmann::ordered_json> get_summary_big_blinds_for_period(AppHandle& app, std::string_view start_date,
                                                                 std::string_view end_date);

enum class SummaryUnit { Dollars, BigBlinds };
// The common body, on a folder of the caller's.
Result<nlohmann::ordered_json> get_summary(const std::filesystem::path& app_data_dir, SummaryUnit unit,
                                           const std::optional<PeriodBounds>& period);

}  // namespace vm
