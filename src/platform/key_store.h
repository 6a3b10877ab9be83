#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Where the account protection key lives outside Windows: an entry in the OS keyring
// (through QtKeychain) or, where no keyring answers, a file only the user can read.
// The key is raw bytes of crypto_secretbox_KEYBYTES; nothing here ever prints it.
namespace keystore {

struct KeyringAnswer {
    enum class Status { Found, Missing, Unavailable };
    Status status = Status::Unavailable;
    QByteArray key; // when Found
};

QCoro::Task<KeyringAnswer> readFromKeyring(QString service, QString entry);
// False when the keyring did not take the key (no bus, no Secret Service, locked, refused).
QCoro::Task<bool> writeToKeyring(QString service, QString entry, QByteArray key);

// nullopt when the file does not exist; throws Exception when it exists but holds no key.
std::optional<QByteArray> readKeyFile(const QString& path);
// Creates the file with mode 0600 in one step (written aside, then hard-linked into place)
// and gives back the key the file holds, which is another process's when that one won the race.
QByteArray createKeyFile(const QString& path, const QByteArray& key);

// Creates the folder (parents as usual) if missing and leaves it to its owner alone (0700).
// Throws Exception when it cannot.
void makePrivateFolder(const QString& path);

// Moves a key file to its new place once, so what it sealed stays readable: a hard link
// and the old name's removal (a synced copy across file systems). A key already at the new
// place is never replaced; the old file then goes only when it holds the same key. Gives
// where the key is now: `to`, or `from` when the move could not be made.
QString moveKeyFile(const QString& from, const QString& to);

// Removes the "<key file>.<hex>.tmp" files createKeyFile leaves when it is cut short, if
// older than minAge (a running instance holds one for the moment between write and link).
// Gives the names removed.
QStringList removeStaleTemporaries(const QString& keyPath, std::chrono::seconds minAge);

QByteArray randomKey();

// libsodium must be initialised once before use; throws Exception if it cannot be.
void requireSodium();

} // namespace keystore
