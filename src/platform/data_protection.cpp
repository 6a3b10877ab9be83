#include "data_protection.h"

#include "core/console.h"
#include "core/exception.h"
#include "core/preferences_store.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
// after windows.h, which it needs
#include <dpapi.h>
#else
#include "key_store.h"
#include <sodium.h>
#endif

namespace {

const QString kKeyFileName = QStringLiteral("quillo-accounts.key");
// Names the key folder of a settings folder given on the command line (not a secret).
const QString kKeyIdSetting = QStringLiteral("accounts_key_id");
// A key file's temporary lives for the moment between its write and its link.
constexpr std::chrono::seconds kTemporaryAge{60};

const QString kSealedPrefix = QStringLiteral("qp1:");
const QString kDpapiPrefix = QStringLiteral("qpw1:");

Exception cannotOpen() {
    return Exception(QStringLiteral(
        "Не удалось расшифровать сохранённые аккаунты: ключ защиты не подходит или данные повреждены"));
}

QByteArray fromBase64(QStringView text) {
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw cannotOpen();
    }
    return std::move(decoded.decoded);
}

#ifdef Q_OS_WIN
QByteArray dpapi(bool protect, const QByteArray& in) {
    DATA_BLOB input{DWORD(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.constData()))};
    DATA_BLOB output{};
    const BOOL ok = protect ? CryptProtectData(&input, L"Quillo Desktop", nullptr, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &output)
                            : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &output);
    if (!ok) {
        if (!protect) {
            throw cannotOpen();
        }
        throw Exception(
            QStringLiteral("Не удалось защитить данные аккаунтов (DPAPI, код %1)").arg(GetLastError()));
    }
    QByteArray result(reinterpret_cast<const char*>(output.pbData), qsizetype(output.cbData));
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return result;
}
#else
// nullopt when the key does not open the value (wrong key or altered bytes: the MAC tells).
std::optional<QByteArray> openSealed(const QByteArray& sealed, const QByteArray& key) {
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead || key.size() != crypto_secretbox_KEYBYTES) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   bytes + crypto_secretbox_NONCEBYTES,
                                   (unsigned long long)(sealed.size() - crypto_secretbox_NONCEBYTES), bytes,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        return std::nullopt;
    }
    return plain;
}
#endif

QString keyIdOf(const QSettings& store) {
    static const QRegularExpression hex16(QStringLiteral("^[0-9a-f]{16}$"));
    const QString id = store.value(kKeyIdSetting).toString();
    return hex16.match(id).hasMatch() ? id : QString();
}

} // namespace

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillo/Quillo Desktop");
}

DataProtection::DataProtection() = default;

DataProtection& DataProtection::instance() {
    static DataProtection protection;
    return protection;
}

bool DataProtection::looksProtected(const QString& stored) {
    return stored.startsWith(kSealedPrefix) || stored.startsWith(kDpapiPrefix);
}

void DataProtection::setKeyringEnabled(bool enabled) {
    m_keyringEnabled = enabled;
    m_key.clear();
    m_mechanism = Mechanism::Undecided;
}

void DataProtection::setKeyringEntry(QString service, QString entry) {
    m_service = std::move(service);
    m_entry = std::move(entry);
    m_key.clear();
    m_mechanism = Mechanism::Undecided;
}

void DataProtection::setKeyFilePath(QString path) {
    m_keyFilePath = std::move(path);
    m_key.clear();
    m_mechanism = Mechanism::Undecided;
}

QString DataProtection::keyFilePath() const {
    if (!m_keyFilePath.isEmpty()) {
        return m_keyFilePath;
    }
    if (preferences::folder().isEmpty()) {
        return dataFolder() + QLatin1Char('/') + kKeyFileName;
    }
    // Each settings folder has a key of its own (the demo's and a portable copy's never meet);
    // the folder is found by an id stored with the settings, so moving them keeps their key.
    const QString id = keyIdOf(*preferences::openNow());
    return id.isEmpty() ? QString()
                        : dataFolder() + QStringLiteral("/keys/") + id + QLatin1Char('/') + kKeyFileName;
}

QString DataProtection::formerKeyFilePath() {
    return QFileInfo(preferences::location()).absoluteDir().filePath(kKeyFileName);
}

QStringList DataProtection::removeLeftovers() const {
    QStringList removed;
#ifndef Q_OS_WIN
    QStringList keyFiles{keyFilePath()};
    if (m_keyFilePath.isEmpty()) {
        keyFiles << formerKeyFilePath();
    }
    for (const QString& path : keyFiles) {
        if (!path.isEmpty()) {
            removed << keystore::removeStaleTemporaries(path, kTemporaryAge);
        }
    }
#endif
    return removed;
}

QString DataProtection::settleKeyFile() {
#ifdef Q_OS_WIN
    return {};
#else
    if (!m_keyFilePath.isEmpty()) {
        return m_keyFilePath;
    }
    try {
        QStringList folders{dataFolder()};
        if (!preferences::folder().isEmpty()) {
            QSettings* store = preferences::openNow();
            QString id = keyIdOf(*store);
            if (id.isEmpty()) {
                id = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                              QLatin1Char('0'));
                store->setValue(kKeyIdSetting, id);
                preferences::flush(*store);
            }
            folders << dataFolder() + QStringLiteral("/keys") << dataFolder() + QStringLiteral("/keys/") + id;
        }
        for (const QString& folder : folders) {
            keystore::makePrivateFolder(folder);
        }
    } catch (const Exception& e) {
        // No data folder (a read-only home, say): the keyring may still answer, and a key left
        // beside the preferences still opens what it sealed.
        qInfo("key file folder: %s", qUtf8Printable(e.message()));
        return QFileInfo::exists(formerKeyFilePath()) ? formerKeyFilePath() : keyFilePath();
    }
    // Earlier versions kept the key beside the preferences; it moves once, with its key.
    return keystore::moveKeyFile(formerKeyFilePath(), keyFilePath());
#endif
}

QCoro::Task<> DataProtection::ensureKey() {
    // One lookup at a time: two callers each finding the keyring entry missing would
    // each create a key, and the one written first would orphan what it sealed.
    while (m_lookingUp) {
        co_await qCoro(this, &DataProtection::keyLookupDone);
    }
    if (m_mechanism != Mechanism::Undecided) {
        co_return;
    }
    m_lookingUp = true;
    try {
        co_await lookUpKey();
    } catch (...) {
        m_lookingUp = false;
        Q_EMIT keyLookupDone();
        throw;
    }
    m_lookingUp = false;
    Q_EMIT keyLookupDone();
}

QCoro::Task<> DataProtection::lookUpKey() {
#ifdef Q_OS_WIN
    m_mechanism = Mechanism::WindowsDpapi;
    console::line(QStringLiteral("🔐 Защита аккаунтов: DPAPI Windows"));
    co_return;
#else
    keystore::requireSodium();
    const QString path = settleKeyFile();
    QByteArray key;
    if (m_keyringEnabled) {
        const keystore::KeyringAnswer answer = co_await keystore::readFromKeyring(m_service, m_entry);
        if (answer.status == keystore::KeyringAnswer::Status::Found) {
            key = answer.key;
        } else if (answer.status == keystore::KeyringAnswer::Status::Missing) {
            // A key file left from a run without keyring moves into the keyring, so what it
            // sealed stays readable.
            QByteArray fresh = keystore::randomKey();
            try {
                fresh = keystore::readKeyFile(path).value_or(fresh);
            } catch (const Exception&) {
                // A damaged spare file does not stop the keyring from being used.
            }
            if (co_await keystore::writeToKeyring(m_service, m_entry, fresh)) {
                key = fresh;
            }
        }
    }
    if (!key.isEmpty()) {
        m_key = key;
        m_mechanism = Mechanism::Keyring;
        console::line(QStringLiteral("🔐 Защита аккаунтов: связка ключей ОС"));
        co_return;
    }
    if (path.isEmpty()) {
        throw Exception(QStringLiteral("Не удалось создать файл ключа защиты: ") + dataFolder());
    }
    std::optional<QByteArray> fromFile = keystore::readKeyFile(path);
    m_key = fromFile ? *fromFile : keystore::createKeyFile(path, keystore::randomKey());
    m_mechanism = Mechanism::KeyFile;
    console::line(m_keyringEnabled
                      ? QStringLiteral("🔐 Защита аккаунтов: файл ключа (связка ключей недоступна)")
                      : QStringLiteral("🔐 Защита аккаунтов: файл ключа (связка ключей отключена)"));
#endif
}

QCoro::Task<QString> DataProtection::protect(QByteArray plain) {
    co_await ensureKey();
#ifdef Q_OS_WIN
    co_return kDpapiPrefix + QString::fromLatin1(dpapi(true, plain).toBase64());
#else
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(
        nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
        (unsigned long long)plain.size(), nonce, reinterpret_cast<const unsigned char*>(m_key.constData()));
    co_return kSealedPrefix + QString::fromLatin1(sealed.toBase64());
#endif
}

QCoro::Task<QByteArray> DataProtection::unprotect(QString stored) {
    if (!looksProtected(stored)) {
        co_return stored.toUtf8();
    }
#ifdef Q_OS_WIN
    if (!stored.startsWith(kDpapiPrefix)) {
        throw cannotOpen();
    }
    co_return dpapi(false, fromBase64(QStringView(stored).mid(kDpapiPrefix.size())));
#else
    if (!stored.startsWith(kSealedPrefix)) {
        throw cannotOpen(); // sealed by DPAPI on Windows: no key for it here
    }
    const QByteArray sealed = fromBase64(QStringView(stored).mid(kSealedPrefix.size()));
    co_await ensureKey();
    if (auto plain = openSealed(sealed, m_key)) {
        co_return *plain;
    }
    // Other keys this user's values may be sealed with: the key file's, saved during a run when
    // the keyring was away, and one left beside the preferences when another key already stood
    // in the data folder.
    QStringList spares;
    if (m_mechanism == Mechanism::Keyring) {
        spares << keyFilePath();
    }
    if (m_keyFilePath.isEmpty()) {
        spares << formerKeyFilePath();
    }
    for (const QString& path : spares) {
        std::optional<QByteArray> spare;
        try {
            spare = keystore::readKeyFile(path);
        } catch (const Exception&) {
        }
        if (spare && *spare != m_key) {
            if (auto plain = openSealed(sealed, *spare)) {
                co_return *plain;
            }
        }
    }
    throw cannotOpen();
#endif
}
