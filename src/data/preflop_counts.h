#pragma once

#include "hand_reader/records.h"

#include <cstdint>
#include <map>
#include <string>

namespace vm {

// A player's preflop counts, summed over games.
struct PreflopCounts {
    int64_t games = 0;       // games with a preflop action of the player
    int64_t actions = 0;     // the player's preflop actions
    int64_t voluntary = 0;   // games with a preflop call or raise
    int64_t raised = 0;      // games with a preflop raise
    int64_t faced_one = 0;   // games whose first preflop action came after exactly one raise
    int64_t three_bets = 0;  // those of them in which that action was a raise
    PreflopCounts& operator+=(const PreflopCounts& o);
    bool operator==(const PreflopCounts&) const = default;
};

// Adds one game's counts, per acting player, to `into`.
void add_preflop_counts(const ParsedGame& game, std::map<std::string, PreflopCounts>& into);

}  // namespace vm
