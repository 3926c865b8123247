#pragma once

#include "util/decimal.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm {

// The text pieces of one hand whose header lines have the expected shape.
struct RawHand {
    std::string id;                        // game number
    std::array<std::string, 3> header;     // lines 1..3
    std::string date_text;                 // between the first two "***" of line 2, trimmed
    std::vector<std::string> seat_lines;   // lines 6..5+N
    std::vector<std::string> blind_lines;  // lines d-3 and d-2, or none
    std::vector<std::string> post_lines;   // every line before the dealt line containing " posts "
    std::vector<std::string> ante_lines;   // every line containing "posts ante"
    std::string dealt_line;                // the last line containing "Dealt to"
    std::vector<std::string> action_lines; // every line after the dealt line
    uint8_t button_seat = 0;
    bool operator==(const RawHand&) const = default;
};

enum class SeatPosition : uint8_t {
    BigBlind = 0,
    SmallBlind = 1,
    Button = 2,
    CutOff = 3,
    HighJack = 4,
    LowJack = 5,
    UnderTheGun = 6,
    UnderTheGunMinusOne = 7,
    UnderTheGunMinusTwo = 8,
};

enum class ActionKind : uint8_t { Check = 0, Call = 1, Raise = 2, Fold = 3 };
enum class Street : uint8_t { PreFlop = 0, Flop = 1, Turn = 2, River = 3 };
enum class GameType : uint8_t { Cash = 0, Tournament = 1, SpingAndGo = 2 };
enum class Suit : uint8_t { Diamonds = 0, Hearts = 1, Clubs = 2, Spades = 3 };
enum class CardRank : uint8_t {
    Two = 0, Three, Four, Five, Six, Seven, Eight, Nine, Ten, Jack, Queen, King, Ace,
};

struct Card {
    Suit suit = Suit::Diamonds;
    CardRank rank = CardRank::Two;
    bool operator==(const Card&) const = default;
};

struct HandPlayer {
    std::string name;
    Decimal stack_size;
    std::optional<std::pair<Card, Card>> cards;
    SeatPosition position = SeatPosition::BigBlind;
    bool operator==(const HandPlayer& o) const {
        return name == o.name && stack_size.identical(o.stack_size) && cards == o.cards &&
               position == o.position;
    }
};

struct HandAction {
    std::string player;
    std::optional<Decimal> amount;  // bets, calls, raises only
    ActionKind action = ActionKind::Fold;
    bool operator==(const HandAction& o) const {
        return player == o.player && action == o.action && amount.has_value() == o.amount.has_value() &&
               (!amount || amount->identical(*o.amount));
    }
};

struct StreetActions {
    std::vector<HandAction> actions;
    Street street = Street::PreFlop;
    bool operator==(const StreetActions&) const = default;
};

struct ParsedGame {
    std::string id;
    std::vector<HandPlayer> players;       // position order, at most 9
    std::array<StreetActions, 4> streets;  // PreFlop, Flop, Turn, River
    HandPlayer winner;
    Decimal pot_size;
    Decimal stakes;
    Decimal hero_profit;
    std::chrono::sys_seconds game_date{};  // the hand's own clock, taken as UTC
    std::optional<std::array<Card, 3>> flop;
    std::optional<Card> turn;
    std::optional<Card> river;
    bool went_to_showdown = false;
    GameType game_type = GameType::Cash;
    Street game_state = Street::PreFlop;

    bool operator==(const ParsedGame& o) const {
        return id == o.id && players == o.players && streets == o.streets && winner == o.winner &&
               pot_size.identical(o.pot_size) && stakes.identical(o.stakes) &&
               hero_profit.identical(o.hero_profit) && game_date == o.game_date && flop == o.flop &&
               turn == o.turn && river == o.river && went_to_showdown == o.went_to_showdown &&
               game_type == o.game_type && game_state == o.game_state;
    }
};

}  // namespace vm
