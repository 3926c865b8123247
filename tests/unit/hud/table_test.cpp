// One table on the fake desktop: creation with its windows, following the
// table window, the position events, position mode and the two bets.

#include "hud_fixture.h"
#include "test_layout.h"

#include "data/connection.h"
#include "data/migrations.h"
#include "hud/table/bet_entry.h"
#include "hud/table/hud_table.h"
#include "hud/table_config/layout_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace vm::test {
namespace {

using Json = nlohmann::ordered_json;

class Table : public ::testing::Test {
protected:
    explicit Table(int w = 1000, int h = 700) : world(w, h) {}

    void use_test_layout() {
        std::unique_lock lock(world.layout().mutex);
        world.layout().config.tables["6-max-ring"] = test_layout();
    }
    std::shared_ptr<HudTable> make() {
        HudTable::Params p;
        p.app = &world.app;
        p.ocr_engine = world.ocr;
        p.platform = world.platform;
        p.window_id = kTableId;
        p.process_id = kTablePid;
        p.title = "NLH 0.05/0.10 Fake";
        p.start_threads = false;
        auto made = HudTable::create(p);
        EXPECT_TRUE(made) << made.error();
        return made ? *made : nullptr;
    }
    // The clicks and the typed text, the characters of one text joined.
    std::vector<std::string> typed() {
        std::vector<std::string> out;
        bool in_text = false;
        for (auto& line : world.desktop->log_copy()) {
            const bool character = line.rfind("type ", 0) == 0;
            if (character && in_text) out.back() += line.substr(5);
            else if (character || line == "click") out.push_back(line);
            in_text = character;
        }
        return out;
    }

    HudWorld world;
};

class TableOf1000x800 : public Table {
protected:
    TableOf1000x800() : Table(1000, 800) {}
};

TEST_F(Table, CreationLaysTheWindowsOverTheTable) {
    use_test_layout();
    // A window left under one of the labels (a destroy not carried out yet).
    WindowSpec left;
    left.label = "hud_4242_rng";
    ASSERT_TRUE(world.app.host.create_window(left));
    auto table = make();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->label(), "hud_4242");
    auto hud = world.app.host.get("hud_4242");
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->spec.route, "/hud/");
    EXPECT_EQ((std::array{hud->x, hud->y, hud->width, hud->height}), (std::array{100.0, 50.0, 1000.0, 700.0}));
    EXPECT_TRUE(hud->click_through);
    EXPECT_FALSE(hud->spec.focusable);
    EXPECT_TRUE(hud->spec.transparent && hud->spec.always_on_top && !hud->spec.decorations);

    struct Small {
        const char* label;
        const char* route;
        double x, y, w, h;
    } smalls[] = {
        {"hud_4242_bet_size", "/betSize/", 100 + 617.308, 50 + 0.671252 * 700, 150, 100},
        {"hud_4242_rng", "/rng/", 350, 575, 50, 50},
        {"hud_4242_pot_odds", "/potOdds/", 700, 120, 66, 50},
    };
    for (const Small& s : smalls) {
        SCOPED_TRACE(s.label);
        auto w = world.app.host.get(s.label);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->spec.route, s.route);
        EXPECT_DOUBLE_EQ(w->x, s.x);
        EXPECT_DOUBLE_EQ(w->y, s.y);
        EXPECT_EQ(w->width, s.w);
        EXPECT_EQ(w->height, s.h);
        EXPECT_FALSE(w->click_through);
    }
    const auto log = world.app.host.log_copy();
    EXPECT_NE(std::find(log.begin(), log.end(), "remove hud_4242_rng"), log.end());
    EXPECT_TRUE(table->recorder()->is_recording());
    EXPECT_FALSE(table->is_running());
}

TEST_F(Table, TheOverlaySettingsAtCreationDecideTheSmallWindows) {
    ASSERT_TRUE(save_overlay_settings(world.app, {false, false, true}));
    auto table = make();
    EXPECT_FALSE(world.app.host.get("hud_4242_bet_size"));
    EXPECT_FALSE(world.app.host.get("hud_4242_rng"));
    EXPECT_TRUE(world.app.host.get("hud_4242_pot_odds"));
    EXPECT_FALSE(table->has_bet_size_window());
}

TEST_F(Table, AWindowThatIsGoneMakesNoTable) {
    world.remove_window(kTableId);
    HudTable::Params p;
    p.app = &world.app;
    p.ocr_engine = world.ocr;
    p.platform = world.platform;
    p.window_id = kTableId;
    p.start_threads = false;
    auto made = HudTable::create(p);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Table window 4242 is no longer open");
    EXPECT_TRUE(world.app.host.labels().empty());
}

TEST_F(TableOf1000x800, PositionEventsOfAFreshLayout) {
    auto table = make();
    world.app.sink.events.clear();
    table->emit_positions();
    const auto& events = world.app.sink.events;
    ASSERT_EQ(events.size(), 11u);
    const PositionsConfig defaults = default_positions_config();
    for (uint32_t s = 0; s < 6; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(events[s].first, "hud_4242_" + std::to_string(s) + "_positions");
        const TablePosition& p = defaults.default_positions.seats.at(s);
        const auto& n = p.player_name_positions;
        const auto& b = p.player_bet_positions;
        Json expected{{"hud", point_payload(p.hud.x_position * 1000, p.hud.y_position * 800)},
                      {"playerName", rect_payload(n.x_position * 1000, n.y_position * 800, n.width * 1000, n.height * 800)},
                      {"playerBet", rect_payload(b.x_position * 1000, b.y_position * 800, b.width * 1000, b.height * 800)},
                      {"betHistory", point_payload(p.bet_history_positions.x_position * 1000,
                                                   p.bet_history_positions.y_position * 800)}};
        EXPECT_EQ(events[s].second.dump(), expected.dump());
    }
    // No layout saved: the built-in layout's elements, as after the first save.
    const TableLayout builtin = default_table_layout();
    const Position& pot = builtin.pot_position;
    auto point = [](const Position& p) { return point_payload(p.x_position * 1000, p.y_position * 800).dump(); };
    EXPECT_EQ(events[6].first, "hud_4242_pot_positions");
    EXPECT_EQ(events[6].second.dump(),
              rect_payload(pot.x_position * 1000, pot.y_position * 800, pot.width * 1000, pot.height * 800).dump());
    EXPECT_EQ(events[7].first, "hud_4242_bet_size_positions");
    EXPECT_EQ(events[7].second.dump(), point(builtin.bet_size_position));
    EXPECT_EQ(events[8].first, "hud_4242_bet_input_positions");
    EXPECT_EQ(events[8].second.dump(), point_payload(builtin.bet_input_position.x_position * 1000,
                                                     builtin.bet_input_position.y_position * 800)
                                           .dump());
    EXPECT_EQ(events[9].first, "hud_4242_rng_positions");
    EXPECT_EQ(events[9].second.dump(), point(builtin.rng_position));
    EXPECT_EQ(events[10].first, "hud_4242_pot_odds_positions");
    EXPECT_EQ(events[10].second.dump(), point(builtin.pot_odds_position));
    // Nothing of it was written to the HUD's file.
    EXPECT_TRUE(world.layout().config.tables.empty());
}

TEST_F(Table, FollowsAMoveAndThenAResize) {
    use_test_layout();
    auto table = make();
    world.app.sink.events.clear();
    ASSERT_TRUE(table->sync_with_window());
    EXPECT_TRUE(world.app.sink.events.empty());  // nothing changed

    world.set_rect(kTableId, 300, 200, 1000, 700);
    ASSERT_TRUE(table->sync_with_window());
    EXPECT_EQ(table->resolver_size(), (std::pair{1000.0, 700.0}));
    auto hud = world.app.host.get("hud_4242");
    EXPECT_EQ((std::array{hud->x, hud->y, hud->width, hud->height}), (std::array{300.0, 200.0, 1000.0, 700.0}));
    EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_rng")->x, 550);
    EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_rng")->y, 725);
    EXPECT_EQ(events_named(world.app.sink, "hud_4242_pot_positions").size(), 1u);

    world.set_rect(kTableId, 300, 200, 1200, 800);
    ASSERT_TRUE(table->sync_with_window());
    EXPECT_EQ(table->resolver_size(), (std::pair{1200.0, 800.0}));
    auto pot = events_named(world.app.sink, "hud_4242_pot_positions");
    ASSERT_EQ(pot.size(), 2u);
    EXPECT_EQ(pot[1].second.dump(), rect_payload(0.4 * 1200, 0.3 * 800, 0.2 * 1200, 0.05 * 800).dump());
    EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_bet_size")->x, 300 + 0.617308 * 1200);
    EXPECT_EQ(table->recorder()->resolver().value.window_width, 1200);

    world.remove_window(kTableId);
    EXPECT_FALSE(table->sync_with_window());
}

// A table hidden at one look and, a moment later (the pause before the
// second look), still hidden, shown at its place again (its manager
// re-parented or mapped it), or shown elsewhere (a manager's restart put it
// in a new frame).
TEST_F(Table, AHiddenTableTakesItsOverlaysOffTheScreenOnlyWhenASecondLookFindsItStillHidden) {
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> at_second_look;  // shown there; nothing: still hidden
        std::pair<double, double> hud;                       // where the HUD window is then
        bool hidden;
    } cases[] = {
        {"still hidden", std::nullopt, {-32000, -32000}, true},
        {"shown again where it was", std::pair{100, 50}, {100, 50}, false},
        {"shown again elsewhere", std::pair{104, 71}, {104, 71}, false},
    };
    use_test_layout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.show(kTableId, 100, 50);
        auto table = make();
        ASSERT_TRUE(table);
        world.app.sink.events.clear();
        std::vector<std::chrono::milliseconds> pauses;
        world.platform->pause = [&](std::chrono::milliseconds d) {
            pauses.push_back(d);
            if (c.at_second_look) world.show(kTableId, c.at_second_look->first, c.at_second_look->second);
        };
        const std::size_t moves_before = world.app.host.log_copy().size();
        world.hide(kTableId);
        ASSERT_TRUE(table->sync_with_window());
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{world.platform->timing.hide_confirmation});
        EXPECT_EQ(table->hidden(), c.hidden);
        auto hud = world.app.host.get("hud_4242");
        EXPECT_EQ((std::array{hud->x, hud->y, hud->width, hud->height}),
                  (std::array{c.hud.first, c.hud.second, 1000.0, 700.0}));
        // The small windows keep their places relative to the HUD.
        EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_rng")->x, c.hud.first + 250);
        EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_pot_odds")->y, c.hud.second + 70);
        EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_bet_size")->x, c.hud.first + 617.308);
        if (c.hud == std::pair{100.0, 50.0}) {
            // A flicker moves nothing and says nothing.
            EXPECT_EQ(world.app.host.log_copy().size(), moves_before);
            EXPECT_TRUE(world.app.sink.events.empty());
        }
        // The table is the same table throughout: recording, its resolver
        // of the table's size.
        EXPECT_TRUE(table->recorder()->is_recording());
        EXPECT_EQ(table->resolver_size(), (std::pair{1000.0, 700.0}));

        // Hidden still: nothing more, and no second look needed.
        pauses.clear();
        if (c.hidden) {
            ASSERT_TRUE(table->sync_with_window());
            EXPECT_TRUE(pauses.empty());
            EXPECT_EQ(world.app.host.get("hud_4242")->x, -32000);
        }
        // Shown again: back over the table at once.
        world.show(kTableId, 300, 200);
        ASSERT_TRUE(table->sync_with_window());
        EXPECT_TRUE(pauses.empty());
        EXPECT_FALSE(table->hidden());
        hud = world.app.host.get("hud_4242");
        EXPECT_EQ((std::array{hud->x, hud->y}), (std::array{300.0, 200.0}));
        EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_rng")->x, 550);

        world.platform->pause = nullptr;
        table->stop();
        table->destroy_windows();
        world.app.pump();
    }
}

// Found while hidden (opened on another workspace): its overlays open off
// the screen and come to it when it shows.
TEST_F(Table, ATableFoundHiddenOpensItsOverlaysOffTheScreen) {
    world.hide(kTableId);
    auto table = make();
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->hidden());
    EXPECT_EQ(world.app.host.get("hud_4242")->x, -32000);
    int pauses = 0;
    world.platform->pause = [&](std::chrono::milliseconds) { ++pauses; };
    ASSERT_TRUE(table->sync_with_window());
    EXPECT_EQ(world.app.host.get("hud_4242")->y, -32000);
    world.show(kTableId, 100, 50);
    ASSERT_TRUE(table->sync_with_window());
    EXPECT_EQ(pauses, 0);
    auto hud = world.app.host.get("hud_4242");
    EXPECT_EQ((std::array{hud->x, hud->y, hud->width, hud->height}), (std::array{100.0, 50.0, 1000.0, 700.0}));
    world.platform->pause = nullptr;
}

// A window manager started or restarted puts the table in a new frame,
// stacked over the HUD: every overlay is raised over it again, once.
TEST_F(Table, ATableInANewFrameRaisesItsOverlays) {
    auto set_frame = [&](uint32_t frame) {
        std::lock_guard lock(world.desktop->mutex);
        world.desktop->windows[0].frame = frame;
    };
    auto raises = [&] {
        world.app.pump();
        std::vector<std::string> out;
        for (auto& line : world.app.host.log_copy())
            if (line.rfind("raise ", 0) == 0) out.push_back(line.substr(6));
        std::sort(out.begin(), out.end());
        return out;
    };
    set_frame(900);
    auto table = make();
    ASSERT_TRUE(table->sync_with_window());
    EXPECT_EQ(raises(), std::vector<std::string>{});
    set_frame(kTableId);  // the manager gone: the table on the root
    ASSERT_TRUE(table->sync_with_window());
    set_frame(901);  // in the new manager's frame
    ASSERT_TRUE(table->sync_with_window());
    ASSERT_TRUE(table->sync_with_window());
    const std::vector<std::string> all{"hud_4242", "hud_4242_bet_size", "hud_4242_pot_odds", "hud_4242_rng"};
    std::vector<std::string> twice;
    for (auto& l : all) twice.insert(twice.end(), {l, l});
    EXPECT_EQ(raises(), twice);
    // Nothing moved: the table stands where it stood.
    EXPECT_EQ(world.app.host.get("hud_4242")->x, 100);
}

TEST_F(Table, PositionModeClosesAndRestoresTheSmallWindows) {
    use_test_layout();
    auto table = make();
    world.app.sink.events.clear();
    testing::internal::CaptureStdout();
    table->toggle_click_through();
    world.app.pump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Toggle click through mode: true\n");
    EXPECT_EQ(world.app.host.labels(), std::vector<std::string>{"hud_4242"});
    EXPECT_FALSE(world.app.host.get("hud_4242")->click_through);
    EXPECT_FALSE(table->click_through());
    auto mode = events_named(world.app.sink, "hud_4242_click_through_mode");
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0].second.dump(), "true");

    // Moved meanwhile: the windows come back relative to the new place.
    world.set_rect(kTableId, 300, 200, 1000, 700);
    ASSERT_TRUE(table->sync_with_window());
    testing::internal::CaptureStdout();
    table->toggle_click_through();
    world.app.pump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Toggle click through mode: false\n");
    EXPECT_EQ(world.app.host.labels().size(), 4u);
    EXPECT_TRUE(world.app.host.get("hud_4242")->click_through);
    EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_rng")->x, 550);
    EXPECT_DOUBLE_EQ(world.app.host.get("hud_4242_bet_size")->x, 300 + 617.308);
    EXPECT_EQ(events_named(world.app.sink, "hud_4242_click_through_mode")[1].second.dump(), "false");
}

TEST_F(Table, TwoTogglesBeforeTheDestroysRunLeaveEveryWindow) {
    auto table = make();
    testing::internal::CaptureStdout();
    table->toggle_click_through();  // queues three destroys
    table->toggle_click_through();  // builds the three again first
    world.app.pump();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(world.app.host.labels().size(), 4u);
    EXPECT_TRUE(table->click_through());
}

TEST_F(Table, BetInBigBlindsTypesAtTheBetInputPoint) {
    use_test_layout();
    auto table = make();
    ASSERT_TRUE(enter_bet_in_big_blinds(*table, "2.5"));
    EXPECT_EQ(typed(), (std::vector<std::string>{"click", "type 2.5"}));
    // The click is relative to the table window: (500, 630) at (100, 50).
    const auto log = world.desktop->log_copy();
    EXPECT_NE(std::find(log.begin(), log.end(), "move 600,680"), log.end());
    world.app.pump();
    const auto host_log = world.app.host.log_copy();
    for (const char* l : {"raise hud_4242", "raise hud_4242_bet_size", "raise hud_4242_rng", "raise hud_4242_pot_odds"})
        EXPECT_NE(std::find(host_log.begin(), host_log.end(), l), host_log.end()) << l;

    world.desktop->log.clear();
    for (const char* bad : {"-1", "0", "abc"}) {
        auto r = enter_bet_in_big_blinds(*table, bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("Invalid bet amount: ") + bad);
    }
    world.remove_window(kTableId);
    auto gone = enter_bet_in_big_blinds(*table, "3");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "Table window 4242 is no longer open");
    EXPECT_TRUE(typed().empty());
}

TEST_F(Table, BetInPercentOfThePot) {
    use_test_layout();
    auto table = make();
    struct Case {
        std::map<uint32_t, std::string> bets;
        uint32_t percentage;
        const char* typed;
    } cases[] = {
        {{{1, "$2"}, {2, "$1"}}, 50, "8"},
        {{{1, "$2"}, {2, "$1"}}, 75, "11"},
        {{{0, "$3"}, {2, "$1"}}, 100, "10"},
    };
    for (const Case& c : cases) {
        world.desktop->log.clear();
        world.paint(pot_box(), "$10");
        for (uint32_t s = 0; s < 6; ++s) world.paint(bet_box(s), c.bets.count(s) ? c.bets.at(s) : "");
        testing::internal::CaptureStdout();
        auto r = enter_bet_pot_percentage(*table, c.percentage);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(typed(), (std::vector<std::string>{"click", std::string("type ") + c.typed}));
    }
}

TEST_F(Table, BetInPercentBeforeAnyPotTypesNothing) {
    std::unique_lock lock(world.layout().mutex);
    TableLayout t = test_layout();
    t.pot_position = {0.95, 0.3, 0.1, 0.05};  // never inside the window
    world.layout().config.tables["6-max-ring"] = t;
    lock.unlock();
    auto table = make();
    testing::internal::CaptureStdout();
    auto r = enter_bet_pot_percentage(*table, 50);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Pot not read yet");
    EXPECT_TRUE(typed().empty());
}

TEST_F(Table, BetInPercentFromADoubtfulReadTypesNothing) {
    use_test_layout();
    auto table = make();
    struct Case {
        const char* name;
        int pot_confidence, bet_confidence;
        bool typed;
        int own_confidence = 100;  // of seat 0's box, blank (a bet of 0) when read
    } cases[] = {
        {"both sure", 95, 95, true},
        {"a doubtful pot", kAmountSureConfidence - 1, 95, false},
        {"a doubtful seat bet", 95, kAmountSureConfidence - 1, false},
        {"sure at the threshold", kAmountSureConfidence, kAmountSureConfidence, true},
        // A read the engine fails is unknown: 0 would leave the call out.
        {"a failed read of the bet to call", 95, PaintedOcr::kReadFails, false},
        // ... and 0 for the own bet would type too much.
        {"a failed read of the own bet", 95, 95, false, PaintedOcr::kReadFails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.desktop->log.clear();
        world.paint(pot_box(), "$10", c.pot_confidence);
        for (uint32_t s = 1; s < 6; ++s) world.paint(bet_box(s), s == 1 ? "$2" : "", c.bet_confidence);
        world.paint(bet_box(0), "", c.own_confidence);
        testing::internal::CaptureStdout();
        auto r = enter_bet_pot_percentage(*table, 50);
        testing::internal::GetCapturedStdout();
        if (c.typed) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(typed(), (std::vector<std::string>{"click", "type 8"}));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Pot not read yet");
            EXPECT_TRUE(typed().empty());
        }
    }
}

TEST(PlayerName, OneLineIsTheNameWhereItStandsInTheUpperPart) {
    struct Case {
        const char* text;
        LinePlace place;
        const char* name;
    } cases[] = {
        {"Alice\n1,250", LinePlace::upper, "Alice"},
        {"  Bob  \n$3.20", LinePlace::upper, "Bob"},
        {"x\nCarol\n12", LinePlace::upper, "Carol"},
        {"Dave\n", LinePlace::upper, "Dave"},
        {"Alice", LinePlace::upper, "Alice"},       // an all-in plate: the red line reads as nothing
        {"  Alice \t", LinePlace::upper, "Alice"},
        {"$12.50", LinePlace::lower, ""},           // a dimmed plate whose stack alone is legible
        {"Alice\n$12.50", LinePlace::lower, "Alice"},  // two lines: the place of one line does not count
        {"", LinePlace::upper, ""},
        {"", LinePlace::lower, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(player_name_from_ocr_text(c.text, c.place), c.name) << c.text;
}

// A seat keeps the name it read surely while the hand lasts: a fold dims the
// plate, a window passes over it. Once the pot falls, the read counts again.
TEST_F(Table, ASeatKeepsItsNameUntilTheNextHandBegins) {
    use_test_layout();
    auto table = make();
    // The names the worker looked up for seat 2.
    auto pass = [&](const std::string& seat2, int confidence = 95) {
        world.paint(name_box(2), seat2, confidence);
        table->worker_pass();
        return table->last_names().at(2);
    };
    auto pot = [&](const std::string& text) {
        world.paint(pot_box(), text);
        table->recorder()->recording_pass();
    };
    pot("$5");
    EXPECT_EQ(pass("Alice\n$12.50"), "Alice");
    EXPECT_EQ(pass(""), "Alice");                      // dimmed or hidden: kept
    EXPECT_EQ(pass("Alicc\n$12.50", kNameSureConfidence), "Alice");  // unsure: kept
    pot("$9");                                          // the pot grows: the same hand
    EXPECT_EQ(pass(""), "Alice");
    EXPECT_EQ(pass("Bob\n$3"), "Bob");                 // a sure read replaces it
    pot("$1.50");                                       // the pot falls: a new hand
    EXPECT_EQ(pass(""), "");                            // an empty read is an empty seat now
    EXPECT_EQ(pass("Zed", 3), "Zed");                   // unsure, nothing kept: the read itself
    pot("$0.15");
    EXPECT_EQ(pass(""), "");
}

TEST_F(Table, TheWorkerSendsEverySeatsStatistics) {
    use_test_layout();
    auto table = make();
    // Alice has played four hands: two voluntarily, one raised, one
    // three-bet of two chances. Bob is not known.
    {
        auto db = establish_connection(world.app.data_dir());
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(run_migrations(*db));
        ASSERT_TRUE(db->exec("INSERT INTO player_preflop_stats (player, games, actions, voluntary, raised, faced_one, "
                             "three_bets) VALUES ('Alice', 4, 6, 2, 1, 2, 1)"));
    }
    world.paint(name_box(0), "Alice\n$1,250");
    world.paint(name_box(3), "Bob\n$80");
    world.app.sink.events.clear();
    table->worker_pass();
    auto stats = events_named(world.app.sink, "hud_4242_");
    ASSERT_EQ(stats.size(), 6u);
    for (uint32_t s = 0; s < 6; ++s) {
        EXPECT_EQ(stats[s].first, "hud_4242_" + std::to_string(s) + "_stats");
        if (s == 0) continue;
        EXPECT_EQ(stats[s].second.dump(), R"({"vpip":null,"pfr":null,"threeBet":null})") << "seat " << s;
    }
    EXPECT_EQ(stats[0].second.dump(), R"({"vpip":50.0,"pfr":25.0,"threeBet":50.0})");
    const int calls = world.ocr->calls;
    table->worker_pass();  // the same names: from the cache
    EXPECT_EQ(world.ocr->calls, calls);
}

}  // namespace
}  // namespace vm::test
