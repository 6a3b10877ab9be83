#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// The local store's encryption key: 32 random bytes kept the way the account list's key is
// (platform/key_store): in the OS keyring under an entry of its own, else in a file only the
// user can read in the program's data folder; on Windows, sealed with DPAPI in that file.
// There is no built-in key: a store whose key is gone cannot be read and is rebuilt.
namespace store {

struct KeyOptions {
    bool keyringEnabled = true;
    QString service = QStringLiteral("Quillo Desktop");
    QString entry = QStringLiteral("local-store-key");
    // The fallback key file; its folder is created owner-only.
    QString keyFilePath;
};

struct StoreKey {
    enum class Source { Keyring, KeyFile };
    QByteArray key;
    Source source = Source::KeyFile;
    // The key did not exist before this call: a store written earlier cannot be opened with it.
    bool created = false;
};

// Throws Exception when neither the keyring nor the key file can hold a key.
QCoro::Task<StoreKey> obtainKey(KeyOptions options);

// A short fingerprint of the key (a keyed hash, not the key), kept beside the store to tell a
// wrong key from a damaged file.
QByteArray keyFingerprint(const QByteArray& key);

} // namespace store
