#pragma once

#include "hand_reader/hand_reader.h"
#include "hand_reader/records.h"
#include "util/decimal.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vm::testing {

inline Decimal dec(std::string_view s) {
    auto d = Decimal::parse(s);
    if (!d) throw std::invalid_argument(std::string(s));
    return *d;
}

// Written out independently of the reader under test.
inline Card card(std::string_view s) {
    static const std::string_view ranks = "23456789TJQKA", suits = "dhcs";
    return Card{Suit(suits.find(s[1])), CardRank(ranks.find(s[0]))};
}

inline std::string golden_path(std::string_view name) {
    return std::string(VM_SOURCE_DIR) + "/tests/data/hands/" + std::string(name);
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The bracket text of the body's first line holding `post` ("$0.02" of
// "Cy posts big blind [$0.02]"; the second amount of "[$0.01 + $0.02]").
inline std::string posted_text(std::string_view body, std::string_view post, std::string_view fallback) {
    size_t at = body.find(post);
    if (at == std::string_view::npos) return std::string(fallback);
    size_t open = body.find('[', at), close = body.find(']', at);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::string(fallback);
    std::string_view inside = body.substr(open + 1, close - open - 1);
    if (size_t plus = inside.find('+'); plus != std::string_view::npos) inside = inside.substr(plus + 1);
    while (!inside.empty() && inside.front() == ' ') inside.remove_prefix(1);
    while (!inside.empty() && inside.back() == ' ') inside.remove_suffix(1);
    return std::string(inside);
}

// A cash hand of the client's shape around `body` (seat lines, posts, the
// dealt line, actions and summary), with the player count taken from the
// body's seat lines. The header's levels are `levels` ("$0.01/$0.02") or,
// when empty, the body's first small-blind and big-blind posts.
inline std::string cash_hand(std::string_view id, int button, std::string_view body, std::string_view levels = {}) {
    int seats = 0;
    for (size_t pos = 0; pos < body.size();) {
        size_t nl = body.find('\n', pos);
        if (body.substr(pos).starts_with("Seat ")) ++seats;
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    std::string t;
    t += "#Game No : " + std::string(id) + "\n";
    t += "***** 888poker Hand History for Game " + std::string(id) + " *****\n";
    const std::string level_text = levels.empty() ? posted_text(body, "posts small blind", "$0.01") + "/" +
                                                        posted_text(body, "posts big blind", "$0.02")
                                                  : std::string(levels);
    t += level_text + " Blinds No Limit Holdem - *** 24 08 2025 07:06:37\n";
    t += "Table Oslo 6 Max (Real Money)\n";
    t += "Seat " + std::to_string(button) + " is the button\n";
    t += "Total number of players : " + std::to_string(seats) + "\n";
    t += body;
    return t;
}

struct Mapped {
    std::vector<ParsedGame> games;
    std::vector<std::string> reports;
};

inline Mapped map_text(std::string_view text) {
    Mapped m;
    auto lines = lines_of_text(text);
    if (!lines) throw std::runtime_error(lines.error());
    m.games = map_games(read_hands(*lines), [&](std::string_view l) { m.reports.emplace_back(l); });
    return m;
}

}  // namespace vm::testing
