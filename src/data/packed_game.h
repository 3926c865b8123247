#pragma once

#include "hand_reader/records.h"

#include <string>
#include <string_view>

namespace vm {

// A game record packed into one byte string, a fraction of the record's own
// size: an import holds every game of its files until the save, and a
// million records would not fit the memory of a player's machine.
// unpack_game(pack_game(g)) == g, field for field and digit for digit.
std::string pack_game(const ParsedGame& game);
ParsedGame unpack_game(std::string_view packed);

// The number of rows the game will take, read from the front of its bytes.
struct GameRowCounts {
    size_t boards = 0, players = 0, actions = 0;
};
GameRowCounts row_counts(const ParsedGame& game);
GameRowCounts packed_row_counts(std::string_view packed);

}  // namespace vm
