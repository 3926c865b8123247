#include "hand_reader/seats.h"

#include "hand_reader/abandon.h"
#include "hand_reader/amounts.h"
#include "hand_reader/cards.h"
#include "hand_reader/text_scan.h"

#include <algorithm>

namespace vm {
namespace {

// Where the name begins: after "Seat ", the digits, ":" and a blank.
size_t name_start(std::string_view line) {
    if (line.starts_with("Seat ")) {
        size_t i = 5;
        while (i < line.size() && text::is_digit(line[i])) ++i;
        if (i > 5 && line.substr(i, 2) == ": ") return i + 2;
    }
    return 8;
}

}  // namespace

Seat parse_seat_line(std::string_view line) {
    if (line.size() < 8 || !text::is_char_boundary(line, 8)) abandon("Seat line too short");
    Seat seat;
    std::string_view rest = line.substr(name_start(line));
    seat.name = rest.substr(0, rest.find(" ("));
    seat.stack = paren_amount(rest);
    size_t at = line.find("Seat ");
    if (at != std::string_view::npos) {
        std::string_view num = line.substr(at + 5);
        num = num.substr(0, num.find("Seat "));
        num = num.substr(0, num.find(':'));
        seat.seat = text::parse_i32(num).value_or(0);
    }
    return seat;
}

std::vector<Seat> order_seats(std::vector<Seat> seats, unsigned button_seat) {
    if (seats.empty()) abandon("No seats");
    std::stable_sort(seats.begin(), seats.end(), [](const Seat& a, const Seat& b) { return a.seat < b.seat; });
    const int64_t button = button_seat;
    int64_t button_number = seats.back().seat;
    bool exact = false;
    for (const auto& s : seats) exact = exact || s.seat == button;
    if (exact) {
        button_number = button;
    } else if (button >= seats.front().seat) {
        for (const auto& s : seats) {
            if (s.seat < button) button_number = s.seat;
        }
    }
    size_t k = 0;
    while (seats[k].seat != button_number) ++k;
    std::rotate(seats.begin(), seats.begin() + long(k), seats.end());
    size_t a = std::min<size_t>(3, seats.size());
    std::reverse(seats.begin(), seats.begin() + long(a));
    std::reverse(seats.begin() + long(a), seats.end());
    return seats;
}

std::string_view parse_dealt_to_name(std::string_view dealt_line) {
    size_t at = dealt_line.find("Dealt to ");
    if (at == std::string_view::npos) abandon("No \"Dealt to \" on the dealt line");
    std::string_view piece = dealt_line.substr(at + 9);
    piece = piece.substr(0, piece.find("Dealt to "));
    return piece.substr(0, piece.find(" ["));
}

HandPlayer extract_player_cards(const Seat& seat, SeatPosition position, std::string_view user,
                                std::string_view dealt_line, std::span<const std::string> action_lines) {
    HandPlayer p;
    p.name = std::string(seat.name);
    p.stack_size = seat.stack;
    p.position = position;
    if (seat.name == user) {
        size_t open = dealt_line.find("[ ");
        if (open == std::string_view::npos) abandon("Could not extract cards");
        std::string_view piece = dealt_line.substr(open + 2);
        piece = piece.substr(0, piece.find("[ "));
        piece = piece.substr(0, piece.find(" ]"));
        size_t sep = piece.find(", ");
        std::string_view first = piece.substr(0, sep);
        if (sep == std::string_view::npos) abandon("No second card");
        std::string_view second = piece.substr(sep + 2);
        second = second.substr(0, second.find(", "));
        Card a = parse_card(first);
        Card b = parse_card(second);
        p.cards = std::pair{a, b};
        return p;
    }
    for (const auto& line : action_lines) {
        if (text::is_players_line(line, seat.name, "shows")) {
            Card cards[2];
            if (parse_card_list_into(line, cards, 2) >= 2) p.cards = std::pair{cards[0], cards[1]};
            break;
        }
    }
    return p;
}

}  // namespace vm
