#pragma once

#include "data/sqlite.h"
#include "hand_reader/records.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vm {

// Whole games per write transaction: small enough that the folder monitor,
// an import and the HUD's readers take turns within the busy timeout.
inline constexpr size_t kGamesPerTransaction = 5000;

struct SaveCounts {
    size_t stored = 0;   // games written with all their rows
    size_t skipped = 0;  // game numbers already stored (or earlier in the list)
};

// Stores the games with their boards, players and actions. Each game goes
// into the same transaction as all its rows, so a failure never leaves part
// of a game; games of transactions committed before a failure stay. The
// failure text names the table whose row failed ("Error saving new game
// history: ...", "Error saving new boards: ...", "Error saving new
// players: ...", "Error saving new player actions: ...").
Result<SaveCounts> save_hands(sql::Connection& conn, std::vector<ParsedGame>&& games);
Result<SaveCounts> save_hands(sql::Connection& conn, std::vector<ParsedGame>&& games,
                              std::chrono::sys_time<std::chrono::nanoseconds> save_time,
                              size_t games_per_transaction = kGamesPerTransaction);

// The same for games packed with pack_game, unpacked one at a time as they
// are written.
Result<SaveCounts> save_packed_hands(sql::Connection& conn, std::vector<std::string>&& packed);
Result<SaveCounts> save_packed_hands(sql::Connection& conn, std::vector<std::string>&& packed,
                                     std::chrono::sys_time<std::chrono::nanoseconds> save_time,
                                     size_t games_per_transaction = kGamesPerTransaction);

}  // namespace vm
