#pragma once

#include "hand_reader/records.h"
#include "util/decimal.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// One seat line as read. `name` points into the line it was read from.
struct Seat {
    std::string_view name;
    int32_t seat = 0;  // 0 when the line gives none
    Decimal stack;
};

// "Seat 3: Bob ( $2.00 )". The name starts after "Seat N: " whatever N's
// length (byte offset 8 when the line does not start so) and runs to " (".
// Abandons the mapping when the line is shorter than 8 bytes.
Seat parse_seat_line(std::string_view line);

// The seats in position order: Big blind, Small blind, Button, then back
// round the table from the button (Cut-off first). Abandons when there is no
// seat.
std::vector<Seat> order_seats(std::vector<Seat> seats, unsigned button_seat);

// The user's name on the dealt line; abandons without "Dealt to ".
std::string_view parse_dealt_to_name(std::string_view dealt_line);

// The player of the seat at `position`: the user's cards from the dealt
// line, another player's from the first line that begins with the player's
// name and " shows".
HandPlayer extract_player_cards(const Seat& seat, SeatPosition position, std::string_view user,
                                std::string_view dealt_line, std::span<const std::string> action_lines);

}  // namespace vm
