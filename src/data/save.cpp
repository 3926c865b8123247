#include "data/save.h"

#include "data/packed_game.h"
#include "data/preflop_counts.h"
#include "data/stored_text.h"
#include "data/time_text.h"
#include "data/uuid.h"

#include <algorithm>
#include <map>

namespace vm {
namespace {

constexpr std::string_view kInsertGame =
    "INSERT INTO game_history (id, created_at, updated_at, game_type, players, game_date, game_state, "
    "pot_size, stakes, winner, hero_profit, went_to_showdown) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING";
constexpr std::string_view kInsertBoard =
    "INSERT INTO board (id, created_at, updated_at, game_id, first_card, second_card, third_card, "
    "turn_card, river_card) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertPlayer =
    "INSERT INTO player (id, created_at, updated_at, game_id, \"name\", stack_size, \"position\", cards) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertAction =
    "INSERT INTO player_action (id, created_at, updated_at, game_id, game_state, player, \"action\", "
    "bet_size, action_number) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kAddCounts =
    "INSERT INTO player_preflop_stats (player, games, actions, voluntary, raised, faced_one, three_bets) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (player) DO UPDATE SET games = games + excluded.games, "
    "actions = actions + excluded.actions, voluntary = voluntary + excluded.voluntary, "
    "raised = raised + excluded.raised, faced_one = faced_one + excluded.faced_one, "
    "three_bets = three_bets + excluded.three_bets";

constexpr std::string_view kGameError = "Error saving new game history";
constexpr std::string_view kBoardError = "Error saving new boards";
constexpr std::string_view kPlayerError = "Error saving new players";
constexpr std::string_view kActionError = "Error saving new player actions";

struct Statements {
    sql::Statement game, board, player, action, counts;
};

// The identifiers of one save, drawn at random up front and handed out in
// ascending order: every row still gets a fresh random version-4 UUID, and
// the key indexes take a save's rows in order instead of all over the file,
// which is what makes a large import fast.
class IdPool {
public:
    void draw(size_t n) {
        ids_.resize(n);
        for (UuidBits& b : ids_) b = draw_uuid_v4();
        std::sort(ids_.begin(), ids_.end());
        next_ = 0;
    }
    void write_next(char* out) {
        if (next_ < ids_.size()) format_uuid(ids_[next_++], out);
        else write_uuid_v4(out);
    }

private:
    std::vector<UuidBits> ids_;
    size_t next_ = 0;
};

struct IdPools {
    IdPool board, player, action;
};

std::string joined_names(const ParsedGame& g) {
    std::string out;
    for (size_t i = 0; i < g.players.size(); ++i) {
        if (i) out += ":::";
        out += g.players[i].name;
    }
    return out;
}

// Writes one game's rows; false with the failure text when a row fails.
// *stored is false when the game number was already there.
Result<bool> write_game(Statements& st, IdPools& ids, const ParsedGame& g, const std::string& now) {
    auto fail = [](std::string_view what, const std::string& msg) {
        return Result<bool>::failure(std::string(what) + ": " + msg);
    };
    char uuid[36];
    auto bind_row_head = [&](sql::Statement& s) {
        IdPool& pool = &s == &st.board ? ids.board : &s == &st.player ? ids.player : ids.action;
        pool.write_next(uuid);
        // the buffers outlive each row's run
        s.bind_static(0, std::string_view(uuid, 36)).bind_static(1, now).bind_static(2, now).bind_static(3, g.id);
    };

    const std::string names = joined_names(g);
    const std::string date = time_text(g.game_date);
    st.game.bind_static(0, g.id)
        .bind_static(1, now)
        .bind_static(2, now)
        .bind_static(3, game_type_text(g.game_type))
        .bind_static(4, names)
        .bind_static(5, date)
        .bind_static(6, street_text(g.game_state))
        .bind(7, money_to_double(g.pot_size))
        .bind(8, money_to_double(g.stakes))
        .bind_static(9, g.winner.name)
        .bind(10, money_to_double(g.hero_profit))
        .bind(11, int64_t(g.went_to_showdown ? 1 : 0));
    if (auto r = st.game.run(); !r) return fail(kGameError, r.error());
    if (st.game.changes() == 0) return false;

    if (g.flop) {
        bind_row_head(st.board);
        st.board.bind(4, card_text((*g.flop)[0])).bind(5, card_text((*g.flop)[1])).bind(6, card_text((*g.flop)[2]));
        if (g.turn) st.board.bind(7, card_text(*g.turn)); else st.board.bind_null(7);
        if (g.river) st.board.bind(8, card_text(*g.river)); else st.board.bind_null(8);
        if (auto r = st.board.run(); !r) return fail(kBoardError, r.error());
    }
    for (const HandPlayer& p : g.players) {
        bind_row_head(st.player);
        st.player.bind_static(4, p.name).bind(5, money_to_double(p.stack_size)).bind_static(6, position_text(p.position));
        if (p.cards) st.player.bind(7, card_text(p.cards->first) + card_text(p.cards->second));
        else st.player.bind_null(7);
        if (auto r = st.player.run(); !r) return fail(kPlayerError, r.error());
    }
    int64_t number = 0;
    for (const StreetActions& street : g.streets) {
        for (const HandAction& a : street.actions) {
            bind_row_head(st.action);
            st.action.bind_static(4, street_text(street.street)).bind_static(5, a.player).bind_static(6, action_text(a.action));
            if (a.amount) st.action.bind(7, money_to_double(*a.amount)); else st.action.bind_null(7);
            st.action.bind(8, ++number);
            if (auto r = st.action.run(); !r) return fail(kActionError, r.error());
        }
    }
    return true;
}

template <class List, class Access, class Count>
Result<SaveCounts> save_all(sql::Connection& conn, List& owned, Access&& game_at, Count&& rows_of,
                            std::chrono::sys_time<std::chrono::nanoseconds> save_time, size_t games_per_transaction) {
    SaveCounts counts;
    if (owned.empty()) return counts;
    GameRowCounts total;
    for (const auto& g : owned) {
        GameRowCounts c = rows_of(g);
        total.boards += c.boards;
        total.players += c.players;
        total.actions += c.actions;
    }
    IdPools ids;
    ids.board.draw(total.boards);
    ids.player.draw(total.players);
    ids.action.draw(total.actions);
    const std::string now = time_text(save_time);
    games_per_transaction = std::max<size_t>(games_per_transaction, 1);

    // The identifiers are random, so every row lands somewhere else in the
    // key indexes: keep their pages in memory while a large save runs.
    conn.exec("PRAGMA cache_size = -262144");
    struct RestoreCache {
        sql::Connection& c;
        ~RestoreCache() { c.exec("PRAGMA cache_size = -2000"); }
    } restore{conn};

    Statements st;
    auto prepare = [&](sql::Statement& slot, std::string_view text, std::string_view what) -> Result<void> {
        auto s = conn.cached(text);
        if (!s) return Result<void>::failure(std::string(what) + ": " + s.error());
        slot = std::move(*s);
        return Ok{};
    };
    if (auto r = prepare(st.game, kInsertGame, kGameError); !r) return Result<SaveCounts>::failure(r.error());
    if (auto r = prepare(st.board, kInsertBoard, kBoardError); !r) return Result<SaveCounts>::failure(r.error());
    if (auto r = prepare(st.player, kInsertPlayer, kPlayerError); !r) return Result<SaveCounts>::failure(r.error());
    if (auto r = prepare(st.action, kInsertAction, kActionError); !r) return Result<SaveCounts>::failure(r.error());
    if (auto r = prepare(st.counts, kAddCounts, kActionError); !r) return Result<SaveCounts>::failure(r.error());

    for (size_t begin = 0; begin < owned.size(); begin += games_per_transaction) {
        size_t end = std::min(owned.size(), begin + games_per_transaction);
        auto tx = sql::Transaction::begin(conn, sql::Transaction::Kind::Immediate);
        if (!tx) return Result<SaveCounts>::failure(std::string(kGameError) + ": " + tx.error());
        SaveCounts batch;
        std::map<std::string, PreflopCounts> preflop;
        for (size_t i = begin; i < end; ++i) {
            const ParsedGame& g = game_at(i);
            auto r = write_game(st, ids, g, now);
            if (!r) return Result<SaveCounts>::failure(r.error());  // the transaction rolls back
            ++(*r ? batch.stored : batch.skipped);
            if (*r) add_preflop_counts(g, preflop);
        }
        // the statistics move with the games, in the same transaction
        for (const auto& [player, c] : preflop) {
            st.counts.bind(0, player).bind(1, c.games).bind(2, c.actions).bind(3, c.voluntary);
            st.counts.bind(4, c.raised).bind(5, c.faced_one).bind(6, c.three_bets);
            if (auto r = st.counts.run(); !r)
                return Result<SaveCounts>::failure(std::string(kActionError) + ": " + r.error());
        }
        if (auto r = tx->commit(); !r) return Result<SaveCounts>::failure(std::string(kGameError) + ": " + r.error());
        counts.stored += batch.stored;
        counts.skipped += batch.skipped;
        // Written games are not needed any more; an import of a million
        // hands should not hold them all until the end.
        for (size_t i = begin; i < end; ++i) {
            typename List::value_type emptied;
            std::swap(owned[i], emptied);
        }
    }
    return counts;
}

}  // namespace

Result<SaveCounts> save_hands(sql::Connection& conn, std::vector<ParsedGame>&& games,
                              std::chrono::sys_time<std::chrono::nanoseconds> save_time,
                              size_t games_per_transaction) {
    std::vector<ParsedGame> owned = std::move(games);
    return save_all(
        conn, owned, [&](size_t i) -> const ParsedGame& { return owned[i]; },
        [](const ParsedGame& g) { return row_counts(g); }, save_time, games_per_transaction);
}

Result<SaveCounts> save_packed_hands(sql::Connection& conn, std::vector<std::string>&& packed,
                                     std::chrono::sys_time<std::chrono::nanoseconds> save_time,
                                     size_t games_per_transaction) {
    std::vector<std::string> owned = std::move(packed);
    ParsedGame current;
    return save_all(
        conn, owned, [&](size_t i) -> const ParsedGame& { return current = unpack_game(owned[i]); },
        [](const std::string& p) { return packed_row_counts(p); }, save_time, games_per_transaction);
}

Result<SaveCounts> save_hands(sql::Connection& conn, std::vector<ParsedGame>&& games) {
    return save_hands(conn, std::move(games),
                      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

Result<SaveCounts> save_packed_hands(sql::Connection& conn, std::vector<std::string>&& packed) {
    return save_packed_hands(conn, std::move(packed),
                             std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

}  // namespace vm
