#pragma once

#include "hand_reader/records.h"

#include <string>
#include <string_view>

namespace vm {

// The texts under which the records' codes are stored and matched.
std::string_view street_text(Street s);
std::string_view action_text(ActionKind a);
std::string_view position_text(SeatPosition p);
std::string_view game_type_text(GameType t);
std::string card_text(const Card& c);

// An amount as the floating-point number it is stored as.
double money_to_double(const Decimal& d);

}  // namespace vm
