#include "support/test_db.h"

#include "data/save.h"
#include "data/stats.h"
#include "hand_reader/hand_reader.h"
#include "hands/hand_generator.h"

#include <map>
#include <set>

#include <cmath>

namespace vm {
namespace {

using testing::make_preflop_game;

struct Expected {
    double preflop_actions;
    double vpip, pfr, three_bet;  // NaN: not a number
};

void expect_stats(const PlayerStats& s, const Expected& e) {
    auto same = [](double got, double want) { return std::isnan(want) ? std::isnan(got) : got == want; };
    EXPECT_EQ(s.preflop_actions, e.preflop_actions);
    EXPECT_TRUE(same(s.vpip, e.vpip)) << "vpip " << s.vpip;
    EXPECT_TRUE(same(s.pfr, e.pfr)) << "pfr " << s.pfr;
    EXPECT_TRUE(same(s.three_bet, e.three_bet)) << "three_bet " << s.three_bet;
}

class StatsTest : public testing::DbTest {
protected:
    void save(std::vector<ParsedGame> games) {
        auto r = save_hands(db(), std::move(games));
        ASSERT_TRUE(r) << r.error();
    }
};

constexpr double kNaN = NAN;

TEST_F(StatsTest, TableOfGames) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> games;  // preflop actions per game
        std::string player;
        Expected want;
    } cases[] = {
        {"worked example",
         {{"A:Call", "B:Raise", "A:Fold"}, {"B:Raise", "A:Raise", "B:Fold"}, {"A:Fold"}},
         "A",
         {4, 66.7, 33.3, 100.0}},
        {"limp then raise: one voluntary game that raised, no single raise faced",
         {{"A:Call", "B:Raise", "A:Raise", "B:Call"}},
         "A",
         {2, 100.0, 100.0, kNaN}},
        {"never faced a single raise", {{"A:Raise"}, {"B:Call", "A:Call"}, {"B:Raise", "C:Raise", "A:Call"}}, "A",
         {3, 100.0, 33.3, kNaN}},
        {"called the single raise", {{"B:Raise", "A:Call"}, {"B:Raise", "A:Fold"}}, "A", {2, 50.0, 0, 0}},
        {"checks as big blind only", {{"B:Call", "A:Check"}}, "A", {1, 0, 0, kNaN}},
        {"a raise by the player himself earlier does not count as faced",
         {{"A:Raise", "B:Raise", "A:Raise"}},
         "A",
         {2, 100.0, 100.0, kNaN}},
        {"rounding of 1/8 and 2/3",
         {{"A:Raise"}, {"A:Fold"}, {"A:Fold"}, {"A:Fold"}, {"A:Fold"}, {"A:Fold"}, {"A:Fold"}, {"A:Call"}},
         "A",
         {8, 25.0, 12.5, kNaN}},
        {"no such player", {{"A:Call"}}, "Z", {0, kNaN, kNaN, kNaN}},
        {"the empty name", {{"A:Call"}}, "", {0, kNaN, kNaN, kNaN}},
        {"names differ by case", {{"A:Call"}}, "a", {0, kNaN, kNaN, kNaN}},
        {"a quote in a name is matched unchanged",
         {{"O'Neil\":Raise", "B:Call"}, {"B:Raise", "O'Neil\":Raise"}},
         "O'Neil\"",
         {2, 100.0, 100.0, 100.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db().exec("DELETE FROM player_action; DELETE FROM player; DELETE FROM game_history; "
                              "DELETE FROM player_preflop_stats"));
        std::vector<ParsedGame> games;
        for (size_t i = 0; i < c.games.size(); ++i) games.push_back(make_preflop_game(std::to_string(i + 1), c.games[i]));
        save(std::move(games));
        expect_stats(player_stats(db(), c.player), c.want);
    }
}

TEST_F(StatsTest, OnlyPreflopActionsCount) {
    ParsedGame g = make_preflop_game("1", {"A:Fold"});
    g.streets[1].actions = {{"A", testing::dec("1"), ActionKind::Raise}};
    save({g});
    expect_stats(player_stats(db(), "A"), {1, 0, 0, kNaN});
}

TEST_F(StatsTest, ScannedNamesMapToTheHandHistoryName) {
    save({make_preflop_game("1", {"Real:Raise"}), make_preflop_game("2", {"Read:Fold"})});
    expect_stats(player_stats(db(), "Read"), {1, 0, 0, kNaN});
    ASSERT_TRUE(db().exec("INSERT INTO scanned_player_names VALUES ('1', 't', 't', 'Read', 'Real')"));
    expect_stats(player_stats(db(), "Read"), {1, 100.0, 100.0, kNaN});
    // the cached mapping statement is used again with the next name
    expect_stats(player_stats(db(), "Real"), {1, 100.0, 100.0, kNaN});
}

TEST_F(StatsTest, DatabaseFailureGivesNoNumbers) {
    ASSERT_TRUE(db().exec("DROP TABLE player_action; DROP TABLE scanned_player_names"));
    expect_stats(player_stats(db(), "A"), {0, kNaN, kNaN, kNaN});
}

TEST(StatsPercentage, OneDecimalHalvesAwayFromZero) {
    struct Case {
        double ratio, want;
    } cases[] = {{0, 0}, {2.0 / 3, 66.7}, {1.0 / 8, 12.5}, {1.0 / 16, 6.3}, {1.0 / 3, 33.3}, {1, 100}};
    for (const Case& c : cases) EXPECT_EQ(stats_percentage(c.ratio), c.want) << c.ratio;
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

// Counts kept by the saves, and those the migration works out for a
// database that already holds games, against a fresh count over the stored
// actions, for every player of a few thousand generated hands.
class KeptCountsTest : public testing::DbTest {
protected:
    std::vector<ParsedGame> generated(size_t n, uint64_t seed) {
        std::string text = test::generate_hand_history(n, seed);
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string::npos) nl = text.size();
            lines.push_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return map_games(read_hands(lines), [](std::string_view) {});
    }
    std::set<std::string> players() {
        auto r = rows("SELECT DISTINCT player FROM player_action");
        return {r.begin(), r.end()};
    }
};

TEST_F(KeptCountsTest, SavesKeepTheCountsOfTheStoredActions) {
    auto games = generated(3000, 77);
    ASSERT_GT(games.size(), 2500u);
    std::vector<ParsedGame> first(games.begin(), games.begin() + 2000);
    std::vector<ParsedGame> again(games.begin() + 1500, games.end());  // 500 already stored
    ASSERT_TRUE(save_hands(db(), std::move(first), std::chrono::sys_days{}, 300));
    auto r = save_hands(db(), std::move(again), std::chrono::sys_days{}, 300);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->skipped, 500u);
    auto names = players();
    ASSERT_GT(names.size(), 20u);
    for (const std::string& name : names) {
        PreflopCounts kept = stored_preflop_counts(db(), name);
        EXPECT_EQ(kept, preflop_counts_from_actions(db(), name)) << name;
        EXPECT_GT(kept.games, 0) << name;
    }
}

TEST_F(KeptCountsTest, MigrationCountsTheGamesAlreadyStored) {
    ASSERT_TRUE(save_hands(db(), generated(1500, 78)));
    auto names = players();
    std::map<std::string, PreflopCounts> before;
    for (const std::string& name : names) before[name] = stored_preflop_counts(db(), name);
    const Migration& counts = compiled_migrations().back();
    ASSERT_EQ(counts.name, "2025-12-15-060000_add_player_preflop_stats");
    ASSERT_TRUE(db().exec("DROP TABLE player_preflop_stats"));
    ASSERT_TRUE(db().exec(counts.up));
    for (const std::string& name : names) EXPECT_EQ(stored_preflop_counts(db(), name), before[name]) << name;
}

}  // namespace
}  // namespace vm
