#include "data/queries.h"

#include "core/app_handle.h"
#include "data/connection.h"
#include "data/history.h"

namespace vm {

using Json = nlohmann::ordered_json;

Result<Json> get_history(const std::filesystem::path& app_data_dir) {
    auto conn = establish_connection(app_data_dir);
    if (!conn) return Result<Json>::failure(conn.error());
    auto games = load_history(*conn);
    if (!games) return Result<Json>::failure(games.error());
    return serialize_game_history(*games);
}

Result<Json> get_history(AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return Result<Json>::failure(dir.error());
    return get_history(*dir);
}

Result<Json> get_summary(const std::filesystem::path& app_data_dir, SummaryUnit unit,
                         const std::optional<PeriodBounds>& period) {
    auto conn = establish_connection(app_data_dir);
    if (!conn) return Result<Json>::failure(conn.error());
    auto series = unit == SummaryUnit::Dollars ? cumulative_profit_dollars(*conn, period)
                                               : cumulative_profit_big_blinds(*conn, period);
    if (!series) return Result<Json>::failure(series.error());
    return serialize_summary_series(*series);
}

namespace {

Result<Json> summary_for(AppHandle& app, SummaryUnit unit, const std::optional<PeriodBounds>& period) {
    auto dir = app.app_data_dir();
    if (!dir) return Result<Json>::failure(dir.error());
    return get_summary(*dir, unit, period);
}

Result<Json> summary_for_texts(AppHandle& app, SummaryUnit unit, std::string_view start, std::string_view end) {
    auto period = parse_period_bounds(start, end);
    if (!period) return Result<Json>::failure(period.error());
    return summary_for(app, unit, *period);
}

}  // namespace

Result<Json> get_summary_dollars(AppHandle& app) { return summary_for(app, SummaryUnit::Dollars, std::nullopt); }
Result<Json> get_summary_big_blinds(AppHandle& app) {
    return summary_for(app, SummaryUnit::BigBlinds, std::nullopt);
}
Result<Json> get_summary_dollars_for_period(AppHandle& app, const PeriodBounds& period) {
    return summary_for(app, SummaryUnit::Dollars, period);
}
Result<Json> get_summary_big_blinds_for_period(AppHandle& app, const PeriodBounds& period) {
    return summary_for(app, SummaryUnit::BigBlinds, period);
}
Result<Json> get_summary_dollars_for_period(AppHandle& app, std::string_view start, std::string_view end) {
    return summary_for_texts(app, SummaryUnit::Dollars, start, end);
}
Result<Json> get_summary_big_blinds_for_period(AppHandle& app, std::string_view start, std::string_view end) {
    return summary_for_texts(app, SummaryUnit::BigBlinds, start, end);
}

}  // namespace vm
