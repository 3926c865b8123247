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

}  // namespace vm
