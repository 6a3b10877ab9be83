#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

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

QByteArray randomKey();

// libsodium must be initialised once before use; throws Exception if it cannot be.
void requireSodium();

} // namespace keystore
