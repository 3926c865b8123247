#pragma once

#include "hud/table/hud_table.h"
#include "util/decimal.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

// The text typed for a bet in big blinds: amount × big blind, exactly, with
// the places of both. An amount that is no decimal, or is 0 or less, is
// "Invalid bet amount: {}"; a product beyond the decimal type "Bet amount is
// too large".
Result<std::string> big_blind_bet_text(std::string_view amount, const Decimal& big_blind);

// The text typed for a pot-percentage bet: call + (pot + call) × percentage
// ÷ 100, the call being the largest other bet less the own bet and never
// negative. No pot read: "Pot not read yet"; an amount of 0 or less
// "Invalid bet amount: {}"; beyond the decimal type "Bet amount is too large".
Result<std::string> pot_percentage_bet_text(std::optional<Decimal> pot, const Decimal& largest_other,
                                            const Decimal& own, uint32_t percentage);

// Type the bet into the table's bet box, at the bet-input point relative to
// the table window, then raise the table's windows above it again. Nothing is
// typed on any error before the typing.
Result<void> enter_bet_in_big_blinds(HudTable& table, std::string_view amount);
Result<void> enter_bet_pot_percentage(HudTable& table, uint32_t percentage);

}  // namespace vm
