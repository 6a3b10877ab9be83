#pragma once

struct sqlite3;

namespace store {

// Registers the "quillo" full-text tokenizer on a connection: SQLite's unicode61 (case folded,
// Latin accents removed, arguments passed through) that also reads "ё" as "е", so "еще" finds
// "ещё" the way a Russian reader expects. Offsets stay those of the original text (both letters
// are two bytes in UTF-8), so snippets show the text as written. Every connection that reads or
// writes the index needs it. Throws store::SqlError.
void registerTokenizer(sqlite3* db);

// The same folding of "ё", for callers that prepare query terms.
void foldYo(char* utf8, int length);

} // namespace store
