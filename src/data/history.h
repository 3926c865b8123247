#pragma once

#include "data/sqlite.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vm {

struct GameHistory {
    std::string id;
    std::string created_at;
    std::string updated_at;
    std::string game_type;
    std::string players;
    std::string game_date;
    std::string game_state;
    double pot_size = 0;
    double stakes = 0;
    std::string winner;
    double hero_profit = 0;
    bool went_to_showdown = false;
    bool operator==(const GameHistory&) const = default;
};

// Every stored game, in the order the database yields them; errors read
// "Error loading history: ...".
Result<std::vector<GameHistory>> load_history(sql::Connection& conn);
nlohmann::ordered_json serialize_game_history(const std::vector<GameHistory>& games);

}  // namespace vm
