#include "hands/hand_generator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace vm::test {
namespace {

struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    int64_t between(int64_t lo, int64_t hi) { return lo + int64_t(below(uint64_t(hi - lo + 1))); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

constexpr std::array<std::string_view, 40> kNames = {
    "Ann",       "Bob",        "BigBob",     "Cy",          "Dan",       "kraken77",   "LuckyLuke",
    "fishbowl",  "TheNut$",    "\xC3\x85saK", "M\xC3\xBCller_9", "x_Vlad_x", "pokerface", "RiverRat",
    "donk3y",    "AceHigh",    "MrFold",     "nitpick",     "Zed",       "ella.b",     "QQorBust",
    "tilted",    "sunrun",     "GrinderGus", "moneyMaker",  "lowkey",    "stack_em",   "calm-carl",
    "BluffCity", "Ninja_88",   "rainman",    "oddsOn",      "Trixie",    "vera.v",     "J0hnny",
    "Kat",       "Leo",        "Mo",         "nutsOrNot",   "PaulieP",
};

constexpr std::array<std::string_view, 8> kTables = {"Oslo", "Lima", "Turin", "Nara",
                                                      "Quito", "Bern", "Perth", "Cork"};

struct Stakes {
    int64_t sb, bb;
};
constexpr std::array<Stakes, 9> kCashStakes = {{{1, 2},
                                                 {2, 5},
                                                 {5, 10},
                                                 {10, 25},
                                                 {25, 50},
                                                 {50, 100},
                                                 {100, 200},
                                                 {200, 400},
                                                 {500, 1000}}};
constexpr std::array<Stakes, 6> kTourneyStakes = {{{10, 20}, {25, 50}, {50, 100}, {100, 200}, {200, 400}, {500, 1000}}};

const char kRanks[] = "23456789TJQKA";
const char kSuits[] = "dhcs";

// How amounts are written: cash in cents with a currency sign, chips whole.
struct Money {
    bool chips = false;
    bool european = false;  // "1.379,50 $" instead of "$1,379.50"

    std::string text(int64_t v) const {
        std::string digits = std::to_string(chips ? v : v / 100);
        std::string grouped;
        int n = int(digits.size());
        for (int i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) grouped.push_back(european ? '.' : ',');
            grouped.push_back(digits[size_t(i)]);
        }
        if (chips) return grouped;
        char cents[4];
        std::snprintf(cents, sizeof cents, "%02d", int(v % 100));
        if (european) return grouped + "," + cents + " $";
        return "$" + grouped + "." + cents;
    }
};

struct Player {
    std::string name;
    int seat = 0;
    int64_t stack = 0;      // at the start of the hand
    int64_t left = 0;       // still behind
    int64_t invested = 0;   // over the whole hand
    int64_t street_bet = 0; // live money on the current street
    bool folded = false;
    std::array<int, 2> cards{};
};

std::string card_text(int c) {
    std::string s;
    s.push_back(kRanks[c / 4]);
    s.push_back(kSuits[c % 4]);
    return s;
}

class HandWriter {
public:
    HandWriter(Rng& rng, std::string& out, const std::string& hero, bool european)
        : rng_(rng), out_(out), hero_(hero), european_(european) {}

    void write(uint64_t game, std::chrono::sys_seconds when, unsigned tournament_percent) {
        tournament_ = rng_.chance(tournament_percent);
        blast_ = tournament_ && rng_.chance(25);
        money_ = Money{tournament_, european_ && !tournament_};

        int max_seats = 6;
        if (blast_) {
            max_seats = 3;
        } else if (tournament_) {
            max_seats = rng_.chance(50) ? 9 : 6;
        } else {
            unsigned r = unsigned(rng_.below(100));
            max_seats = r < 70 ? 6 : r < 95 ? 9 : 10;
        }
        // Ten-seat tables seat at most nine: a tenth player gets no record
        // and a hand that player wins would not map.
        int most = std::min(max_seats, 9);
        int n = int(rng_.between(2, most));
        if (rng_.chance(60)) n = most;
        seat_players(n, max_seats);

        Stakes st = tournament_ ? kTourneyStakes[rng_.below(kTourneyStakes.size())]
                                : kCashStakes[rng_.below(kCashStakes.size())];
        int64_t ante = tournament_ && rng_.chance(60) ? std::max<int64_t>(1, st.bb / 10) : 0;
        for (auto& p : players_) {
            p.stack = tournament_ ? rng_.between(8, 120) * st.bb + rng_.between(0, st.bb)
                                  : rng_.between(40, 150) * st.bb + rng_.between(0, 99);
            p.left = p.stack;
        }

        header(game, when, st);
        deal();

        // Blinds: heads-up the button posts the small blind.
        size_t count = players_.size();
        size_t sb = count == 2 ? 0 : 1, bb = count == 2 ? 1 : 2 % count;
        if (ante > 0) {
            for (auto& p : players_) post(p, ante, "ante", false);
        }
        post(players_[sb], st.sb, "small blind", true);
        if (count > 3 && rng_.chance(2)) {
            // a player in the middle of the table sits out between the posts
            Player& p = players_[3];
            if (p.name != hero_) {
                line(p.name + " folds");
                p.folded = true;
            }
        }
        post(players_[bb], st.bb, "big blind", true);
        if (count > 4 && rng_.chance(4)) {
            Player& p = players_[count - 1];
            if (!p.folded) {
                // a returning player buys in with both blinds, the small one dead
                int64_t both = std::min(p.left, st.sb + st.bb);
                line(p.name + " posts dead blind [" + money_.text(st.sb) + " + " + money_.text(st.bb) + "]");
                p.left -= both;
                p.invested += both;
                p.street_bet = std::min(st.bb, both);
            }
        } else if (count > 4 && rng_.chance(3)) {
            Player& p = players_[count - 1];
            if (!p.folded) post(p, st.bb, "big blind", true);
        }
        line("** Dealing down cards **");
        const Player& h = hero_player();
        line("Dealt to " + h.name + " [ " + card_text(h.cards[0]) + ", " + card_text(h.cards[1]) + " ]");

        int streets_done = 0;
        bool ended = betting_round(true, st.bb, bb);
        static const char* kStreetNames[] = {"flop", "turn", "river"};
        while (!ended && streets_done < 3) {
            close_street();
            std::string board;
            if (streets_done == 0) {
                board = card_text(board_[0]) + ", " + card_text(board_[1]) + ", " + card_text(board_[2]);
            } else {
                board = card_text(board_[size_t(2 + streets_done)]);
            }
            line(std::string("** Dealing ") + kStreetNames[streets_done] + " ** [ " + board + " ]");
            ++streets_done;
            if (active_with_chips() >= 2) {
                ended = betting_round(false, st.bb, bb);
            }
        }
        finish(streets_done > 0);
        out_ += '\n';
    }

private:
    void line(std::string_view s) {
        out_.append(s);
        out_.push_back('\n');
    }

    void seat_players(int n, int max_seats) {
        players_.clear();
        std::vector<int> seats;
        for (int s = 1; s <= max_seats; ++s) seats.push_back(s);
        for (size_t i = seats.size(); i > 1; --i) std::swap(seats[i - 1], seats[rng_.below(i)]);
        seats.resize(size_t(n));
        std::sort(seats.begin(), seats.end());
        std::vector<std::string_view> names;
        while (names.size() + 1 < size_t(n)) {
            std::string_view nm = kNames[rng_.below(kNames.size())];
            if (std::find(names.begin(), names.end(), nm) == names.end()) names.push_back(nm);
        }
        size_t hero_at = rng_.below(size_t(n));
        names.insert(names.begin() + long(hero_at), hero_);
        for (int i = 0; i < n; ++i) {
            Player p;
            p.name = std::string(names[size_t(i)]);
            p.seat = seats[size_t(i)];
            players_.push_back(std::move(p));
        }
    }

    void header(uint64_t game, std::chrono::sys_seconds when, Stakes st) {
        // Seat lines in seat order; players_ is then rotated to start at the button.
        size_t button = rng_.below(players_.size());
        auto dp = std::chrono::floor<std::chrono::days>(when);
        std::chrono::year_month_day ymd{dp};
        std::chrono::hh_mm_ss hms{when - dp};
        char date[40];
        std::snprintf(date, sizeof date, "%02u %02u %04d %02d:%02d:%02d", unsigned(ymd.day()),
                      unsigned(ymd.month()), int(ymd.year()), int(hms.hours().count()),
                      int(hms.minutes().count()), int(hms.seconds().count()));
        std::string g = std::to_string(game);
        line("#Game No : " + g);
        line("***** 888poker Hand History for Game " + g + " *****");
        std::string blinds = money_.text(st.sb) + "/" + money_.text(st.bb);
        line(blinds + " Blinds No Limit Holdem - *** " + date);
        int max_seats = players_.back().seat > 9 ? 10 : players_.back().seat > 6 ? 9 : 6;
        if (blast_) {
            line("BLAST #" + std::to_string(game % 100000) + " $5 - Table #1 3 Max (Real Money)");
        } else if (tournament_) {
            line("Tournament #" + std::to_string(game / 1000 % 100000) + " $1 + $0.10 - Table #" +
                 std::to_string(game % 40 + 1) + " " + std::to_string(std::max(max_seats, 6)) +
                 " Max (Real Money)");
        } else {
            line("Table " + std::string(kTables[game % kTables.size()]) + " " + std::to_string(max_seats) +
                 " Max (Real Money)");
        }
        line("Seat " + std::to_string(players_[button].seat) + " is the button");
        line("Total number of players : " + std::to_string(players_.size()));
        for (const auto& p : players_) {
            line("Seat " + std::to_string(p.seat) + ": " + p.name + " ( " + money_.text(p.stack) + " )");
        }
        std::rotate(players_.begin(), players_.begin() + long(button), players_.end());
    }

    void deal() {
        std::array<int, 52> deck;
        for (int i = 0; i < 52; ++i) deck[size_t(i)] = i;
        for (size_t i = 51; i > 0; --i) std::swap(deck[i], deck[rng_.below(i + 1)]);
        size_t k = 0;
        for (auto& p : players_) {
            p.cards = {deck[k], deck[k + 1]};
            k += 2;
        }
        for (auto& b : board_) b = deck[k++];
    }

    void post(Player& p, int64_t amount, const char* what, bool live) {
        int64_t a = std::min(p.left, amount);
        if (a <= 0) return;
        line(p.name + " posts " + what + " [" + money_.text(a) + "]");
        p.left -= a;
        p.invested += a;
        if (live) p.street_bet += a;
    }

    const Player& hero_player() const {
        for (const auto& p : players_) {
            if (p.name == hero_) return p;
        }
        return players_.front();
    }

    size_t active() const {
        size_t n = 0;
        for (const auto& p : players_) n += p.folded ? 0 : 1;
        return n;
    }
    size_t active_with_chips() const {
        size_t n = 0;
        for (const auto& p : players_) n += (!p.folded && p.left > 0) ? 1 : 0;
        return n;
    }
    void close_street() {
        for (auto& p : players_) p.street_bet = 0;
    }

    // What every active player can still match: nobody ever bets beyond it, so
    // the hand never needs side pots.
    int64_t cap() const {
        int64_t c = INT64_MAX;
        for (const auto& p : players_) {
            if (!p.folded) c = std::min(c, p.street_bet + p.left);
        }
        return c;
    }

    // True when the hand ended (one player left).
    bool betting_round(bool preflop, int64_t bb, size_t bb_index) {
        size_t count = players_.size();
        // After the flop the player after the button acts first (heads-up: the big blind).
        size_t start = preflop ? (bb_index + 1) % count : 1;
        int64_t current = 0;
        for (const auto& p : players_) current = std::max(current, p.street_bet);
        int raises = 0;
        std::vector<bool> acted(count, false);
        size_t i = start;
        for (int guard = 0; guard < 64; ++guard) {
            if (active() <= 1) return true;
            bool done = true;
            for (size_t k = 0; k < count; ++k) {
                const Player& q = players_[k];
                if (!q.folded && q.left > 0 && (!acted[k] || q.street_bet < current)) done = false;
            }
            if (done) break;
            Player& p = players_[i];
            if (!p.folded && p.left > 0 && (!acted[i] || p.street_bet < current)) {
                int64_t to_call = current - p.street_bet;
                int64_t limit = cap();
                if (to_call == 0) {
                    if (rng_.chance(preflop ? 30 : 40) && limit > current && raises < 3) {
                        int64_t pot = 0;
                        for (const auto& q : players_) pot += q.invested;
                        int64_t to = std::min(limit, current + std::max(bb, pot * rng_.between(40, 100) / 100));
                        if (money_.chips == false) to = std::max(to, current + 1);
                        int64_t add = to - p.street_bet;
                        line(p.name + (current == 0 ? " bets [" : " raises [") + money_.text(add) + "]");
                        put(p, add);
                        current = to;
                        ++raises;
                        std::fill(acted.begin(), acted.end(), false);
                    } else {
                        line(p.name + " checks");
                    }
                } else {
                    unsigned r = unsigned(rng_.below(100));
                    if (r < 45) {
                        line(p.name + " folds");
                        p.folded = true;
                    } else if (r < 85 || raises >= 3 || limit <= current) {
                        line(p.name + " calls [" + money_.text(to_call) + "]");
                        put(p, to_call);
                    } else {
                        int64_t to = std::min(limit, current * 3);
                        int64_t add = to - p.street_bet;
                        line(p.name + " raises [" + money_.text(add) + "]");
                        put(p, add);
                        current = to;
                        ++raises;
                        std::fill(acted.begin(), acted.end(), false);
                    }
                }
                acted[i] = true;
            }
            i = (i + 1) % count;
        }
        return active() <= 1;
    }

    void put(Player& p, int64_t add) {
        p.left -= add;
        p.invested += add;
        p.street_bet += add;
    }

    void finish(bool saw_flop) {
        int64_t pot = 0;
        for (const auto& p : players_) pot += p.invested;
        std::vector<size_t> alive;
        for (size_t k = 0; k < players_.size(); ++k) {
            if (!players_[k].folded) alive.push_back(k);
        }
        // The part of the last bet that nobody called goes back unprinted.
        int64_t top = 0, second = 0;
        size_t top_at = 0;
        for (size_t k = 0; k < players_.size(); ++k) {
            int64_t b = players_[k].street_bet;
            if (b > top) {
                second = top;
                top = b;
                top_at = k;
            } else if (b > second) {
                second = b;
            }
        }
        int64_t uncalled = top - second;
        // Rake only on what was called, and only once a flop was dealt.
        int64_t rake = (!money_.chips && saw_flop) ? std::min<int64_t>((pot - uncalled) * 5 / 100, 300) : 0;
        const Player* hero = &hero_player();
        auto is_hero = [&](size_t k) { return &players_[k] == hero; };
        hero_net_ = -hero->invested;

        if (alive.size() >= 2) {
            for (size_t k : alive) {
                const Player& p = players_[k];
                line(p.name + " shows [ " + card_text(p.cards[0]) + ", " + card_text(p.cards[1]) + " ]");
            }
        }
        line("** Summary **");
        if (alive.size() == 1) {
            // The client prints no line for a returned bet: once raked, the
            // collected amount leaves it out; otherwise it is in the amount,
            // left out, or on a collected line of its own.
            size_t w = alive[0];
            const Player& p = players_[w];
            int64_t won = pot - rake;
            if (is_hero(w)) hero_net_ += won;
            line(p.name + " did not show his hand");
            unsigned style = uncalled > 0 && top_at == w ? (rake > 0 ? 1u : unsigned(rng_.below(3))) : 0u;
            if (style == 0) {
                line(p.name + " collected [ " + money_.text(won) + " ]");
            } else if (style == 1) {
                line(p.name + " collected [ " + money_.text(won - uncalled) + " ]");
            } else {
                line(p.name + " collected [ " + money_.text(won - uncalled) + " ]");
                line(p.name + " collected [ " + money_.text(uncalled) + " ]");
            }
            return;
        }
        // Bets never exceed what every active player can match, so nothing
        // is uncalled at a showdown.
        int64_t paid = pot - rake;
        size_t first = alive[rng_.below(alive.size())];
        if (rng_.chance(10)) {
            size_t second_w = alive[(std::find(alive.begin(), alive.end(), first) - alive.begin() + 1) % alive.size()];
            int64_t half = paid / 2;
            line(players_[first].name + " collected [ " + money_.text(paid - half) + " ]");
            line(players_[second_w].name + " collected [ " + money_.text(half) + " ]");
            if (is_hero(first)) hero_net_ += paid - half;
            if (is_hero(second_w)) hero_net_ += half;
        } else {
            line(players_[first].name + " collected [ " + money_.text(paid) + " ]");
            if (is_hero(first)) hero_net_ += paid;
        }
    }

public:
    int64_t hero_net() const { return hero_net_; }
    bool chips() const { return money_.chips; }

private:
    Rng& rng_;
    std::string& out_;
    const std::string& hero_;
    bool european_;
    bool tournament_ = false;
    bool blast_ = false;
    Money money_;
    std::vector<Player> players_;
    std::array<int, 5> board_{};
    int64_t hero_net_ = 0;
};

}  // namespace

std::string generated_hero_name(uint64_t seed) { return "hero_" + std::to_string(seed % 1000); }

std::string generate_hand_history(size_t hands, uint64_t seed) {
    return generate_hand_history(hands, seed, HandHistoryOptions{});
}

std::string generate_hand_history(size_t hands, uint64_t seed, const HandHistoryOptions& options) {
    Rng rng{seed * 0x2545F4914F6CDD1Dull + 1};
    uint64_t game = options.first_game_number != 0 ? options.first_game_number : 4'000'000'000ull + seed * 10'000'000ull;
    std::string hero = generated_hero_name(seed);
    bool european = seed % 4 == 3;
    using namespace std::chrono;
    sys_seconds when = sys_days{year{2025} / January / 1} + days{seed % 300} + hours{8};
    std::string out;
    out.reserve(hands * 900);
    HandWriter writer(rng, out, hero, european);
    for (size_t i = 0; i < hands; ++i) {
        writer.write(game + i, when, std::min(options.tournament_percent, 100u));
        if (options.results) options.results->push_back({game + i, writer.hero_net(), writer.chips()});
        when += seconds{rng.between(25, 140)};
    }
    return out;
}

}  // namespace vm::test
