#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

// "YYYY-MM-DD HH:MM:SS[.fff|.ffffff|.fffffffff] UTC": the fraction only when
// not zero, in the fewest of 3, 6 or 9 digits that hold it exactly.
std::string time_text(std::chrono::sys_time<std::chrono::nanoseconds> t);
std::string time_text(std::chrono::sys_seconds t);

// An ISO-8601 instant: "YYYY-MM-DDTHH:MM[:SS[.fraction]]" followed by "Z" or
// an offset "+HH:MM", "+HHMM" or "+HH" ("-" likewise); a lower-case "t"
// or a blank in place of the "T" is taken too. Nothing when it does not
// parse or names an impossible date or time.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> parse_iso_instant(std::string_view text);

}  // namespace vm
