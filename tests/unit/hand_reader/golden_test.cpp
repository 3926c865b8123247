// The golden hand histories in tests/data/hands mapped to their full records.

#include "hand_test_util.h"

#include <gtest/gtest.h>

#include <map>

using namespace vm;
using namespace vm::testing;

namespace {

// An expected game in a compact form, expanded into a ParsedGame.
struct Golden {
    const char* id;
    const char* players;     // "Name Position stack [card card]; ..."
    const char* streets[4];  // "Player Verb [amount], ..." with Verb R, C, X (check) or F
    const char* board;       // "f f f | t | r", "" for none
    const char* winner;
    const char* pot;
    const char* stakes;
    const char* hero_profit;
    const char* date;  // "2025-08-24 07:06:37"
    bool showdown;
    GameType type;
    Street state;
};

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> out;
    if (s.empty()) return out;
    size_t pos = 0;
    while (true) {
        size_t at = s.find(sep, pos);
        out.push_back(s.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
        if (at == std::string_view::npos) break;
        pos = at + sep.size();
    }
    return out;
}

SeatPosition position_named(std::string_view n) {
    static const std::map<std::string_view, SeatPosition> m = {
        {"BigBlind", SeatPosition::BigBlind},       {"SmallBlind", SeatPosition::SmallBlind},
        {"Button", SeatPosition::Button},           {"CutOff", SeatPosition::CutOff},
        {"HighJack", SeatPosition::HighJack},       {"LowJack", SeatPosition::LowJack},
        {"UnderTheGun", SeatPosition::UnderTheGun}, {"UnderTheGunMinusOne", SeatPosition::UnderTheGunMinusOne},
        {"UnderTheGunMinusTwo", SeatPosition::UnderTheGunMinusTwo},
    };
    return m.at(n);
}

ParsedGame expand(const Golden& e) {
    ParsedGame g;
    g.id = e.id;
    for (auto p : split(e.players, "; ")) {
        auto f = split(p, " ");
        HandPlayer hp;
        hp.name = std::string(f.at(0));
        hp.position = position_named(f.at(1));
        hp.stack_size = dec(f.at(2));
        if (f.size() == 5) hp.cards = std::pair{card(f[3]), card(f[4])};
        g.players.push_back(hp);
    }
    for (int s = 0; s < 4; ++s) {
        g.streets[size_t(s)].street = Street(s);
        for (auto a : split(e.streets[s], ", ")) {
            auto f = split(a, " ");
            HandAction ha;
            ha.player = std::string(f.at(0));
            char v = f.at(1)[0];
            ha.action = v == 'R' ? ActionKind::Raise : v == 'C' ? ActionKind::Call : v == 'X' ? ActionKind::Check : ActionKind::Fold;
            if (f.size() == 3) ha.amount = dec(f[2]);
            g.streets[size_t(s)].actions.push_back(ha);
        }
    }
    auto parts = split(e.board, " | ");
    if (!parts.empty()) {
        auto f = split(parts[0], " ");
        g.flop = std::array<Card, 3>{card(f.at(0)), card(f.at(1)), card(f.at(2))};
        if (parts.size() > 1) g.turn = card(parts[1]);
        if (parts.size() > 2) g.river = card(parts[2]);
    }
    for (const auto& p : g.players) {
        if (p.name == e.winner) g.winner = p;
    }
    g.pot_size = dec(e.pot);
    g.stakes = dec(e.stakes);
    g.hero_profit = dec(e.hero_profit);
    int y, mo, d, h, mi, s;
    std::sscanf(e.date, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    using namespace std::chrono;
    g.game_date = sys_days{year{y} / month{unsigned(mo)} / day{unsigned(d)}} + hours{h} + minutes{mi} + seconds{s};
    g.went_to_showdown = e.showdown;
    g.game_type = e.type;
    g.game_state = e.state;
    return g;
}

// Field by field, so a failure names what differs.
void expect_same(const ParsedGame& got, const ParsedGame& want) {
    SCOPED_TRACE("game " + want.id);
    EXPECT_EQ(got.id, want.id);
    ASSERT_EQ(got.players.size(), want.players.size());
    for (size_t i = 0; i < want.players.size(); ++i) {
        EXPECT_EQ(got.players[i].name, want.players[i].name) << "player " << i;
        EXPECT_EQ(got.players[i].position, want.players[i].position) << want.players[i].name;
        EXPECT_EQ(got.players[i].stack_size.to_string(), want.players[i].stack_size.to_string()) << want.players[i].name;
        EXPECT_EQ(got.players[i].cards, want.players[i].cards) << want.players[i].name;
    }
    for (size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(got.streets[s].street, Street(s));
        ASSERT_EQ(got.streets[s].actions.size(), want.streets[s].actions.size()) << "street " << s;
        for (size_t i = 0; i < want.streets[s].actions.size(); ++i) {
            const auto &a = got.streets[s].actions[i], &b = want.streets[s].actions[i];
            EXPECT_EQ(a.player, b.player) << "street " << s << " action " << i;
            EXPECT_EQ(a.action, b.action) << "street " << s << " action " << i;
            EXPECT_EQ(a.amount ? a.amount->to_string() : "-", b.amount ? b.amount->to_string() : "-")
                << "street " << s << " action " << i;
        }
    }
    EXPECT_EQ(got.flop, want.flop);
    EXPECT_EQ(got.turn, want.turn);
    EXPECT_EQ(got.river, want.river);
    EXPECT_EQ(got.winner.name, want.winner.name);
    EXPECT_EQ(got.pot_size.to_string(), want.pot_size.to_string());
    EXPECT_EQ(got.stakes.to_string(), want.stakes.to_string());
    EXPECT_EQ(got.hero_profit.to_string(), want.hero_profit.to_string());
    EXPECT_EQ(got.game_date, want.game_date);
    EXPECT_EQ(got.went_to_showdown, want.went_to_showdown);
    EXPECT_EQ(got.game_type, want.game_type);
    EXPECT_EQ(got.game_state, want.game_state);
    EXPECT_TRUE(got == want);  // and nothing else differs
}

const Golden kCash[] = {
    // An uncalled flop bet that the collected amount leaves out.
    {"1001", "Ann BigBlind 2.00; Cy SmallBlind 1.50; Bob Button 2.00 Ah Kd",
     {"Bob R 0.06, Cy F, Ann C 0.04", "Ann X, Bob R 0.08, Ann F", "", ""},
     "5h 9c Kd", "Bob", "0.21", "0.02", "0.07", "2025-08-24 07:06:37", false, GameType::Cash, Street::Flop},
    // An uncalled flop bet that the collected amount already includes.
    {"1002",
     "Ann BigBlind 2.04; Fox SmallBlind 0.80; Cy Button 1.49; Eve CutOff 3.00; Bob HighJack 2.07 Qs Qh; "
     "Dee LowJack 1.10",
     {"Dee F, Bob R 0.07, Eve F, Cy C 0.07, Fox F, Ann F", "Bob R 0.12, Cy F", "", ""},
     "2d 7s Jc", "Bob", "0.29", "0.02", "0.10", "2025-08-24 07:08:01", false, GameType::Cash, Street::Flop},
    // A walk: the big blind wins the small blind.
    {"1003", "Bob BigBlind 2.17 7c 2d; Ann SmallBlind 2.04; Fox Button 0.79; Cy CutOff 1.42",
     {"Cy F, Fox F, Ann F", "", "", ""},
     "", "Bob", "0.03", "0.02", "0.01", "2025-08-24 07:09:15", false, GameType::Cash, Street::PreFlop},
    // A split pot at showdown, the user collecting second; "10h" on the river.
    {"1004", "Cy BigBlind 1.42; Bob SmallBlind 2.18 As Td; Ann Button 2.03 Ac Th",
     {"Ann C 0.02, Bob C 0.01, Cy X", "Bob R 0.04, Cy F, Ann C 0.04", "Bob X, Ann X",
      "Bob R 0.10, Ann C 0.10, Bob F, Ann F"},
     "Ah 8s 3c | 4d | Th", "Ann", "0.34", "0.02", "0.00", "2025-08-24 07:10:40", true, GameType::Cash,
     Street::River},
    // A lost showdown; Cy does not take the cards BigCy shows.
    {"1005", "Ann BigBlind 2.20; Cy SmallBlind 1.41; Bob Button 2.02 Kh Qh; BigCy CutOff 4.00 9d 9h",
     {"BigCy R 0.06, Bob C 0.06, Cy F, Ann F", "BigCy R 0.10, Bob R 0.30, BigCy C 0.20",
      "BigCy X, Bob R 1.66, BigCy C 1.66", "BigCy F, Bob F"},
     "Kd 7h 2h | 9s | Ks", "BigCy", "4.07", "0.02", "-2.02", "2025-08-24 07:12:02", true, GameType::Cash,
     Street::River},
};

const Golden kTournament[] = {
    // Antes, chip amounts with thousands separators, an uncalled turn raise.
    {"2001", "Ivy BigBlind 5125; Bob SmallBlind 2480 8s 7s; Hal Button 1500; Gus CutOff 3210; Jo HighJack 990",
     {"Jo F, Gus F, Hal F, Bob C 50, Ivy X", "Bob X, Ivy X", "Bob R 150, Ivy R 600, Bob F", ""},
     "Jd 9h 2c | Ts", "Ivy", "1000", "100", "-260", "2025-09-03 21:15:02", false, GameType::Tournament,
     Street::Turn},
    // The user's all-in, partly uncalled, paid back inside the collected amount.
    {"2002", "Jo BigBlind 980; Ivy SmallBlind 5865; Bob Button 2220 Ad Ac; Hal CutOff 1490 Kc Kh; Gus HighJack 3200",
     {"Gus F, Hal R 300, Bob R 2210, Ivy F, Jo F, Hal C 1180", "", "", "Bob F, Hal F"},
     "4c 9d Qh | 5s | 2h", "Bob", "3890", "100", "1670", "2025-09-03 21:16:40", true, GameType::Tournament,
     Street::River},
};

void check_file(const char* name, std::span<const Golden> expected) {
    auto hands = read_hand_file(golden_path(name));
    ASSERT_TRUE(hands) << hands.error();
    std::vector<std::string> reports;
    auto games = map_games(std::move(*hands), [&](std::string_view l) { reports.emplace_back(l); });
    EXPECT_TRUE(reports.empty()) << reports.front();
    ASSERT_EQ(games.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) expect_same(games[i], expand(expected[i]));
}

TEST(Golden, CashHands) { check_file("cash.txt", kCash); }
TEST(Golden, TournamentHands) { check_file("tournament.txt", kTournament); }

}  // namespace
