// The hand's stakes from the header's blind levels, and hands that are
// reported instead of read.

#include "hand_reader/mapping.h"
#include "hand_test_util.h"

#include <gtest/gtest.h>

using namespace vm;
using namespace vm::testing;

namespace {

TEST(HeaderBigBlind, ReadsTheLevelAfterTheLastSlash) {
    struct Case {
        const char* line;
        const char* big_blind;  // nullptr: none
    };
    const Case cases[] = {
        {"$0.01/$0.02 Blinds No Limit Holdem - *** 24 08 2025 07:06:37", "0.02"},
        {"0,01 $/0,02 $ Blinds No Limit Holdem - *** 24 08 2025 07:06:37", "0.02"},
        {"15 \xE2\x82\xAC/30 \xE2\x82\xAC Blinds No Limit Holdem - *** 24 08 2025 07:06:37", "30"},
        {"1 000/2 000 Blinds No Limit Holdem - *** 03 09 2025 21:15:02", "2000"},
        {"50/100 Blinds No Limit Holdem - *** 03 09 2025 21:15:02", "100"},
        {"10 $/0 $ Blinds No Limit Holdem - *** 03 09 2025 21:15:02", "0"},
        {"No Limit Holdem - *** 24 08 2025 07:06:37", nullptr},
        {"$0.02 Blinds No Limit Holdem - *** 24 08 2025 07:06:37", nullptr},
        {"$0.01/ Blinds No Limit Holdem", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto got = header_big_blind(c.line);
        if (!c.big_blind) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->to_string(), c.big_blind);
    }
}

// Ann (the user) calls a big blind who is all-in for less than the level.
std::string short_big_blind_body(std::string_view sb, std::string_view posted, std::string_view call,
                                 std::string_view collected) {
    std::string b;
    b += "Seat 1: Ann ( 5000 )\n";
    b += "Seat 2: Bob ( 5000 )\n";
    b += "Seat 3: Cy ( " + std::string(posted) + " )\n";
    b += "Bob posts small blind [" + std::string(sb) + "]\n";
    b += "Cy posts big blind [" + std::string(posted) + "]\n";
    b += "** Dealing down cards **\n";
    b += "Dealt to Ann [ Ah, Ad ]\n";
    b += "Ann calls [" + std::string(call) + "]\n";
    b += "Bob folds\n";
    b += "** Dealing flop ** [ 2c, 3d, 4h ]\n";
    b += "** Dealing turn ** [ 9s ]\n";
    b += "** Dealing river ** [ Ks ]\n";
    b += "** Summary **\n";
    b += "Ann collected [ " + std::string(collected) + " ]\n";
    return b;
}

TEST(Stakes, AreTheLevelsBigBlindNotAShortPost) {
    struct Case {
        const char* name;
        std::string text;
        const char* stakes;
    };
    std::string tournament = cash_hand("31", 1, short_big_blind_body("100", "180", "180", "460"), "100/200");
    tournament.replace(tournament.find("Table Oslo 6 Max"), 16, "Tournament #77 $1 + $0.10 - Table #4 9 Max");
    const Case cases[] = {
        {"cash, big blind all-in for less", cash_hand("30", 1, short_big_blind_body("$0.01", "$0.015", "$0.015", "$0.04"), "$0.01/$0.02"),
         "0.02"},
        {"tournament, big blind all-in for less", tournament, "200"},
        {"comma decimals after the amount", cash_hand("32", 1, short_big_blind_body("0,01 $", "0,015 $", "0,015 $", "0,04 $"), "0,01 $/0,02 $"),
         "0.02"},
        // where the header's big blind is 0 the first big-blind post stands in
        {"header gives a big blind of 0", cash_hand("33", 1, short_big_blind_body("100", "180", "180", "460"), "10 $/0 $"),
         "180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = map_text(c.text);
        ASSERT_TRUE(m.reports.empty()) << m.reports.front();
        ASSERT_EQ(m.games.size(), 1u);
        EXPECT_EQ(m.games[0].stakes.to_string(), c.stakes);
    }
    EXPECT_EQ(map_text(tournament).games.at(0).game_type, GameType::Tournament);
}

TEST(SeatLines, MoreThanTheLargestTableIsReportedNotRead) {
    struct Case {
        const char* name;
        size_t seats;
        bool mapped;
    };
    const Case cases[] = {{"ten seats", 10, true}, {"eleven seats", 11, false}, {"100,000 seats", 100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        for (size_t i = 1; i <= c.seats; ++i) body += "Seat " + std::to_string(i) + ": P" + std::to_string(i) + " ( $1 )\n";
        body +=
            "P2 posts small blind [$0.01]\n"
            "P3 posts big blind [$0.02]\n"
            "** Dealing down cards **\n"
            "Dealt to P1 [ Ah, Ad ]\n"
            "P1 raises [$0.06]\n"
            "** Summary **\n"
            "P1 collected [ $0.03 ]\n";
        auto m = map_text(cash_hand("40", 1, body));
        EXPECT_EQ(m.games.size(), c.mapped ? 1u : 0u);
        if (c.mapped) continue;
        ASSERT_EQ(m.reports.size(), 1u);
        EXPECT_EQ(m.reports[0], "Failed to map game 40: More than 10 seat lines");
    }
}

}  // namespace
