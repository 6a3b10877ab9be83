#include "schema.h"

#include "sqlite_db.h"

#include <sqlite3.h>

namespace store {

namespace {

// Version 1: the records per account. Times are milliseconds since the epoch (UTC).
// Rows of an account hang on its row in `accounts`, so removing that row removes them all.
const char* const kVersion1 = R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  client_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  UNIQUE (client_id, user_id)
);
CREATE TABLE chats (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  updated INTEGER NOT NULL DEFAULT 0,
  last_message_at INTEGER NOT NULL DEFAULT 0,
  last_direction TEXT NOT NULL DEFAULT '',
  last_text TEXT NOT NULL DEFAULT '',
  buyer_name TEXT NOT NULL DEFAULT '',
  listing_title TEXT NOT NULL DEFAULT '',
  record BLOB NOT NULL,
  UNIQUE (account_id, chat_id)
);
CREATE INDEX chats_by_last_message ON chats (account_id, last_message_at DESC);
CREATE TABLE messages (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  created INTEGER NOT NULL,
  direction TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL DEFAULT '',
  record BLOB NOT NULL,
  UNIQUE (account_id, message_id)
);
CREATE INDEX messages_by_chat ON messages (account_id, chat_id, created);
CREATE INDEX messages_by_created ON messages (created);
CREATE TABLE read_marks (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  read_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, chat_id)
);
CREATE TABLE drafts (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  text TEXT NOT NULL,
  updated INTEGER NOT NULL,
  PRIMARY KEY (account_id, chat_id)
);
CREATE TABLE quick_replies (
  id INTEGER PRIMARY KEY,
  account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  title TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE TABLE chat_prefs (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (account_id, chat_id, name)
);
)sql";

// Version 2: the outbox, and the full-text index over message texts and chat names.
// The index tables read their text from the record tables (external content), so no text is
// kept twice; triggers keep them in step. The shipped SQLite has FTS4, not FTS5. Prefix
// indexes for one and two letters: those prefixes span the most words, so the first keystrokes
// would otherwise merge thousands of word lists; longer prefixes are a narrow range anyway.
const char* const kVersion2 = R"sql(
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  image_path TEXT NOT NULL DEFAULT '',
  state INTEGER NOT NULL,
  created INTEGER NOT NULL,
  message_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX outbox_by_account ON outbox (account_id, created);

CREATE VIRTUAL TABLE message_index USING fts4(content="messages", text,
  tokenize=quillo "remove_diacritics=1", prefix="1,2");
CREATE TRIGGER messages_index_bu BEFORE UPDATE OF text ON messages BEGIN
  DELETE FROM message_index WHERE docid = old.id;
END;
CREATE TRIGGER messages_index_bd BEFORE DELETE ON messages BEGIN
  DELETE FROM message_index WHERE docid = old.id;
END;
CREATE TRIGGER messages_index_au AFTER UPDATE OF text ON messages BEGIN
  INSERT INTO message_index (docid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER messages_index_ai AFTER INSERT ON messages BEGIN
  INSERT INTO message_index (docid, text) VALUES (new.id, new.text);
END;
INSERT INTO message_index (docid, text) SELECT id, text FROM messages;

CREATE VIRTUAL TABLE chat_index USING fts4(content="chats", buyer_name, listing_title,
  tokenize=quillo "remove_diacritics=1", prefix="1,2");
CREATE TRIGGER chats_index_bu BEFORE UPDATE OF buyer_name, listing_title ON chats BEGIN
  DELETE FROM chat_index WHERE docid = old.id;
END;
CREATE TRIGGER chats_index_bd BEFORE DELETE ON chats BEGIN
  DELETE FROM chat_index WHERE docid = old.id;
END;
CREATE TRIGGER chats_index_au AFTER UPDATE OF buyer_name, listing_title ON chats BEGIN
  INSERT INTO chat_index (docid, buyer_name, listing_title) VALUES (new.id, new.buyer_name, new.listing_title);
END;
CREATE TRIGGER chats_index_ai AFTER INSERT ON chats BEGIN
  INSERT INTO chat_index (docid, buyer_name, listing_title) VALUES (new.id, new.buyer_name, new.listing_title);
END;
INSERT INTO chat_index (docid, buyer_name, listing_title) SELECT id, buyer_name, listing_title FROM chats;
)sql";

// Version 3: both indexes keep their word lists newest first (order=DESC). Search lists the
// newest hits first, and an index read in its own order stops after the hits it needs; in the
// other order SQLite loads the whole list of every word first, which for a one-letter prefix
// is most of the messages (tens of milliseconds a keystroke at a million messages). The index
// is made anew from the record tables; the triggers stay (they name the index, not its order).
// Prefix lengths are bytes of UTF-8: a Cyrillic letter is two, so "2,4" are one and two
// Russian letters (the widest prefixes, read through their own index and so in order too);
// "1" keeps one Latin letter or digit.
const char* const kVersion3 = R"sql(
DROP TABLE message_index;
CREATE VIRTUAL TABLE message_index USING fts4(content="messages", text,
  tokenize=quillo "remove_diacritics=1", prefix="1,2,4", order=DESC);
INSERT INTO message_index (docid, text) SELECT id, text FROM messages;
DROP TABLE chat_index;
CREATE VIRTUAL TABLE chat_index USING fts4(content="chats", buyer_name, listing_title,
  tokenize=quillo "remove_diacritics=1", prefix="1,2,4", order=DESC);
INSERT INTO chat_index (docid, buyer_name, listing_title) SELECT id, buyer_name, listing_title FROM chats;
)sql";

const char* const kSteps[] = {kVersion1, kVersion2, kVersion3};
static_assert(std::size(kSteps) == kSchemaVersion);

} // namespace

int migrate(Database& db) {
    const int found = int(db.scalar("PRAGMA user_version"));
    if (found > kSchemaVersion) {
        throw SqlError(SQLITE_ERROR,
                       QStringLiteral("Локальное хранилище создано более новой версией программы (схема %1)")
                           .arg(found));
    }
    for (int version = found; version < kSchemaVersion; ++version) {
        Transaction step(db);
        db.exec(kSteps[version]);
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        step.commit();
    }
    return found;
}

} // namespace store
