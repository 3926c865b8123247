#include "data/history.h"

#include <cmath>

namespace vm {

Result<std::vector<GameHistory>> load_history(sql::Connection& conn) {
    using R = Result<std::vector<GameHistory>>;
    auto fail = [](const std::string& msg) { return R::failure("Error loading history: " + msg); };
    auto st = conn.cached(
        "SELECT id, created_at, updated_at, game_type, players, game_date, game_state, pot_size, stakes, "
        "winner, hero_profit, went_to_showdown FROM game_history");
    if (!st) return fail(st.error());
    std::vector<GameHistory> out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        GameHistory g;
        g.id = st->column_text(0);
        g.created_at = st->column_text(1);
        g.updated_at = st->column_text(2);
        g.game_type = st->column_text(3);
        g.players = st->column_text(4);
        g.game_date = st->column_text(5);
        g.game_state = st->column_text(6);
        g.pot_size = st->column_double(7);
        g.stakes = st->column_double(8);
        g.winner = st->column_text(9);
        g.hero_profit = st->column_double(10);
        g.went_to_showdown = st->column_int(11) != 0;
        out.push_back(std::move(g));
    }
    return out;
}

nlohmann::ordered_json serialize_game_history(const std::vector<GameHistory>& games) {
    auto number = [](double x) { return std::isfinite(x) ? nlohmann::ordered_json(x) : nlohmann::ordered_json(); };
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const GameHistory& g : games) {
        nlohmann::ordered_json o;
        o["id"] = g.id;
        o["created_at"] = g.created_at;
        o["updated_at"] = g.updated_at;
        o["game_type"] = g.game_type;
        o["players"] = g.players;
        o["game_date"] = g.game_date;
        o["game_state"] = g.game_state;
        o["pot_size"] = number(g.pot_size);
        o["stakes"] = number(g.stakes);
        o["winner"] = g.winner;
        o["hero_profit"] = number(g.hero_profit);
        o["went_to_showdown"] = g.went_to_showdown;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace vm
