#pragma once

#include "core/exception.h"

#include <QByteArray>
#include <QString>

#include <concepts>
#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over the SQLCipher C API: one connection, its statements, and errors as
// exceptions that keep SQLite's result code (the store decides by it whether a file is damaged).
namespace store {

class SqlError : public Exception {
public:
    SqlError(int code, QString message) : Exception(std::move(message)), m_code(code) {}
    // The primary result code (SQLITE_CORRUPT, SQLITE_NOTADB ...).
    int code() const { return m_code; }
    // The file is unreadable as a store: damaged, or encrypted with another key.
    bool meansDamaged() const;

private:
    int m_code;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Placeholders are numbered from 1.
    Statement& bind(int index, const QString& text);
    Statement& bind(int index, const QByteArray& blob);
    template <std::integral T> Statement& bind(int index, T value) {
        return bindInteger(index, std::int64_t(value));
    }
    Statement& bind(int index, std::nullopt_t);
    // Binds every argument in order, starting at 1.
    template <typename... Args> Statement& bindAll(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // True while a row is there to read.
    bool step();
    // Runs to the end (for statements that change rows).
    void run();
    void reset();

    QString text(int column) const;
    QByteArray blob(int column) const;
    std::int64_t integer(int column) const;
    bool isNull(int column) const;

private:
    Statement& bindInteger(int index, std::int64_t value);
    void check(int rc) const;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when allowed) the file and applies the key: 32 raw bytes, used as the
    // cipher key directly (no passphrase derivation). Nothing is read yet: a wrong key shows
    // at the first read.
    void open(const QString& path, const QByteArray& key, bool create);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    void exec(const char* sql);
    void exec(const QString& sql);
    Statement prepare(const char* sql);
    Statement prepare(const QString& sql);
    // The single value of a one-row query.
    std::int64_t scalar(const char* sql);

    std::int64_t lastInsertRowId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// A transaction (BEGIN IMMEDIATE) rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

private:
    Database& m_db;
    bool m_done = false;
};

// The text of the error a call ended with on this connection.
QString errorOf(sqlite3* db, int rc);

} // namespace store
