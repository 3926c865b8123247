#include "hud/table_config/default_layout.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

TEST(DefaultTableLayout, NineSeatsAndANewEqualValueEachCall) {
    TableLayout a = default_table_layout();
    ASSERT_EQ(a.seats.size(), 9u);
    std::uint32_t expected_seat = 0;
    for (const auto& [seat, position] : a.seats) EXPECT_EQ(seat, expected_seat++);
    a.seats.erase(3);
    EXPECT_EQ(default_table_layout().seats.size(), 9u);
    EXPECT_EQ(default_table_layout(), default_table_layout());
}

TEST(DefaultTableLayout, SpotValues) {
    TableLayout l = default_table_layout();
    EXPECT_EQ(l.seats.at(0).hud, (Position{0.0, 0.8, 0.01, 0.01}));
    EXPECT_EQ(l.seats.at(1).hud, (Position{0.017480035492457854, 0.4801560758082497, 0.0, 0.0}));
    EXPECT_EQ(l.seats.at(3).bet_history_positions, (Position{0.6, 0.8, 0.1, 0.1}));
    EXPECT_EQ(l.seats.at(7).hud, (Position{0, 0, 0, 0}));
    EXPECT_EQ(l.seats.at(7).player_name_positions, (Position{0, 0, 0.1, 0.1}));
    EXPECT_EQ(l.bet_input_position, (Coordinates{0.9294587400177462, 0.912263099219621}));
    EXPECT_EQ(l.pot_odds_position, (Position{0.19038461538461537, 0.764188351920694, 0.0, 0.0}));
    // The seat default is not seat 0 of the built-in layout.
    Position a = l.seats.at(0).player_bet_positions, b = builtin_seat_default().player_bet_positions;
    EXPECT_NE(a.x_position, b.x_position);
    EXPECT_NE(a.y_position, b.y_position);
    EXPECT_NE(a.width, b.width);
    EXPECT_NE(a.height, b.height);
}

TEST(LookupTablePosition, Cases) {
    const TableLayout builtin = default_table_layout();
    TablePosition mine{{0.5, 0.5, 0, 0}, {0.1, 0.1, 0.1, 0.1}, {0.2, 0.2, 0.2, 0.2}, {0.3, 0.3, 0, 0}};

    PositionsConfig nothing_stored = default_positions_config();

    PositionsConfig stored_without_seat_4 = default_positions_config();
    stored_without_seat_4.tables["6-max-ring"] = builtin;
    stored_without_seat_4.tables["6-max-ring"].seats.erase(4);
    stored_without_seat_4.tables["6-max-ring"].seats[1] = mine;
    stored_without_seat_4.default_positions.seats[4] = mine;

    PositionsConfig empty_defaults;
    empty_defaults.tables["6-max-ring"].seats[2] = mine;

    PositionsConfig seatless_table = default_positions_config();
    seatless_table.tables["6-max-ring"] = TableLayout{};

    struct Case {
        const char* name;
        const PositionsConfig& config;
        const char* type;
        std::uint32_t seat;
        TablePosition expected;
    } cases[] = {
        {"nothing stored, seat 3", nothing_stored, "6-max-ring", 3, builtin.seats.at(3)},
        {"nothing stored, seat 9", nothing_stored, "6-max-ring", 9, builtin_seat_default()},
        {"the table's own seat", stored_without_seat_4, "6-max-ring", 1, mine},
        {"a seat the table lacks comes from the defaults", stored_without_seat_4, "6-max-ring", 4, mine},
        {"another table type uses the defaults", stored_without_seat_4, "9-max-ring", 1, builtin.seats.at(1)},
        {"the type name must match exactly", stored_without_seat_4, "6-MAX-RING", 1, builtin.seats.at(1)},
        {"empty defaults, a seat the table has", empty_defaults, "6-max-ring", 2, mine},
        {"empty defaults, a seat the table lacks", empty_defaults, "6-max-ring", 0, builtin_seat_default()},
        {"a table without seats goes to the defaults", seatless_table, "6-max-ring", 5, builtin.seats.at(5)},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup_table_position(c.config, c.type, c.seat), c.expected) << c.name;
}

}  // namespace
}  // namespace vm
