#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vm::test {

// What the user really won or lost in a generated hand: in cents for cash
// hands, in chips for tournament hands.
struct GeneratedResult {
    uint64_t game_number = 0;
    int64_t hero_net = 0;
    bool chips = false;
};

struct HandHistoryOptions {
    // Game number of the first hand; the others follow one by one. 0 derives
    // it from the seed (seed * 10,000,000 + 4,000,000,000), so files of
    // different seeds never share a game number below ten million hands.
    uint64_t first_game_number = 0;
    // Share of tournament hands (chips, antes) among the hands, 0..100.
    unsigned tournament_percent = 20;
    // When set, receives one entry per hand.
    std::vector<GeneratedResult>* results = nullptr;
};

// The text of a hand-history file as the poker client writes it: `hands`
// hands one after another, each followed by a blank line, "\n" line ends, no
// byte-order mark. Cash games at several stakes (six- and nine-handed, now and
// then a ten-seat table with two-digit seats, at most nine players seated) and
// tournament hands; walks,
// uncalled bets (collected amount with and without the returned part),
// showdowns, split pots, dead blinds and extra big-blind posts occur. The same
// arguments give the same text. The user is seated in every hand under one
// name per seed, and every hand maps to a game.
std::string generate_hand_history(size_t hands, uint64_t seed);
std::string generate_hand_history(size_t hands, uint64_t seed, const HandHistoryOptions& options);

// The user's name in the text of that seed.
std::string generated_hero_name(uint64_t seed);

}  // namespace vm::test
