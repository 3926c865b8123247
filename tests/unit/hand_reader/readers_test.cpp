// The line readers: amounts, cards, seat lines, seat order, action lines,
// dates.

#include "hand_reader/abandon.h"
#include "hand_reader/amounts.h"
#include "hand_reader/cards.h"
#include "hand_reader/mapping.h"
#include "hand_reader/seats.h"
#include "hand_test_util.h"

#include <gtest/gtest.h>

using namespace vm;
using namespace vm::testing;

namespace {

struct AmountCase {
    const char* text;
    const char* bracket;  // bracket_amount, with its scale
    const char* paren;    // paren_amount
};

TEST(Amounts, ClientTextsReadAsTheirNumber) {
    const AmountCase cases[] = {
        {"no brackets at all", "0", "0"},
        {"Ann calls [ $0.02 ]", "0.02", "0"},
        {"( 1,5 )", "1.5", "1.5"},
        {"[$0,50]", "0.50", "0"},
        {"Seat 1: Ann ( $2.00 )", "2.00", "2.00"},
        {"[$1,379]", "1379", "0"},
        {"[1,000]", "1000", "0"},
        {"[1,000.50]", "1000.50", "0"},
        {"[9,966.25]", "9966.25", "0"},
        {"[3.000 $]", "3000", "0"},
        {"( 42.797,60 $ )", "42797.60", "42797.60"},
        {"[25 000]", "25000", "0"},
        {"[25\xC2\xA0" "000]", "25000", "0"},
        {"[$45.70 USD]", "45.70", "0"},
        {"[1.000.000]", "1000000", "0"},
        {"[1,000,000.5]", "1000000.5", "0"},
        {"[12,3456]", "12.3456", "0"},
        // a blank followed by other than exactly three digits ends the number
        {"[25 00]", "0", "0"},
        {"(25 00)", "0", "25"},
        {"[$0.01 + $0.02]", "0.03", "0"},
        {"[10 + 20]", "30", "0"},
        // the first pair that holds a lone number counts
        {"[a 1 b 2] [$0.05]", "0.05", "0"},
        {"Bob (x) [$3]", "3", "0"},
        {"[no digit] ( 7 )", "7", "7"},
        {"[unclosed 5", "0", "0"},
        {"( $2.00", "0", "0"},
        {"[5.]", "5", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bracket_amount(c.text).to_string(), c.bracket);
        EXPECT_EQ(paren_amount(c.text).to_string(), c.paren);
    }
    EXPECT_EQ(bracket_dead_part("[$0.01 + $0.02]").to_string(), "0.01");
    EXPECT_TRUE(bracket_dead_part("[$0.02]").is_zero());
}

TEST(Cards, RankAndSuitTexts) {
    struct Case {
        const char* text;
        const char* card;   // expected as "Th", or nullptr
        const char* cause;  // when abandoned
    };
    const Case cases[] = {
        {"Ah", "Ah", nullptr},  {"Tc", "Tc", nullptr},  {"10c", "Tc", nullptr},    {"2d", "2d", nullptr},
        {"Bs", "Js", nullptr},  {"Dh", "Qh", nullptr},  {"Kd", "Kd", nullptr},     {"9s", "9s", nullptr},
        {"tc", nullptr, "Invalid rank t"},               {"AS", nullptr, "Invalid suit S"},
        {"1c", nullptr, "Invalid rank 1"},               {"h", nullptr, "Invalid rank "},
        {"", nullptr, nullptr},                          {"A\xC3\xA9", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.card) {
            EXPECT_EQ(parse_card(c.text), card(c.card));
        } else {
            try {
                parse_card(c.text);
                ADD_FAILURE() << "not abandoned";
            } catch (const MappingAbandoned& e) {
                if (c.cause) {
                    EXPECT_STREQ(e.what(), c.cause);
                }
            }
        }
    }
}

TEST(Cards, ListsInTheFirstBrackets) {
    auto flop = parse_card_list("** Dealing flop ** [ 5h, 9c, Kd ]");
    EXPECT_EQ(flop, (std::vector<Card>{card("5h"), card("9c"), card("Kd")}));
    EXPECT_EQ(parse_card_list("x [ Ah,Kd ] [ 2c ]"), (std::vector<Card>{card("Ah"), card("Kd")}));
    EXPECT_EQ(parse_card_list("Ann shows [ 10h ]"), (std::vector<Card>{card("Th")}));
    EXPECT_THROW(parse_card_list("Ann shows nothing"), MappingAbandoned);
    EXPECT_THROW(parse_card_list("Ann shows [ ]"), MappingAbandoned);
}

TEST(SeatLines, NameSeatAndStack) {
    struct Case {
        const char* line;
        const char* name;
        int seat;
        const char* stack;
    };
    const Case cases[] = {
        {"Seat 1: Ann ( $2.00 )", "Ann", 1, "2.00"},
        {"Seat 10: Bob ( $1,379.50 )", "Bob", 10, "1379.50"},
        {"Seat 3: Ann Lee ( 1,500 )", "Ann Lee", 3, "1500"},
        {"Seat 4: Zed", "Zed", 4, "0"},
        {"Plce 5: Bo ( 7 )", "Bo", 0, "7"},  // no "Seat ": seat 0, name from offset 8
        {"Seat x: Bob ( 3 )", "Bob", 0, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Seat s = parse_seat_line(c.line);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.seat, c.seat);
        EXPECT_EQ(s.stack.to_string(), c.stack);
    }
    EXPECT_THROW(parse_seat_line("Seat 1:"), MappingAbandoned);
}

// Seat numbers in, names by position code out.
struct OrderCase {
    std::vector<int> seats;
    unsigned button;
    const char* expected;  // seat numbers in position order
};

TEST(SeatOrder, PositionsFromTheButton) {
    const OrderCase cases[] = {
        {{1}, 1, "1"},
        {{1, 2}, 1, "2 1"},                 // heads-up: the button is the small blind
        {{1, 3, 5}, 3, "1 5 3"},            // the worked hand: Ann BB, Cy SB, Bob button
        {{1, 3, 6}, 4, "1 6 3"},            // no seat 4: the button is seat 3
        {{2, 5, 7}, 1, "5 2 7"},            // button below every seat: the highest seat
        {{1, 2, 3, 4, 5, 6}, 5, "1 6 5 4 3 2"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, "3 2 1 9 8 7 6 5 4"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, "2 1 10 9 8 7 6 5 4 3"},
        {{6, 2, 4}, 6, "4 2 6"},            // seat lines out of order are sorted
        {{0, 2, 5}, 2, "0 5 2"},            // seat 0 (also a line without "Seat ") sorts first
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        for (int s : c.seats) lines.push_back("Seat " + std::to_string(s) + ": P" + std::to_string(s) + " ( 1 )");
        std::vector<Seat> seats;
        for (const auto& l : lines) seats.push_back(parse_seat_line(l));
        std::string got;
        for (const auto& s : order_seats(seats, c.button)) got += (got.empty() ? "" : " ") + std::to_string(s.seat);
        EXPECT_EQ(got, c.expected) << "button " << c.button;
    }
    EXPECT_THROW(order_seats({}, 1), MappingAbandoned);
}

TEST(Players, CardsOfTheUserAndOfShownHands) {
    Seat bob{"Bob", 1, Decimal(2)}, big{"BigBob", 2, Decimal(3)}, cy{"Cy", 3, Decimal(1)};
    std::vector<std::string> actions = {
        "BigBob shows [ 9d, 9h ]", "Cy shows [ Ah ]", "Bob shows [ 2c, 3c ]", "Bob shows [ 4c, 5c ]",
    };
    const char* dealt = "Dealt to Bob [ Ah, Kd ]";
    auto me = extract_player_cards(bob, SeatPosition::Button, "Bob", dealt, actions);
    EXPECT_EQ(me.cards, (std::pair{card("Ah"), card("Kd")}));
    EXPECT_EQ(me.position, SeatPosition::Button);
    EXPECT_EQ(me.stack_size, Decimal(2));
    // Not the user: the first own "shows" line; "BigBob shows" is not Bob's.
    auto other = extract_player_cards(bob, SeatPosition::Button, "Ann", dealt, actions);
    EXPECT_EQ(other.cards, (std::pair{card("2c"), card("3c")}));
    auto one_card = extract_player_cards(cy, SeatPosition::BigBlind, "Bob", dealt, actions);
    EXPECT_FALSE(one_card.cards);
    EXPECT_EQ(extract_player_cards(big, SeatPosition::CutOff, "Bob", dealt, actions).cards,
              (std::pair{card("9d"), card("9h")}));
    EXPECT_THROW(extract_player_cards(bob, SeatPosition::Button, "Bob", "Dealt to Bob", actions), MappingAbandoned);
    EXPECT_THROW(extract_player_cards(bob, SeatPosition::Button, "Bob", "Dealt to Bob [ Ah ]", actions),
                 MappingAbandoned);
    EXPECT_THROW(extract_player_cards(bob, SeatPosition::Button, "Bob", "Dealt to Bob [ Ah, Kx ]", actions),
                 MappingAbandoned);

    EXPECT_EQ(parse_dealt_to_name("Dealt to Bob [ Ah, Kd ]"), "Bob");
    EXPECT_EQ(parse_dealt_to_name("Dealt to Ann Lee [ Ah, Kd ]"), "Ann Lee");
    EXPECT_THROW(parse_dealt_to_name("Dealt toBob"), MappingAbandoned);
}

TEST(ActionLines, VerbAndAmount) {
    struct Case {
        const char* line;
        const char* player;  // nullptr: "Invalid action line"
        ActionKind kind;
        const char* amount;  // nullptr: none
    };
    const Case cases[] = {
        {"Bob raises [$0.06]", "Bob", ActionKind::Raise, "0.06"},
        {"Bob bets [$0.08]", "Bob", ActionKind::Raise, "0.08"},
        {"Ann calls [$0.04]", "Ann", ActionKind::Call, "0.04"},
        {"Ann calls", "Ann", ActionKind::Call, "0"},
        {"Ann checks", "Ann", ActionKind::Check, nullptr},
        {"Cy folds", "Cy", ActionKind::Fold, nullptr},
        {"Bob shows [ Ah, Kd ]", "Bob", ActionKind::Fold, nullptr},
        {"Bob Raises [$1]", "Bob", ActionKind::Fold, nullptr},
        {"  Bob \t calls\xC2\xA0[$1] ", "Bob", ActionKind::Call, "1"},
        {"", nullptr, ActionKind::Fold, nullptr},
        {"   ", nullptr, ActionKind::Fold, nullptr},
        {"Bob", nullptr, ActionKind::Fold, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto a = parse_action_line(c.line);
        if (!c.player) {
            ASSERT_FALSE(a);
            EXPECT_EQ(a.error(), "Invalid action line");
            continue;
        }
        ASSERT_TRUE(a);
        EXPECT_EQ(a->player, c.player);
        EXPECT_EQ(a->action, c.kind);
        EXPECT_EQ(a->amount ? a->amount->to_string() : "none", c.amount ? c.amount : "none");
    }
}

TEST(Sums, BracketAmountsOfLines) {
    std::vector<std::string> lines = {"Bob raises [$0.06]", "Cy folds", "Ann calls [$0.04]", "Bob bets [$0.08]",
                                      "Bob collected [ $0.13 ]", "Dan posts dead blind [$0.01 + $0.02]"};
    EXPECT_EQ(sum_amounts(lines).to_string(), "0.34");
    EXPECT_EQ(sum_bet_amounts(lines).to_string(), "0.18");
}

TEST(Dates, DayMonthYearAndTime) {
    using namespace std::chrono;
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"24 08 2025 07:06:37", true}, {"4 8 2025 7:6:37", true},     {"24  08 2025 07:06:37", true},
        {"29 02 2024 00:00:00", true}, {"29 02 2025 00:00:00", false}, {"24 13 2025 07:06:37", false},
        {"24 08 2025 24:00:00", false}, {"24 08 25 07:06:37", false},  {"24/08/2025 07:06:37", false},
        {"24 08 2025 07:06", false},   {"24 08 2025 07:06:37 UTC", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bool(parse_game_date(c.text)), c.ok);
    }
    EXPECT_EQ(*parse_game_date("24 08 2025 07:06:37"),
              sys_days{2025y / August / 24} + hours{7} + minutes{6} + seconds{37});
}

}  // namespace
