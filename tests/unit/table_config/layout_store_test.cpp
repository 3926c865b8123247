#include "app/fake_app_handle.h"
#include "hud/table_config/default_layout.h"
#include "hud/table_config/layout_state.h"
#include "hud/table_config/layout_store.h"
#include "hud/table_config/overlay_settings_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include <unistd.h>

namespace vm {
namespace {

using nlohmann::json;
using test::FakeAppHandle;
constexpr auto SIX = TableType::six_max_ring;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::filesystem::path hud_config_path(const FakeAppHandle& app) { return app.data_dir() / "hud-config.json"; }

// Registers the state with the given in-memory layout.
LayoutState& register_layout(FakeAppHandle& app, PositionsConfig layout) {
    AppState& state = app.register_state();
    state.positions_config = std::make_shared<LayoutState>(std::move(layout));
    return *state.positions_config;
}

// The file as another process (the next start) would read it.
json stored_file(FakeAppHandle& app) { return json::parse(read_text(hud_config_path(app))); }

PositionsConfig stored_positions(FakeAppHandle& app) {
    auto r = deserialize_positions_config(stored_file(app).at("positions"));
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : PositionsConfig{};
}

TEST(LayoutStore, FirstSaveOnAFreshFolderWritesTheFileExactly) {
    FakeAppHandle app;
    ASSERT_TRUE(save_hud_position(app, SIX, 1, 250, 120, 1000, 600).ok());
    EXPECT_EQ(read_text(hud_config_path(app)),
              read_text(std::filesystem::path(VM_SOURCE_DIR) / "tests/unit/table_config/first_save_hud_config.json"));
}

TEST(LayoutStore, OverlaySwitchesAloneOnAFreshFolder) {
    FakeAppHandle app;
    ASSERT_TRUE(save_overlay_settings(app, {true, false, true}).ok());
    EXPECT_EQ(read_text(hud_config_path(app)),
              "{\n"
              "  \"overlay_settings\": {\n"
              "    \"bet_size_enabled\": true,\n"
              "    \"pot_odds_enabled\": true,\n"
              "    \"rng_enabled\": false\n"
              "  }\n"
              "}\n");
    // A later position save writes both keys.
    ASSERT_TRUE(save_pot_position(app, SIX, 0, 0, 10, 10, 100, 100).ok());
    json file = stored_file(app);
    EXPECT_EQ(file.size(), 2u);
    EXPECT_EQ(file.at("overlay_settings"), serialize_overlay_settings({true, false, true}));
}

TEST(LayoutStore, LoadPositionsConfig) {
    PositionsConfig custom = default_positions_config();
    custom.tables["6-max-ring"] = default_table_layout();
    custom.tables["6-max-ring"].pot_position = {0.4, 0.4, 0.2, 0.1};
    struct Case {
        const char* name;
        std::optional<std::string> file;
        PositionsConfig expected;
    } cases[] = {
        {"no file", std::nullopt, default_positions_config()},
        {"no positions key", R"({"overlay_settings": {}})", default_positions_config()},
        {"stored layout", json::object({{"positions", *serialize_positions_config(custom)}}).dump(), custom},
        {"positions unreadable", R"({"positions": {"tables": {}}})", default_positions_config()},
        {"positions null", R"({"positions": null})", default_positions_config()},
        {"file not JSON", "{\"positions\": ", default_positions_config()},
    };
    for (const auto& c : cases) {
        FakeAppHandle app;
        if (c.file) write_text(hud_config_path(app), *c.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_positions_config(app), c.expected) << c.name;
        testing::internal::GetCapturedStderr();
    }
}

TEST(LayoutStore, FractionsOfTheWindow) {
    struct Case {
        const char* name;
        double x, y, w, h, window_width, window_height;
        Position expected;
    } cases[] = {
        {"plain", 250, 120, 50, 30, 1000, 600, {0.25, 0.2, 0.05, 0.05}},
        {"negative x", -20, 0, 0, 0, 1000, 500, {-0.02, 0, 0, 0}},
        {"beyond the window", 1500, 1000, 2000, 500, 1000, 500, {1.5, 2.0, 2.0, 1.0}},
        {"width 0", 300, 50, 40, 10, 0, 100, {0, 0.5, 0, 0.1}},
        {"negative height", 300, 50, 40, 10, 1000, -5, {0.3, 0, 0.04, 0}},
        {"height not a number", 300, 50, 40, 10, 1000, NaN, {0.3, 0, 0.04, 0}},
        {"width not a number", 300, 50, 40, 10, NaN, 100, {0, 0.5, 0, 0.1}},
    };
    for (const auto& c : cases) {
        FakeAppHandle app;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(save_player_bet_position(app, SIX, 2, c.x, c.y, c.w, c.h, c.window_width, c.window_height).ok());
        ASSERT_TRUE(save_pot_position(app, SIX, c.x, c.y, c.w, c.h, c.window_width, c.window_height).ok());
        ASSERT_TRUE(save_rng_position(app, SIX, c.x, c.y, c.window_width, c.window_height).ok());
        ASSERT_TRUE(save_bet_input_position(app, SIX, c.x, c.y, c.window_width, c.window_height).ok());
        testing::internal::GetCapturedStdout();
        const TableLayout t = stored_positions(app).tables.at("6-max-ring");
        EXPECT_EQ(t.seats.at(2).player_bet_positions, c.expected) << c.name;
        EXPECT_EQ(t.pot_position, c.expected) << c.name;
        EXPECT_EQ(t.rng_position, (Position{c.expected.x_position, c.expected.y_position, 0, 0})) << c.name;
        EXPECT_EQ(t.bet_input_position, (Coordinates{c.expected.x_position, c.expected.y_position})) << c.name;
    }
}

// Each saver changes exactly its own field of a layout that was first
// seeded from the built-in one.
TEST(LayoutStore, EachSaverWritesItsOwnField) {
    using Saver = std::function<Result<void>(FakeAppHandle&)>;
    const Position area{0.3, 0.4, 0.05, 0.1};  // x 300, y 200, 50 x 50 in a 1000 x 500 window
    const Position pt{0.3, 0.4, 0, 0};
    struct Case {
        const char* name;
        Saver save;
        std::function<void(TableLayout&)> expect;
    } cases[] = {
        {"hud", [](auto& a) { return save_hud_position(a, SIX, 3, 300, 200, 1000, 500); },
         [&](TableLayout& l) { l.seats[3].hud = pt; }},
        {"player name", [](auto& a) { return save_player_name_position(a, SIX, 3, 300, 200, 50, 50, 1000, 500); },
         [&](TableLayout& l) { l.seats[3].player_name_positions = area; }},
        {"player bet", [](auto& a) { return save_player_bet_position(a, SIX, 3, 300, 200, 50, 50, 1000, 500); },
         [&](TableLayout& l) { l.seats[3].player_bet_positions = area; }},
        {"bet history", [](auto& a) { return save_bet_history_position(a, SIX, 3, 300, 200, 1000, 500); },
         [&](TableLayout& l) { l.seats[3].bet_history_positions = pt; }},
        {"pot", [](auto& a) { return save_pot_position(a, SIX, 300, 200, 50, 50, 1000, 500); },
         [&](TableLayout& l) { l.pot_position = area; }},
        {"bet size", [](auto& a) { return save_bet_size_position(a, SIX, 300, 200, 1000, 500); },
         [&](TableLayout& l) { l.bet_size_position = pt; }},
        {"bet input", [](auto& a) { return save_bet_input_position(a, SIX, 300, 200, 1000, 500); },
         [&](TableLayout& l) { l.bet_input_position = {0.3, 0.4}; }},
        {"rng", [](auto& a) { return save_rng_position(a, SIX, 300, 200, 1000, 500); },
         [&](TableLayout& l) { l.rng_position = pt; }},
        {"pot odds", [](auto& a) { return save_pot_odds_position(a, SIX, 300, 200, 1000, 500); },
         [&](TableLayout& l) { l.pot_odds_position = pt; }},
    };
    for (const auto& c : cases) {
        FakeAppHandle app;
        LayoutState& memory = register_layout(app, default_positions_config());
        testing::internal::CaptureStdout();
        auto r = c.save(app);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        PositionsConfig expected = default_positions_config();
        expected.tables["6-max-ring"] = default_table_layout();
        c.expect(expected.tables["6-max-ring"]);
        EXPECT_EQ(stored_positions(app), expected) << c.name;
        std::shared_lock lock(memory.mutex);
        EXPECT_EQ(memory.config, expected) << c.name;
    }
}

TEST(LayoutStore, SaversPrintTheirLines) {
    struct Case {
        const char* name;
        std::function<Result<void>(FakeAppHandle&)> save;
        const char* printed;
    } cases[] = {
        {"hud", [](auto& a) { return save_hud_position(a, SIX, 2, 500, 125, 1000, 500); },
         "Updated HUD position seat number: 2\n"
         "Updated HUD position: Position { x_position: 0.5, y_position: 0.25, width: 0.0, height: 0.0 }\n"},
        {"player name", [](auto& a) { return save_player_name_position(a, SIX, 0, -20, 50, 100, 25, 1000, 500); },
         "Updating player name position: Position { x_position: -0.02, y_position: 0.1, width: 0.1, height: 0.05 }\n"
         "Updated player name position seat number: 0\n"
         "Updated player name position: Position { x_position: -0.02, y_position: 0.1, width: 0.1, height: 0.05 }\n"},
        {"player bet", [](auto& a) { return save_player_bet_position(a, SIX, 11, 1500, 0, 1, 1, 1000, 0); },
         "Updated player bet position seat number: 11\n"
         "Updated player bet position: Position { x_position: 1.5, y_position: 0.0, width: 0.001, height: 0.0 }\n"},
        {"bet history", [](auto& a) { return save_bet_history_position(a, SIX, 5, 0.01, 100, 1000, 100); },
         "Updated bet history position seat number: 5\n"
         "Updated bet history position: Position { x_position: 1e-5, y_position: 1.0, width: 0.0, height: 0.0 }\n"},
        {"pot", [](auto& a) { return save_pot_position(a, SIX, 1, 2, 3, 4, 100, 100); }, ""},
        {"bet size", [](auto& a) { return save_bet_size_position(a, SIX, 1, 2, 100, 100); }, ""},
        {"bet input", [](auto& a) { return save_bet_input_position(a, SIX, 1, 2, 100, 100); }, ""},
        {"rng", [](auto& a) { return save_rng_position(a, SIX, 1, 2, 100, 100); }, ""},
        {"pot odds", [](auto& a) { return save_pot_odds_position(a, SIX, 1, 2, 100, 100); }, ""},
    };
    for (const auto& c : cases) {
        FakeAppHandle app;
        testing::internal::CaptureStdout();
        auto r = c.save(app);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        EXPECT_TRUE(r.ok()) << c.name;
    }
}

TEST(LayoutStore, ANewSeatStartsFromTheNewSeatRecord) {
    FakeAppHandle app;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(save_hud_position(app, SIX, 12, 100, 100, 1000, 1000).ok());
    testing::internal::GetCapturedStdout();
    const auto seats = stored_positions(app).tables.at("6-max-ring").seats;
    ASSERT_EQ(seats.size(), 10u);
    EXPECT_EQ(seats.at(12), (TablePosition{{0.1, 0.1, 0, 0}, DEFAULT_AREA, DEFAULT_AREA, DEFAULT_AREA}));
}

TEST(LayoutStore, AMissingTableLayoutIsSeededFromTheBuiltInLayout) {
    FakeAppHandle app;
    PositionsConfig stored = default_positions_config();
    stored.default_positions.seats.clear();
    stored.default_positions.pot_position = {0.9, 0.9, 0.9, 0.9};
    stored.tables["9-max-ring"] = TableLayout{};
    write_text(hud_config_path(app), json::object({{"positions", *serialize_positions_config(stored)}}).dump());

    ASSERT_TRUE(save_rng_position(app, SIX, 10, 10, 100, 100).ok());
    PositionsConfig after = stored_positions(app);
    TableLayout expected = default_table_layout();
    expected.rng_position = {0.1, 0.1, 0, 0};
    EXPECT_EQ(after.tables.at("6-max-ring"), expected);
    EXPECT_EQ(after.default_positions, stored.default_positions);  // kept as stored
    EXPECT_EQ(after.tables.at("9-max-ring"), TableLayout{});
}

TEST(LayoutStore, SavesBuildOnTheStoredValueNotOnTheMemory) {
    FakeAppHandle app;
    LayoutState& memory = register_layout(app, PositionsConfig{});  // deliberately unlike the store
    testing::internal::CaptureStdout();
    ASSERT_TRUE(save_pot_position(app, SIX, 10, 10, 10, 10, 100, 100).ok());
    ASSERT_TRUE(save_hud_position(app, SIX, 0, 50, 50, 100, 100).ok());
    testing::internal::GetCapturedStdout();
    TableLayout expected = default_table_layout();
    expected.pot_position = {0.1, 0.1, 0.1, 0.1};
    expected.seats[0].hud = {0.5, 0.5, 0, 0};
    EXPECT_EQ(stored_positions(app).tables.at("6-max-ring"), expected);
    std::shared_lock lock(memory.mutex);
    EXPECT_EQ(memory.config.tables.at("6-max-ring"), expected);
}

TEST(LayoutStore, AnUnreadableStoredLayoutIsReplacedWholeByTheNextSave) {
    FakeAppHandle app;
    write_text(hud_config_path(app),
               R"({"positions": {"tables": {"6-max-ring": {}}, "default_positions": {}}, "overlay_settings": [false]})");
    ASSERT_TRUE(save_bet_size_position(app, SIX, 50, 50, 100, 100).ok());
    PositionsConfig expected = default_positions_config();
    expected.tables["6-max-ring"] = default_table_layout();
    expected.tables["6-max-ring"].bet_size_position = {0.5, 0.5, 0, 0};
    EXPECT_EQ(stored_positions(app), expected);
    EXPECT_EQ(stored_file(app).at("overlay_settings"), json::parse("[false]"));  // the other key is left alone
}

TEST(LayoutStore, AFailedSaveKeepsTheInMemoryLayoutAndRepliesTheStoreError) {
    // The app-data "folder" is a file, so no store file can be written.
    auto file = std::filesystem::temp_directory_path() / ("vm_table_config_blocked_" + std::to_string(::getpid()));
    write_text(file, "x");
    {
        FakeAppHandle app(file);
        LayoutState& memory = register_layout(app, default_positions_config());
        testing::internal::CaptureStdout();
        auto r = save_hud_position(app, SIX, 0, 10, 10, 100, 100);
        std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(r.error().empty());
        EXPECT_NE(printed.find("Updated HUD position seat number: 0"), std::string::npos);
        {
            std::shared_lock lock(memory.mutex);
            EXPECT_EQ(memory.config, default_positions_config());
        }
        auto s = save_overlay_settings(app, {false, false, false});
        EXPECT_FALSE(s.ok());
        auto cmd = set_overlay_settings_cmd(app, false, false, false);
        ASSERT_FALSE(cmd.ok());
        EXPECT_EQ(cmd.error(), s.error());
        // The store still holds what was set, so reading sees it.
        EXPECT_EQ(load_overlay_settings(app), (OverlaySettings{false, false, false}));
    }
    std::filesystem::remove(file);
}

TEST(LayoutStore, UpdatePositionsState) {
    FakeAppHandle app;
    PositionsConfig changed = default_positions_config();
    changed.tables["6-max-ring"] = TableLayout{};
    update_positions_state(app, changed);  // no state registered: nothing happens

    LayoutState& memory = register_layout(app, default_positions_config());
    update_positions_state(app, changed);
    std::shared_lock lock(memory.mutex);
    EXPECT_EQ(memory.config, changed);
}

TEST(OverlaySettingsStore, LoadCases) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        OverlaySettings expected;
    } cases[] = {
        {"no file", std::nullopt, {true, true, true}},
        {"no key", R"({"positions": 1})", {true, true, true}},
        {"only rng off", R"({"overlay_settings": {"rng_enabled": false}})", {true, false, true}},
        {"rng a text", R"({"overlay_settings": {"rng_enabled": "no", "bet_size_enabled": false}})", {true, true, true}},
        {"all stored", R"({"overlay_settings": {"bet_size_enabled": false, "rng_enabled": false, "pot_odds_enabled": false}})",
         {false, false, false}},
        {"array form", R"({"overlay_settings": [false, true]})", {false, true, true}},
    };
    for (const auto& c : cases) {
        FakeAppHandle app;
        if (c.file) write_text(hud_config_path(app), *c.file);
        EXPECT_EQ(load_overlay_settings(app), c.expected) << c.name;
    }
}

TEST(OverlaySettingsCommands, RoundTrip) {
    FakeAppHandle app;
    auto before = get_overlay_settings_cmd(app);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before->dump(), R"({"bet_size_enabled":true,"rng_enabled":true,"pot_odds_enabled":true})");
    EXPECT_FALSE(std::filesystem::exists(hud_config_path(app)));  // a read creates no file

    auto set = set_overlay_settings_cmd(app, false, true, false);
    ASSERT_TRUE(set.ok());
    EXPECT_TRUE(set->is_null());
    auto after = get_overlay_settings_cmd(app);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->dump(), R"({"bet_size_enabled":false,"rng_enabled":true,"pot_odds_enabled":false})");

    // The next start reads the same from the file.
    FakeAppHandle next_start(app.data_dir());
    EXPECT_EQ(load_overlay_settings(next_start), (OverlaySettings{false, true, false}));
    EXPECT_EQ(stored_file(app).at("overlay_settings").dump(),
              R"({"bet_size_enabled":false,"pot_odds_enabled":false,"rng_enabled":true})");
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

// A member the reading rules refuse is read as the defaults; the first save
// that replaces it keeps the old file aside first, and only then.
TEST(LayoutStore, UnreadableMemberIsKeptAsideBeforeTheSaveThatDropsIt) {
    struct Case {
        const char* name;
        std::string file;
        bool position_save;  // else an overlay-settings save
        bool kept;
    };
    const std::string good_positions = serialize_positions_config(default_positions_config())->dump();
    const Case cases[] = {
        {"positions a number", R"({"positions": 5})", true, true},
        {"a seat named 07",
         R"({"positions": {"default_positions": {}, "tables": {"6-max-ring": {"seats": {"07": {}}}}}})", true, true},
        {"overlay settings a text, position save", R"({"overlay_settings": "x"})", true, false},
        {"overlay settings a text, overlay save", R"({"overlay_settings": "x"})", false, true},
        {"positions a number, overlay save", R"({"positions": 5})", false, false},
        {"readable file", "{\"positions\": " + good_positions + "}", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppHandle app;
        write_text(hud_config_path(app), c.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_positions_config(app).tables.size(), default_positions_config().tables.size());
        for (int i = 0; i < 2; ++i) {  // the second save finds a readable member
            ASSERT_TRUE(c.position_save ? save_pot_position(app, SIX, i, 0, 10, 10, 100, 100).ok()
                                        : save_overlay_settings(app, {true, i == 0, true}).ok());
        }
        const std::string err = testing::internal::GetCapturedStderr();
        const auto aside = app.data_dir() / "hud-config.json.corrupt";
        EXPECT_EQ(std::filesystem::exists(aside), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(read_text(aside), c.file);
        EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "hud-config.json.corrupt.1"));
        EXPECT_NE(err.find("Store file " + hud_config_path(app).string() + " holds a value that cannot be read ("),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("; it was kept as " + aside.string()), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace vm
