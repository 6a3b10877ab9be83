#pragma once

#include <QByteArray>
#include <QString>

namespace store {

class Database;

// Opening the store's file on the writer's connection: the key, WAL, the schema brought up
// to date, and an unreadable file moved aside for a fresh one.
struct FileOpening {
    enum class Outcome { Opened, Created, MovedAside };
    enum class Reason { None, Damaged, WrongKey };
    Outcome outcome = Outcome::Opened;
    Reason reason = Reason::None;
    int previousVersion = 0;
    QString movedTo;
};

// keyIsNew: the key was made in this run, so an existing file cannot have been written with it.
// everyPage: SQLite's check of every page before the file is taken (a big store's pages are all
// read and decrypted; the start-up leaves that to checkEveryPage, run after it). Without it the
// key, the header and the schema are still read. Throws Exception when even a fresh file cannot
// be made (a read-only folder ...).
FileOpening openWriterFile(Database& db, const QString& path, const QByteArray& key, bool keyIsNew,
                           bool everyPage = true);

// SQLite's check of every page, on the writer's connection; throws SqlError (damaged) when a
// page is unreadable.
void checkEveryPage(Database& db);

// The connection settings of the writer (WAL, full checks) or a reader (read-only).
void openConnection(Database& db, const QString& path, const QByteArray& key, bool writer);

// Renames the file (and its log) to "<name>.unreadable-<yyyyMMdd-HHmmss>"; gives the new name.
QString moveAside(const QString& path);
// Deletes the file, its log and shared-memory index.
void removeFiles(const QString& path);

QString keyCheckPath(const QString& path);

} // namespace store
