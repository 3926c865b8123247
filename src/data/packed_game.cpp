#include "data/packed_game.h"

#include <cstdint>
#include <stdexcept>

namespace vm {
namespace {

class Writer {
public:
    std::string out;
    void byte(uint8_t b) { out.push_back(char(b)); }
    void varint(Decimal::u128 v) {
        while (v >= 0x80) {
            byte(uint8_t(v) | 0x80);
            v >>= 7;
        }
        byte(uint8_t(v));
    }
    void text(std::string_view s) {
        varint(s.size());
        out.append(s);
    }
    void decimal(const Decimal& d) {
        byte(uint8_t(d.scale()) | (d.is_negative() ? 0x80 : 0));
        varint(d.mantissa());
    }
    void card(const Card& c) { byte(uint8_t(uint8_t(c.suit) << 4 | uint8_t(c.rank))); }
    void player(const HandPlayer& p) {
        text(p.name);
        decimal(p.stack_size);
        byte(uint8_t(p.position));
        byte(p.cards ? 1 : 0);
        if (p.cards) {
            card(p.cards->first);
            card(p.cards->second);
        }
    }
};

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    uint8_t byte() {
        if (i_ >= s_.size()) throw std::out_of_range("packed game ends early");
        return uint8_t(s_[i_++]);
    }
    Decimal::u128 varint() {
        Decimal::u128 v = 0;
        for (unsigned shift = 0;; shift += 7) {
            uint8_t b = byte();
            v |= Decimal::u128(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
    }
    std::string text() {
        size_t n = size_t(varint());
        if (n > s_.size() - i_) throw std::out_of_range("packed game ends early");
        std::string t(s_.substr(i_, n));
        i_ += n;
        return t;
    }
    Decimal decimal() {
        uint8_t head = byte();
        auto d = Decimal::from_parts(varint(), head & 0x7f, (head & 0x80) != 0);
        if (!d) throw std::out_of_range("packed amount out of range");
        return *d;
    }
    Card card() {
        uint8_t b = byte();
        return Card{Suit(b >> 4), CardRank(b & 15)};
    }
    HandPlayer player() {
        HandPlayer p;
        p.name = text();
        p.stack_size = decimal();
        p.position = SeatPosition(byte());
        if (byte()) {
            Card a = card();
            p.cards = std::pair{a, card()};
        }
        return p;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

GameRowCounts row_counts(const ParsedGame& g) {
    GameRowCounts c{g.flop ? size_t(1) : size_t(0), g.players.size(), 0};
    for (const StreetActions& s : g.streets) c.actions += s.actions.size();
    return c;
}

GameRowCounts packed_row_counts(std::string_view packed) {
    Reader r(packed);
    GameRowCounts c;
    c.boards = r.byte();
    c.players = size_t(r.varint());
    c.actions = size_t(r.varint());
    return c;
}

std::string pack_game(const ParsedGame& g) {
    Writer w;
    w.out.reserve(64 + g.players.size() * 16 + 8 * 4);
    GameRowCounts counts = row_counts(g);
    w.byte(uint8_t(counts.boards));
    w.varint(counts.players);
    w.varint(counts.actions);
    w.text(g.id);
    w.varint(g.players.size());
    for (const HandPlayer& p : g.players) w.player(p);
    // the winner is one of the players, except in records built otherwise
    size_t winner = g.players.size();
    for (size_t i = 0; i < g.players.size(); ++i)
        if (g.players[i] == g.winner) {
            winner = i;
            break;
        }
    w.varint(winner);
    if (winner == g.players.size()) w.player(g.winner);
    for (const StreetActions& street : g.streets) {
        w.byte(uint8_t(street.street));
        w.varint(street.actions.size());
        for (const HandAction& a : street.actions) {
            // most actions are by a seated player: their index stands for the name
            size_t who = g.players.size();
            for (size_t i = 0; i < g.players.size(); ++i)
                if (g.players[i].name == a.player) {
                    who = i;
                    break;
                }
            w.byte(uint8_t(uint8_t(a.action) | (a.amount ? 0x80 : 0)));
            w.varint(who);
            if (who == g.players.size()) w.text(a.player);
            if (a.amount) w.decimal(*a.amount);
        }
    }
    w.decimal(g.pot_size);
    w.decimal(g.stakes);
    w.decimal(g.hero_profit);
    int64_t secs = g.game_date.time_since_epoch().count();
    w.varint(Decimal::u128(uint64_t(secs)));
    w.byte(uint8_t((g.flop ? 1 : 0) | (g.turn ? 2 : 0) | (g.river ? 4 : 0) | (g.went_to_showdown ? 8 : 0)));
    if (g.flop)
        for (const Card& c : *g.flop) w.card(c);
    if (g.turn) w.card(*g.turn);
    if (g.river) w.card(*g.river);
    w.byte(uint8_t(g.game_type));
    w.byte(uint8_t(g.game_state));
    w.out.shrink_to_fit();
    return std::move(w.out);
}

ParsedGame unpack_game(std::string_view packed) {
    Reader r(packed);
    ParsedGame g;
    r.byte();  // the row counts
    r.varint();
    r.varint();
    g.id = r.text();
    size_t n = size_t(r.varint());
    for (size_t i = 0; i < n; ++i) g.players.push_back(r.player());
    size_t winner = size_t(r.varint());
    g.winner = winner < n ? g.players[winner] : r.player();
    for (StreetActions& street : g.streets) {
        street.street = Street(r.byte());
        size_t count = size_t(r.varint());
        street.actions.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            HandAction a;
            uint8_t head = r.byte();
            a.action = ActionKind(head & 0x7f);
            size_t who = size_t(r.varint());
            a.player = who < n ? g.players[who].name : r.text();
            if (head & 0x80) a.amount = r.decimal();
            street.actions.push_back(std::move(a));
        }
    }
    g.pot_size = r.decimal();
    g.stakes = r.decimal();
    g.hero_profit = r.decimal();
    g.game_date = std::chrono::sys_seconds(std::chrono::seconds(int64_t(uint64_t(r.varint()))));
    uint8_t flags = r.byte();
    if (flags & 1) g.flop = std::array{r.card(), r.card(), r.card()};
    if (flags & 2) g.turn = r.card();
    if (flags & 4) g.river = r.card();
    g.went_to_showdown = (flags & 8) != 0;
    g.game_type = GameType(r.byte());
    g.game_state = Street(r.byte());
    return g;
}

}  // namespace vm
