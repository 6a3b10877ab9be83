#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QSettings;

// The per-user key-value preferences store. Every user opens it through here and
// gets the same process-wide instance: the native per-user store, or the INI file
// "<dir>/quillo.ini" when a settings folder is configured (tests, demo, portable use).
namespace preferences {

// Chooses the location before the first open. An empty dir means the native store.
void setLocation(const QString& settingsDir);
QString location();

// Opens (once) and gives the process-wide store.
QCoro::Task<QSettings*> open();
QSettings* openNow();

// Writes pending changes to disk; throws Exception when the store reports an error.
void flush(QSettings& store);

// The configured settings folder; empty for the native per-user store.
QString folder();

// Removes what a save cut short by a kill leaves beside the store's file "F": the saver's
// temporary "F.XXXXXX" and a lock "F.lock" (or "F.lock.rmlock") whose owner process is gone.
// While a running process holds the lock it may be saving, so nothing is removed then; the
// store's file is never touched. Gives the names removed.
QStringList removeSaveLeftovers();

// Drops the process-wide instance so that the next open re-reads the file (tests only).
void resetForTests();

} // namespace preferences
