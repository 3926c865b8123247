#include "hand_reader/mapping.h"

#include "hand_reader/abandon.h"
#include "hand_reader/amounts.h"
#include "hand_reader/cards.h"
#include "hand_reader/hand_reader.h"
#include "hand_reader/seats.h"
#include "hand_reader/text_scan.h"
#include "util/report.h"

#include <algorithm>

namespace vm {
namespace {

constexpr size_t npos = std::string_view::npos;

// What an action line contains, found in one pass over it: each marker is
// looked for anywhere in the line, as a plain substring.
enum Marker : uint32_t {
    kFlop = 1u << 0,            // "Dealing flop"
    kTurn = 1u << 1,            // "Dealing turn"
    kRiver = 1u << 2,           // "Dealing river"
    kSummary = 1u << 3,         // "** Summary **"
    kCollected = 1u << 4,       // "collected"
    kSpaceCollected = 1u << 5,  // " collected"
    kShows = 1u << 6,           // "shows"
    kBet = 1u << 7,             // "bets ", "raises " or "calls "
    kSpaceBet = 1u << 8,        // the same with a blank before
};

uint32_t markers_of(std::string_view s) {
    uint32_t m = 0;
    const size_t n = s.size();
    auto at = [&](size_t i, std::string_view w) { return n - i >= w.size() && s.compare(i, w.size(), w) == 0; };
    auto bet = [&](size_t i) { m |= kBet | (i > 0 && s[i - 1] == ' ' ? kSpaceBet : 0u); };
    for (size_t i = 0; i < n; ++i) {
        switch (s[i]) {
            case 'D':
                if (at(i, "Dealing ")) {
                    if (at(i + 8, "flop")) m |= kFlop;
                    if (at(i + 8, "turn")) m |= kTurn;
                    if (at(i + 8, "river")) m |= kRiver;
                }
                break;
            case '*':
                if (at(i, "** Summary **")) m |= kSummary;
                break;
            case 'c':
                if (at(i, "collected")) {
                    m |= kCollected | (i > 0 && s[i - 1] == ' ' ? kSpaceCollected : 0u);
                } else if (at(i, "calls ")) {
                    bet(i);
                }
                break;
            case 's':
                if (at(i, "shows")) m |= kShows;
                break;
            case 'b':
                if (at(i, "bets ")) bet(i);
                break;
            case 'r':
                if (at(i, "raises ")) bet(i);
                break;
            default:
                break;
        }
    }
    return m;
}

// Sums of amounts that mostly share one scale, added on the mantissas; the
// result is exactly that of Decimal's own addition.
void add_to(Decimal& acc, const Decimal& a) {
    if (acc.is_zero() && acc.scale() <= a.scale()) {
        acc = a;
        return;
    }
    if (acc.scale() == a.scale() && acc.is_negative() == a.is_negative()) {
        if (auto r = Decimal::from_parts(acc.mantissa() + a.mantissa(), a.scale(), a.is_negative())) {
            acc = *r;
            return;
        }
    }
    acc += a;
}

size_t first_marked(std::span<const uint32_t> marks, uint32_t marker) {
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] & marker) return i;
    }
    return npos;
}

// The bracket amounts of the action lines, each read once.
class AmountCache {
public:
    explicit AmountCache(std::span<const std::string> lines) : lines_(lines), slots_(lines.size()) {}
    const Decimal& operator[](size_t i) {
        Slot& s = slots_[i];
        if (!s.read) {
            s.amount = bracket_amount(lines_[i]);
            s.read = true;
        }
        return s.amount;
    }

private:
    struct Slot {
        Decimal amount;
        bool read = false;
    };
    std::span<const std::string> lines_;
    std::vector<Slot> slots_;
};

Result<HandAction> action_of(std::string_view line, AmountCache* cache, size_t index);

struct StreetRange {
    size_t begin = 0, end = 0;
};

// The money the user won or lost: what the user collected, less what the
// user put in, plus the part of the user's last bet that nobody matched when
// the collected amounts leave it out (the client prints no line for a
// returned bet).
Decimal compute_hero_profit(const RawHand& hand, std::span<const Seat> seats, std::string_view user,
                            size_t summary, std::span<const uint32_t> marks, AmountCache& amounts) {
    // What each player paid, and the live part of it that others had to
    // match (a dead small blind is paid but matched by nobody).
    struct Paid {
        std::string_view name;
        Decimal put_in, live;
    };
    std::vector<Paid> paid;
    paid.reserve(seats.size());
    for (const auto& s : seats) {
        bool seen = s.name.empty();
        for (const auto& p : paid) seen = seen || p.name == s.name;
        if (!seen) paid.push_back({s.name, {}, {}});
    }
    // The longest name that begins the line followed by a blank and the word.
    auto owner = [&](std::string_view line, std::initializer_list<std::string_view> words) -> Paid* {
        Paid* best = nullptr;
        for (auto& p : paid) {
            if (best && p.name.size() <= best->name.size()) continue;
            for (auto w : words) {
                if (text::is_players_line(line, p.name, w)) {
                    best = &p;
                    break;
                }
            }
        }
        return best;
    };
    Decimal everyone;
    for (const auto& line : hand.post_lines) {
        Decimal a = bracket_amount(line);
        add_to(everyone, a);
        if (Paid* who = owner(line, {"posts "})) {
            add_to(who->put_in, a);
            Decimal dead = bracket_dead_part(line);
            add_to(who->live, dead.is_zero() ? a : a - dead);
        }
    }
    const auto& actions = hand.action_lines;
    for (size_t i = 0; i < summary; ++i) {
        if (!(marks[i] & kSpaceBet)) continue;
        const Decimal& a = amounts[i];
        add_to(everyone, a);
        if (Paid* who = owner(actions[i], {"bets ", "calls ", "raises "})) {
            add_to(who->put_in, a);
            add_to(who->live, a);
        }
    }

    Decimal collected, everyone_collected;
    for (size_t i = 0; i < actions.size(); ++i) {
        if (!(marks[i] & kSpaceCollected)) continue;
        const Decimal& a = amounts[i];
        add_to(everyone_collected, a);
        if (text::is_players_line(actions[i], user, "collected")) add_to(collected, a);
    }

    Decimal mine, mine_live, largest_other;
    for (const auto& p : paid) {
        if (p.name == user) {
            mine = p.put_in;
            mine_live = p.live;
        } else if (p.live > largest_other) {
            largest_other = p.live;
        }
    }
    Decimal profit = collected - mine;
    Decimal uncalled = mine_live - largest_other;
    if (uncalled > Decimal() && everyone_collected + uncalled <= everyone) profit += uncalled;
    return profit;
}

const HandPlayer& find_winner(std::string_view line, const std::vector<HandPlayer>& players) {
    const HandPlayer* best = nullptr;
    for (const auto& p : players) {
        if (text::is_players_line(line, p.name, "collected") && (!best || p.name.size() > best->name.size())) best = &p;
    }
    if (best) return *best;
    // A line that does not begin with a seated name: the word before the verb.
    std::string_view before = line.substr(0, line.find(" collected"));
    std::string_view last;
    text::for_each_word(before, [&](std::string_view w) {
        last = w;
        return true;
    });
    if (last.empty()) abandon("No winner name on the collected line");
    for (const auto& p : players) {
        if (p.name == last) return p;
    }
    abandon("Winner " + std::string(last) + " is no player");
}

}  // namespace

namespace {

Result<HandAction> action_of(std::string_view line, AmountCache* cache, size_t index) {
    std::string_view words[2];
    int count = 0;
    text::for_each_word(line, [&](std::string_view w) {
        words[count++] = w;
        return count < 2;
    });
    if (count < 2) return Result<HandAction>::failure("Invalid action line");
    HandAction a;
    a.player = std::string(words[0]);
    std::string_view verb = words[1];
    auto amount = [&] { return cache ? (*cache)[index] : bracket_amount(line); };
    if (verb == "bets" || verb == "raises") {
        a.action = ActionKind::Raise;
        a.amount = amount();
    } else if (verb == "calls") {
        a.action = ActionKind::Call;
        a.amount = amount();
    } else if (verb == "checks") {
        a.action = ActionKind::Check;
    } else {
        a.action = ActionKind::Fold;
    }
    return a;
}

}  // namespace

Result<HandAction> parse_action_line(std::string_view line) { return action_of(line, nullptr, 0); }

Decimal sum_amounts(std::span<const std::string> lines) {
    Decimal sum;
    for (const auto& l : lines) add_to(sum, bracket_amount(l));
    return sum;
}

Decimal sum_bet_amounts(std::span<const std::string> lines) {
    Decimal sum;
    for (const auto& l : lines) {
        if (markers_of(l) & kBet) add_to(sum, bracket_amount(l));
    }
    return sum;
}

std::optional<Decimal> header_big_blind(std::string_view line) {
    const size_t blinds = line.find(" Blinds");
    if (blinds == npos) return std::nullopt;
    const std::string_view levels = line.substr(0, blinds);
    const size_t slash = levels.rfind('/');
    if (slash == npos) return std::nullopt;
    return read_amount(levels.substr(slash + 1));
}

Result<std::chrono::sys_seconds> parse_game_date(std::string_view s) {
    using R = Result<std::chrono::sys_seconds>;
    size_t i = 0;
    auto number = [&](size_t min_digits, size_t max_digits, int& out) {
        size_t start = i;
        out = 0;
        while (i < s.size() && text::is_digit(s[i]) && i - start < max_digits) out = out * 10 + (s[i++] - '0');
        return i - start >= min_digits && !(i < s.size() && text::is_digit(s[i]));
    };
    auto blanks = [&] {
        size_t start = i;
        while (i < s.size() && s[i] == ' ') ++i;
        return i > start;
    };
    auto colon = [&] { return i < s.size() && s[i++] == ':'; };
    int d, m, y, hh, mm, ss;
    bool shaped = number(1, 2, d) && blanks() && number(1, 2, m) && blanks() && number(4, 4, y) && blanks() &&
                  number(1, 2, hh) && colon() && number(1, 2, mm) && colon() && number(1, 2, ss) && i == s.size();
    if (!shaped) return R::failure("Invalid date '" + std::string(s) + "'");
    using namespace std::chrono;
    year_month_day ymd{year{y}, month{unsigned(m)}, day{unsigned(d)}};
    if (!ymd.ok() || hh > 23 || mm > 59 || ss > 59) return R::failure("Date out of range '" + std::string(s) + "'");
    return sys_days{ymd} + hours{hh} + minutes{mm} + seconds{ss};
}

Result<ParsedGame> map_game(const RawHand& hand) {
    const std::vector<std::string>& lines = hand.action_lines;
    ParsedGame g;
    if (hand.seat_lines.size() > kMaxSeatLines) {
        return Result<ParsedGame>::failure("More than " + std::to_string(kMaxSeatLines) + " seat lines");
    }

    std::vector<uint32_t> marks(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) marks[i] = markers_of(lines[i]);
    AmountCache amounts(lines);

    // The board.
    const size_t flop = first_marked(marks, kFlop);
    const size_t turn = first_marked(marks, kTurn);
    const size_t river = first_marked(marks, kRiver);
    if (flop != npos) {
        std::array<Card, 3> cards;
        if (parse_card_list_into(lines[flop], cards.data(), 3) < 3) abandon("Flop with fewer than three cards");
        g.flop = cards;
        Card one;
        if (turn != npos && parse_card_list_into(lines[turn], &one, 1)) g.turn = one;
        if (river != npos && parse_card_list_into(lines[river], &one, 1)) g.river = one;
    }

    // Seats, positions, the user and the players.
    std::vector<Seat> seats;
    seats.reserve(hand.seat_lines.size());
    for (const auto& l : hand.seat_lines) seats.push_back(parse_seat_line(l));
    std::vector<Seat> ordered = order_seats(std::move(seats), hand.button_seat);
    const std::string_view user = parse_dealt_to_name(hand.dealt_line);
    const size_t seated = std::min<size_t>(ordered.size(), 9);
    g.players.reserve(seated);
    for (size_t i = 0; i < seated; ++i) {
        g.players.push_back(extract_player_cards(ordered[i], SeatPosition(i), user, hand.dealt_line, lines));
    }

    const size_t summary = first_marked(marks, kSummary);
    if (summary == npos) return Result<ParsedGame>::failure("No summary line found");

    // The streets run between their markers; the summary ends the last one.
    StreetRange ranges[4];
    bool present[4] = {true, flop != npos, turn != npos, river != npos};
    ranges[0] = {0, flop != npos ? flop : summary};
    if (present[1]) ranges[1] = {flop + 1, turn != npos ? turn : summary};
    if (present[2]) ranges[2] = {turn + 1, river != npos ? river : summary};
    if (present[3]) ranges[3] = {river + 1, summary};
    for (int s = 0; s < 4; ++s) {
        if (present[s] && ranges[s].end < ranges[s].begin) abandon("Street markers out of order");
    }
    for (int s = 0; s < 4; ++s) {
        g.streets[size_t(s)].street = Street(s);
        if (!present[s]) continue;
        auto& actions = g.streets[size_t(s)].actions;
        actions.reserve(ranges[s].end - ranges[s].begin);
        for (size_t i = ranges[s].begin; i < ranges[s].end; ++i) {
            auto a = action_of(lines[i], &amounts, i);
            if (!a) return Result<ParsedGame>::failure(a.error());
            actions.push_back(std::move(*a));
        }
    }

    const size_t collected = first_marked(marks, kCollected);
    if (collected == npos) abandon("No collected line");
    g.winner = find_winner(lines[collected], g.players);

    bool user_seated = false;
    for (const auto& p : g.players) user_seated = user_seated || p.name == user;
    if (!user_seated) abandon("The user is not among the players");
    if (hand.blind_lines.size() < 2) abandon("No blind lines");
    g.hero_profit = compute_hero_profit(hand, ordered, user, summary, marks, amounts);

    g.id = hand.id;
    auto date = parse_game_date(hand.date_text);
    if (!date) return Result<ParsedGame>::failure(date.error());
    g.game_date = *date;

    g.game_type = GameType::Cash;
    for (const auto& h : hand.header) {
        if (text::contains(h, "Tournament")) {
            g.game_type = GameType::Tournament;
            break;
        }
    }
    if (g.game_type == GameType::Cash) {
        for (const auto& h : hand.header) {
            if (text::contains(h, "BLAST")) g.game_type = GameType::SpingAndGo;
        }
    }
    g.game_state = !g.flop ? Street::PreFlop : g.river ? Street::River : g.turn ? Street::Turn : Street::Flop;

    Decimal bets;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (marks[i] & kBet) add_to(bets, amounts[i]);
    }
    g.pot_size = sum_amounts(hand.blind_lines) + bets + sum_amounts(hand.ante_lines);

    // The level's big blind as the header states it; a big blind all-in for
    // less posts less than the level. Where the header gives none (or 0),
    // the first big-blind post, then the line 2 before the dealt line:
    // lines 3 and 2 before it are not the blinds when someone posts a dead
    // blind, an extra big blind or folds between the posts.
    if (auto level = header_big_blind(hand.header[1]); level && !level->is_zero()) {
        g.stakes = *level;
    } else {
        g.stakes = bracket_amount(hand.blind_lines[1]);
        for (const auto& l : hand.post_lines) {
            if (text::contains(l, "posts big blind")) {
                g.stakes = bracket_amount(l);
                break;
            }
        }
    }

    int shows = 0;
    for (uint32_t m : marks) {
        if ((m & kShows) && ++shows > 1) break;
    }
    g.went_to_showdown = shows > 1;
    return g;
}

std::optional<ParsedGame> map_game_guarded(const RawHand& hand, const ReportSink& report) {
    auto say = [&](const std::string& line) {
        if (report) {
            report(line);
        } else {
            report_line(line);
        }
    };
    try {
        auto r = map_game(hand);
        if (r) return std::move(r).value();
        say("Failed to map game " + hand.id + ": " + r.error());
    } catch (...) {
        // MappingAbandoned, DecimalOverflow or any other failure inside the
        // mapping costs this hand only.
        say("Game " + hand.id + " panicked during mapping");
    }
    return std::nullopt;
}

std::vector<ParsedGame> map_games(std::vector<RawHand>&& hands, const ReportSink& report) {
    std::vector<RawHand> taken = std::move(hands);
    std::vector<ParsedGame> games;
    games.reserve(taken.size());
    for (const auto& h : taken) {
        if (auto g = map_game_guarded(h, report)) games.push_back(std::move(*g));
    }
    return games;
}

}  // namespace vm
