#include "data/stats.h"

#include <cmath>
#include <limits>
#include <string>

namespace vm {
namespace {

constexpr std::string_view kNameMapping =
    "SELECT player_name FROM scanned_player_names WHERE scanned_name = ? LIMIT ?";

// The player's preflop actions in game and action order; for the first one
// of each game also the number of raises that came before it.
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

PlayerStats player_stats(sql::Connection& conn, std::string_view read_name) {
    const std::string name = mapped_name(conn, read_name);
    int64_t actions = 0, games = 0, voluntary = 0, raised = 0, faced_one = 0, three_bets = 0;
    if (auto st = conn.prepare(kPreflopActions)) {
        st->bind(0, name);
        bool game_vol = false, game_raise = false;
        auto close_game = [&] {
            voluntary += game_vol;
            raised += game_raise;
        };
        for (;;) {
            auto row = st->step();
            if (!row) {
                // A failed read counts as no rows at all.
                actions = games = voluntary = raised = faced_one = three_bets = 0;
                game_vol = game_raise = false;
                break;
            }
            if (!*row) break;
            std::string_view action = st->column_text_view(1);
            bool is_raise = action == "Raise";
            bool is_call = action == "Call";
            if (st->column_int(2) == 1) {
                if (games) close_game();
                ++games;
                game_vol = game_raise = false;
                if (st->column_int(3) == 1) {
                    ++faced_one;
                    three_bets += is_raise;
                }
            }
            ++actions;
            game_vol = game_vol || is_raise || is_call;
            game_raise = game_raise || is_raise;
        }
        if (games) close_game();
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PlayerStats s;
    s.preflop_actions = double(actions);
    s.vpip = games ? stats_percentage(double(voluntary) / double(games)) : nan;
    s.pfr = games ? stats_percentage(double(raised) / double(games)) : nan;
    s.three_bet = faced_one ? stats_percentage(double(three_bets) / double(faced_one)) : nan;
    return s;
}

}  // namespace vm
