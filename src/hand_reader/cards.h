#pragma once

#include "hand_reader/records.h"

#include <string_view>
#include <vector>

namespace vm {

// "Ah", "Td", "10d": rank text then one suit letter. Abandons the mapping
// with "Invalid rank {}" or "Invalid suit {}" on a bad text.
Card parse_card(std::string_view text);

// The cards written in the line's first "[ ... ]", in written order.
std::vector<Card> parse_card_list(std::string_view line);
// The same, keeping only the first `max` cards in `out` (all are read and
// checked); gives how many the line lists.
size_t parse_card_list_into(std::string_view line, Card* out, size_t max);

}  // namespace vm
