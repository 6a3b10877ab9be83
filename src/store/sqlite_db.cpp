/*
 * Wraps an SQLCipher connection and its prepared statements in move-only owners, turning each
 * failing SQLite call into an SqlError that keeps the primary result code. A Statement keeps its
 * connection's pointer so errors can quote that connection's message. A Transaction takes the
 * write lock at once and rolls back unless commit() ran.
 */
#include "sqlite_db.h"

#include <QFile>

#include <sqlite3.h>

namespace store {

// Compared against primary codes only, which holds because every SqlError built in this file masks
// its code with 0xff.
bool SqlError::meansDamaged() const {
    return m_code == SQLITE_CORRUPT || m_code == SQLITE_NOTADB;
}

QString errorOf(sqlite3* db, int rc) {
    // When db is null, only the generic text for rc is available.
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return QStringLiteral("Локальное хранилище: %1 (код %2)").arg(QString::fromUtf8(text)).arg(rc);
}

namespace {
[[noreturn]] void fail(sqlite3* db, int rc) {
    // The mask keeps the primary code: an extended code such as SQLITE_IOERR_READ, 266, becomes
    // 10, SQLITE_IOERR.
    throw SqlError(rc & 0xff, errorOf(db, rc));
}
} // namespace

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement already owned is finalized before the other's is taken, so it is not
        // leaked. The source is left with null pointers, which sqlite3_finalize accepts as a
        // no-op.
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) {
        fail(m_db, rc);
    }
}

// A null QString or QByteArray is stored as empty, not NULL: the columns are NOT NULL.
Statement& Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this method returns.
    check(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& blob) {
    // sqlite3_bind_blob binds NULL for a null pointer, so an empty buffer is passed instead to
    // store a zero-length blob.
    check(sqlite3_bind_blob(m_stmt, index, blob.constData() ? blob.constData() : "", int(blob.size()),
                            SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindInteger(int index, std::int64_t value) {
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Reset before throwing, so the caller can bind and step the statement again.
    sqlite3_reset(m_stmt);
    fail(m_db, rc);
}

void Statement::run() {
    while (step()) {
    }
    // reset() also clears the bindings, so the next run needs every placeholder bound again.
    reset();
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

QString Statement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // sqlite3_column_text is called before sqlite3_column_bytes, so the count is that of the UTF-8
    // form. A NULL column gives a null QString.
    return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArray Statement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(m_stmt, column);
    return bytes ? QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(m_stmt, column))
                 : QByteArray();
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Database::~Database() {
    close();
}

void Database::open(const QString& path, const QByteArray& key, bool create) {
    close();
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails; it is read for the message and
    // then closed.
    if (rc != SQLITE_OK) {
        const SqlError error(rc & 0xff, errorOf(db, rc));
        sqlite3_close(db);
        throw error;
    }
    m_db = db;
    sqlite3_extended_result_codes(m_db, 0);
    // A raw key: the random key needs no passphrase stretching, which would only slow each open.
    const QByteArray pragma = "PRAGMA key = \"x'" + key.toHex() + "'\"";
    try {
        exec(pragma.constData());
        // Larger pages than SQLCipher 3's 1 KB default: fewer page decryptions for the index.
        exec("PRAGMA cipher_page_size = 4096");
    } catch (...) {
        close();
        throw;
    }
}

void Database::close() {
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QStringLiteral("Локальное хранилище: %1 (код %2)")
                                 .arg(QString::fromUtf8(message ? message : sqlite3_errstr(rc)))
                                 .arg(rc);
        // The text is built before the message is freed because it reads from it.
        sqlite3_free(message);
        throw SqlError(rc & 0xff, text);
    }
}

void Database::exec(const QString& sql) {
    exec(sql.toUtf8().constData());
}

Statement Database::prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        fail(m_db, rc);
    }
    return Statement(m_db, stmt);
}

Statement Database::prepare(const QString& sql) {
    return prepare(sql.toUtf8().constData());
}

std::int64_t Database::scalar(const char* sql) {
    Statement s = prepare(sql);
    // With no row the result is 0.
    return s.step() ? s.integer(0) : 0;
}

std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const {
    return sqlite3_changes(m_db);
}

Transaction::Transaction(Database& db) : m_db(db) {
    // IMMEDIATE takes the write lock at the start, so a busy database fails here rather than at a
    // later write inside the transaction.
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // m_done is set only after COMMIT succeeds, so a failed commit also ends in ROLLBACK here.
    if (!m_done) {
        try {
            m_db.exec("ROLLBACK");
        } catch (const std::exception&) {
            // Nothing to roll back when the failure already ended the transaction.
        }
    }
}

void Transaction::commit() {
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace store
