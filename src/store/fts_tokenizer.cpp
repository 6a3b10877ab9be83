/*
 * Wraps SQLite's unicode61 FTS3/4 tokenizer in a module of its own that folds the input before the
 * inner tokenizer sees it, and registers that module on a connection under the name "quillo".
 * registerTokenizer looks up the unicode61 module pointer once per process and keeps it in
 * g_inner. Every callback of kModule forwards to that module, wrapping its tokenizer and cursor in
 * Tokenizer and Cursor: SQLite holds the outer object, and the inner one is reached through it.
 * Registration runs while a TokenizerSwitch has fts3_tokenizer() enabled on the connection.
 */
#include "fts_tokenizer.h"

#include "sqlite_db.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>

// The FTS3/4 tokenizer interface (fts3_tokenizer.h, which the library does not install; its
// layout is a stable, documented ABI). The shipped SQLite has FTS3/4 and no FTS5.
extern "C" {
struct sqlite3_tokenizer_module;
struct sqlite3_tokenizer {
    const sqlite3_tokenizer_module* pModule;
};
struct sqlite3_tokenizer_cursor {
    sqlite3_tokenizer* pTokenizer;
};
struct sqlite3_tokenizer_module {
    int iVersion;
    int (*xCreate)(int argc, const char* const* argv, sqlite3_tokenizer** ppTokenizer);
    int (*xDestroy)(sqlite3_tokenizer* pTokenizer);
    int (*xOpen)(sqlite3_tokenizer* pTokenizer, const char* pInput, int nBytes,
                 sqlite3_tokenizer_cursor** ppCursor);
    int (*xClose)(sqlite3_tokenizer_cursor* pCursor);
    int (*xNext)(sqlite3_tokenizer_cursor* pCursor, const char** ppToken, int* pnBytes, int* piStartOffset,
                 int* piEndOffset, int* piPosition);
};
}

namespace {

// SQLite's own unicode61 module: one static object of the library, the same for every connection.
std::atomic<const sqlite3_tokenizer_module*> g_inner{nullptr};

// base must stay the first member: SQLite keeps a pointer to base, and destroy and open cast that
// pointer back to the whole Tokenizer.
struct Tokenizer {
    sqlite3_tokenizer base;
    sqlite3_tokenizer* inner;
};

// base must stay first for the same cast in close and next.
struct Cursor {
    sqlite3_tokenizer_cursor base;
    sqlite3_tokenizer_cursor* inner;
    // Read by the inner cursor until close, which ends the inner cursor before this string is
    // freed with the Cursor.
    std::string text; // the folded copy the inner cursor reads
};

// Arguments from the table's tokenize clause go to unicode61 unchanged. On failure the wrapper is
// freed and SQLite gets only the error code.
int create(int argc, const char* const* argv, sqlite3_tokenizer** out) {
    auto* tokenizer = new Tokenizer{};
    const int rc = g_inner.load()->xCreate(argc, argv, &tokenizer->inner);
    if (rc != SQLITE_OK) {
        delete tokenizer;
        return rc;
    }
    // The caller of xCreate fills in pModule. SQLite only sees the outer object, so the inner one
    // gets its module here.
    tokenizer->inner->pModule = g_inner.load();
    *out = &tokenizer->base;
    return SQLITE_OK;
}

int destroy(sqlite3_tokenizer* base) {
    auto* tokenizer = reinterpret_cast<Tokenizer*>(base);
    g_inner.load()->xDestroy(tokenizer->inner);
    delete tokenizer;
    return SQLITE_OK;
}

int open(sqlite3_tokenizer* base, const char* input, int bytes, sqlite3_tokenizer_cursor** out) {
    auto* tokenizer = reinterpret_cast<Tokenizer*>(base);
    auto* cursor = new Cursor{};
    // A negative byte count means the input ends at its NUL. A null input becomes an empty text.
    // The folding works on this copy because SQLite's input is const.
    cursor->text.assign(input ? input : "",
                        input ? (bytes < 0 ? std::strlen(input) : std::size_t(bytes)) : 0);
    // Folding keeps the length, so the offsets the inner cursor reports also hold for the original
    // input.
    store::foldYo(cursor->text.data(), int(cursor->text.size()));
    const int rc = g_inner.load()->xOpen(tokenizer->inner, cursor->text.data(), int(cursor->text.size()),
                                         &cursor->inner);
    if (rc != SQLITE_OK) {
        delete cursor;
        return rc;
    }
    // Filled in here for the same reason as pModule in create.
    cursor->inner->pTokenizer = tokenizer->inner;
    *out = &cursor->base;
    return SQLITE_OK;
}

// The inner cursor is closed first, while the text it read is still alive.
int close(sqlite3_tokenizer_cursor* base) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    g_inner.load()->xClose(cursor->inner);
    delete cursor;
    return SQLITE_OK;
}

// Tokens, offsets and positions come straight from the inner cursor. A token points into the
// folded copy, which lives until close.
int next(sqlite3_tokenizer_cursor* base, const char** token, int* bytes, int* start, int* end,
         int* position) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    return g_inner.load()->xNext(cursor->inner, token, bytes, start, end, position);
}

// Version 0 of the interface: the five callbacks in the order the struct declares them.
const sqlite3_tokenizer_module kModule{0, create, destroy, open, close, next};

// fts3_tokenizer() hands pointers in and out as blobs; it is allowed only for the moment of
// registration, so no SQL can plant a pointer later.
class TokenizerSwitch {
public:
    // Disabled again in the destructor, so the function is switched off even when registration
    // throws.
    explicit TokenizerSwitch(sqlite3* db) : m_db(db) { set(1); }
    ~TokenizerSwitch() { set(0); }

private:
    void set(int on) { sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, on, nullptr); }
    sqlite3* m_db;
};

// SQLITE_ROW and SQLITE_DONE pass, so a step result can be checked too. Other codes throw with the
// primary code, the low byte of an extended code.
void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw store::SqlError(rc & 0xff, store::errorOf(db, rc));
    }
}

} // namespace

namespace store {

// Scans byte pairs. Each match skips its second byte, so that byte is never taken as the lead of
// another pair. A length under 2 changes nothing.
void foldYo(char* utf8, int length) {
    for (int i = 0; i + 1 < length; ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const auto tail = static_cast<unsigned char>(utf8[i + 1]);
        if (lead == 0xD1 && tail == 0x91) { // ё -> е
            utf8[i] = char(0xD0);
            utf8[i + 1] = char(0xB5);
            ++i;
        } else if (lead == 0xD0 && tail == 0x81) { // Ё -> Е
            // The uppercase pair shares its lead byte with its replacement, so only the second
            // byte changes.
            utf8[i + 1] = char(0x95);
            ++i;
        }
    }
}

void registerTokenizer(sqlite3* db) {
    TokenizerSwitch allowed(db);
    sqlite3_stmt* stmt = nullptr;
    // Only the first registration in the process looks the module up; later connections reuse
    // g_inner.
    if (!g_inner) {
        check(db, sqlite3_prepare_v2(db, "SELECT fts3_tokenizer('unicode61')", -1, &stmt, nullptr));
        const int rc = sqlite3_step(stmt);
        const sqlite3_tokenizer_module* inner = nullptr;
        // The blob holds the pointer's raw bytes. A blob of any other size leaves inner null,
        // which ends in the error below.
        if (rc == SQLITE_ROW && sqlite3_column_bytes(stmt, 0) == int(sizeof(inner))) {
            std::memcpy(&inner, sqlite3_column_blob(stmt, 0), sizeof(inner));
        }
        // Finalized before check, so a failed step does not leave the statement open.
        sqlite3_finalize(stmt);
        check(db, rc);
        // A null is stored too, so the next call tries the lookup again before it throws.
        g_inner = inner;
        if (!inner) {
            throw SqlError(SQLITE_ERROR, QStringLiteral("Локальное хранилище: нет токенизатора unicode61"));
        }
    }
    const sqlite3_tokenizer_module* module = &kModule;
    check(db, sqlite3_prepare_v2(db, "SELECT fts3_tokenizer('quillo', ?)", -1, &stmt, nullptr));
    // The blob carries the address of kModule. SQLITE_TRANSIENT has SQLite copy those bytes before
    // the local variable goes out of scope.
    sqlite3_bind_blob(stmt, 1, &module, sizeof(module), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    check(db, rc);
}

} // namespace store
