// How whole hands map: streets, board, winner, kind of game, and the report
// lines of hands that cannot be mapped.

#include "hand_reader/mapping.h"
#include "hand_test_util.h"

#include <gtest/gtest.h>

using namespace vm;
using namespace vm::testing;

namespace {

// Bob, the user, is on the button of a three-handed table.
constexpr std::string_view kBody =
    "Seat 1: Ann ( $2.00 )\n"
    "Seat 3: Bob ( $2.00 )\n"
    "Seat 5: Cy ( $1.50 )\n"
    "Cy posts small blind [$0.01]\n"
    "Ann posts big blind [$0.02]\n"
    "** Dealing down cards **\n"
    "Dealt to Bob [ Ah, Kd ]\n"
    "Bob raises [$0.06]\n"
    "Cy folds\n"
    "Ann calls [$0.04]\n"
    "** Dealing flop ** [ 5h, 9c, Kd ]\n"
    "Ann checks\n"
    "Bob bets [$0.08]\n"
    "Ann folds\n"
    "** Summary **\n"
    "Bob collected [ $0.13 ]\n";

std::string edited(std::string_view from, std::string_view to, std::string body = std::string(kBody)) {
    size_t at = body.find(from);
    if (at == std::string::npos) throw std::invalid_argument(std::string(from));
    body.replace(at, from.size(), to);
    return body;
}

std::string hand(const std::string& body, int button = 3) { return cash_hand("9", button, body); }

TEST(MapGame, ReportLinesOfHandsThatDoNotMap) {
    struct Case {
        const char* name;
        std::string text;
        const char* report;  // nullptr: the hand maps
    };
    const Case cases[] = {
        {"no summary line", hand(edited("** Summary **\n", "")), "Failed to map game 9: No summary line found"},
        {"an empty line before the summary", hand(edited("Cy folds\n", "Cy folds\n\n")),
         "Failed to map game 9: Invalid action line"},
        {"a one-word action line", hand(edited("Cy folds\n", "Cy\n")), "Failed to map game 9: Invalid action line"},
        {"month 13", cash_hand("9", 3, kBody).replace(cash_hand("9", 3, kBody).find("24 08"), 5, "24 13"),
         "Failed to map game 9: Date out of range '24 13 2025 07:06:37'"},
        {"summary before the flop line", hand(edited("** Dealing flop ** [ 5h, 9c, Kd ]\n", "",
                                                     edited("Bob collected [ $0.13 ]\n",
                                                            "Bob collected [ $0.13 ]\n** Dealing flop ** [ 5h, 9c, Kd ]\n"))),
         "Game 9 panicked during mapping"},
        {"a flop of two cards", hand(edited("[ 5h, 9c, Kd ]", "[ 5h, 9c ]")), "Game 9 panicked during mapping"},
        {"a bad card on the flop", hand(edited("[ 5h, 9c, Kd ]", "[ 5h, 9x, Kd ]")), "Game 9 panicked during mapping"},
        {"a bad card in a shown hand", hand(edited("Ann folds\n", "Ann shows [ 1h, 2h ]\n")),
         "Game 9 panicked during mapping"},
        {"no collected line", hand(edited("Bob collected [ $0.13 ]\n", "Bob wins\n")), "Game 9 panicked during mapping"},
        {"a collector who is no player", hand(edited("Bob collected", "Lee collected")),
         "Game 9 panicked during mapping"},
        {"the user's cards unreadable", hand(edited("[ Ah, Kd ]", "[ Ah ]")), "Game 9 panicked during mapping"},
        {"the user not seated", hand(edited("Dealt to Bob", "Dealt to Zed")), "Game 9 panicked during mapping"},
        {"no seat lines", hand(edited("Seat 1: Ann ( $2.00 )\nSeat 3: Bob ( $2.00 )\nSeat 5: Cy ( $1.50 )\n", "")),
         "Game 9 panicked during mapping"},
        {"a sum beyond the decimal type", hand(edited("[$0.06]", "[79228162514264337593543950335]",
                                                      edited("[$0.04]", "[79228162514264337593543950335]"))),
         "Game 9 panicked during mapping"},
        {"a two-word collector whose seat has both words",
         hand(edited("Bob collected", "Ann Lee collected", edited("Seat 1: Ann (", "Seat 1: Ann Lee ("))), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = map_text(c.text);
        if (!c.report) {
            EXPECT_TRUE(m.reports.empty()) << m.reports.front();
            EXPECT_EQ(m.games.size(), 1u);
            continue;
        }
        EXPECT_TRUE(m.games.empty());
        EXPECT_EQ(m.reports, (std::vector<std::string>{c.report}));
    }
}

TEST(MapGame, ReportLinesGoToStandardErrorByDefault) {
    std::string text = hand(std::string(kBody)) + cash_hand("10", 3, edited("** Summary **\n", "")) +
                       cash_hand("11", 3, edited("Bob collected", "Lee collected")) + cash_hand("12", 3, std::string(kBody));
    auto lines = lines_of_text(text);
    ASSERT_TRUE(lines);
    ::testing::internal::CaptureStderr();
    auto games = map_games(read_hands(*lines));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to map game 10: No summary line found\nGame 11 panicked during mapping\n");
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].id, "9");
    EXPECT_EQ(games[1].id, "12");
}

TEST(MapGame, AbandonmentIsAnException) {
    auto lines = lines_of_text(hand(edited("Bob collected", "Lee collected")));
    auto hands = read_hands(*lines);
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_THROW(map_game(hands[0]), std::exception);
}

ParsedGame one_game(const std::string& text) {
    auto m = map_text(text);
    if (m.games.size() != 1) throw std::runtime_error(m.reports.empty() ? "no game" : m.reports.front());
    return m.games[0];
}

TEST(MapGame, BoardStreetsAndState) {
    // Before the flop: four streets, three empty, no board.
    ParsedGame g = one_game(hand(edited("** Dealing flop ** [ 5h, 9c, Kd ]\nAnn checks\nBob bets [$0.08]\nAnn folds\n", "")));
    EXPECT_EQ(g.streets[0].actions.size(), 3u);
    for (int s = 1; s < 4; ++s) EXPECT_TRUE(g.streets[size_t(s)].actions.empty());
    for (int s = 0; s < 4; ++s) EXPECT_EQ(g.streets[size_t(s)].street, Street(s));
    EXPECT_FALSE(g.flop);
    EXPECT_EQ(g.game_state, Street::PreFlop);

    // A turn line without a flop line: no board at all.
    g = one_game(hand(edited("** Dealing flop ** [ 5h, 9c, Kd ]", "** Dealing turn ** [ 2c ]")));
    EXPECT_FALSE(g.flop);
    EXPECT_FALSE(g.turn);
    EXPECT_EQ(g.game_state, Street::PreFlop);
    EXPECT_EQ(g.streets[2].actions.size(), 3u);  // the lines after the turn marker are the turn's

    // A river line without a turn line.
    g = one_game(hand(edited("Ann folds\n", "Ann folds\n** Dealing river ** [ 10s ]\n")));
    EXPECT_TRUE(g.flop);
    EXPECT_FALSE(g.turn);
    EXPECT_EQ(g.river, card("Ts"));
    EXPECT_EQ(g.game_state, Street::River);
}

TEST(MapGame, ShowdownFlag) {
    auto one = edited("Ann folds\n", "Ann shows [ 2c, 2d ]\n");
    ParsedGame g = one_game(hand(one));
    EXPECT_FALSE(g.went_to_showdown);
    EXPECT_EQ(g.players[0].cards, (std::pair{card("2c"), card("2d")}));
    EXPECT_EQ(g.streets[1].actions.back().action, ActionKind::Fold);  // a shows line is a Fold
    g = one_game(hand(edited("Ann shows [ 2c, 2d ]\n", "Ann shows [ 2c, 2d ]\nBob shows [ Ah, Kd ]\n", one)));
    EXPECT_TRUE(g.went_to_showdown);
}

TEST(MapGame, KindOfGameFromTheHeader) {
    struct Case {
        const char* header_line;
        GameType type;
    };
    const Case cases[] = {
        {"Table Oslo 6 Max (Real Money)", GameType::Cash},
        {"Tournament #1 $1 - Table #2 9 Max", GameType::Tournament},
        {"BLAST #5 $5 - Table #1 3 Max", GameType::SpingAndGo},
        {"BLAST Tournament #5", GameType::Tournament},
    };
    for (const auto& c : cases) {
        std::string text = hand(std::string(kBody));
        text.replace(text.find("Table Oslo 6 Max (Real Money)"), 29, c.header_line);
        EXPECT_EQ(one_game(text).game_type, c.type) << c.header_line;
    }
}

TEST(MapGame, HeadsUpAndCrowdedTables) {
    ParsedGame g = one_game(cash_hand("9", 3,
                                      "Seat 1: Ann ( $2.00 )\n"
                                      "Seat 3: Bob ( $2.00 )\n"
                                      "Bob posts small blind [$0.01]\n"
                                      "Ann posts big blind [$0.02]\n"
                                      "** Dealing down cards **\n"
                                      "Dealt to Bob [ Ah, Kd ]\n"
                                      "Bob folds\n"
                                      "** Summary **\n"
                                      "Ann collected [ $0.02 ]\n"));
    ASSERT_EQ(g.players.size(), 2u);
    EXPECT_EQ(g.players[0].name, "Ann");
    EXPECT_EQ(g.players[0].position, SeatPosition::BigBlind);
    EXPECT_EQ(g.players[1].name, "Bob");
    EXPECT_EQ(g.players[1].position, SeatPosition::SmallBlind);
    EXPECT_EQ(g.hero_profit.to_string(), "-0.01");

    // Ten seats (two-digit numbers): nine players; the tenth exists only in
    // the actions, and the user may sit in seat 10.
    std::string seats;
    for (int s = 1; s <= 10; ++s) seats += "Seat " + std::to_string(s) + ": P" + std::to_string(s) + " ( $1.00 )\n";
    std::string body = seats +
                       "P2 posts small blind [$0.01]\n"
                       "P3 posts big blind [$0.02]\n"
                       "** Dealing down cards **\n"
                       "Dealt to P10 [ Ah, Kd ]\n"
                       "P4 folds\nP5 folds\nP6 folds\nP7 folds\nP8 folds\nP9 folds\n"
                       "P10 raises [$0.06]\nP1 folds\nP2 folds\nP3 folds\n"
                       "** Summary **\n"
                       "P10 collected [ $0.09 ]\n";
    g = one_game(cash_hand("9", 1, body));
    ASSERT_EQ(g.players.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(g.players[i].position, SeatPosition(i));
    EXPECT_EQ(g.players[0].name, "P3");
    EXPECT_EQ(g.players[2].name, "P1");
    EXPECT_EQ(g.players[3].name, "P10");  // just before the button: the cut-off
    EXPECT_EQ(g.players[3].cards, (std::pair{card("Ah"), card("Kd")}));
    EXPECT_EQ(g.winner.name, "P10");
    EXPECT_EQ(g.hero_profit.to_string(), "0.03");
    // the seat farthest from the button has no player
    for (const auto& p : g.players) EXPECT_NE(p.name, "P4");
    EXPECT_EQ(g.streets[0].actions.size(), 10u);

    // With the button in seat 10 the user's seat is found too.
    g = one_game(cash_hand("9", 10, edited("P2 posts small blind", "P1 posts small blind",
                                           edited("P3 posts big blind", "P2 posts big blind", body))));
    EXPECT_EQ(g.players[2].name, "P10");
    EXPECT_EQ(g.players[2].position, SeatPosition::Button);
    EXPECT_EQ(g.stakes.to_string(), "0.02");
}

}  // namespace
