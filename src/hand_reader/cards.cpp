#include "hand_reader/cards.h"

#include "hand_reader/abandon.h"
#include "hand_reader/text_scan.h"

#include <string>

namespace vm {

Card parse_card(std::string_view s) {
    if (s.empty()) abandon("Empty card");
    if (static_cast<unsigned char>(s.back()) >= 0x80) abandon("Invalid card " + std::string(s));
    std::string_view rank = s.substr(0, s.size() - 1);
    char suit = s.back();
    Card card;
    if (rank.size() == 1 && rank[0] >= '2' && rank[0] <= '9') {
        card.rank = CardRank(rank[0] - '2');
    } else if (rank == "T" || rank == "10") {
        card.rank = CardRank::Ten;
    } else if (rank == "J" || rank == "B") {
        card.rank = CardRank::Jack;
    } else if (rank == "Q" || rank == "D") {
        card.rank = CardRank::Queen;
    } else if (rank == "K") {
        card.rank = CardRank::King;
    } else if (rank == "A") {
        card.rank = CardRank::Ace;
    } else {
        abandon("Invalid rank " + std::string(rank));
    }
    switch (suit) {
        case 'd': card.suit = Suit::Diamonds; break;
        case 'h': card.suit = Suit::Hearts; break;
        case 'c': card.suit = Suit::Clubs; break;
        case 's': card.suit = Suit::Spades; break;
        default: abandon(std::string("Invalid suit ") + suit);
    }
    return card;
}

namespace {

template <class Out>
void read_card_list(std::string_view line, Out&& out) {
    size_t open = line.find("[ ");
    if (open == std::string_view::npos) abandon("No card list in line");
    std::string_view piece = line.substr(open + 2);
    piece = piece.substr(0, piece.find("[ "));
    piece = piece.substr(0, piece.find(" ]"));
    size_t pos = 0;
    while (true) {
        size_t comma = piece.find(',', pos);
        std::string_view part = piece.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        out(parse_card(text::trim(part)));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
}

}  // namespace

std::vector<Card> parse_card_list(std::string_view line) {
    std::vector<Card> cards;
    read_card_list(line, [&](Card c) { cards.push_back(c); });
    return cards;
}

size_t parse_card_list_into(std::string_view line, Card* out, size_t max) {
    size_t count = 0;
    read_card_list(line, [&](Card c) {
        if (count < max) out[count] = c;
        ++count;
    });
    return count;
}

}  // namespace vm
