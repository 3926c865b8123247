#include "support/test_db.h"

#include "data/history.h"
#include "data/queries.h"
#include "data/save.h"

namespace vm {
namespace {

using testing::make_game;

class HistoryTest : public testing::DbTest {};

TEST_F(HistoryTest, EmptyTableGivesAnEmptyArray) {
    auto r = load_history(db());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(serialize_game_history(*r).dump(), "[]");
}

TEST_F(HistoryTest, RowsComeBackWithTheirStoredValues) {
    auto saved = save_hands(db(), {make_game({.id = "7", .profit = "2", .stakes = "1", .showdown = true}),
                                   make_game({.id = "8", .profit = "-0.25", .type = GameType::Tournament})},
                            std::chrono::sys_days(std::chrono::year(2025) / 1 / 2));
    ASSERT_TRUE(saved);
    auto r = load_history(db());
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 2u);
    const GameHistory& g = (*r)[0];
    EXPECT_EQ(g, (GameHistory{"7", "2025-01-02 00:00:00 UTC", "2025-01-02 00:00:00 UTC", "Cash", "A:::B",
                              "2025-10-20 12:00:00 UTC", "PreFlop", 0.03, 1.0, "A", 2.0, true}));
    EXPECT_EQ(serialize_game_history(*r)[1].dump(),
              R"({"id":"8","created_at":"2025-01-02 00:00:00 UTC","updated_at":"2025-01-02 00:00:00 UTC",)"
              R"("game_type":"Tournament","players":"A:::B","game_date":"2025-10-20 12:00:00 UTC",)"
              R"("game_state":"PreFlop","pot_size":0.03,"stakes":0.02,"winner":"A","hero_profit":-0.25,)"
              R"("went_to_showdown":false})");
}

TEST_F(HistoryTest, CommandBodiesOpenTheirOwnConnection) {
    ASSERT_TRUE(save_hands(db(), {make_game({.id = "1", .profit = "1"})}));
    auto h = get_history(dir.path());
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->size(), 1u);
    auto s = get_summary(dir.path(), SummaryUnit::BigBlinds, std::nullopt);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ((*s)[0]["data"].dump(), "[50.0]");

    ASSERT_TRUE(db().exec("DROP TABLE player_action; DROP TABLE player; DROP TABLE board; DROP TABLE game_history"));
    auto failed = get_history(dir.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Error loading history: no such table: game_history");
}

}  // namespace
}  // namespace vm
