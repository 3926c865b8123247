#include "data/sqlite.h"

#include <sqlite3.h>

namespace vm::sql {

// ---- Statement ----

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        this->~Statement();
        conn_ = o.conn_;
        stmt_ = o.stmt_;
        owned_ = o.owned_;
        o.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    if (!stmt_) return;
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    stmt_ = nullptr;
}

Statement& Statement::bind(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index + 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Statement& Statement::bind_static(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index + 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    sqlite3_bind_double(stmt_, index + 1, value);
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index + 1, value);
    return *this;
}

Statement& Statement::bind_null(int index) {
    sqlite3_bind_null(stmt_, index + 1);
    return *this;
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Result<bool>::failure(sqlite3_errmsg(conn_));
}

Result<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) {
            std::string error = r.error();
            sqlite3_reset(stmt_);
            return Result<void>::failure(std::move(error));
        }
        if (!*r) break;
    }
    sqlite3_reset(stmt_);
    return Ok{};
}

void Statement::reset() { sqlite3_reset(stmt_); }

bool Statement::column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::string Statement::column_text(int col) const { return std::string(column_text_view(col)); }

std::string_view Statement::column_text_view(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt_, col))};
}

double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }
int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }
int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int64_t Statement::changes() const { return sqlite3_changes64(conn_); }

// ---- Connection ----

Result<Connection> Connection::open(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return Result<Connection>::failure(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Connection::Connection(Connection&& o) noexcept : db_(o.db_), cache_(std::move(o.cache_)) {
    o.db_ = nullptr;
    o.cache_.clear();
}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        close();
        db_ = o.db_;
        cache_ = std::move(o.cache_);
        o.db_ = nullptr;
        o.cache_.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return Result<Statement>::failure(sqlite3_errmsg(db_));
    return Statement(db_, stmt, true);
}

Result<Statement> Connection::cached(std::string_view sql) {
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
        if (rc != SQLITE_OK) return Result<Statement>::failure(sqlite3_errmsg(db_));
        it = cache_.emplace(std::string(sql), stmt).first;
    }
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return Statement(db_, it->second, false);
}

Result<void> Connection::exec(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string error = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return Result<void>::failure(std::move(error));
    }
    return Ok{};
}

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn, Kind kind) {
    auto r = conn.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!r) return Result<Transaction>::failure(r.error());
    return Transaction(conn);
}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
    if (!conn_) return Result<void>::failure("transaction already ended");
    auto r = conn_->exec("COMMIT");
    if (!r) {
        // A failed COMMIT can leave the transaction open; end it so nothing
        // of it is kept.
        rollback();
        return r;
    }
    conn_ = nullptr;
    return Ok{};
}

void Transaction::rollback() {
    if (!conn_) return;
    if (!sqlite3_get_autocommit(conn_->raw())) conn_->exec("ROLLBACK");
    conn_ = nullptr;
}

}  // namespace vm::sql
