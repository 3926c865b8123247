#pragma once

#include "hand_reader/records.h"
#include "util/decimal.h"
#include "util/result.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vm {

// One action line: the first word is the player, the second the verb
// ("bets" and "raises" give Raise, "calls" Call, "checks" Check, any other
// word Fold). Fewer than two words: the error "Invalid action line".
Result<HandAction> parse_action_line(std::string_view line);

// The sum of the lines' bracket amounts.
Decimal sum_amounts(std::span<const std::string> lines);
// The same over the lines that contain "bets ", "raises " or "calls ".
Decimal sum_bet_amounts(std::span<const std::string> lines);

// The big blind of the level in the header's date line: the amount after
// the last "/" before " Blinds" ("0,01 $/0,02 $ Blinds" gives 0.02, "15 €/30
// € Blinds" 30); nothing when the line holds no such text or no number.
std::optional<Decimal> header_big_blind(std::string_view date_line);

// "24 08 2025 07:06:37": day, month, four-digit year, hours, minutes and
// seconds. One- or two-digit fields and runs of blanks are accepted.
Result<std::chrono::sys_seconds> parse_game_date(std::string_view text);

// One hand to its game record, or an error text (no summary line, an action
// line of fewer than two words, a date that cannot be read). A hand the
// mapping cannot follow at all is abandoned: MappingAbandoned is thrown, or
// DecimalOverflow when a sum does not fit.
Result<ParsedGame> map_game(const RawHand& hand);

}  // namespace vm
