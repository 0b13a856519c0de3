// SQLite for the whole program: a connection that closes itself, prepared
// statements with typed binds and column reads, and one way of turning a
// failed call into an exception.
//
// Every failure throws sqlite::Error, whose what() is SQLite's own message
// for it ("no such table: asset", "unable to open database file"), so a
// caller can log it as it is. A connection and its statements belong to one
// thread at a time (they are opened without SQLite's own locking); separate
// connections may be used on separate threads at once.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::sqlite {

namespace fs = std::filesystem;

class Error : public std::runtime_error {
public:
    Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }  // SQLite's result code (SQLITE_CANTOPEN, ...)

private:
    int code_;
};

// Gives back `rc` when it reports success (SQLITE_OK, SQLITE_ROW or
// SQLITE_DONE); otherwise throws Error with the connection's message for it,
// or SQLite's text for the code when there is no connection.
int check(int rc, sqlite3* db);

// An open connection; closed when the object goes.
class Db {
public:
    // Opens an existing file so that nothing can be written through the
    // connection (a write fails with SQLITE_READONLY). The path goes to SQLite
    // as a "file:" address with every byte other than letters, digits, "-._~"
    // and "/" percent-encoded, so "?", "#" and "%" in folder names stay part
    // of the path. Throws Error when the file cannot be opened, a missing file
    // included. A file that is not a database opens, and fails at its first
    // statement.
    static Db open_read_only(const fs::path& path);

    // Opens the file for reading and writing, creating it when missing (the
    // same escaping). Throws Error when it cannot.
    static Db open_read_write(const fs::path& path);

    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    sqlite3* get() const { return db_; }

    // Runs statements that give no rows ("BEGIN", "CREATE TABLE ...").
    void exec(const std::string& sql);

    // How long a statement waits for another connection's lock before it
    // fails with SQLITE_BUSY.
    void busy_timeout(std::chrono::milliseconds wait);

private:
    explicit Db(sqlite3* db) : db_(db) {}
    static Db open(const fs::path& path, const char* mode, int flags);

    sqlite3* db_ = nullptr;
};

// One prepared statement on a connection that outlives it.
class Statement {
public:
    Statement(const Db& db, std::string_view sql);  // throws Error (a missing table or column among others)
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1. Texts are copied.
    void bind(int at, std::int64_t value);
    void bind(int at, double value);
    void bind(int at, std::string_view text);
    void bind(int at, std::nullptr_t);
    template <std::integral T>
    void bind(int at, T value) {
        bind(at, static_cast<std::int64_t>(value));
    }
    // nullopt binds NULL.
    template <class T>
    void bind(int at, const std::optional<T>& value) {
        if (value) bind(at, *value);
        else bind(at, nullptr);
    }

    // Runs to the next row: true while there is one, false when done.
    bool step();

    // Makes the statement ready to run again; its bindings stay.
    void reset();

    // Columns count from 0 and read the current row; each converts as SQLite
    // does (an integer read of a text parses its leading digits, ...).
    int type(int col) const { return sqlite3_column_type(stmt_, col); }  // SQLITE_INTEGER, ..., SQLITE_NULL
    bool is_null(int col) const { return type(col) == SQLITE_NULL; }
    std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    std::optional<std::int64_t> optional_int64(int col) const {
        if (is_null(col)) return std::nullopt;
        return int64(col);
    }
    // NULL reads as the empty string. Valid until the next step or reset.
    std::string_view text(int col) const {
        const auto* bytes = sqlite3_column_text(stmt_, col);
        if (!bytes) return {};
        return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
    }

    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace velmora::sqlite
