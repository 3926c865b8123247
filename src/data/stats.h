#pragma once

#include "data/preflop_counts.h"
#include "data/sqlite.h"

#include <string_view>

namespace vm {

// Preflop statistics of one player, per game: vpip is the share of the
// player's games with a preflop call or raise, pfr with a preflop raise,
// three_bet the share of raises among the player's first preflop actions
// that faced exactly one raise. Percentages with one decimal; not a number
// when there is no game to count.
struct PlayerStats {
    double preflop_actions = 0;  // the player's preflop action rows
    double vpip = 0;
    double pfr = 0;
    double three_bet = 0;
};

// The statistics of a name as read on screen, mapped through
// scanned_player_names when a row names it. Never fails: a database failure
// counts as no rows.
PlayerStats player_stats(sql::Connection& conn, std::string_view name);

// The counts kept with the saved games (player_preflop_stats), and the same
// counts worked out afresh from the player's stored actions (slow on a large
// database; it is what the kept counts must always equal).
PreflopCounts stored_preflop_counts(sql::Connection& conn, std::string_view player);
PreflopCounts preflop_counts_from_actions(sql::Connection& conn, std::string_view player);
PlayerStats stats_from_counts(const PreflopCounts& counts);

// ratio * 100 with one decimal, halves away from zero; 0 stays 0.
double stats_percentage(double ratio);

}  // namespace vm
