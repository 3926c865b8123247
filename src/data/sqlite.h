#pragma once

#include "util/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace vm::sql {

class Connection;

// A prepared statement. Values are only ever bound, never spliced into the
// text. Columns and parameters count from 0 here (the C API's parameters
// count from 1).
class Statement {
public:
    Statement() = default;
    Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_), owned_(o.owned_) {
        o.stmt_ = nullptr;
    }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, int64_t(value)); }
    Statement& bind_null(int index);
    // Text that stays unchanged until the statement has run: bound without
    // a copy.
    Statement& bind_static(int index, std::string_view text);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // One step: true with a row, false when done; an error text otherwise.
    Result<bool> step();
    // Runs a statement that yields no row of interest to its end.
    Result<void> run();
    void reset();

    bool column_is_null(int col) const;
    std::string column_text(int col) const;
    std::string_view column_text_view(int col) const;  // valid until the next step
    double column_double(int col) const;
    int64_t column_int(int col) const;
    int column_count() const;
    // Rows changed by the connection's last finished statement.
    int64_t changes() const;

    bool valid() const { return stmt_ != nullptr; }
    sqlite3_stmt* raw() const { return stmt_; }

private:
    friend class Connection;
    Statement(sqlite3* conn, sqlite3_stmt* stmt, bool owned) : conn_(conn), stmt_(stmt), owned_(owned) {}
    sqlite3* conn_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = true;  // cached statements belong to their connection
};

// One open database connection, used by one thread at a time. Closed when
// dropped, together with its statement cache.
class Connection {
public:
    // Opens (creating when absent) for reading and writing; URI file names
    // are allowed. The error is the engine's message.
    static Result<Connection> open(const std::string& path);

    Connection(Connection&& o) noexcept;
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // A statement prepared anew, released when the Statement is dropped.
    Result<Statement> prepare(std::string_view sql);
    // A statement kept in this connection's cache by its text and reused;
    // it comes back reset with its bindings cleared.
    Result<Statement> cached(std::string_view sql);
    // Runs one or more statements that take no parameters.
    Result<void> exec(std::string_view sql);

    std::string last_error() const;
    int64_t changes() const;
    sqlite3* raw() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    void close();
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN on construction (IMMEDIATE takes the write lock at once, so a busy
// database is waited for by the busy timeout rather than failing half-way);
// ROLLBACK when dropped without commit().
class Transaction {
public:
    enum class Kind { Deferred, Immediate };
    static Result<Transaction> begin(Connection& conn, Kind kind = Kind::Deferred);
    Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();
    Result<void> commit();
    void rollback();

private:
    explicit Transaction(Connection& c) : conn_(&c) {}
    Connection* conn_ = nullptr;
};

}  // namespace vm::sql
