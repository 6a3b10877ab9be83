/*
 * Opens the store's file on a writer or a reader connection with that role's settings, can check
 * every page, and brings the schema up to date. When an existing file cannot be read,
 * openWriterFile moves it aside and makes a fresh one. It uses a key fingerprint kept in a side
 * file to report a wrong key rather than damage.
 */
#include "store_file.h"

#include "schema.h"
#include "sqlite_db.h"
#include "store_key.h"

#include "fts_tokenizer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

namespace store {

namespace {

const QString kWal = QStringLiteral("-wal");
const QString kShm = QStringLiteral("-shm");

QByteArray readKeyCheck(const QString& path) {
    QFile file(keyCheckPath(path));
    // A missing or unreadable check file gives an empty array, which openWriterFile treats as no
    // record of the key.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeKeyCheck(const QString& path, const QByteArray& key) {
    const QByteArray fingerprint = keyFingerprint(key);
    // Rewritten only when the stored fingerprint differs. QSaveFile replaces the file only on
    // commit, so a half-written fingerprint never lands, and a failed open leaves the old one.
    if (readKeyCheck(path) == fingerprint) {
        return;
    }
    QSaveFile file(keyCheckPath(path));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(fingerprint);
        file.commit();
    }
}

} // namespace

QString keyCheckPath(const QString& path) {
    return path + QStringLiteral(".keycheck");
}

void openConnection(Database& db, const QString& path, const QByteArray& key, bool writer) {
    // Only the writer may create the file; a reader opening a missing path fails.
    db.open(path, key, writer);
    try {
        registerTokenizer(db.handle());
        db.exec("PRAGMA busy_timeout = 5000");
        // The first read decrypts page 1: a wrong key or a damaged header fails here.
        db.scalar("SELECT count(*) FROM sqlite_master");
        if (writer) {
            db.exec("PRAGMA foreign_keys = ON");
            db.exec("PRAGMA journal_mode = WAL");
            // In WAL mode a commit survives the process being killed; only a power cut can
            // take the last transactions, never the file's consistency.
            db.exec("PRAGMA synchronous = NORMAL");
            // The index's merges touch many pages; each page read from disk is decrypted, so the
            // writer keeps more of them (16 MB) than SQLite's 2 MB default.
            db.exec("PRAGMA cache_size = -16384");
        } else {
            db.exec("PRAGMA query_only = 1");
        }
    } catch (...) {
        db.close();
        throw;
    }
}

void checkEveryPage(Database& db) {
    Statement check = db.prepare("PRAGMA quick_check");
    // quick_check returns the single row "ok" for a sound file; otherwise its first row describes
    // a problem. SQLITE_CORRUPT makes the error count as damage.
    if (check.step() && check.text(0) != QLatin1String("ok")) {
        throw SqlError(SQLITE_CORRUPT, QStringLiteral("Локальное хранилище повреждено: ") + check.text(0));
    }
}

FileOpening openWriterFile(Database& db, const QString& path, const QByteArray& key, bool keyIsNew,
                           bool everyPage) {
    FileOpening opening;
    // Read before opening, because opening as writer creates the file.
    const bool existed = QFileInfo::exists(path);
    auto openAndCheck = [&] {
        openConnection(db, path, key, true);
        if (everyPage) {
            try {
                checkEveryPage(db);
            } catch (...) {
                db.close();
                throw;
            }
        }
        opening.previousVersion = migrate(db);
    };
    try {
        openAndCheck();
        opening.outcome = existed ? FileOpening::Outcome::Opened : FileOpening::Outcome::Created;
    } catch (const SqlError& e) {
        // A fresh file, or a failure that is not damage such as a busy or I/O error, goes to the
        // caller untouched.
        if (!existed || !e.meansDamaged()) {
            throw;
        }
        db.close();
        const QByteArray check = readKeyCheck(path);
        // A key made in this run, or a stored fingerprint that differs, means a wrong key. A
        // missing or matching fingerprint leaves damage as the reason.
        opening.reason = keyIsNew || (!check.isEmpty() && check != keyFingerprint(key))
                             ? FileOpening::Reason::WrongKey
                             : FileOpening::Reason::Damaged;
        opening.movedTo = moveAside(path);
        opening.outcome = FileOpening::Outcome::MovedAside;
        // Outside the try: if the fresh file fails too, the error reaches the caller.
        openAndCheck();
    }
    writeKeyCheck(path, key);
    return opening;
}

QString moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    }
    if (!QFile::rename(path, aside)) {
        throw Exception(QStringLiteral("Не удалось убрать повреждённое локальное хранилище: ") + path);
    }
    // The log follows the file so the set-aside copy stays whole; the shared-memory index is
    // removed, and neither result is checked.
    QFile::rename(path + kWal, aside + kWal);
    QFile::remove(path + kShm);
    return aside;
}

void removeFiles(const QString& path) {
    for (const QString& suffix : {QString(), kWal, kShm}) {
        // Absent files are skipped; the first one that cannot be removed stops the loop with an
        // error.
        if (QFileInfo::exists(path + suffix) && !QFile::remove(path + suffix)) {
            throw Exception(QStringLiteral("Не удалось удалить локальные данные: ") + path + suffix);
        }
    }
}

} // namespace store
