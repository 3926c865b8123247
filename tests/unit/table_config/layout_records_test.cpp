#include "hud/table_config/default_layout.h"
#include "hud/table_config/layout_records.h"
#include "store/json_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <optional>

namespace vm {
namespace {

using nlohmann::json;

constexpr OverlaySettings ALL_ON{true, true, true};

TEST(OverlaySettingsReading, Cases) {
    struct Case {
        const char* json_text;
        std::optional<OverlaySettings> expected;  // nullopt: rejected
    } cases[] = {
        {R"({})", ALL_ON},
        {R"({"rng_enabled": false})", OverlaySettings{true, false, true}},
        {R"({"bet_size_enabled": false, "pot_odds_enabled": false, "rng_enabled": true})",
         OverlaySettings{false, true, false}},
        {R"({"rng_enabled": false, "unknown": 7})", OverlaySettings{true, false, true}},
        {R"({"RNG_enabled": false})", ALL_ON},
        {R"({"rng_enabled": 0})", std::nullopt},
        {R"({"rng_enabled": "false"})", std::nullopt},
        {R"({"rng_enabled": null})", std::nullopt},
        {R"([])", ALL_ON},
        {R"([false])", OverlaySettings{false, true, true}},
        {R"([true, false])", OverlaySettings{true, false, true}},
        {R"([false, false, false])", OverlaySettings{false, false, false}},
        {R"([true, true, true, true])", std::nullopt},
        {R"([1])", std::nullopt},
        {R"(null)", std::nullopt},
        {R"(true)", std::nullopt},
        {R"("on")", std::nullopt},
        {R"(3)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = deserialize_overlay_settings(json::parse(c.json_text));
        if (!c.expected) {
            EXPECT_FALSE(r.ok()) << c.json_text;
        } else {
            ASSERT_TRUE(r.ok()) << c.json_text << ": " << r.error();
            EXPECT_EQ(*r, *c.expected) << c.json_text;
        }
    }
}

// A Position is reached through the pot area of a table layout, so the
// case also shows that a nested rejection rejects the whole layout.
std::string layout_with_pot(const std::string& pot) {
    return R"({"seats": {}, "pot_position": )" + pot + R"(, "bet_size_position": [0,0,0,0],
              "bet_input_position": [0,0], "call_button_position": [0,0,0,0], "rng_position": [0,0,0,0]})";
}

TEST(PositionReading, Cases) {
    struct Case {
        const char* json_text;
        std::optional<Position> expected;
    } cases[] = {
        {R"({"x_position": 0.1, "y_position": 0.2, "width": 0.3, "height": 0.4})", Position{0.1, 0.2, 0.3, 0.4}},
        {R"({"height": 0.4, "width": 0.3, "y_position": 0.2, "x_position": 0.1, "z": [1]})",
         Position{0.1, 0.2, 0.3, 0.4}},
        {R"({"x_position": 1, "y_position": -2, "width": 1e2, "height": 18446744073709551615})",
         Position{1.0, -2.0, 100.0, 18446744073709551615.0}},
        {R"([0.1, 0.2, 0.3, 0.4])", Position{0.1, 0.2, 0.3, 0.4}},
        {R"([0.1, 0.2, 0.3])", std::nullopt},
        {R"([0.1, 0.2, 0.3, 0.4, 0.5])", std::nullopt},
        {R"([0.1, 0.2, "0.3", 0.4])", std::nullopt},
        {R"({"x_position": null, "y_position": 0.2, "width": 0.3, "height": 0.4})", std::nullopt},
        {R"({"x_position": "0.1", "y_position": 0.2, "width": 0.3, "height": 0.4})", std::nullopt},
        {R"({"X_position": 0.1, "y_position": 0.2, "width": 0.3, "height": 0.4})", std::nullopt},
        {R"({"y_position": 0.2, "width": 0.3, "height": 0.4})", std::nullopt},
        {R"({"x_position": true, "y_position": 0.2, "width": 0.3, "height": 0.4})", std::nullopt},
        {R"("0.1 0.2 0.3 0.4")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = deserialize_table_layout(json::parse(layout_with_pot(c.json_text)));
        if (!c.expected) {
            EXPECT_FALSE(r.ok()) << c.json_text;
        } else {
            ASSERT_TRUE(r.ok()) << c.json_text << ": " << r.error();
            EXPECT_EQ(r->pot_position, *c.expected) << c.json_text;
        }
    }
}

TEST(TableLayoutReading, Cases) {
    const std::string seat = R"({"hud": [1,2,3,4], "player_name_positions": [0,0,0,0],
                                 "player_bet_positions": [0,0,0,0], "bet_history_positions": [0,0,0,0]})";
    const std::string all_but_seats = R"("pot_position": [0,0,0,0], "bet_size_position": [0,0,0,0],
        "bet_input_position": {"x_position": 0.5, "y_position": 0.9}, "call_button_position": [0,0,0,0],
        "rng_position": [0,0,0,0])";
    struct Case {
        const char* name;
        std::string json_text;
        bool accepted;
        Position pot_odds = DEFAULT_AREA;
        std::size_t seats = 0;
    } cases[] = {
        {"no pot_odds_position: the default area", "{\"seats\": {}, " + all_but_seats + "}", true},
        {"pot_odds_position given",
         "{\"seats\": {}, " + all_but_seats + R"(, "pot_odds_position": [0.5, 0.6, 0, 0]})", true,
         Position{0.5, 0.6, 0, 0}},
        {"pot_odds_position null", "{\"seats\": {}, " + all_but_seats + R"(, "pot_odds_position": null})", false},
        {"no rng_position", R"({"seats": {}, "pot_position": [0,0,0,0], "bet_size_position": [0,0,0,0],
            "bet_input_position": [0.5, 0.9], "call_button_position": [0,0,0,0]})", false},
        {"no seats", "{" + all_but_seats + "}", false},
        {"seats an array", "{\"seats\": [], " + all_but_seats + "}", false},
        {"a seat as an object", "{\"seats\": {\"3\": " + seat + "}, " + all_but_seats + "}", true, DEFAULT_AREA, 1},
        {"a seat with an unknown member",
         R"({"seats": {"3": {"hud": [1,2,3,4], "player_name_positions": [0,0,0,0], "player_bet_positions": [0,0,0,0],
             "bet_history_positions": [0,0,0,0], "colour": "red"}}, )" + all_but_seats + "}",
         true, DEFAULT_AREA, 1},
        {"a seat missing a field",
         R"({"seats": {"3": {"hud": [1,2,3,4], "player_name_positions": [0,0,0,0], "player_bet_positions": [0,0,0,0]}},
             )" + all_but_seats + "}",
         false},
        {"a seat as an array", "{\"seats\": {\"3\": [[1,2,3,4],[0,0,0,0],[0,0,0,0],[0,0,0,0]]}, " + all_but_seats + "}",
         true, DEFAULT_AREA, 1},
        {"a seat array of 3", "{\"seats\": {\"3\": [[1,2,3,4],[0,0,0,0],[0,0,0,0]]}, " + all_but_seats + "}", false},
        {"array of 6", R"([{}, [0,0,0,0], [0,0,0,0], [0.5,0.9], [0,0,0,0], [0,0,0,0]])", true},
        {"array of 7", R"([{}, [0,0,0,0], [0,0,0,0], [0.5,0.9], [0,0,0,0], [0,0,0,0], [1,1,0,0]])", true,
         Position{1, 1, 0, 0}},
        {"array of 5", R"([{}, [0,0,0,0], [0,0,0,0], [0.5,0.9], [0,0,0,0]])", false},
        {"array of 8", R"([{}, [0,0,0,0], [0,0,0,0], [0.5,0.9], [0,0,0,0], [0,0,0,0], [1,1,0,0], 1])", false},
        {"array with seats as an array", R"([[], [0,0,0,0], [0,0,0,0], [0.5,0.9], [0,0,0,0], [0,0,0,0]])", false},
        {"bet input of three numbers", R"([{}, [0,0,0,0], [0,0,0,0], [0.5,0.9,1], [0,0,0,0], [0,0,0,0]])", false},
    };
    for (const auto& c : cases) {
        auto r = deserialize_table_layout(json::parse(c.json_text));
        EXPECT_EQ(r.ok(), c.accepted) << c.name << (r.ok() ? "" : ": " + r.error());
        if (r.ok() && c.accepted) {
            EXPECT_EQ(r->pot_odds_position, c.pot_odds) << c.name;
            EXPECT_EQ(r->seats.size(), c.seats) << c.name;
            EXPECT_EQ(r->bet_input_position, (Coordinates{0.5, 0.9})) << c.name;
            if (c.seats == 1) {
                EXPECT_EQ(r->seats.at(3).hud, (Position{1, 2, 3, 4})) << c.name;
            }
        }
    }
}

TEST(SeatNumberReading, Cases) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> seat;
    } cases[] = {
        {"7", 7u},
        {"0", 0u},
        {"10", 10u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999", std::nullopt},
        {"07", std::nullopt},
        {"00", std::nullopt},
        {"7.0", std::nullopt},
        {"1e1", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"seven", std::nullopt},
        {"7a", std::nullopt},
        {"-1", std::nullopt},
        {"+7", std::nullopt},
        {"", std::nullopt},
    };
    const json seat = json::parse(R"([[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]])");
    for (const auto& c : cases) {
        json layout = json::array({json::object({{c.name, seat}}), json::array({0, 0, 0, 0}), json::array({0, 0, 0, 0}),
                              json::array({0, 0}), json::array({0, 0, 0, 0}), json::array({0, 0, 0, 0})});
        // The whole PositionsConfig goes, not just the seat.
        json config = json::object({{"tables", json::object({{"6-max-ring", layout}})},
                                    {"default_positions", *serialize_table_layout(default_table_layout())}});
        auto r = deserialize_positions_config(config);
        EXPECT_EQ(r.ok(), c.seat.has_value()) << '"' << c.name << '"';
        if (r.ok() && c.seat) {
            EXPECT_EQ(r->tables.at("6-max-ring").seats.count(*c.seat), 1u) << c.name;
        }
    }
}

TEST(PositionsConfigReading, Cases) {
    const std::string empty_layout = R"({"seats": {}, "pot_position": [0,0,0,0], "bet_size_position": [0,0,0,0],
        "bet_input_position": [0,0], "call_button_position": [0,0,0,0], "rng_position": [0,0,0,0]})";
    struct Case {
        const char* name;
        std::string json_text;
        bool accepted;
        std::size_t tables = 0;
    } cases[] = {
        {"empty tables, empty seats", R"({"tables": {}, "default_positions": )" + empty_layout + "}", true},
        {"any table type name", R"({"tables": {"my table ü": )" + empty_layout + R"(, "9-max-ring": )" + empty_layout +
                                    R"(}, "default_positions": )" + empty_layout + "}",
         true, 2},
        {"array form", "[{\"6-max-ring\": " + empty_layout + "}, " + empty_layout + "]", true, 1},
        {"array of 1", "[{}]", false},
        {"array of 3", "[{}, " + empty_layout + ", 1]", false},
        {"tables an array", "[[], " + empty_layout + "]", false},
        {"tables missing", R"({"default_positions": )" + empty_layout + "}", false},
        {"default_positions missing", R"({"tables": {}})", false},
        {"default_positions null", R"({"tables": {}, "default_positions": null})", false},
        {"a bad table layout", R"({"tables": {"6-max-ring": {}}, "default_positions": )" + empty_layout + "}", false},
        {"extra top-level member", R"({"version": 3, "tables": {}, "default_positions": )" + empty_layout + "}", true},
        {"a text", R"("positions")", false},
    };
    for (const auto& c : cases) {
        auto r = deserialize_positions_config(json::parse(c.json_text));
        EXPECT_EQ(r.ok(), c.accepted) << c.name << (r.ok() ? "" : ": " + r.error());
        if (r.ok() && c.accepted) {
            EXPECT_EQ(r->tables.size(), c.tables) << c.name;
        }
    }
}

TEST(LayoutWriting, MembersStandInByteOrder) {
    TableLayout layout;
    layout.seats[10] = {};
    layout.seats[0] = {};
    layout.seats[2] = {};
    auto value = serialize_table_layout(layout);
    ASSERT_TRUE(value.ok());
    std::vector<std::string> seat_names, layout_names;
    for (auto it = value->at("seats").begin(); it != value->at("seats").end(); ++it) seat_names.push_back(it.key());
    for (auto it = value->begin(); it != value->end(); ++it) layout_names.push_back(it.key());
    EXPECT_EQ(seat_names, (std::vector<std::string>{"0", "10", "2"}));
    EXPECT_EQ(layout_names,
              (std::vector<std::string>{"bet_input_position", "bet_size_position", "call_button_position",
                                        "pot_odds_position", "pot_position", "rng_position", "seats"}));
    EXPECT_EQ(value->at("seats").at("0").dump(),
              R"({"bet_history_positions":{"height":0.0,"width":0.0,"x_position":0.0,"y_position":0.0},)"
              R"("hud":{"height":0.0,"width":0.0,"x_position":0.0,"y_position":0.0},)"
              R"("player_bet_positions":{"height":0.0,"width":0.0,"x_position":0.0,"y_position":0.0},)"
              R"("player_name_positions":{"height":0.0,"width":0.0,"x_position":0.0,"y_position":0.0}})");
    EXPECT_EQ(value->at("bet_input_position").dump(), R"({"x_position":0.0,"y_position":0.0})");
    EXPECT_EQ(serialize_overlay_settings({true, false, true}).dump(),
              R"({"bet_size_enabled":true,"pot_odds_enabled":true,"rng_enabled":false})");
}

TEST(LayoutWriting, IntegerReadsAsFloatAndIsWrittenBackWithAFraction) {
    auto layout = deserialize_table_layout(json::parse(
        R"({"seats": {}, "pot_position": {"x_position": 1, "y_position": 0, "width": 0, "height": 0},
            "bet_size_position": [0,0,0,0], "bet_input_position": [0,0], "call_button_position": [0,0,0,0],
            "rng_position": [0,0,0,0]})"));
    ASSERT_TRUE(layout.ok());
    auto written = serialize_table_layout(*layout);
    ASSERT_TRUE(written.ok());
    EXPECT_TRUE(written->at("pot_position").at("x_position").is_number_float());
    auto text = render_json_pretty(written->at("pot_position"));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "{\n  \"height\": 0.0,\n  \"width\": 0.0,\n  \"x_position\": 1.0,\n  \"y_position\": 0.0\n}\n");
}

TEST(LayoutWriting, UnknownMembersAreGoneAfterWriting) {
    json stored = *serialize_positions_config(default_positions_config());
    stored["default_positions"]["seats"]["0"]["hud"]["colour"] = "red";
    stored["default_positions"]["seats"]["0"]["note"] = 1;
    auto read = deserialize_positions_config(stored);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, default_positions_config());
    auto again = serialize_positions_config(*read);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->at("default_positions").at("seats").at("0").contains("note"));
    EXPECT_FALSE(again->at("default_positions").at("seats").at("0").at("hud").contains("colour"));
}

TEST(LayoutWriting, RoundTripThroughTheFileTextKeepsEveryBit) {
    PositionsConfig config = default_positions_config();
    TableLayout& t = config.tables["6-max-ring"];
    t = default_table_layout();
    t.seats[4294967295u].hud = {0.1 + 0.2, -1e-7, 5e-324, 1e300};
    t.seats[12].player_bet_positions = {-0.0, 1.0 / 3.0, 2.0 / 3.0, 12345678.875};
    t.bet_input_position = {std::nextafter(1.0, 2.0), 1e16};
    config.tables["9-max-ring"] = TableLayout{};
    auto value = serialize_positions_config(config);
    ASSERT_TRUE(value.ok());
    auto text = render_json_pretty(*value);
    ASSERT_TRUE(text.ok());
    auto back = deserialize_positions_config(json::parse(*text));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, config);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back->tables.at("6-max-ring").seats.at(12).player_bet_positions.x_position),
              std::bit_cast<std::uint64_t>(-0.0));
}

TEST(LayoutWriting, AFractionThatIsNotFiniteFailsTheConversion) {
    PositionsConfig config = default_positions_config();
    config.tables["6-max-ring"].pot_position.width = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(serialize_positions_config(config).ok());
}

TEST(OverlaySettingsText, CompactInReplyOrder) {
    EXPECT_EQ(serialize_overlay_settings_text({true, true, true}),
              R"({"bet_size_enabled":true,"rng_enabled":true,"pot_odds_enabled":true})");
    EXPECT_EQ(serialize_overlay_settings_text({false, true, false}),
              R"({"bet_size_enabled":false,"rng_enabled":true,"pot_odds_enabled":false})");
}

TEST(PositionText, Cases) {
    struct Case {
        Position p;
        const char* text;
    } cases[] = {
        {{0.5, 0.25, 0.0, 0.0}, "Position { x_position: 0.5, y_position: 0.25, width: 0.0, height: 0.0 }"},
        {{-0.02, 1.5, 1.0, 100.0}, "Position { x_position: -0.02, y_position: 1.5, width: 1.0, height: 100.0 }"},
        {{1e-5, 0.0001, 1e16, 9999999999999998.0},
         "Position { x_position: 1e-5, y_position: 0.0001, width: 1e16, height: 9999999999999998.0 }"},
        {{-2.5e-7, 0.1 + 0.2, 1.25e20, -0.0},
         "Position { x_position: -2.5e-7, y_position: 0.30000000000000004, width: 1.25e20, height: -0.0 }"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_position(c.p), c.text);
}

}  // namespace
}  // namespace vm
