// The pure rules: resolver fallbacks, the crop rule, the amounts typed,
// name extraction and the payloads.

#include "hud/table/action_recorder.h"
#include "hud/table/bet_entry.h"
#include "hud/table/hud_table.h"
#include "hud/table/position_resolver.h"
#include "hud/table_config/default_layout.h"
#include "data/stats.h"
#include "util/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vm {
namespace {

Decimal d(const char* text) { return *Decimal::parse(text); }

// Every element of a resolver in pixels, for comparing two resolvers whole.
std::vector<double> elements(const PositionResolver& r) {
    std::vector<double> out;
    for (const PixelArea& a : {r.resolve_pot_area(), r.resolve_call_button_area(), r.resolve_bet_size_point(),
                               r.resolve_rng_point(), r.resolve_pot_odds_point()})
        out.insert(out.end(), {a.x, a.y, a.width, a.height});
    out.push_back(r.resolve_bet_input_point().x);
    out.push_back(r.resolve_bet_input_point().y);
    return out;
}

TEST(PositionResolver, WithNoLayoutSavedGivesTheBuiltInElementsAsAfterTheFirstSave) {
    // What the first save leaves: the type's layout is the built-in one.
    auto saved = std::make_shared<LayoutState>(default_positions_config());
    saved->config.tables["6-max-ring"] = default_table_layout();
    const std::vector<double> after_save = elements(PositionResolver{"6-max-ring", saved, 1000, 800});

    // No file at all, a file of the switches alone (both load as the
    // positions built from nothing), a layout for another type only, and no
    // shared layout.
    auto fresh = std::make_shared<LayoutState>(default_positions_config());
    auto other = std::make_shared<LayoutState>(default_positions_config());
    other->config.tables["9-max-ring"] = TableLayout{};
    struct Case {
        const char* name;
        std::shared_ptr<LayoutState> layout;
    } cases[] = {{"fresh", fresh}, {"another type's layout only", other}, {"no layout state", nullptr}};
    for (const Case& c : cases) {
        PositionResolver r{"6-max-ring", c.layout, 1000, 800};
        EXPECT_EQ(elements(r), after_save) << c.name;
        if (c.layout) {
            EXPECT_EQ(r.resolve_table_position(2), default_positions_config().default_positions.seats.at(2)) << c.name;
        }
    }
    // The pot is the built-in pot area, and the three small windows stand apart.
    PositionResolver r{"6-max-ring", fresh, 1000, 800};
    const Position pot = default_table_layout().pot_position;
    EXPECT_EQ(r.resolve_pot_area(), (PixelArea{pot.x_position * 1000, pot.y_position * 800, pot.width * 1000,
                                               pot.height * 800}));
    const PixelArea bet_size = r.resolve_bet_size_point(), rng = r.resolve_rng_point(), odds = r.resolve_pot_odds_point();
    EXPECT_NE(std::pair(bet_size.x, bet_size.y), std::pair(rng.x, rng.y));
    EXPECT_NE(std::pair(rng.x, rng.y), std::pair(odds.x, odds.y));
    EXPECT_NE(std::pair(bet_size.x, bet_size.y), std::pair(odds.x, odds.y));
}

TEST(PositionResolver, FallsBackElementByElementAndSeatBySeat) {
    auto layout = std::make_shared<LayoutState>(default_positions_config());
    PositionResolver r{"6-max-ring", layout, 1000, 800};

    // A saved pot creates the table type's layout: every element from it now.
    {
        std::unique_lock lock(layout->mutex);
        TableLayout t = default_table_layout();
        t.pot_position = {0.5, 0.25, 0.1, 0.05};
        t.rng_position = {-0.1, 1.0 / 3, 0, 0};
        t.seats.erase(4);
        layout->config.tables["6-max-ring"] = t;
        layout->config.default_positions.seats.erase(4);
    }
    EXPECT_EQ(r.resolve_pot_area(), (PixelArea{500, 200, 100, 40}));
    EXPECT_EQ(r.resolve_rng_point().x, -100);
    EXPECT_DOUBLE_EQ(r.resolve_rng_point().y, 800.0 / 3);
    EXPECT_EQ(r.resolve_bet_input_point(),
              (PixelPoint{default_table_layout().bet_input_position.x_position * 1000,
                          default_table_layout().bet_input_position.y_position * 800}));
    // Seat 4 is neither in the table's layout nor in the default positions.
    EXPECT_EQ(r.resolve_table_position(4), builtin_seat_default());

    PositionResolver none{"6-max-ring", layout, 0, 0};
    EXPECT_EQ(none.resolve_pot_area(), (PixelArea{0, 0, 0, 0}));
    EXPECT_EQ(none.resolve_bet_input_point(), (PixelPoint{0, 0}));
}

TEST(CropRule, TakesOnlyAreasWhollyInsideTheFrame) {
    CapturedFrame frame;
    frame.width = 800;
    frame.height = 600;
    frame.rgba.resize(800 * 600 * 4);
    for (size_t i = 0; i < frame.rgba.size(); i += 4) frame.rgba[i] = uint8_t((i / 4) % 800 % 251);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        PixelArea area;
        bool valid;
        uint32_t x, w, h;
    } cases[] = {
        {"fractions cut off", {10.7, 20.2, 30.9, 15.5}, true, 10, 30, 15},
        {"negative x starts at 0", {-5, 0, 10, 10}, true, 0, 10, 10},
        {"width below one", {0, 0, 0.4, 10}, false, 0, 0, 0},
        {"reaches the right edge", {770, 0, 30, 10}, true, 770, 30, 10},
        {"one pixel past the edge", {771, 0, 30, 10}, false, 0, 0, 0},
        {"sum beyond 32 bits", {4294967295.0, 0, 10, 10}, false, 0, 0, 0},
        {"huge width", {0, 0, 1e30, 10}, false, 0, 0, 0},
        {"not a number", {nan, 0, nan, 10}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto crop = crop_area(frame, c.area);
        ASSERT_EQ(crop.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(crop->width, c.w);
        EXPECT_EQ(crop->height, c.h);
        EXPECT_EQ(crop->rgba[0], uint8_t(c.x % 251));
    }
}

TEST(Saturate, CutsTheFractionAndStandsAtTheBounds) {
    EXPECT_EQ(saturate_to_i32(-2.9), -2);
    EXPECT_EQ(saturate_to_i32(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturate_to_i32(-1e12), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturate_to_i32(std::nan("")), 0);
    EXPECT_EQ(saturate_to_u32(-0.5), 0u);
    EXPECT_EQ(saturate_to_u32(4294967296.0), 4294967295u);
    EXPECT_EQ(saturate_to_u32(std::nan("")), 0u);
}

TEST(BetText, PotPercentage) {
    struct Case {
        const char* what;
        std::optional<Decimal> pot;
        const char* other;
        const char* own;
        uint32_t percentage;
        const char* typed;  // nullptr: refused with `error`
        const char* error;
    } cases[] = {
        {"half the pot after the call", d("10"), "2", "0", 50, "8", nullptr},
        {"three quarters", d("10"), "2", "0", 75, "11", nullptr},
        {"no other bet", d("10"), "0", "0", 100, "10", nullptr},
        {"the call alone", d("10"), "2", "0", 0, "2", nullptr},
        {"own bet below the other", d("10"), "2", "1", 100, "12", nullptr},
        {"seat 0 counts as own", d("10"), "6", "4", 50, "8", nullptr},
        {"cents pot", d("0.75"), "0", "0", 100, "0.75", nullptr},
        // The own bet above every other: the call counts 0, not -2 ("6").
        {"own bet above the others", d("10"), "1", "3", 100, "10", nullptr},
        // Nothing read yet: nothing typed rather than "0".
        {"no pot read", std::nullopt, "0", "0", 50, nullptr, "Pot not read yet"},
        {"nothing to bet", d("0"), "0", "0", 50, nullptr, "Invalid bet amount: 0"},
        {"beyond the type", d("79228162514264337593543950335"), "0", "0", 4294967295u, nullptr,
         "Bet amount is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto text = pot_percentage_bet_text(c.pot, d(c.other), d(c.own), c.percentage);
        if (c.typed) {
            ASSERT_TRUE(text) << text.error();
            EXPECT_EQ(*text, c.typed);
        } else {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), c.error);
        }
    }
}

TEST(BetText, BigBlinds) {
    struct Case {
        const char* amount;
        const char* big_blind;
        const char* typed;
        const char* error;
    } cases[] = {
        {"2.5", "1", "2.5", nullptr},
        {"3", "1", "3", nullptr},
        {"3", "0.10", "0.30", nullptr},
        {"2.5", "0.10", "0.250", nullptr},
        {"3", "0.02", "0.06", nullptr},
        // -1 is refused rather than typed as -0.10.
        {"-1", "0.10", nullptr, "Invalid bet amount: -1"},
        {"0", "0.10", nullptr, "Invalid bet amount: 0"},
        {"abc", "0.10", nullptr, "Invalid bet amount: abc"},
        {"", "0.10", nullptr, "Invalid bet amount: "},
        {"79228162514264337593543950335", "10", nullptr, "Bet amount is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        auto text = big_blind_bet_text(c.amount, d(c.big_blind));
        if (c.typed) {
            ASSERT_TRUE(text) << text.error();
            EXPECT_EQ(*text, c.typed);
        } else {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), c.error);
        }
    }
}

TEST(BetValues, CentsBecomeWholeUnitsAndSortStably) {
    std::vector<BetAmount> bets{{d("50"), BetUnit::Cents}, {d("1"), BetUnit::Dollars}, {d("2.5"), BetUnit::BigBlinds}};
    auto values = bet_values_in_dollars(bets);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].to_string(), "0.5");
    std::vector<Decimal> v{d("2.50"), d("1"), d("2.5")};
    sort_ascending(v);
    EXPECT_EQ(v[0].to_string(), "1");
    EXPECT_EQ(v[1].to_string(), "2.50");  // equal values keep their order
    EXPECT_EQ(v[2].to_string(), "2.5");
}

TEST(Payloads, KeysInOrderAndNonFiniteAsNull) {
    PlayerStats s;
    s.vpip = 23.5;
    s.pfr = 17;
    s.three_bet = 4.2;
    EXPECT_EQ(stats_payload(s).dump(), R"({"vpip":23.5,"pfr":17.0,"threeBet":4.2})");
    s.vpip = s.pfr = s.three_bet = std::nan("");
    EXPECT_EQ(stats_payload(s).dump(), R"({"vpip":null,"pfr":null,"threeBet":null})");
    EXPECT_EQ(rect_payload(1, 2, 3, INFINITY).dump(),
              R"({"positionX":1.0,"positionY":2.0,"elementWidth":3.0,"elementHeight":null})");
    EXPECT_EQ(point_payload(475.113, -1).dump(), R"({"positionX":475.113,"positionY":-1.0})");
}

}  // namespace
}  // namespace vm
