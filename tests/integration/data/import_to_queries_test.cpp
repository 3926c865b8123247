// From hand-history files through the import to every query of the pages
// and the HUD.

#include "support/test_db.h"

#include "data/history.h"
#include "data/queries.h"
#include "data/stats.h"
#include "data/summary.h"
#include "hands/hand_generator.h"
#include "import/import.h"

#include <atomic>
#include <thread>

namespace vm {
namespace {

using testing::RecordingSink;
using testing::TempDir;
using testing::write_file;

class ImportToQueries : public testing::DbTest {
protected:
    void import_golden() {
        write_file(hands.path() / "cash.txt", testing::golden_hands("cash.txt"));
        write_file(hands.path() / "tournament.txt", testing::golden_hands("tournament.txt"));
        auto r = run_import({hands.path().string()}, sink, connection_opener(dir.path()));
        ASSERT_TRUE(r) << r.error();
    }
    TempDir hands{"e2e-hands"};
    RecordingSink sink;
};

TEST_F(ImportToQueries, GoldenGamesAreStoredAsExactRows) {
    import_golden();
    EXPECT_EQ(rows("SELECT id, game_type, players, game_date, game_state, pot_size, stakes, winner, hero_profit, "
                   "went_to_showdown FROM game_history ORDER BY id"),
              (std::vector<std::string>{
                  "1001|Cash|Ann:::Cy:::Bob|2025-08-24 07:06:37 UTC|Flop|0.21|0.02|Bob|0.07|0",
                  "1002|Cash|Ann:::Fox:::Cy:::Eve:::Bob:::Dee|2025-08-24 07:08:01 UTC|Flop|0.29|0.02|Bob|0.1|0",
                  "1003|Cash|Bob:::Ann:::Fox:::Cy|2025-08-24 07:09:15 UTC|PreFlop|0.03|0.02|Bob|0.01|0",
                  "1004|Cash|Cy:::Bob:::Ann|2025-08-24 07:10:40 UTC|River|0.34|0.02|Ann|0|1",
                  "1005|Cash|Ann:::Cy:::Bob:::BigCy|2025-08-24 07:12:02 UTC|River|4.07|0.02|BigCy|-2.02|1",
                  "2001|Tournament|Ivy:::Bob:::Hal:::Gus:::Jo|2025-09-03 21:15:02 UTC|Turn|1000|100|Ivy|-260|0",
                  "2002|Tournament|Jo:::Ivy:::Bob:::Hal:::Gus|2025-09-03 21:16:40 UTC|River|3890|100|Bob|1670|1",
              }));
    EXPECT_EQ(rows("SELECT game_id, first_card, second_card, third_card, turn_card, river_card FROM board ORDER BY game_id"),
              (std::vector<std::string>{"1001|5h|9c|Kd|NULL|NULL", "1002|2d|7s|Jc|NULL|NULL", "1004|Ah|8s|3c|4d|Th",
                                        "1005|Kd|7h|2h|9s|Ks", "2001|Jd|9h|2c|Ts|NULL", "2002|4c|9d|Qh|5s|2h"}));
    EXPECT_EQ(rows("SELECT name, stack_size, position, cards FROM player WHERE game_id = '1005' ORDER BY rowid"),
              (std::vector<std::string>{"Ann|2.2|BigBlind|NULL", "Cy|1.41|SmallBlind|NULL", "Bob|2.02|Button|KhQh",
                                        "BigCy|4|CutOff|9d9h"}));
    EXPECT_EQ(rows("SELECT position FROM player WHERE game_id = '1002' ORDER BY rowid"),
              (std::vector<std::string>{"BigBlind", "SmallBlind", "Button", "CutOff", "HighJack", "LowJack"}));
    EXPECT_EQ(rows("SELECT game_state, player, action, bet_size, action_number FROM player_action "
                   "WHERE game_id = '1005' ORDER BY action_number"),
              (std::vector<std::string>{
                  "PreFlop|BigCy|Raise|0.06|1", "PreFlop|Bob|Call|0.06|2", "PreFlop|Cy|Fold|NULL|3",
                  "PreFlop|Ann|Fold|NULL|4", "Flop|BigCy|Raise|0.1|5", "Flop|Bob|Raise|0.3|6", "Flop|BigCy|Call|0.2|7",
                  "Turn|BigCy|Check|NULL|8", "Turn|Bob|Raise|1.66|9", "Turn|BigCy|Call|1.66|10",
                  "River|BigCy|Fold|NULL|11", "River|Bob|Fold|NULL|12"}));
    // one save time for every row of the import
    EXPECT_EQ(scalar("SELECT count(DISTINCT created_at) FROM (SELECT created_at FROM game_history UNION ALL "
                     "SELECT created_at FROM board UNION ALL SELECT created_at FROM player UNION ALL "
                     "SELECT updated_at FROM player_action)"),
              "1");
}

TEST_F(ImportToQueries, SummariesStatisticsAndHistoryAgreeWithTheFiles) {
    import_golden();
    EXPECT_EQ(sink.lines().back(), R"(import-completed {"total_files":2})");

    // cash games only, in the order played
    const double profits[] = {0.07, 0.10, 0.01, 0.00, -2.02};
    const bool showdown[] = {false, false, false, true, true};
    for (bool big_blinds : {false, true}) {
        SCOPED_TRACE(big_blinds);
        auto json = get_summary(dir.path(), big_blinds ? SummaryUnit::BigBlinds : SummaryUnit::Dollars, std::nullopt);
        ASSERT_TRUE(json) << json.error();
        ASSERT_EQ(json->size(), 3u);
        double won = 0, with = 0, without = 0;
        for (size_t i = 0; i < 5; ++i) {
            double v = big_blinds ? profits[i] / 0.02 : profits[i];
            won += v;
            (showdown[i] ? with : without) += v;
            EXPECT_NEAR((*json)[0]["data"][i].get<double>(), won, 1e-9) << i;
            EXPECT_NEAR((*json)[1]["data"][i].get<double>(), without, 1e-9) << i;
            EXPECT_NEAR((*json)[2]["data"][i].get<double>(), with, 1e-9) << i;
        }
        EXPECT_EQ((*json)[0]["hand_count"].dump(), "[1,2,3,4,5]");
        EXPECT_EQ((*json)[2]["name"], "Won with showdown");
    }
    // the day of the games, as a page in UTC+2 sends it
    auto period = parse_period_bounds("2025-08-23T22:00:00.000Z", "2025-08-23T22:00:00.000Z");
    ASSERT_TRUE(period);
    auto day = get_summary(dir.path(), SummaryUnit::Dollars, *period);
    ASSERT_TRUE(day);
    EXPECT_EQ((*day)[0]["data"].size(), 5u);

    // Bob, the user: a preflop action in six games, three raised, and of the
    // two first actions that faced one raise, one re-raised.
    PlayerStats bob = player_stats(db(), "Bob");
    EXPECT_EQ(bob.preflop_actions, 6);
    EXPECT_EQ(bob.vpip, 100.0);
    EXPECT_EQ(bob.pfr, 50.0);
    EXPECT_EQ(bob.three_bet, 50.0);

    auto history = get_history(dir.path());
    ASSERT_TRUE(history) << history.error();
    std::set<std::string> ids;
    for (const auto& g : *history) ids.insert(g["id"].get<std::string>());
    EXPECT_EQ(ids, (std::set<std::string>{"1001", "1002", "1003", "1004", "1005", "2001", "2002"}));
}

TEST_F(ImportToQueries, ReadersAreAnsweredWhileALargeImportSaves) {
    const size_t kFiles = 4, kHandsPerFile = 3000;
    for (size_t f = 0; f < kFiles; ++f)
        write_file(hands.path() / ("f" + std::to_string(f) + ".txt"),
                   test::generate_hand_history(kHandsPerFile, 100 + f, {.tournament_percent = 0}));
    const std::string hero = test::generated_hero_name(100);

    std::atomic<bool> done{false};
    std::atomic<int> answered_mid_save{0};
    std::atomic<int64_t> slowest_ms{0};
    std::thread reader([&] {
        auto conn = establish_connection(dir.path());
        ASSERT_TRUE(conn);
        while (!done.load()) {
            auto t0 = std::chrono::steady_clock::now();
            auto st = conn->prepare("SELECT count(*) FROM game_history");
            ASSERT_TRUE(st);
            auto row = st->step();
            ASSERT_TRUE(row && *row) << row.error();
            int64_t n = st->column_int(0);
            player_stats(*conn, hero);
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            slowest_ms.store(std::max<int64_t>(slowest_ms.load(), ms));
            if (n > 0 && n < int64_t(kFiles * kHandsPerFile) - 1000) ++answered_mid_save;
        }
    });
    auto r = run_import({hands.path().string()}, sink, connection_opener(dir.path()));
    done.store(true);
    reader.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_GT(answered_mid_save.load(), 0);
    EXPECT_LT(slowest_ms.load(), 2000);
    // every stored game is whole
    EXPECT_EQ(scalar("SELECT count(*) FROM game_history g WHERE NOT EXISTS "
                     "(SELECT 1 FROM player p WHERE p.game_id = g.id)"),
              "0");
}

}  // namespace
}  // namespace vm
