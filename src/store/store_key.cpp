/*
 * Returns the 32-byte store key and says whether it was made by this call, which lets
 * openWriterFile blame a wrong key. On Windows the key lives in a file sealed with DPAPI.
 * Elsewhere the keyring is tried first, a key file from a run without the keyring is moved into
 * it, and the key file is the fallback.
 */
#include "store_key.h"

#include "core/exception.h"

#include <QFileInfo>

#include <sodium.h>

#ifdef Q_OS_WIN
#include "platform/data_protection.h"
#include <QFile>
#include <QSaveFile>
#else
#include "platform/key_store.h"
#endif

namespace store {

#ifdef Q_OS_WIN
QCoro::Task<StoreKey> obtainKey(KeyOptions options) {
    if (sodium_init() < 0) {
        throw Exception(QStringLiteral("Криптографическая библиотека не запустилась"));
    }
    QFile file(options.keyFilePath);
    if (file.open(QIODevice::ReadOnly)) {
        // Named first: GCC 12 destroys a temporary inside a co_await expression twice.
        const QString stored = QString::fromLatin1(file.readAll());
        const QByteArray key = co_await DataProtection::instance().unprotect(stored);
        co_return StoreKey{key, StoreKey::Source::KeyFile, false};
    }
    QByteArray key(32, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    // The key is sealed before anything is written, so the file never holds it in the clear.
    const QString sealed = co_await DataProtection::instance().protect(key);
    QSaveFile out(options.keyFilePath);
    // Any failed step (open, write, or the rename on commit) throws rather than return a key that
    // was not saved.
    if (!out.open(QIODevice::WriteOnly) || out.write(sealed.toLatin1()) < 0 || !out.commit()) {
        throw Exception(QStringLiteral("Не удалось создать файл ключа хранилища: ") + options.keyFilePath);
    }
    co_return StoreKey{key, StoreKey::Source::KeyFile, true};
}
#else
QCoro::Task<StoreKey> obtainKey(KeyOptions options) {
    keystore::requireSodium();
    const QString path = options.keyFilePath;
    if (!path.isEmpty()) {
        keystore::makePrivateFolder(QFileInfo(path).absolutePath());
    }
    if (options.keyringEnabled) {
        const keystore::KeyringAnswer answer =
            co_await keystore::readFromKeyring(options.service, options.entry);
        if (answer.status == keystore::KeyringAnswer::Status::Found) {
            co_return StoreKey{answer.key, StoreKey::Source::Keyring, false};
        }
        if (answer.status == keystore::KeyringAnswer::Status::Missing) {
            // A key file from a run without the keyring moves into it, so its store stays readable.
            std::optional<QByteArray> fromFile;
            try {
                // An unreadable key file counts as absent here, so a new key is made.
                fromFile = keystore::readKeyFile(path);
            } catch (const Exception&) {
            }
            const QByteArray key = fromFile.value_or(keystore::randomKey());
            if (co_await keystore::writeToKeyring(options.service, options.entry, key)) {
                // created is false when the key came from the file, so stores written with it stay
                // readable.
                co_return StoreKey{key, StoreKey::Source::Keyring, !fromFile};
            }
        }
    }
    // Reached when the keyring is off, answers neither Found nor Missing, or would not store the
    // key.
    if (path.isEmpty()) {
        throw Exception(QStringLiteral("Не задан файл ключа локального хранилища"));
    }
    if (std::optional<QByteArray> existing = keystore::readKeyFile(path)) {
        co_return StoreKey{*existing, StoreKey::Source::KeyFile, false};
    }
    const QByteArray fresh = keystore::randomKey();
    const QByteArray key = keystore::createKeyFile(path, fresh);
    // Another process may have created the file first; then its key is the one.
    co_return StoreKey{key, StoreKey::Source::KeyFile, key == fresh};
}
#endif

QByteArray keyFingerprint(const QByteArray& key) {
    static const char context[] = "quillo local store key check";
    QByteArray out(16, Qt::Uninitialized);
    // BLAKE2b keyed with the store key over a fixed context string; sizeof minus 1 leaves out the
    // terminating zero. The same key always gives the same 16 bytes.
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()),
                       reinterpret_cast<const unsigned char*>(context), sizeof(context) - 1,
                       reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()));
    return out;
}

} // namespace store
