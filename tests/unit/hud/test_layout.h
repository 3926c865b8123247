#pragma once

#include "hud/table_config/default_layout.h"

#include <array>

namespace vm::test {

// A layout whose boxes do not overlap: the pot in the middle, each seat's
// name box at the top and bet box below the middle.
inline TableLayout test_layout() {
    TableLayout t = default_table_layout();
    t.pot_position = {0.4, 0.3, 0.2, 0.05};
    t.call_button_position = {0.8, 0.9, 0.1, 0.05};
    t.bet_input_position = {0.5, 0.9};
    t.bet_size_position = {0.617308, 0.671252, 0, 0};
    t.rng_position = {0.25, 0.75, 0, 0};
    t.pot_odds_position = {0.6, 0.1, 0, 0};
    for (uint32_t s = 0; s < 6; ++s) {
        t.seats[s].player_name_positions = {0.05 + 0.15 * s, 0.1, 0.1, 0.05};
        t.seats[s].player_bet_positions = {0.05 + 0.15 * s, 0.6, 0.1, 0.04};
    }
    return t;
}

// The same boxes in pixels of a window of w × h.
inline std::array<double, 4> pot_box(double w = 1000, double h = 700) { return {0.4 * w, 0.3 * h, 0.2 * w, 0.05 * h}; }
inline std::array<double, 4> bet_box(uint32_t s, double w = 1000, double h = 700) {
    return {(0.05 + 0.15 * s) * w, 0.6 * h, 0.1 * w, 0.04 * h};
}
inline std::array<double, 4> name_box(uint32_t s, double w = 1000, double h = 700) {
    return {(0.05 + 0.15 * s) * w, 0.1 * h, 0.1 * w, 0.05 * h};
}

}  // namespace vm::test
