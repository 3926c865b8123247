// Generated and mutated hand histories: every hand either maps to a record
// that keeps the record's invariants or is reported, and nothing crashes.

#include "hand_reader/mapping.h"
#include "hand_test_util.h"
#include "hands/hand_generator.h"

#include <gtest/gtest.h>

#include <random>

using namespace vm;
using namespace vm::testing;

namespace {

// The record's invariants; an empty text when they hold.
std::string broken_invariant(const ParsedGame& g) {
    for (size_t s = 0; s < 4; ++s) {
        if (g.streets[s].street != Street(s)) return "street codes out of order";
    }
    if (g.players.size() > 9) return "more than nine players";
    for (size_t i = 0; i < g.players.size(); ++i) {
        if (g.players[i].position != SeatPosition(i)) return "positions not 0, 1, 2, ...";
    }
    bool winner_seated = false;
    for (const auto& p : g.players) winner_seated = winner_seated || p == g.winner;
    if (!winner_seated) return "winner is no player";
    if (!g.flop && (g.turn || g.river || g.game_state != Street::PreFlop)) return "board without a flop";
    Street state = !g.flop ? Street::PreFlop : g.river ? Street::River : g.turn ? Street::Turn : Street::Flop;
    if (g.game_state != state) return "game state does not follow the board";
    return {};
}

std::vector<std::string> split_lines(const std::string& text) { return *lines_of_text(text); }

TEST(Generated, EveryHandMapsAndTheUsersResultIsRight) {
    for (uint64_t seed : {1, 2, 3, 4}) {
        std::vector<test::GeneratedResult> truth;
        test::HandHistoryOptions options;
        options.results = &truth;
        std::string text = test::generate_hand_history(1500, seed, options);
        auto m = map_text(text);
        ASSERT_TRUE(m.reports.empty()) << m.reports.front();
        ASSERT_EQ(m.games.size(), truth.size());
        for (size_t i = 0; i < truth.size(); ++i) {
            const ParsedGame& g = m.games[i];
            ASSERT_EQ(g.id, std::to_string(truth[i].game_number));
            EXPECT_EQ(broken_invariant(g), "") << g.id;
            Decimal want = truth[i].chips ? Decimal(truth[i].hero_net) : *Decimal::from_parts(
                               Decimal::u128(truth[i].hero_net < 0 ? -truth[i].hero_net : truth[i].hero_net), 2,
                               truth[i].hero_net < 0);
            EXPECT_EQ(g.hero_profit, want) << "game " << g.id << " seed " << seed;
        }
        // Same seed, same text.
        EXPECT_EQ(text, test::generate_hand_history(1500, seed));
    }
}

// Line drops, swaps, truncations and junk bytes over real-looking hands.
std::vector<std::string> mutate(std::vector<std::string> lines, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return size_t(rng() % std::max<size_t>(n, 1)); };
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !lines.empty(); ++e) {
        size_t i = pick(lines.size());
        switch (rng() % 6) {
            case 0:
                lines.erase(lines.begin() + long(i));
                break;
            case 1:
                std::swap(lines[i], lines[pick(lines.size())]);
                break;
            case 2:
                lines[i].resize(pick(lines[i].size() + 1));
                break;
            case 3: {
                // junk bytes, valid UTF-8 or not
                size_t at = pick(lines[i].size() + 1);
                std::string junk;
                for (size_t k = 0, n = 1 + pick(6); k < n; ++k) junk.push_back(char(rng() & 0xFF));
                lines[i].insert(at, junk);
                break;
            }
            case 4: {
                // a byte that matters to the readers
                static const char bytes[] = "[]()$,. +-:*\t0123456789";
                if (!lines[i].empty()) lines[i][pick(lines[i].size())] = bytes[pick(sizeof bytes - 1)];
                break;
            }
            default:
                lines.insert(lines.begin() + long(i), lines[pick(lines.size())]);
                break;
        }
    }
    return lines;
}

TEST(Fuzz, MutatedHandsNeverCrashAndKeepTheInvariants) {
    std::vector<std::vector<std::string>> corpus;
    for (const char* f : {"cash.txt", "tournament.txt"}) {
        auto lines = split_lines(slurp(golden_path(f)));
        auto starts = find_hand_starts(lines);
        for (size_t k = 0; k < starts.size(); ++k) {
            size_t end = k + 1 < starts.size() ? starts[k + 1] : lines.size();
            corpus.emplace_back(lines.begin() + long(starts[k]), lines.begin() + long(end));
        }
    }
    {
        auto lines = split_lines(test::generate_hand_history(40, 99));
        auto starts = find_hand_starts(lines);
        for (size_t k = 0; k < starts.size(); ++k) {
            size_t end = k + 1 < starts.size() ? starts[k + 1] : lines.size();
            corpus.emplace_back(lines.begin() + long(starts[k]), lines.begin() + long(end));
        }
    }

    std::mt19937_64 rng(20250824);
    size_t mapped = 0, reported = 0;
    for (int round = 0; round < 4000; ++round) {
        const auto& base = corpus[size_t(rng() % corpus.size())];
        std::vector<std::string> lines = mutate(base, rng);
        // Two hands in a row: a broken hand must not cost its neighbour.
        std::vector<std::string> file = lines;
        file.insert(file.end(), base.begin(), base.end());
        std::vector<std::string> reports;
        auto hands = read_hands(file);
        auto games = map_games(std::move(hands), [&](std::string_view l) { reports.emplace_back(l); });
        for (const auto& g : games) {
            ASSERT_EQ(broken_invariant(g), "") << "round " << round << " game " << g.id;
        }
        for (const auto& r : reports) {
            bool known = (r.starts_with("Failed to map game ") && r.find(": ") != std::string::npos) ||
                         (r.starts_with("Game ") && r.ends_with(" panicked during mapping"));
            ASSERT_TRUE(known) << r;
        }
        ASSERT_FALSE(games.empty()) << "round " << round;
        ASSERT_EQ(games.back().id, base[0].substr(11)) << "round " << round;
        mapped += games.size();
        reported += reports.size();

        // The whole text through the UTF-8 check and line split, too.
        std::string text;
        for (const auto& l : lines) text += l + (rng() % 2 ? "\r\n" : "\n");
        auto ls = lines_of_text(text);
        auto direct = read_hands_from_text(text);
        ASSERT_EQ(bool(ls), bool(direct));
        if (ls) {
            auto hands_of_lines = read_hands(*ls);
            ASSERT_EQ(hands_of_lines, *direct) << "round " << round;
            map_games(std::move(hands_of_lines), [](std::string_view) {});
        }
    }
    // The mutations must reach both outcomes, or the test shows little.
    EXPECT_GT(mapped, 4000u);
    EXPECT_GT(reported, 100u);
}

}  // namespace
