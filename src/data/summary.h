#pragma once

#include "data/sqlite.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// A period as the pages send it: the local midnights of its first and last
// day. A game is inside when start <= game_date < end + 24 hours.
struct PeriodBounds {
    std::chrono::sys_time<std::chrono::nanoseconds> start;
    std::chrono::sys_time<std::chrono::nanoseconds> end;
};

// Both bounds as ISO-8601 instants; "Invalid period bound: {}" with the
// first text that does not parse.
Result<PeriodBounds> parse_period_bounds(std::string_view start_date, std::string_view end_date);

struct SummarySeries {
    std::string name;
    std::vector<double> data;
    std::vector<double> hand_count;  // games up to each point of data
    std::string group;
    bool operator==(const SummarySeries&) const = default;
};

// The three series ("Won", "Won without showdown", "Won with showdown") of
// the cash games in the order they were played; errors read "Error running
// cumulative query: ...".
Result<std::vector<SummarySeries>> cumulative_profit_dollars(sql::Connection& conn,
                                                             const std::optional<PeriodBounds>& period);
Result<std::vector<SummarySeries>> cumulative_profit_big_blinds(sql::Connection& conn,
                                                                const std::optional<PeriodBounds>& period);

// Lists of equal length, in the order won, won with showdown, won without.
std::vector<SummarySeries> build_summary_series(std::vector<double> won, std::vector<double> with_showdown,
                                                std::vector<double> without_showdown);

// At most about a thousand points of a series of n values, and for each
// point the number of games up to it; both depend on n alone.
std::vector<double> downsample_series(std::span<const double> values);
std::vector<double> hand_count_axis(size_t n);

nlohmann::ordered_json serialize_summary_series(const std::vector<SummarySeries>& series);

}  // namespace vm
