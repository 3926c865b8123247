#include "data/stored_text.h"

#include <cmath>

namespace vm {

std::string_view street_text(Street s) {
    switch (s) {
        case Street::PreFlop: return "PreFlop";
        case Street::Flop: return "Flop";
        case Street::Turn: return "Turn";
        case Street::River: return "River";
    }
    return "PreFlop";
}

std::string_view action_text(ActionKind a) {
    switch (a) {
        case ActionKind::Check: return "Check";
        case ActionKind::Call: return "Call";
        case ActionKind::Raise: return "Raise";
        case ActionKind::Fold: return "Fold";
    }
    return "Fold";
}

std::string_view position_text(SeatPosition p) {
    switch (p) {
        case SeatPosition::BigBlind: return "BigBlind";
        case SeatPosition::SmallBlind: return "SmallBlind";
        case SeatPosition::Button: return "Button";
        case SeatPosition::CutOff: return "CutOff";
        case SeatPosition::HighJack: return "HighJack";
        case SeatPosition::LowJack: return "LowJack";
        case SeatPosition::UnderTheGun: return "UnderTheGun";
        case SeatPosition::UnderTheGunMinusOne: return "UnderTheGunMinusOne";
        case SeatPosition::UnderTheGunMinusTwo: return "UnderTheGunMinusTwo";
    }
    return "BigBlind";
}

std::string_view game_type_text(GameType t) {
    switch (t) {
        case GameType::Cash: return "Cash";
        case GameType::Tournament: return "Tournament";
        case GameType::SpingAndGo: return "SpingAndGo";
    }
    return "Cash";
}

std::string card_text(const Card& c) {
    static constexpr char ranks[] = "23456789TJQKA";
    static constexpr char suits[] = "dhcs";
    std::string s(2, '?');
    if (uint8_t(c.rank) < 13) s[0] = ranks[uint8_t(c.rank)];
    if (uint8_t(c.suit) < 4) s[1] = suits[uint8_t(c.suit)];
    return s;
}

double money_to_double(const Decimal& d) { return d.to_double(); }

}  // namespace vm
