#pragma once

#include "util/decimal.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vm {

// The amounts the client writes: "$1,379", "9,966.25", "3.000 $",
// "42.797,60 $", "25 000" (blank or no-break space), "$45.70 USD".
//
// The number is the run that starts with the digit at `start` and goes on
// over digits, "," and ".", and over a blank or no-break space followed by
// exactly three digits. Where both "," and "." occur the last of them is the
// decimal point; a lone kind is a thousands separator when it occurs more
// than once or is followed by exactly three digits, else the decimal point.
// `end` is where the run stops; `value` is empty when the run is no number
// the decimal type can hold.
struct AmountRun {
    size_t end = 0;
    std::optional<Decimal> value;
};
AmountRun read_amount_run(std::string_view text, size_t start);

// The first number of the text by the rule above; nullopt without a digit.
std::optional<Decimal> read_amount(std::string_view text);

// The amount in the first bracket pair, "[ ... ]" or "( ... )", that holds
// one; 0 when there is none. A pair holding "a + b" (a dead blind, posted
// together with the big blind) gives a + b.
Decimal bracket_amount(std::string_view text);

// Of a pair holding "a + b" (small blind and big blind posted together), the
// dead small blind a, which nobody's bet has to match; 0 for a single amount.
Decimal bracket_dead_part(std::string_view text);

// The first number inside the first parenthesis pair that holds one; 0 when
// there is none.
Decimal paren_amount(std::string_view text);

}  // namespace vm
