#include "data/summary.h"
#include "util/quoted_input.h"

#include "data/time_text.h"

#include <algorithm>
#include <cmath>

namespace vm {

using namespace std::chrono;

Result<PeriodBounds> parse_period_bounds(std::string_view start_date, std::string_view end_date) {
    auto start = parse_iso_instant(start_date);
    if (!start) return Result<PeriodBounds>::failure("Invalid period bound: " + quoted_input(start_date));
    auto end = parse_iso_instant(end_date);
    if (!end) return Result<PeriodBounds>::failure("Invalid period bound: " + quoted_input(end_date));
    return PeriodBounds{*start, *end};
}

namespace {

enum class Unit { Dollars, BigBlinds };

constexpr size_t kPoints = 1000;

// Stride reduction for 1001..2001 values; buckets above.
constexpr size_t kStrideLimit = 2001;

// The order of game numbers as numbers (the leading digits, leading zeros
// aside), then as texts.
bool number_before(std::string_view a, std::string_view b) {
    auto digits = [](std::string_view s) {
        size_t end = 0;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        std::string_view d = s.substr(0, end);
        while (d.size() > 1 && d.front() == '0') d.remove_prefix(1);
        return d;
    };
    std::string_view da = digits(a), db = digits(b);
    if (da.size() != db.size()) return da.size() < db.size();
    if (da != db) return da < db;
    return a < b;
}

Result<std::vector<SummarySeries>> cumulative(sql::Connection& conn, const std::optional<PeriodBounds>& period,
                                              Unit unit) {
    using R = Result<std::vector<SummarySeries>>;
    auto fail = [](const std::string& msg) { return R::failure("Error running cumulative query: " + msg); };
    std::string text =
        "SELECT game_date, id, hero_profit, stakes, went_to_showdown FROM game_history WHERE game_type = 'Cash'";
    if (period) text += " AND game_date >= ? AND game_date < ?";
    // game_date texts sort as times (the index gives that order); games of
    // the same second follow their numbers, sorted here
    text += " ORDER BY game_date";
    auto st = conn.prepare(text);
    if (!st) return fail(st.error());
    if (period) {
        // game dates have whole seconds, so rounding the bounds up keeps
        // exactly the games at or after each bound
        st->bind(0, time_text(ceil<seconds>(period->start)));
        st->bind(1, time_text(ceil<seconds>(period->end + hours(24))));
    }
    struct Game {
        std::string id;
        double value;
        bool showdown;
    };
    std::vector<double> won, with_sd, without_sd;
    double sum = 0, sum_with = 0, sum_without = 0;
    std::vector<Game> same_second;
    std::string second;
    auto flush = [&] {
        std::stable_sort(same_second.begin(), same_second.end(),
                         [](const Game& a, const Game& b) { return number_before(a.id, b.id); });
        for (const Game& g : same_second) {
            sum += g.value;
            (g.showdown ? sum_with : sum_without) += g.value;
            won.push_back(sum);
            with_sd.push_back(sum_with);
            without_sd.push_back(sum_without);
        }
        same_second.clear();
    };
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        std::string_view date = st->column_text_view(0);
        if (date != second) {
            flush();
            second.assign(date);
        }
        double profit = st->column_double(2);
        double value = profit;
        if (unit == Unit::BigBlinds) {
            double stakes = st->column_double(3);
            value = stakes == 0 ? 0.0 : profit / stakes;
        }
        same_second.push_back({st->column_text(1), value, st->column_int(4) != 0});
    }
    flush();
    return build_summary_series(std::move(won), std::move(with_sd), std::move(without_sd));
}

}  // namespace

Result<std::vector<SummarySeries>> cumulative_profit_dollars(sql::Connection& conn,
                                                             const std::optional<PeriodBounds>& period) {
    return cumulative(conn, period, Unit::Dollars);
}

Result<std::vector<SummarySeries>> cumulative_profit_big_blinds(sql::Connection& conn,
                                                                const std::optional<PeriodBounds>& period) {
    return cumulative(conn, period, Unit::BigBlinds);
}

std::vector<double> downsample_series(std::span<const double> values) {
    const size_t n = values.size();
    if (n <= kPoints) return {values.begin(), values.end()};
    std::vector<double> out;
    out.reserve(kPoints + 1);
    if (n <= kStrideLimit) {
        const size_t s = n / kPoints;
        size_t last = 0;
        for (size_t p = 0; p < n; p += s) {
            out.push_back(values[p]);
            last = p;
        }
        if (last != n - 1) out.push_back(values[n - 1]);
        return out;
    }
    const size_t b = n / kPoints;
    for (size_t k = 0; k < kPoints; ++k) {
        size_t from = k * b;
        size_t to = k + 1 == kPoints ? n : from + b;
        double sum = 0;
        for (size_t p = from; p < to; ++p) sum += values[p];
        out.push_back(sum / double(to - from));
    }
    return out;
}

std::vector<double> hand_count_axis(size_t n) {
    std::vector<double> axis;
    if (n <= kPoints) {
        for (size_t i = 0; i < n; ++i) axis.push_back(double(i + 1));
        return axis;
    }
    if (n <= kStrideLimit) {
        const size_t s = n / kPoints;
        size_t last = 0;
        for (size_t p = 0; p < n; p += s) {
            axis.push_back(double(p + 1));
            last = p;
        }
        if (last != n - 1) axis.push_back(double(n));
        return axis;
    }
    const size_t b = n / kPoints;
    for (size_t k = 0; k + 1 < kPoints; ++k) axis.push_back(double((k + 1) * b));
    axis.push_back(double(n));
    return axis;
}

std::vector<SummarySeries> build_summary_series(std::vector<double> won, std::vector<double> with_showdown,
                                                std::vector<double> without_showdown) {
    std::vector<double> axis = hand_count_axis(won.size());
    std::vector<SummarySeries> out;
    out.push_back({"Won", downsample_series(won), axis, "one"});
    out.push_back({"Won without showdown", downsample_series(without_showdown), axis, "two"});
    out.push_back({"Won with showdown", downsample_series(with_showdown), axis, "three"});
    return out;
}

nlohmann::ordered_json serialize_summary_series(const std::vector<SummarySeries>& series) {
    auto numbers = [](const std::vector<double>& v) {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (double x : v) a.push_back(std::isfinite(x) ? nlohmann::ordered_json(x) : nlohmann::ordered_json());
        return a;
    };
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const SummarySeries& s : series) {
        nlohmann::ordered_json o;
        o["name"] = s.name;
        o["data"] = numbers(s.data);
        nlohmann::ordered_json counts = nlohmann::ordered_json::array();
        for (double c : s.hand_count) counts.push_back(int64_t(c));
        o["hand_count"] = std::move(counts);
        o["group"] = s.group;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace vm
