#pragma once

namespace store {

class Database;

// The store's schema version (PRAGMA user_version). Each step moves a store one version on;
// a store from a newer program is refused rather than guessed at.
inline constexpr int kSchemaVersion = 3;

// Brings a store of any older version (0: empty) to kSchemaVersion, each step in its own
// transaction. Gives the version the store had. Throws store::SqlError.
int migrate(Database& db);

} // namespace store
