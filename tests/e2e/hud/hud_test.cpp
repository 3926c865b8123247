// The HUD in the real program: fake tables under a private display with a
// compositing manager, the monitor started with a minted token, the events
// read in each overlay window through its page.
#include "hud_support.h"

#include "data/connection.h"
#include "data/stats.h"
#include "hud/table_config/default_layout.h"
#include "hud/table_config/layout_records.h"
#include "hands/hand_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

// Options are written as designated initializers naming only what a case
// changes; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hud {
namespace {

const json kNull = json(nullptr);

// The monitor is started, or the case fails.
#define START_MONITOR(run)                                \
    do {                                                  \
        const json started_ = (run).start_monitoring();   \
        ASSERT_EQ(started_, ok()) << started_;            \
    } while (0)

const std::string kBetSizeRoute = "app://localhost/betSize/";
const std::string kRngRoute = "app://localhost/rng/";
const std::string kPotOddsRoute = "app://localhost/potOdds/";

bool listed(HudRun& run, const FakeTable& table, std::chrono::milliseconds limit = 20s) {
    return hud::listed(run, table.label(), limit);
}

json monitored(HudRun& run) { return run.invoke("get_monitored_windows"); }

// The table's pot-odds page, connected and hearing its updates; nullptr
// when the page did not show up.
std::unique_ptr<PageClient> pot_odds_page(HudRun& run, const FakeTable& table) {
    auto page = run.overlay(kPotOddsRoute, table.label() + "_pot_odds");
    if (page) page->listen({table.label() + "_pot_odds_update"});
    return page;
}

// The pushed events of a name, from `since` on.
std::size_t pushed_since(PageClient& page, const std::string& name, Clock::time_point since) {
    std::size_t n = 0;
    for (auto& [t, p] : page.pushed(name))
        if (t >= since) ++n;
    return n;
}

// Waits until a recorder pass that began after `drawn` has finished: the
// second pot-odds event pushed after it (the first may come from a pass that
// captured before the redraw).
bool pass_seen(PageClient& pot_odds, const std::string& label, Clock::time_point drawn,
               std::chrono::milliseconds limit = 10s) {
    return eventually([&] { return pushed_since(pot_odds, label + "_pot_odds_update", drawn) >= 2; }, limit);
}

// ---- 1 ----------------------------------------------------------------------------

TEST(HudDetection, OneTableForAPokerTitleWithItsWindowsInPlaceAndOneMonitorThread) {
    HudRun run;
    auto table = run.open_table({.title = "NLH 0.05/0.10 Fake", .x = 100, .y = 50});
    auto other = run.open_table({.title = "Notes - Editor", .width = 400, .height = 300, .x = 1150, .y = 800});
    START_MONITOR(run);
    ASSERT_EQ(run.start_monitoring(), ok());
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << run.stdout_text();
    std::this_thread::sleep_for(2500ms);  // two more passes

    EXPECT_EQ(run.stdout_count("New poker window detected: "), 1u) << run.stdout_text();
    EXPECT_EQ(run.stdout_count("New poker window detected: NLH 0.05/0.10 Fake"), 1u);
    EXPECT_EQ(monitored(run), ok(json::array({{{"label", table->label()}, {"title", "NLH 0.05/0.10 Fake"}}})));
    EXPECT_EQ(run.threads_named("mon"), 1u);
    EXPECT_EQ(run.threads_named("wrk-" + std::to_string(table->window_id())), 1u);
    EXPECT_EQ(run.threads_named("rec-" + std::to_string(table->window_id())), 1u);

    // The HUD window lies exactly over the table; with no layout saved yet
    // the small windows stand at the built-in layout's points, apart, as
    // after the first save.
    struct Want {
        std::string route, label;
        int x, y, w, h;
    };
    const std::string l = table->label();
    const vm::TableLayout builtin = vm::default_table_layout();
    auto at = [](const vm::Position& p, int, int) {
        return std::pair{int(100 + p.x_position * 1000), int(50 + p.y_position * 700)} ;
    };
    const auto [bx, by] = at(builtin.bet_size_position, 0, 0);
    const auto [rx, ry] = at(builtin.rng_position, 0, 0);
    const auto [ox, oy] = at(builtin.pot_odds_position, 0, 0);
    const Want wants[] = {{kHudRoute, l, 100, 50, 1000, 700},
                          {kBetSizeRoute, l + "_bet_size", bx, by, 150, 100},
                          {kRngRoute, l + "_rng", rx, ry, 50, 50},
                          {kPotOddsRoute, l + "_pot_odds", ox, oy, 66, 50}};
    EXPECT_NE(std::pair(rx, ry), std::pair(ox, oy));
    EXPECT_NE(std::pair(bx, by), std::pair(rx, ry));
    for (const Want& w : wants) {
        SCOPED_TRACE(w.label);
        auto page = run.overlay(w.route, w.label);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->geometry(), json::array({w.x, w.y, w.w, w.h}));
        EXPECT_FALSE(windows_at(run.display(), w.x, w.y, w.w, w.h).empty());
        EXPECT_EQ(run.targets(w.route).size(), 1u);
    }
    EXPECT_TRUE(other->alive());
}

// ---- 2 ----------------------------------------------------------------------------

json stats_json(const vm::PlayerStats& s) {
    auto v = [](double d) { return std::isfinite(d) ? json(d) : json(nullptr); };
    return {{"vpip", v(s.vpip)}, {"pfr", v(s.pfr)}, {"threeBet", v(s.three_bet)}};
}

// A table's six per-seat statistics events, heard by its HUD page from now on.
std::vector<std::string> listen_to_seat_stats(PageClient& page, const FakeTable& table) {
    std::vector<std::string> names;
    for (int s = 0; s < 6; ++s) names.push_back(table.label() + "_" + std::to_string(s) + "_stats");
    page.listen(names);
    return names;
}

// Whether every seat's last statistics event becomes `want(seat)` within the
// limit; each seat whose does not fails the case with what it got.
bool seats_show(PageClient& page, const std::vector<std::string>& names, const std::function<json(int)>& want,
                std::chrono::milliseconds limit) {
    const bool all = eventually(
        [&] {
            for (int s = 0; s < 6; ++s) {
                const json e = page.events(names[s]);
                if (e.empty() || e.back() != want(s)) return false;
            }
            return true;
        },
        limit);
    for (int s = 0; s < 6; ++s) {
        const json e = page.events(names[s]);
        EXPECT_TRUE(all && !e.empty() && e.back() == want(s)) << names[s] << ": " << e << " want " << want(s);
    }
    return all;
}

TEST(HudStatistics, SeatEventsEqualThePlayersStatisticsOfTheSameDatabase) {
    HudRun run;
    // Players seeded by an import of generated hands.
    const auto folder = run.box().root.path() / "hands";
    std::filesystem::create_directories(folder);
    e2e::write_file(folder / "hands.txt", vm::test::generate_hand_history(400, 7, {.tournament_percent = 0}));
    ASSERT_EQ(run.invoke("run_import", {{"paths", json::array({folder.string()})}}), ok());

    // One name as read on screen maps to a player of the hands.
    {
        auto conn = vm::establish_connection(run.box().app_data());
        ASSERT_TRUE(conn.ok());
        auto st = conn.value().prepare(
            "INSERT INTO scanned_player_names (id, created_at, updated_at, scanned_name, player_name) "
            "VALUES ('s1', '2026-01-01', '2026-01-01', 'Zorro', 'BluffCity')");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(st.value().run().ok());
    }
    vm::PlayerStats ace, zorro, nobody;
    {
        auto conn = vm::establish_connection(run.box().app_data());
        ASSERT_TRUE(conn.ok());
        ace = vm::player_stats(conn.value(), "AceHigh");
        zorro = vm::player_stats(conn.value(), "Zorro");
        nobody = vm::player_stats(conn.value(), "");
    }
    ASSERT_GT(ace.preflop_actions, 0);
    ASSERT_GT(zorro.preflop_actions, 0);

    auto table = run.open_table({.x = 100, .y = 50});
    table->commands(draw_table("", {{}, {"AceHigh", "12.50", ""}, {}, {"Zorro", "8.00", ""}, {}, {}}));
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    auto page = run.overlay(kHudRoute, table->label());
    ASSERT_TRUE(page);
    const auto names = listen_to_seat_stats(*page, *table);

    const json want[6] = {stats_json(nobody), stats_json(ace),    stats_json(nobody),
                          stats_json(zorro),  stats_json(nobody), stats_json(nobody)};
    EXPECT_EQ(stats_json(nobody), (json{{"vpip", nullptr}, {"pfr", nullptr}, {"threeBet", nullptr}}));
    seats_show(*page, names, [&](int s) { return want[s]; }, 3s);
}

// Plates as the client draws them: a player who folded or sits out has a
// dimmed plate, an all-in player a red "All-In" under his name. Each keeps
// his statistics; a seat that empties reads empty once the pot falls.
TEST(HudPlates, DimmedAndAllInPlayersKeepTheirStatsAndAnEmptiedSeatReadsEmptyAfterThePotFalls) {
    HudRun run;
    const auto folder = run.box().root.path() / "hands";
    std::filesystem::create_directories(folder);
    e2e::write_file(folder / "hands.txt", vm::test::generate_hand_history(400, 7, {.tournament_percent = 0}));
    ASSERT_EQ(run.invoke("run_import", {{"paths", json::array({folder.string()})}}), ok());
    vm::PlayerStats ace, river, bluff, nobody;
    {
        auto conn = vm::establish_connection(run.box().app_data());
        ASSERT_TRUE(conn.ok());
        ace = vm::player_stats(conn.value(), "AceHigh");
        river = vm::player_stats(conn.value(), "RiverRat");
        bluff = vm::player_stats(conn.value(), "BluffCity");
        nobody = vm::player_stats(conn.value(), "");
    }
    ASSERT_GT(ace.preflop_actions, 0);
    ASSERT_GT(river.preflop_actions, 0);
    ASSERT_GT(bluff.preflop_actions, 0);

    auto table = run.open_table({.x = 100, .y = 50});
    auto draw = [&](const std::string& pot, const std::vector<std::string>& plates) {
        std::vector<std::string> commands = draw_table(pot, {});
        commands.insert(commands.end(), plates.begin(), plates.end());
        return table->commands(commands);
    };
    // Seat 1 dimmed from the first pass, seat 3 bright, seat 4 all-in.
    const std::string ace_dimmed = plate_at(1, "dimmed", 13, "AceHigh", "$30.00");
    const std::string bluff_all_in = plate_at(4, "all-in", 14, "BluffCity");
    draw("$5", {ace_dimmed, plate_at(3, "bright", 14, "RiverRat", "$8.00"), bluff_all_in});
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    auto page = run.overlay(kHudRoute, table->label());
    ASSERT_TRUE(page);
    const auto names = listen_to_seat_stats(*page, *table);
    auto shows = [&](const std::map<int, vm::PlayerStats>& want, std::chrono::milliseconds limit) {
        return seats_show(*page, names, [&](int s) { return stats_json(want.count(s) ? want.at(s) : nobody); }, limit);
    };
    ASSERT_TRUE(shows({{1, ace}, {3, river}, {4, bluff}}, 8s));

    // Seat 3 folds within the hand: its plate dims; seat 1 leaves.
    draw("$5", {plate_at(3, "dimmed-dark", 14, "RiverRat", "$8.00"), bluff_all_in});
    std::this_thread::sleep_for(2500ms);  // two worker passes at least
    EXPECT_TRUE(shows({{1, ace}, {3, river}, {4, bluff}}, 1s)) << "kept within the hand";

    // The pot falls: a new hand; the emptied seat is empty now.
    draw("$1", {plate_at(3, "dimmed-dark", 14, "RiverRat", "$8.00"), bluff_all_in});
    EXPECT_TRUE(shows({{3, river}, {4, bluff}}, 8s));
}

// Plates drawn on a table from the first pass, one a seat, each with the
// name of a player of an import of generated hands: every seat carries its
// player's statistics (none where no plate is).
struct SeatPlate {
    int seat;
    std::string player;
    std::string plate;  // the fake table's command
};
void plated_seats_show_their_players_stats(HudRun& run, const std::vector<SeatPlate>& plates) {
    const auto folder = run.box().root.path() / "hands";
    std::filesystem::create_directories(folder);
    e2e::write_file(folder / "hands.txt", vm::test::generate_hand_history(400, 7, {.tournament_percent = 0}));
    ASSERT_EQ(run.invoke("run_import", {{"paths", json::array({folder.string()})}}), ok());
    std::map<int, vm::PlayerStats> want;
    vm::PlayerStats nobody;
    {
        auto conn = vm::establish_connection(run.box().app_data());
        ASSERT_TRUE(conn.ok());
        for (const SeatPlate& p : plates) {
            want[p.seat] = vm::player_stats(conn.value(), p.player);
            ASSERT_GT(want[p.seat].preflop_actions, 0) << p.player;
        }
        nobody = vm::player_stats(conn.value(), "");
    }

    auto table = run.open_table({.x = 100, .y = 50});
    std::vector<std::string> commands = draw_table("$5", {});
    for (const SeatPlate& p : plates) commands.push_back(p.plate);
    table->commands(commands);
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    auto page = run.overlay(kHudRoute, table->label());
    ASSERT_TRUE(page);
    const auto names = listen_to_seat_stats(*page, *table);
    seats_show(*page, names, [&](int s) { return stats_json(want.count(s) ? want.at(s) : nobody); }, 8s);
    // VM_PLATES_SHOT: the screen, to look at the plates and their statistics.
    if (const char* keep = std::getenv("VM_PLATES_SHOT"))
        std::system(("DISPLAY=" + run.display() + " import -window root " + keep).c_str());
}

// Plates drawn in name areas as users set them over real screens' plates
// (92 x 37, the top edge on the name's ground), one program run for all.
struct PlateInNameArea {
    int seat;
    const char* player;
    const char* kind;
};
template <size_t N>
void name_area_plates_show_their_players_stats(const PlateInNameArea (&seats)[N]) {
    vm::TableLayout layout = vm::default_table_layout();
    std::vector<SeatPlate> plates;
    for (const auto& s : seats) {
        vm::Position& a = layout.seats.at(uint32_t(s.seat)).player_name_positions;
        a.width = 92.5 / 1000, a.height = 37.5 / 700;  // 92 x 37 on the 1000 x 700 table
        plates.push_back({s.seat, s.player, plate_in({a.x_position, a.y_position, a.width, a.height}, s.kind, 12,
                                                     s.player, "$30.00")});
    }
    json positions = vm::serialize_positions_config(vm::default_positions_config()).value();
    positions["tables"]["6-max-ring"] = vm::serialize_table_layout(layout).value();
    HudRun run({.hud_config = {{"positions", positions}}});
    plated_seats_show_their_players_stats(run, plates);
}

// The client's dimmed plates are see-through: a bluish band of the rail and
// a lighter part of the table show through both lines, beside and across
// the name's strokes. Seats dimmed so from the first pass carry their
// players' statistics, the lightest plate's low-contrast name too.
TEST(HudPlates, SeeThroughDimmedPlatesWithTheRailsBandAndALighterStepKeepTheirPlayersStats) {
    HudRun run;
    plated_seats_show_their_players_stats(
        run, {{1, "AceHigh", plate_at(1, "see-through", 13, "AceHigh", "$30.00")},
              {3, "BluffCity", plate_at(3, "see-through", 14, "BluffCity", "$8.00")},
              {4, "LuckyLuke", plate_at(4, "see-through-low", 14, "LuckyLuke", "$12.40")}});
}

// Real screens' dimmed plates, read through the name areas users set over
// them (92 x 37, the top edge on the name's ground): the name line's
// gradient over a near-black stack line, the edge's most common grey the
// name line's top row. Seats dimmed so from the first pass carry their
// players' statistics, with the rail's band and a lighter part of the table
// showing through, and on the lightest kind of plate too.
TEST(HudPlates, RealScreensDimmedPlatesOverANearBlackStackLineKeepTheirPlayersStats) {
    const PlateInNameArea seats[] = {
        {1, "AceHigh", "dark-stack-see-through"}, {3, "BluffCity", "dark-stack"}, {4, "LuckyLuke", "lightest-top-band"}};
    name_area_plates_show_their_players_stats(seats);
}

// A lighter part of the table behind a dimmed plate, its edge anti-aliased:
// the edge column is lit in the name line and not in the stack line. On a
// left-hand seat it stands right before the name's slanted or round first
// letter, on a right-hand one two columns after a name's end or across a
// longer name. Seats dimmed so from the first pass, with the rail's
// slanting band or without, carry their players' statistics.
TEST(HudPlates, DimmedPlatesOverTheSlopingEdgeOfALighterPartKeepTheirPlayersStats) {
    const PlateInNameArea seats[] = {{1, "AceHigh", "sloping-edge-left-band"},
                                     {2, "oddsOn", "sloping-edge-left"},
                                     {4, "rainman", "sloping-edge-right-band"},
                                     {5, "GrinderGus", "sloping-edge-right"}};
    name_area_plates_show_their_players_stats(seats);
}

// ---- 3 ----------------------------------------------------------------------------

TEST(HudBlindsAndRoll, BlindsComeFromANewHandAndARollOnlyFromARisingPot) {
    HudRun run;
    auto table = run.open_table({.x = 100, .y = 50});
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    const std::string l = table->label();
    auto rng = run.overlay(kRngRoute, l + "_rng");
    auto odds = pot_odds_page(run, *table);
    ASSERT_TRUE(rng && odds);
    const std::string roll = l + "_rng_generate_random_number";
    rng->listen({roll});
    auto rolls = [&] { return rng->event_count(roll); };

    // A new hand at 0.05/0.10: the pot falls below the first last pot (15).
    auto drawn = table->commands(draw_table("$0.15", {{}, {"", "", "$0.05"}, {"", "", "$0.10"}}));
    ASSERT_TRUE(drawn && pass_seen(*odds, l, *drawn));
    EXPECT_EQ(rolls(), 0u) << "a falling pot starts a hand and rolls nothing";
    ASSERT_EQ(run.invoke("input_bet_big_blinds", {{"label", l}, {"amount", "3"}}), ok());
    EXPECT_EQ(table->box_text(), "0.30");

    // The pot rises: one roll; unchanged: none.
    drawn = table->commands(draw_table("$0.40", {{}, {"", "", "$0.10"}, {"", "", "$0.30"}}));
    ASSERT_TRUE(pass_seen(*odds, l, *drawn));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(rolls(), 1u);

    // Pot and bets blank for two passes and more: no reading, no roll.
    table->commands(draw_table("", {}));
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(rolls(), 1u) << "a blank pot is no reading";

    // The next hand: the pot falls from 0.40 to 0.35; its blinds are 0.10/0.25.
    drawn = table->commands(draw_table("$0.35", {{}, {"", "", "$0.10"}, {"", "", "$0.25"}}));
    ASSERT_TRUE(pass_seen(*odds, l, *drawn));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(rolls(), 1u) << "the fall that starts a hand rolls nothing";
    ASSERT_EQ(run.invoke("input_bet_big_blinds", {{"label", l}, {"amount", "3"}}), ok());
    EXPECT_EQ(table->box_text(), "0.75");
}

// ---- 4 ----------------------------------------------------------------------------

TEST(HudPotOdds, TheCallsShareOfThePotReachesThatTablesPotOddsPage) {
    HudRun run;
    auto table = run.open_table({.x = 100, .y = 50});
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    const std::string l = table->label();
    auto odds = pot_odds_page(run, *table);
    ASSERT_TRUE(odds);
    const std::string name = l + "_pot_odds_update";

    table->commands(draw_table("$10", {{}, {"", "", "$5"}}));
    ASSERT_TRUE(eventually([&] { return !odds->events(name).empty(); }, 3s));
    const json seen = odds->events(name);
    EXPECT_EQ(seen.back(), (json{{"potOdds", 33.333333333333336}})) << seen;
    for (const json& e : seen) EXPECT_EQ(e, seen.back()) << "every pass reads the same";

    // Once the own bet matches there is nothing to call: no event.
    table->commands(draw_table("$10", {{"", "", "$5"}, {"", "", "$5"}}));
    std::this_thread::sleep_for(1200ms);
    const std::size_t settled = odds->event_count(name);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(odds->event_count(name), settled);
}

// ---- 5 ----------------------------------------------------------------------------

TEST(HudBets, PercentageAndBigBlindBetsTypeTheAmountAndBadAsksTypeNothing) {
    HudRun run;
    auto table = run.open_table({.x = 100, .y = 50});
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    const std::string l = table->label();
    auto odds = pot_odds_page(run, *table);
    ASSERT_TRUE(odds);

    auto drawn = table->commands(draw_table("$10", {{}, {"", "", "$2"}, {"", "", "$1"}}));
    ASSERT_TRUE(pass_seen(*odds, l, *drawn));
    struct Case {
        unsigned percentage;
        const char* typed;
    };
    for (const Case& c : {Case{50, "8"}, Case{75, "11"}}) {
        SCOPED_TRACE(c.percentage);
        const auto before_pointer = pointer(run.display());
        const std::size_t from = table->line_count();
        ASSERT_EQ(run.invoke("input_bet_percentage_pot", {{"label", l}, {"percentage", c.percentage}}), ok());
        EXPECT_EQ(table->box_text(), c.typed);
        // Clicked at the built-in bet point, all selected (by Control+a,
        // then by Home and Shift+End), typed.
        const vm::Coordinates input = vm::default_table_layout().bet_input_position;
        std::vector<std::string> want = {"click x=" + std::to_string(int(input.x_position * 1000)) +
                                             " y=" + std::to_string(int(input.y_position * 700)) + " button=1 box=1",
                                         "select all", "select all"};
        const std::string t = c.typed;
        for (std::size_t i = 1; i <= t.size(); ++i) want.push_back("text " + t.substr(0, i));
        EXPECT_EQ(table->input_lines(from), want);
        EXPECT_EQ(pointer(run.display()), before_pointer);
    }

    // Own seat 3, largest other 1: the call counts 0.
    drawn = table->commands(draw_table("$10", {{"", "", "$3"}, {"", "", "$1"}}));
    std::this_thread::sleep_for(1200ms);
    ASSERT_EQ(run.invoke("input_bet_percentage_pot", {{"label", l}, {"percentage", 100}}), ok());
    EXPECT_EQ(table->box_text(), "10");

    // Refused amounts type nothing.
    for (const char* amount : {"-1", "0", "abc"}) {
        SCOPED_TRACE(amount);
        const std::size_t from = table->line_count();
        EXPECT_EQ(run.invoke("input_bet_big_blinds", {{"label", l}, {"amount", amount}}),
                  error(std::string("Invalid bet amount: ") + amount));
        EXPECT_EQ(table->box_text(), "10");
        EXPECT_EQ(table->input_lines(from), std::vector<std::string>{});
    }

    // A client that has just quit.
    table->kill_now();
    for (const json& args : {json{{"label", l}, {"amount", "3"}}, json{{"label", l}, {"percentage", 50}}}) {
        const char* command = args.contains("amount") ? "input_bet_big_blinds" : "input_bet_percentage_pot";
        SCOPED_TRACE(command);
        const json r = run.invoke(command, args);
        const json gone = error("Table window " + std::to_string(table->window_id()) + " is no longer open");
        const json dropped = error("Table with label '" + l + "' not found");
        EXPECT_TRUE(r == gone || r == dropped) << r;
    }
}

TEST(HudBets, APotThatWasNeverReadRefusesThePercentageBet) {
    // The pot area lies right of the window, so no pot crop is ever cut.
    json layout = vm::serialize_table_layout(vm::default_table_layout()).value();
    layout["pot_position"] = {{"x_position", 1.5}, {"y_position", 0.1}, {"width", 0.1}, {"height", 0.1}};
    json positions = vm::serialize_positions_config(vm::default_positions_config()).value();
    positions["tables"]["6-max-ring"] = layout;
    HudRun run({.hud_config = {{"positions", positions}}});
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands(draw_table("$10", {{}, {"", "", "$2"}}));
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    std::this_thread::sleep_for(1s);
    const std::size_t from = table->line_count();
    EXPECT_EQ(run.invoke("input_bet_percentage_pot", {{"label", table->label()}, {"percentage", 50}}),
              error("Pot not read yet"));
    EXPECT_EQ(table->box_text(), "999");
    EXPECT_EQ(table->input_lines(from), std::vector<std::string>{});
}

// ---- 6 ----------------------------------------------------------------------------

TEST(HudPositionMode, TheHudTakesClicksOnlyInPositionModeAndTheSmallWindowsComeBack) {
    HudRun run;
    auto table = run.open_table({.x = 100, .y = 50});
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    const std::string l = table->label();
    const std::vector<std::string> small = {l + "_bet_size", l + "_rng", l + "_pot_odds"};
    auto small_present = [&] {
        return run.labels_of(kBetSizeRoute) == std::vector<std::string>{small[0]} &&
               run.labels_of(kRngRoute) == std::vector<std::string>{small[1]} &&
               run.labels_of(kPotOddsRoute) == std::vector<std::string>{small[2]};
    };
    auto small_gone = [&] {
        return run.targets(kBetSizeRoute).empty() && run.targets(kRngRoute).empty() && run.targets(kPotOddsRoute).empty();
    };
    ASSERT_TRUE(eventually(small_present, 5s));
    auto clicks_reach_table = [&] {
        const std::size_t from = table->line_count();
        xtest_click(run.display(), 100 + 700, 50 + 100);
        table->state();
        return !table->lines_with("click x=700 y=100 button=1", from).empty();
    };
    EXPECT_TRUE(clicks_reach_table());

    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
    ASSERT_TRUE(eventually([&] { return run.stdout_count("Toggle click through mode: true") == 1; }, 2s));
    EXPECT_TRUE(eventually(small_gone, 2s));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(clicks_reach_table()) << "the HUD window takes the mouse in position mode";

    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
    ASSERT_TRUE(eventually([&] { return run.stdout_count("Toggle click through mode: false") == 1; }, 2s));
    EXPECT_TRUE(eventually(small_present, 5s));
    // Back at the built-in layout's points of the table at (100, 50).
    const vm::TableLayout builtin = vm::default_table_layout();
    auto sx = [](const vm::Position& p) { return int(100 + p.x_position * 1000); };
    auto sy = [](const vm::Position& p) { return int(50 + p.y_position * 700); };
    EXPECT_FALSE(windows_at(run.display(), sx(builtin.bet_size_position), sy(builtin.bet_size_position), 150, 100).empty());
    EXPECT_FALSE(windows_at(run.display(), sx(builtin.rng_position), sy(builtin.rng_position), 50, 50).empty());
    EXPECT_FALSE(windows_at(run.display(), sx(builtin.pot_odds_position), sy(builtin.pot_odds_position), 66, 50).empty());
    EXPECT_TRUE(eventually(clicks_reach_table, 2s));

    // Two toggles 30 ms apart: in and out again, every window present.
    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
    ASSERT_TRUE(eventually([&] { return run.stdout_count("Toggle click through mode: false") == 2; }, 2s));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(eventually(small_present, 5s));
    EXPECT_EQ(run.labels_of(kHudRoute), std::vector<std::string>{l});
    EXPECT_TRUE(run.run().child->running());
}

// Switched at once when the table is listed, while its page still loads:
// the page shows position mode all the same, for it takes the mouse.
TEST(HudPositionMode, ASwitchBeforeThePageListensStillShowsOnIt) {
    HudRun run;
    auto table = run.open_table({.x = 100, .y = 50});
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    ASSERT_EQ(run.invoke("toggle_click_through_mode"), ok());
    auto hud = run.overlay(kHudRoute, table->label());
    ASSERT_TRUE(hud);
    EXPECT_TRUE(eventually([&] { return page_boxes(*hud, ".update-mode").size() == 1; }, 10s))
        << "the page shows no position mode while the HUD takes the mouse";
}

// ---- 7 ----------------------------------------------------------------------------

double load_per_core() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one / double(std::max(1u, std::thread::hardware_concurrency()));
}

// 1.5 s on a machine with cores to spare; longer when every core has more
// than one runnable process waiting (the worker's pass is then late).
long follow_limit_ms() {
    const double load = load_per_core();
    return load > 4 ? 6000 : load > 1.5 ? 3000 : 1500;
}

TEST(HudFollow, TheWindowsFollowAMoveAndAResizeAndASaveUsesTheNewSize) {
    HudRun run;
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands(draw_table("$10", {{}, {"", "", "$2"}, {"", "", "$4"}}));
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    const std::string l = table->label();
    auto hud = run.overlay(kHudRoute, l);
    auto rng = run.overlay(kRngRoute, l + "_rng");
    auto odds = pot_odds_page(run, *table);
    ASSERT_TRUE(hud && rng && odds);
    const std::string roll = l + "_rng_generate_random_number";
    rng->listen({roll});
    hud->listen({l + "_pot_positions", l + "_0_positions"});
    ASSERT_TRUE(eventually([&] { return odds->event_count(l + "_pot_odds_update") >= 2; }, 4s));
    const std::size_t rolls_before = rng->event_count(roll);

    struct Step {
        const char* command;
        int x, y, w, h;
    };
    for (const Step& s : {Step{"move 300 200", 300, 200, 1000, 700}, Step{"resize 1200 800", 300, 200, 1200, 800}}) {
        SCOPED_TRACE(s.command);
        const std::size_t pot_events = hud->event_count(l + "_pot_positions");
        const auto at = Clock::now();
        table->command(s.command);
        const vm::TableLayout builtin = vm::default_table_layout();
        auto px = [&](const vm::Position& p) { return s.x + int(p.x_position * s.w); };
        auto py = [&](const vm::Position& p) { return s.y + int(p.y_position * s.h); };
        const bool followed = eventually(
            [&] {
                return !windows_at(run.display(), s.x, s.y, s.w, s.h).empty() &&
                       !windows_at(run.display(), px(builtin.bet_size_position), py(builtin.bet_size_position), 150,
                                   100)
                            .empty() &&
                       !windows_at(run.display(), px(builtin.rng_position), py(builtin.rng_position), 50, 50).empty() &&
                       !windows_at(run.display(), px(builtin.pot_odds_position), py(builtin.pot_odds_position), 66, 50)
                            .empty();
            },
            3s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at);
        EXPECT_TRUE(followed);
        EXPECT_LE(took.count(), follow_limit_ms()) << "load " << load_per_core();
        // The page hears of its window's new place a little after the X
        // server has it.
        const json want = json::array({s.x, s.y, s.w, s.h});
        EXPECT_TRUE(eventually([&] { return hud->geometry() == want; }, 3s)) << hud->geometry();
        ASSERT_TRUE(eventually([&] { return hud->event_count(l + "_pot_positions") > pot_events; }, 2s));
        const vm::Position& pot = builtin.pot_position;
        EXPECT_EQ(hud->events(l + "_pot_positions").back(),
                  (json{{"positionX", pot.x_position * s.w}, {"positionY", pot.y_position * s.h},
                        {"elementWidth", pot.width * s.w}, {"elementHeight", pot.height * s.h}}));
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(rng->event_count(roll), rolls_before) << "no roll and no new hand around the resize";

    // A box dragged after the resize: pixels of the 1200 x 800 window.
    ASSERT_EQ(run.invoke("update_pot_position",
                         {{"label", l}, {"x", 600}, {"y", 400}, {"elementWidth", 120}, {"elementHeight", 80}}),
              ok());
    const json saved = json::parse(e2e::read_file(run.box().app_data() / "hud-config.json"));
    EXPECT_EQ(saved["positions"]["tables"]["6-max-ring"]["pot_position"],
              (json{{"x_position", 0.5}, {"y_position", 0.5}, {"width", 0.1}, {"height", 0.1}}));
}

// ---- 8 ----------------------------------------------------------------------------

TEST(HudDropAndReopen, TenRoundsOfATableClosingAndANewOneOpening) {
    HudRun run;
    START_MONITOR(run);
    std::set<uint32_t> ids;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto table = run.open_table({.x = 100, .y = 50});
        ids.insert(table->window_id());
        const std::string l = table->label();
        const std::string wid = std::to_string(table->window_id());
        ASSERT_TRUE(listed(run, *table)) << monitored(run);
        EXPECT_EQ(monitored(run), ok(json::array({{{"label", l}, {"title", "NLH 0.05/0.10 Fake"}}})));
        ASSERT_TRUE(eventually([&] { return run.labels_of(kHudRoute) == std::vector<std::string>{l}; }, 3s));

        // Two monitor passes; more on a machine whose every core is busy (a
        // pass then comes late, as the worker's does).
        const long drop_limit_ms = follow_limit_ms() * 4 / 3;
        const auto closed = Clock::now();
        table.reset();
        EXPECT_TRUE(eventually([&] { return monitored(run) == ok(json::array()); },
                               std::chrono::milliseconds(drop_limit_ms)))
            << monitored(run);
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count(), drop_limit_ms)
            << "load " << load_per_core();
        EXPECT_TRUE(eventually(
            [&] { return run.threads_named("wrk-" + wid) == 0 && run.threads_named("rec-" + wid) == 0; }, 2s));
        EXPECT_TRUE(eventually(
            [&] {
                return run.targets(kHudRoute).empty() && run.targets(kBetSizeRoute).empty() &&
                       run.targets(kRngRoute).empty() && run.targets(kPotOddsRoute).empty();
            },
            2s));
    }
    EXPECT_LT(ids.size(), 10u) << "the X server gave every fake a new id: no reuse was tried";
    EXPECT_EQ(run.stdout_count("New poker window detected: "), 10u);
    EXPECT_EQ(run.stdout_count("Timeout waiting for HudTable creation"), 0u);
    EXPECT_EQ(run.stdout_text().find("already exists"), std::string::npos);
    EXPECT_EQ(run.run().stderr_text().find("already exists"), std::string::npos);
    EXPECT_EQ(run.threads_named("mon"), 1u);
}

// ---- 9 ----------------------------------------------------------------------------

TEST(HudTwoTablesOfOneClient, EachReadsItsOwnPotAndABetTypesIntoThatOneOnly) {
    HudRun run({.screen = "2100x800x24"});
    auto a = run.open_table({.x = 0, .y = 0});
    auto b = run.open_table({.x = 1050, .y = 0, .pid_property = a->pid()});
    ASSERT_EQ(b->advertised_pid(), a->advertised_pid());
    a->commands(draw_table("$10", {{}, {"", "", "$5"}}));
    b->commands(draw_table("$20", {{}, {"", "", "$5"}}));
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *a) && listed(run, *b)) << monitored(run);
    auto odds_a = pot_odds_page(run, *a);
    auto odds_b = pot_odds_page(run, *b);
    ASSERT_TRUE(odds_a && odds_b);
    ASSERT_TRUE(eventually([&] { return !odds_a->events(a->label() + "_pot_odds_update").empty(); }, 3s));
    ASSERT_TRUE(eventually([&] { return !odds_b->events(b->label() + "_pot_odds_update").empty(); }, 3s));
    EXPECT_EQ(odds_a->events(a->label() + "_pot_odds_update").back(), (json{{"potOdds", 33.333333333333336}}));
    EXPECT_EQ(odds_b->events(b->label() + "_pot_odds_update").back(), (json{{"potOdds", 20}}));

    const std::size_t from_a = a->line_count();
    ASSERT_EQ(run.invoke("input_bet_percentage_pot", {{"label", b->label()}, {"percentage", 100}}), ok());
    EXPECT_EQ(b->box_text(), "30");
    EXPECT_EQ(a->box_text(), "999");
    EXPECT_EQ(a->input_lines(from_a), std::vector<std::string>{});
}

// ---- 10 ---------------------------------------------------------------------------

TEST(HudMonitorRestart, StopAndStartTwentyTimesLeaveOneLoop) {
    HudRun run;
    START_MONITOR(run);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(run.stop_monitoring(), ok());
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(run.start_monitoring(), ok());
    }
    std::this_thread::sleep_for(2500ms);  // a loop that saw a stop has ended
    EXPECT_EQ(run.threads_named("mon"), 1u);
    auto table = run.open_table({.x = 100, .y = 50});
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(run.stdout_count("New poker window detected: "), 1u) << run.stdout_text();
    EXPECT_EQ(run.threads_named("mon"), 1u);
}

// ---- 11 ---------------------------------------------------------------------------

TEST(HudLateCreation, ATableThatOutlivedTheWaitIsTornDownAndMadeOnceAgain) {
    HudRun run({.env = {{"VESSA_MARINET_TEST_CREATION_DELAY_MS", "11000"}}});
    auto table = run.open_table({.x = 100, .y = 50});
    START_MONITOR(run);
    const std::string l = table->label();
    const std::string wid = std::to_string(table->window_id());
    ASSERT_TRUE(eventually([&] { return run.stdout_count("Timeout waiting for HudTable creation") >= 1; }, 13s))
        << run.stdout_text();
    ASSERT_TRUE(listed(run, *table, 6s)) << run.stdout_text();
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(monitored(run), ok(json::array({{{"label", l}, {"title", "NLH 0.05/0.10 Fake"}}})));
    EXPECT_EQ(run.stdout_count("Timeout waiting for HudTable creation"), 1u);
    EXPECT_EQ(run.stdout_count("New poker window detected: "), 2u) << run.stdout_text();
    EXPECT_EQ(run.labels_of(kHudRoute), std::vector<std::string>{l});
    EXPECT_EQ(run.labels_of(kRngRoute), std::vector<std::string>{l + "_rng"});
    EXPECT_EQ(run.threads_named("wrk-" + wid), 1u);
    EXPECT_EQ(run.threads_named("rec-" + wid), 1u);
}

}  // namespace
}  // namespace hud

namespace hud {
namespace {

// ---- what a user sees ----------------------------------------------------------

TEST(HudOnScreen, TheTableShowsThroughTheHudAndItsSmallWindows) {
    HudRun run;
    auto table = run.open_table({.x = 100, .y = 50});
    table->commands(draw_table("$10", {{"Hero", "50.00", ""}, {"AceHigh", "12.50", "$2"}, {"Carmen", "30.00", "$1"},
                                       {"Dmitri", "8.00", ""}, {"Evelyn", "100.00", ""}, {"Farouk", "44.00", ""}}));
    START_MONITOR(run);
    ASSERT_TRUE(listed(run, *table)) << monitored(run) << said(run);
    const std::string l = table->label();
    auto hud = run.overlay(kHudRoute, l);
    auto bet_size = run.overlay(kBetSizeRoute, l + "_bet_size");
    auto rng = run.overlay(kRngRoute, l + "_rng");
    auto odds = run.overlay(kPotOddsRoute, l + "_pot_odds");
    ASSERT_TRUE(hud && bet_size && rng && odds);
    std::this_thread::sleep_for(1500ms);  // the pages have painted

    // With their content hidden, the small windows must show the table
    // through them rather than black.
    for (PageClient* page : {bet_size.get(), rng.get(), odds.get()})
        page->evaluate("document.body.style.visibility = 'hidden'; 1");
    std::this_thread::sleep_for(1000ms);

    // The fake's felt, 1f5130, under the HUD window (a blank spot of the
    // table) and under the small windows, none of them drawn black.
    // The small windows stand at the built-in layout's points.
    constexpr unsigned long felt = 0x1f5130;
    const vm::TableLayout builtin = vm::default_table_layout();
    auto sx = [](const vm::Position& p) { return int(100 + p.x_position * 1000); };
    auto sy = [](const vm::Position& p) { return int(50 + p.y_position * 700); };
    const vm::Position bs = builtin.bet_size_position;
    EXPECT_EQ(screen_pixel(run.display(), 100 + 700, 50 + 300), felt);
    EXPECT_EQ(screen_pixel(run.display(), sx(builtin.rng_position) + 25, sy(builtin.rng_position) + 25), felt);
    EXPECT_EQ(screen_pixel(run.display(), sx(builtin.pot_odds_position) + 33, sy(builtin.pot_odds_position) + 25), felt);
    EXPECT_EQ(screen_pixel(run.display(), sx(bs) + 140, sy(bs) + 95), felt);

    // The overlays stand above the table in the stacking order.
    const auto windows = e2e::x_windows(run.display());
    auto index_of = [&](auto pred) {
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (pred(windows[i])) return int(i);
        return -1;
    };
    const int fake = index_of([&](const e2e::XWindowInfo& w) { return w.id == table->window_id(); });
    const int over = index_of([&](const e2e::XWindowInfo& w) {
        return w.id != table->window_id() && w.viewable && w.x == 100 && w.y == 50 && w.width == 1000 && w.height == 700;
    });
    ASSERT_GE(fake, 0);
    EXPECT_GT(over, fake) << "the HUD window lies below its table";

    // Each page outlines its window, so the picture shows where they stand:
    // HUD red, bet size yellow, random number cyan, pot odds magenta.
    const std::pair<PageClient*, const char*> outlines[] = {
        {hud.get(), "#ff0000"}, {bet_size.get(), "#ffff00"}, {rng.get(), "#00ffff"}, {odds.get(), "#ff00ff"}};
    for (auto& [page, colour] : outlines)
        page->evaluate(std::string("document.documentElement.style.boxShadow = 'inset 0 0 0 3px ") + colour +
                       "'; document.documentElement.style.minHeight = '100vh'; 1");
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(screen_pixel(run.display(), 100 + 1, 50 + 350), 0xff0000ul) << "the HUD's left edge";
    EXPECT_EQ(screen_pixel(run.display(), 100 + 998, 50 + 350), 0xff0000ul) << "the HUD's right edge";
    EXPECT_EQ(screen_pixel(run.display(), 100 + 500, 50 + 698), 0xff0000ul) << "the HUD's bottom edge";
    EXPECT_EQ(screen_pixel(run.display(), sx(bs) + 148, sy(bs) + 75), 0xffff00ul) << "the bet-size window's right edge";
    const auto shot = run.box().root.path() / "hud.png";
    const std::string cmd = "DISPLAY=" + run.display() + " import -window root " + shot.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    if (const char* keep = std::getenv("VM_HUD_SHOT"))
        std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace hud
