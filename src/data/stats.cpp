#include "data/stats.h"

#include <cmath>
#include <limits>
#include <string>

namespace vm {
namespace {

constexpr std::string_view kNameMapping =
    "SELECT player_name FROM scanned_player_names WHERE scanned_name = ? LIMIT ?";

constexpr std::string_view kStoredCounts =
    "SELECT games, actions, voluntary, raised, faced_one, three_bets FROM player_preflop_stats WHERE player = ?";

// The same counts from the player's preflop actions: for the first one of
// each game also the number of raises that came before it.
constexpr std::string_view kPreflopActions =
    "WITH mine AS ("
    " SELECT game_id, action_number, \"action\","
    " ROW_NUMBER() OVER (PARTITION BY game_id ORDER BY action_number) AS rn"
    " FROM player_action WHERE player = ? AND game_state = 'PreFlop')"
    " SELECT game_id, \"action\", rn,"
    " CASE WHEN rn = 1 THEN (SELECT COUNT(*) FROM player_action o"
    " WHERE o.game_id = mine.game_id AND o.game_state = 'PreFlop' AND o.\"action\" = 'Raise'"
    " AND o.action_number < mine.action_number) END"
    " FROM mine ORDER BY game_id, rn";

std::string mapped_name(sql::Connection& conn, std::string_view name) {
    auto st = conn.cached(kNameMapping);
    if (!st) return std::string(name);
    st->bind(0, name).bind(1, int64_t(1));
    auto row = st->step();
    if (row && *row) return st->column_text(0);
    return std::string(name);
}

}  // namespace

double stats_percentage(double ratio) {
    if (ratio == 0) return 0;
    return std::round(ratio * 100 * 10) / 10;
}

PreflopCounts stored_preflop_counts(sql::Connection& conn, std::string_view player) {
    PreflopCounts c;
    auto st = conn.cached(kStoredCounts);
    if (!st) return c;
    st->bind(0, player);
    auto row = st->step();
    if (!row || !*row) return c;
    c.games = st->column_int(0);
    c.actions = st->column_int(1);
    c.voluntary = st->column_int(2);
    c.raised = st->column_int(3);
    c.faced_one = st->column_int(4);
    c.three_bets = st->column_int(5);
    return c;
}

PreflopCounts preflop_counts_from_actions(sql::Connection& conn, std::string_view player) {
    PreflopCounts c;
    auto st = conn.prepare(kPreflopActions);
    if (!st) return c;
    st->bind(0, player);
    bool game_vol = false, game_raise = false;
    auto close_game = [&] {
        c.voluntary += game_vol;
        c.raised += game_raise;
    };
    for (;;) {
        auto row = st->step();
        if (!row) return PreflopCounts{};
        if (!*row) break;
        std::string_view action = st->column_text_view(1);
        const bool is_raise = action == "Raise";
        if (st->column_int(2) == 1) {
            if (c.games) close_game();
            ++c.games;
            game_vol = game_raise = false;
            if (st->column_int(3) == 1) {
                ++c.faced_one;
                c.three_bets += is_raise;
            }
        }
        ++c.actions;
        game_vol = game_vol || is_raise || action == "Call";
        game_raise = game_raise || is_raise;
    }
    if (c.games) close_game();
    return c;
}

PlayerStats stats_from_counts(const PreflopCounts& c) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PlayerStats s;
    s.preflop_actions = double(c.actions);
    s.vpip = c.games ? stats_percentage(double(c.voluntary) / double(c.games)) : nan;
    s.pfr = c.games ? stats_percentage(double(c.raised) / double(c.games)) : nan;
    s.three_bet = c.faced_one ? stats_percentage(double(c.three_bets) / double(c.faced_one)) : nan;
    return s;
}

PlayerStats player_stats(sql::Connection& conn, std::string_view read_name) {
    return stats_from_counts(stored_preflop_counts(conn, mapped_name(conn, read_name)));
}

}  // namespace vm
