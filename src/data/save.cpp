#include "data/save.h"

#include "data/packed_game.h"
#include "data/preflop_counts.h"
#include "data/stored_text.h"
#include "data/time_text.h"
#include "data/uuid.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vm {
namespace {

constexpr std::string_view kInsertGame =
    "INSERT INTO game_history (id, created_at, updated_at, game_type, players, game_date, game_state, "
    "pot_size, stakes, winner, hero_profit, went_to_showdown) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING";
// Boards, players and actions go in as many rows per statement: one run of
// a statement costs about as much as the rows it writes. A failed row ends
// the whole transaction, as the save would anyway; with that said up front
// the engine keeps no undo record per statement (a tenth of a save).
constexpr std::string_view kInsertBoard =
    "INSERT OR ROLLBACK INTO board (id, created_at, updated_at, game_id, first_card, second_card, third_card, "
    "turn_card, river_card) VALUES ";
constexpr std::string_view kInsertPlayer =
    "INSERT OR ROLLBACK INTO player (id, created_at, updated_at, game_id, \"name\", stack_size, \"position\", cards) "
    "VALUES ";
constexpr std::string_view kInsertAction =
    "INSERT OR ROLLBACK INTO player_action (id, created_at, updated_at, game_id, game_state, player, \"action\", "
    "bet_size, action_number) VALUES ";
constexpr int kBoardColumns = 9, kPlayerColumns = 8, kActionColumns = 9;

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

// The rows of one transaction, written table by table once its games are
// in. The texts point into the transaction's games, which outlive the rows.
struct BoardRow {
    char id[36];
    const std::string* game;
    char cards[5][2];
    int count;  // 3, 4 or 5 cards
};
struct PlayerRow {
    char id[36];
    const std::string* game;
    const std::string* name;
    double stack;
    std::string_view position;
    char cards[4];
    bool has_cards;
};
struct ActionRow {
    char id[36];
    const std::string* game;
    std::string_view street;
    const std::string* player;
    std::string_view action;
    double bet;
    bool has_bet;
    int64_t number;
};

void put_card(const Card& c, char* out) {
    const std::string t = card_text(c);
    out[0] = t[0];
    out[1] = t[1];
}

struct RowContext {
    std::string_view now;
};

void bind_row(sql::Statement& s, int at, const BoardRow& r, const RowContext& x) {
    s.bind_static(at, std::string_view(r.id, 36)).bind_static(at + 1, x.now).bind_static(at + 2, x.now);
    s.bind_static(at + 3, *r.game);
    for (int c = 0; c < 5; ++c) {
        if (c < r.count) s.bind_static(at + 4 + c, std::string_view(r.cards[c], 2));
        else s.bind_null(at + 4 + c);
    }
}

void bind_row(sql::Statement& s, int at, const PlayerRow& r, const RowContext& x) {
    s.bind_static(at, std::string_view(r.id, 36)).bind_static(at + 1, x.now).bind_static(at + 2, x.now);
    s.bind_static(at + 3, *r.game).bind_static(at + 4, *r.name).bind(at + 5, r.stack);
    s.bind_static(at + 6, r.position);
    if (r.has_cards) s.bind_static(at + 7, std::string_view(r.cards, 4));
    else s.bind_null(at + 7);
}

void bind_row(sql::Statement& s, int at, const ActionRow& r, const RowContext& x) {
    s.bind_static(at, std::string_view(r.id, 36)).bind_static(at + 1, x.now).bind_static(at + 2, x.now);
    s.bind_static(at + 3, *r.game).bind_static(at + 4, r.street).bind_static(at + 5, *r.player);
    s.bind_static(at + 6, r.action);
    if (r.has_bet) s.bind(at + 7, r.bet);
    else s.bind_null(at + 7);
    s.bind(at + 8, r.number);
}

std::string insert_text(std::string_view head, int columns, size_t rows) {
    std::string out(head);
    std::string one = "(?";
    for (int c = 1; c < columns; ++c) one += ", ?";
    one += ")";
    for (size_t r = 0; r < rows; ++r) {
        if (r) out += ", ";
        out += one;
    }
    return out;
}

// One table's insert: a statement of many rows for the bulk, one of a single
// row for the rest.
struct TableInsert {
    sql::Statement one, many;
    size_t rows_per_many = 1;
    int columns = 0;
    std::string_view error;

    template <class Row>
    Result<void> write(const std::vector<Row>& rows, const RowContext& x) {
        size_t i = 0;
        if (rows_per_many > 1) {
            for (; i + rows_per_many <= rows.size(); i += rows_per_many) {
                for (size_t k = 0; k < rows_per_many; ++k) bind_row(many, int(k) * columns, rows[i + k], x);
                if (auto r = many.run(); !r) return failed(r.error());
            }
        }
        for (; i < rows.size(); ++i) {
            bind_row(one, 0, rows[i], x);
            if (auto r = one.run(); !r) return failed(r.error());
        }
        return Ok{};
    }
    Result<void> failed(const std::string& msg) const {
        return Result<void>::failure(std::string(error) + ": " + msg);
    }
};

// Rows per statement: fewer runs pay less per row, but many more rows make
// each statement's bookkeeping dearer again (measured: 16 and 256 slower).
constexpr size_t kRowsPerStatement = 64;

struct Writer {
    sql::Statement game, counts;
    TableInsert board, player, action;
    IdPool board_ids, player_ids, action_ids;
    std::vector<BoardRow> boards;
    std::vector<PlayerRow> players;
    std::vector<ActionRow> actions;
    std::string names, date;
    RowContext context;

    // Writes the game's own row at once and queues the rest; false when the
    // game number was already there.
    Result<bool> add(const ParsedGame& g) {
        names.clear();
        for (size_t i = 0; i < g.players.size(); ++i) {
            if (i) names += ":::";
            names += g.players[i].name;
        }
        date = time_text(g.game_date);
        game.bind_static(0, g.id)
            .bind_static(1, context.now)
            .bind_static(2, context.now)
            .bind_static(3, game_type_text(g.game_type))
            .bind_static(4, names)
            .bind_static(5, date)
            .bind_static(6, street_text(g.game_state))
            .bind(7, money_to_double(g.pot_size))
            .bind(8, money_to_double(g.stakes))
            .bind_static(9, g.winner.name)
            .bind(10, money_to_double(g.hero_profit))
            .bind(11, int64_t(g.went_to_showdown ? 1 : 0));
        if (auto r = game.run(); !r) return Result<bool>::failure(std::string(kGameError) + ": " + r.error());
        if (game.changes() == 0) return false;

        if (g.flop) {
            BoardRow& b = boards.emplace_back();
            board_ids.write_next(b.id);
            b.game = &g.id;
            for (int c = 0; c < 3; ++c) put_card((*g.flop)[c], b.cards[c]);
            b.count = 3;
            if (g.turn) put_card(*g.turn, b.cards[b.count++]);
            if (g.river) put_card(*g.river, b.cards[b.count++]);
        }
        for (const HandPlayer& p : g.players) {
            PlayerRow& r = players.emplace_back();
            player_ids.write_next(r.id);
            r.game = &g.id;
            r.name = &p.name;
            r.stack = money_to_double(p.stack_size);
            r.position = position_text(p.position);
            r.has_cards = p.cards.has_value();
            if (p.cards) {
                put_card(p.cards->first, r.cards);
                put_card(p.cards->second, r.cards + 2);
            }
        }
        int64_t number = 0;
        for (const StreetActions& street : g.streets) {
            for (const HandAction& a : street.actions) {
                ActionRow& r = actions.emplace_back();
                action_ids.write_next(r.id);
                r.game = &g.id;
                r.street = street_text(street.street);
                r.player = &a.player;
                r.action = action_text(a.action);
                r.has_bet = a.amount.has_value();
                r.bet = a.amount ? money_to_double(*a.amount) : 0.0;
                r.number = ++number;
            }
        }
        return true;
    }

    Result<void> write_queued() {
        if (auto r = board.write(boards, context); !r) return r;
        if (auto r = player.write(players, context); !r) return r;
        if (auto r = action.write(actions, context); !r) return r;
        boards.clear();
        players.clear();
        actions.clear();
        return Ok{};
    }
};

int64_t pragma_value(sql::Connection& c, std::string_view name) {
    auto st = c.prepare("PRAGMA " + std::string(name));
    if (!st) return -1;
    auto row = st->step();
    return row && *row ? st->column_int(0) : -1;
}

// Holds the connection's settings for a large save and puts them back.
class SaveSettings {
public:
    explicit SaveSettings(sql::Connection& c)
        : conn_(c), foreign_keys_(pragma_value(c, "foreign_keys")), synchronous_(pragma_value(c, "synchronous")) {
        // Keep the pages the save goes back to (the indexes' growing ends,
        // the games' date index) in memory while a large save runs: 512 MB
        // takes a million hands 6% faster than 256 MB, within the import's
        // memory budget.
        conn_.exec("PRAGMA cache_size = -524288");
        // Every board, player and action row names the game written just
        // before it in the same transaction, so the parent lookup the engine
        // makes for each of them can only succeed: a fifth of a save's time.
        conn_.exec("PRAGMA foreign_keys = OFF");
        // In WAL mode a commit at NORMAL is still atomic and the file stays
        // sound; only the fsync at every commit goes.
        if (synchronous_ > 1 && journal_is_wal()) conn_.exec("PRAGMA synchronous = NORMAL");
        else synchronous_ = -1;
    }
    ~SaveSettings() {
        conn_.exec("PRAGMA cache_size = -2000");
        if (foreign_keys_ == 1) conn_.exec("PRAGMA foreign_keys = ON");
        if (synchronous_ > 1) conn_.exec("PRAGMA synchronous = " + std::to_string(synchronous_));
    }

private:
    bool journal_is_wal() {
        auto st = conn_.prepare("PRAGMA journal_mode");
        if (!st) return false;
        auto row = st->step();
        return row && *row && st->column_text_view(0) == "wal";
    }
    sql::Connection& conn_;
    int64_t foreign_keys_, synchronous_;
};

// Copies committed pages from the WAL into the database file on a second
// connection while the save goes on writing, instead of the engine doing it
// inside every commit of the save (a third of a large save's time). The WAL
// only starts over when everything in it has been copied at the start of a
// write, so once it has grown past a bound the save waits for a pass that
// began after its last commit before writing on.
class Checkpointer {
public:
    static std::unique_ptr<Checkpointer> start(sql::Connection& writer) {
        const char* file = sqlite3_db_filename(writer.raw(), "main");
        if (!file || !*file) return nullptr;
        auto conn = sql::Connection::open(file);
        // a connection only learns of the WAL by reading the file once
        if (!conn || pragma_value(*conn, "schema_version") < 0) return nullptr;
        auto cp = std::unique_ptr<Checkpointer>(new Checkpointer(writer, std::move(*conn)));
        cp->thread_ = std::thread([c = cp.get()] { c->run(); });
        return cp;
    }
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        // the engine's own checkpoints take over again
        writer_.exec("PRAGMA wal_autocheckpoint = " + std::to_string(autocheckpoint_));
    }

    // Before each write transaction of the save.
    void before_write() {
        std::unique_lock lock(mutex_);
        if (frames_ < kWalBoundBytes / page_size_) return;
        done_.wait(lock, [&] { return passes_after_ >= commits_; });
    }

private:
    static constexpr int64_t kWalBoundBytes = 256ll << 20;

    Checkpointer(sql::Connection& writer, sql::Connection conn) : writer_(writer), conn_(std::move(conn)) {
        autocheckpoint_ = pragma_value(writer_, "wal_autocheckpoint");
        if (autocheckpoint_ < 0) autocheckpoint_ = 1000;
        page_size_ = std::max<int64_t>(pragma_value(writer_, "page_size"), 512);
        sqlite3_wal_hook(writer_.raw(), &Checkpointer::on_commit, this);
    }
    static int on_commit(void* self, sqlite3*, const char*, int frames) {
        auto* c = static_cast<Checkpointer*>(self);
        {
            std::lock_guard lock(c->mutex_);
            c->frames_ = frames;
            ++c->commits_;
        }
        c->wake_.notify_all();
        return SQLITE_OK;
    }
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || commits_ > passes_after_; });
            if (commits_ == passes_after_) return;  // stopped with everything copied
            const int64_t seen = commits_;
            lock.unlock();
            sqlite3_wal_checkpoint_v2(conn_.raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
            passes_after_ = seen;
            done_.notify_all();
        }
    }

    sql::Connection& writer_;
    sql::Connection conn_;
    int64_t autocheckpoint_ = 1000, page_size_ = 4096;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    int64_t frames_ = 0;        // in the WAL after the save's last commit
    int64_t commits_ = 0;       // of the save so far
    int64_t passes_after_ = 0;  // the last finished pass began after this many commits
    bool stop_ = false;
    std::thread thread_;
};

template <class List, class Load, class Count>
Result<SaveCounts> save_all(sql::Connection& conn, List& owned, Load&& load, Count&& rows_of,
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
    Writer w;
    w.board_ids.draw(total.boards);
    w.player_ids.draw(total.players);
    w.action_ids.draw(total.actions);
    const std::string now = time_text(save_time);
    w.context.now = now;
    games_per_transaction = std::max<size_t>(games_per_transaction, 1);
    SaveSettings settings(conn);

    auto prepare = [&](sql::Statement& slot, std::string_view text, std::string_view what) -> Result<void> {
        auto s = conn.cached(text);
        if (!s) return Result<void>::failure(std::string(what) + ": " + s.error());
        slot = std::move(*s);
        return Ok{};
    };
    const size_t per_many = kRowsPerStatement;
    auto prepare_table = [&](TableInsert& t, std::string_view head, int columns, std::string_view what) {
        t.columns = columns;
        t.error = what;
        t.rows_per_many = per_many;
        if (auto r = prepare(t.one, insert_text(head, columns, 1), what); !r) return r;
        if (per_many > 1) return prepare(t.many, insert_text(head, columns, per_many), what);
        return Result<void>(Ok{});
    };
    if (auto r = prepare(w.game, kInsertGame, kGameError); !r) return Result<SaveCounts>::failure(r.error());
    if (auto r = prepare_table(w.board, kInsertBoard, kBoardColumns, kBoardError); !r)
        return Result<SaveCounts>::failure(r.error());
    if (auto r = prepare_table(w.player, kInsertPlayer, kPlayerColumns, kPlayerError); !r)
        return Result<SaveCounts>::failure(r.error());
    if (auto r = prepare_table(w.action, kInsertAction, kActionColumns, kActionError); !r)
        return Result<SaveCounts>::failure(r.error());
    if (auto r = prepare(w.counts, kAddCounts, kActionError); !r) return Result<SaveCounts>::failure(r.error());

    // A save of one transaction leaves the copying to the engine.
    std::unique_ptr<Checkpointer> checkpointer;
    if (owned.size() > games_per_transaction) checkpointer = Checkpointer::start(conn);

    // the games of one transaction, kept until its rows are written
    std::vector<ParsedGame> slots(std::min(games_per_transaction, owned.size()));
    for (size_t begin = 0; begin < owned.size(); begin += games_per_transaction) {
        size_t end = std::min(owned.size(), begin + games_per_transaction);
        if (checkpointer) checkpointer->before_write();
        auto tx = sql::Transaction::begin(conn, sql::Transaction::Kind::Immediate);
        if (!tx) return Result<SaveCounts>::failure(std::string(kGameError) + ": " + tx.error());
        SaveCounts batch;
        std::map<std::string, PreflopCounts> preflop;
        for (size_t i = begin; i < end; ++i) {
            const ParsedGame& g = load(i, slots[i - begin]);
            auto r = w.add(g);
            if (!r) return Result<SaveCounts>::failure(r.error());  // the transaction rolls back
            ++(*r ? batch.stored : batch.skipped);
            if (*r) add_preflop_counts(g, preflop);
        }
        if (auto r = w.write_queued(); !r) return Result<SaveCounts>::failure(r.error());
        // the statistics move with the games, in the same transaction
        for (const auto& [player, c] : preflop) {
            w.counts.bind(0, player).bind(1, c.games).bind(2, c.actions).bind(3, c.voluntary);
            w.counts.bind(4, c.raised).bind(5, c.faced_one).bind(6, c.three_bets);
            if (auto r = w.counts.run(); !r)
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
        conn, owned, [&](size_t i, ParsedGame&) -> const ParsedGame& { return owned[i]; },
        [](const ParsedGame& g) { return row_counts(g); }, save_time, games_per_transaction);
}

Result<SaveCounts> save_packed_hands(sql::Connection& conn, std::vector<std::string>&& packed,
                                     std::chrono::sys_time<std::chrono::nanoseconds> save_time,
                                     size_t games_per_transaction) {
    std::vector<std::string> owned = std::move(packed);
    return save_all(
        conn, owned, [&](size_t i, ParsedGame& slot) -> const ParsedGame& { return slot = unpack_game(owned[i]); },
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
