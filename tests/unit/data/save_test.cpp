#include "support/test_db.h"

#include "data/save.h"
#include "data/time_text.h"

#include <algorithm>
#include <set>

namespace vm {
namespace {

using namespace std::chrono;
using testing::at;
using testing::dec;
using testing::make_game;

const sys_time<nanoseconds> kSaveTime = sys_days(year(2025) / 10 / 20) + hours(7) + minutes(53) + seconds(8) +
                                        nanoseconds(204718300);
const std::string kSaved = "2025-10-20 07:53:08.204718300 UTC";

// The worked hand: Bob raises, Cy folds, Ann calls; flop 5h 9c Kd, Ann
// checks, Bob bets, Ann folds.
ParsedGame worked_game() {
    ParsedGame g;
    g.id = "1001";
    HandPlayer ann{"Ann", dec("2.00"), std::nullopt, SeatPosition::BigBlind};
    HandPlayer cy{"Cy", dec("1.50"), std::nullopt, SeatPosition::SmallBlind};
    HandPlayer bob{"Bob", dec("2.00"), std::pair{Card{Suit::Hearts, CardRank::Ace}, Card{Suit::Diamonds, CardRank::King}},
                   SeatPosition::Button};
    g.players = {ann, cy, bob};
    for (uint8_t i = 0; i < 4; ++i) g.streets[i].street = Street(i);
    g.streets[0].actions = {{"Bob", dec("0.06"), ActionKind::Raise}, {"Cy", std::nullopt, ActionKind::Fold},
                            {"Ann", dec("0.04"), ActionKind::Call}};
    g.streets[1].actions = {{"Ann", std::nullopt, ActionKind::Check}, {"Bob", dec("0.08"), ActionKind::Raise},
                            {"Ann", std::nullopt, ActionKind::Fold}};
    g.winner = bob;
    g.pot_size = dec("0.21");
    g.stakes = dec("0.02");
    g.hero_profit = dec("0.07");
    g.game_date = at(2025, 8, 24, 7, 6, 37);
    g.flop = std::array{Card{Suit::Hearts, CardRank::Five}, Card{Suit::Clubs, CardRank::Nine},
                        Card{Suit::Diamonds, CardRank::King}};
    g.game_state = Street::Flop;
    return g;
}

class SaveTest : public testing::DbTest {
protected:
    void save(std::vector<ParsedGame> games, size_t per_tx = kGamesPerTransaction) {
        auto r = save_hands(db(), std::move(games), kSaveTime, per_tx);
        ASSERT_TRUE(r) << r.error();
    }
    int64_t count(const char* table) { return std::stoll(scalar(std::string("SELECT count(*) FROM ") + table)); }
    void expect_counts(int64_t games, int64_t boards, int64_t players, int64_t actions) {
        EXPECT_EQ(count("game_history"), games);
        EXPECT_EQ(count("board"), boards);
        EXPECT_EQ(count("player"), players);
        EXPECT_EQ(count("player_action"), actions);
    }
};

TEST_F(SaveTest, WorkedGameIsStoredAsExactRows) {
    save({worked_game()});
    EXPECT_EQ(rows("SELECT id, created_at, updated_at, game_type, players, game_date, game_state, pot_size, "
                   "stakes, winner, hero_profit, went_to_showdown, typeof(pot_size), typeof(went_to_showdown) "
                   "FROM game_history"),
              std::vector<std::string>{"1001|" + kSaved + "|" + kSaved +
                                       "|Cash|Ann:::Cy:::Bob|2025-08-24 07:06:37 UTC|Flop|0.21|0.02|Bob|0.07|0|real|integer"});
    EXPECT_EQ(rows("SELECT game_id, first_card, second_card, third_card, turn_card, river_card, created_at FROM board"),
              std::vector<std::string>{"1001|5h|9c|Kd|NULL|NULL|" + kSaved});
    EXPECT_EQ(rows("SELECT game_id, name, stack_size, typeof(stack_size), position, cards FROM player ORDER BY rowid"),
              (std::vector<std::string>{"1001|Ann|2|integer|BigBlind|NULL", "1001|Cy|1.5|real|SmallBlind|NULL",
                                        "1001|Bob|2|integer|Button|AhKd"}));
    EXPECT_EQ(rows("SELECT game_state, player, action, bet_size, action_number FROM player_action ORDER BY action_number"),
              (std::vector<std::string>{"PreFlop|Bob|Raise|0.06|1", "PreFlop|Cy|Fold|NULL|2", "PreFlop|Ann|Call|0.04|3",
                                        "Flop|Ann|Check|NULL|4", "Flop|Bob|Raise|0.08|5", "Flop|Ann|Fold|NULL|6"}));
    // identifiers: fresh version-4 UUIDs, one per row
    for (const std::string& id : rows("SELECT id FROM board UNION ALL SELECT id FROM player UNION ALL "
                                      "SELECT id FROM player_action")) {
        ASSERT_EQ(id.size(), 36u) << id;
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    }
    EXPECT_EQ(scalar("SELECT count(DISTINCT id) FROM (SELECT id FROM board UNION ALL SELECT id FROM player "
                     "UNION ALL SELECT id FROM player_action)"),
              "10");
    EXPECT_EQ(scalar("SELECT count(*) FROM player_action WHERE created_at = '" + kSaved + "' AND updated_at = created_at"),
              "6");
}

TEST_F(SaveTest, BoardsFollowTheStreetsReached) {
    ParsedGame preflop = make_game({.id = "1"});
    ParsedGame flop_only = worked_game();
    flop_only.id = "2";
    ParsedGame to_turn = worked_game();
    to_turn.id = "3";
    to_turn.turn = Card{Suit::Spades, CardRank::Ten};
    to_turn.game_state = Street::Turn;
    ParsedGame to_river = to_turn;
    to_river.id = "4";
    to_river.river = Card{Suit::Clubs, CardRank::Two};
    to_river.game_state = Street::River;
    ParsedGame tourney = make_game({.id = "5", .type = GameType::Tournament});
    ParsedGame sng = make_game({.id = "6", .showdown = true, .type = GameType::SpingAndGo});
    save({preflop, flop_only, to_turn, to_river, tourney, sng});
    EXPECT_EQ(rows("SELECT game_id, turn_card, river_card FROM board ORDER BY game_id"),
              (std::vector<std::string>{"2|NULL|NULL", "3|Ts|NULL", "4|Ts|2c"}));
    EXPECT_EQ(rows("SELECT id, game_type, game_state, went_to_showdown FROM game_history ORDER BY id"),
              (std::vector<std::string>{"1|Cash|PreFlop|0", "2|Cash|Flop|0", "3|Cash|Turn|0", "4|Cash|River|0",
                                        "5|Tournament|PreFlop|0", "6|SpingAndGo|PreFlop|1"}));
}

TEST_F(SaveTest, ActionNumbersStartAgainForEachGame) {
    ParsedGame a = worked_game();
    ParsedGame b = worked_game();
    b.id = "1002";
    save({a, b});
    EXPECT_EQ(rows("SELECT game_id, min(action_number), max(action_number) FROM player_action GROUP BY game_id"),
              (std::vector<std::string>{"1001|1|6", "1002|1|6"}));
}

TEST_F(SaveTest, EmptyListStoresNothing) {
    auto r = save_hands(db(), {}, kSaveTime);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stored, 0u);
    expect_counts(0, 0, 0, 0);
}

TEST_F(SaveTest, RepeatedSaveAndRepeatsWithinOneListChangeNothing) {
    save({worked_game(), worked_game()});
    expect_counts(1, 1, 3, 6);
    auto before = rows("SELECT * FROM player_action ORDER BY id");
    ParsedGame changed = worked_game();
    changed.hero_profit = dec("5");
    auto r = save_hands(db(), {changed, make_game({.id = "2"})}, kSaveTime + seconds(30));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->stored, 1u);
    EXPECT_EQ(r->skipped, 1u);
    expect_counts(2, 1, 5, 6);
    EXPECT_EQ(rows("SELECT * FROM player_action ORDER BY id"), before);
    EXPECT_EQ(scalar("SELECT hero_profit FROM game_history WHERE id = '1001'"), "0.07");
}

TEST_F(SaveTest, FailureInTheMiddleLeavesNoPartialGame) {
    // The engine refuses one action of the third game.
    ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE INSERT ON player_action WHEN NEW.player = 'Boom' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    std::vector<ParsedGame> games;
    for (int i = 1; i <= 5; ++i) {
        ParsedGame g = worked_game();
        g.id = std::to_string(i);
        if (i == 3) g.streets[1].actions[1].player = "Boom";
        games.push_back(g);
    }
    struct Case {
        size_t per_tx;
        std::vector<std::string> kept;  // games of transactions committed before the failure
    } cases[] = {{100, {}}, {2, {"1", "2"}}, {1, {"1", "2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.per_tx);
        ASSERT_TRUE(db().exec("DELETE FROM player_action; DELETE FROM player; DELETE FROM board; DELETE FROM game_history"));
        auto r = save_hands(db(), std::vector<ParsedGame>(games), kSaveTime, c.per_tx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Error saving new player actions: refused");
        EXPECT_EQ(rows("SELECT id FROM game_history ORDER BY id"), c.kept);
        // every stored game is whole
        EXPECT_EQ(scalar("SELECT count(*) FROM player_action"), std::to_string(6 * c.kept.size()));
        EXPECT_EQ(scalar("SELECT count(*) FROM player"), std::to_string(3 * c.kept.size()));
        EXPECT_EQ(scalar("SELECT count(*) FROM board"), std::to_string(c.kept.size()));
    }
}

TEST_F(SaveTest, FailureTextsNameTheTable) {
    struct Case {
        const char* table;
        const char* text;
    } cases[] = {{"game_history", "Error saving new game history: refused"},
                 {"board", "Error saving new boards: refused"},
                 {"player", "Error saving new players: refused"},
                 {"player_action", "Error saving new player actions: refused"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_TRUE(db().exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + c.table +
                              " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        auto r = save_hands(db(), {worked_game()}, kSaveTime);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
        EXPECT_EQ(count("game_history"), 0);
        ASSERT_TRUE(db().exec("DROP TRIGGER refuse"));
    }
}

TEST(TimeText, FractionOnlyWhenNotZeroInThreeSixOrNineDigits) {
    struct Case {
        nanoseconds below;
        const char* text;
    } cases[] = {{nanoseconds(0), "2025-10-20 07:53:08 UTC"},
                 {milliseconds(250), "2025-10-20 07:53:08.250 UTC"},
                 {microseconds(204718), "2025-10-20 07:53:08.204718 UTC"},
                 {nanoseconds(204718300), "2025-10-20 07:53:08.204718300 UTC"},
                 {nanoseconds(1), "2025-10-20 07:53:08.000000001 UTC"}};
    for (const Case& c : cases)
        EXPECT_EQ(time_text(sys_days(year(2025) / 10 / 20) + hours(7) + minutes(53) + seconds(8) + c.below), c.text);
    EXPECT_EQ(time_text(at(1999, 1, 2, 0, 0, 0)), "1999-01-02 00:00:00 UTC");
}

TEST_F(SaveTest, EachSaveCarriesItsOwnTime) {
    auto r1 = save_hands(db(), {make_game({.id = "1"})}, kSaveTime);
    auto r2 = save_hands(db(), {make_game({.id = "2"})}, kSaveTime + milliseconds(750));
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(rows("SELECT created_at FROM game_history ORDER BY id"),
              (std::vector<std::string>{kSaved, "2025-10-20 07:53:08.954718300 UTC"}));
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

class SaveIdsTest : public testing::DbTest {};

// Random identifiers are handed out in ascending order within a save, so the
// key indexes take the save's rows in order; every save draws its own.
TEST_F(SaveIdsTest, IdentifiersAreFreshAndAscendWithinASave) {
    std::vector<ParsedGame> games;
    for (int i = 0; i < 300; ++i) {
        ParsedGame g = testing::make_preflop_game(std::to_string(i), {"A:Raise", "B:Call"});
        games.push_back(g);
    }
    std::vector<ParsedGame> more(games.begin(), games.begin() + 10);
    for (auto& g : more) g.id = "x" + g.id;
    ASSERT_TRUE(save_hands(db(), std::move(games), std::chrono::sys_days{}, 50));
    ASSERT_TRUE(save_hands(db(), std::move(more), std::chrono::sys_days{}, 50));
    for (const char* table : {"player", "player_action"}) {
        SCOPED_TRACE(table);
        auto first = rows(std::string("SELECT id FROM ") + table + " WHERE game_id NOT LIKE 'x%' ORDER BY rowid");
        ASSERT_EQ(first.size(), 600u);
        EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
        EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size());
        EXPECT_EQ(scalar(std::string("SELECT count(DISTINCT id) FROM ") + table), "620");
    }
}

}  // namespace
}  // namespace vm
