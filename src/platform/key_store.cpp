#include "key_store.h"

#include "core/exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtGlobal>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A locked keyring may show an unlock prompt, so the wait is generous; it only guards
// against a Secret Service that never answers, which would otherwise stall start-up.
constexpr std::chrono::seconds kKeyringTimeout{120};

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

// Deletes a finished job; a job that timed out is left to delete itself, because
// the backend's pending call still refers to it.
class JobHandle {
public:
    explicit JobHandle(QKeychain::Job* job) : m_job(job) { m_job->setAutoDelete(false); }
    ~JobHandle() {
        if (m_job) {
            m_job->deleteLater();
        }
    }
    JobHandle(const JobHandle&) = delete;
    JobHandle& operator=(const JobHandle&) = delete;

    QCoro::Task<bool> run() {
        m_job->start();
        const auto finished = co_await qCoro(m_job, &QKeychain::Job::finished, kKeyringTimeout);
        if (!finished) {
            m_job->setAutoDelete(true);
            m_job = nullptr;
            co_return false;
        }
        co_return true;
    }

private:
    QKeychain::Job* m_job;
};

using keystore::KeyringAnswer;

// A rename or link is durable only once the folder holding the name is synced.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString asideName(const QString& path) {
    return path + QStringLiteral(".%1.tmp").arg(QRandomGenerator::system()->generate64(), 0, 16);
}

// The reason goes to the debug log only: the console line says which protection is used.
KeyringAnswer unavailable(const QString& reason) {
    qInfo("keyring unavailable: %s", qUtf8Printable(reason));
    return {KeyringAnswer::Status::Unavailable, {}};
}

} // namespace

namespace keystore {

QCoro::Task<KeyringAnswer> readFromKeyring(QString service, QString entry) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    JobHandle handle(job);
    job->setKey(entry);
    if (!co_await handle.run()) {
        co_return unavailable(QStringLiteral("no answer"));
    }
    switch (job->error()) {
    case QKeychain::NoError:
        if (job->binaryData().size() != crypto_secretbox_KEYBYTES) {
            // Not a key this program wrote; leave it alone rather than replace it.
            co_return unavailable(QStringLiteral("the entry holds no key of ours"));
        }
        co_return KeyringAnswer{KeyringAnswer::Status::Found, job->binaryData()};
    case QKeychain::EntryNotFound:
        co_return KeyringAnswer{KeyringAnswer::Status::Missing, {}};
    default:
        co_return unavailable(job->errorString());
    }
}

QCoro::Task<bool> writeToKeyring(QString service, QString entry, QByteArray key) {
    auto* job = new QKeychain::WritePasswordJob(service);
    JobHandle handle(job);
    job->setKey(entry);
    job->setBinaryData(key);
    if (!co_await handle.run()) {
        unavailable(QStringLiteral("no answer"));
        co_return false;
    }
    if (job->error() != QKeychain::NoError) {
        unavailable(job->errorString());
        co_return false;
    }
    co_return true;
}

std::optional<QByteArray> readKeyFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw Exception(QStringLiteral("Не удалось прочитать файл ключа защиты: ") + path);
    }
    QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() != crypto_secretbox_KEYBYTES) {
        throw Exception(QStringLiteral("Файл ключа защиты повреждён: ") + path);
    }
    // Someone widened the mode; the key is only worth anything while it stays private.
    if (file.permissions() & kOthers) {
        file.setPermissions(kOwnerOnly);
    }
    return key;
}

QByteArray createKeyFile(const QString& path, const QByteArray& key) {
    const QFileInfo target(path);
    QDir().mkpath(target.absolutePath());
    const QString aside = asideName(target.absoluteFilePath());
    QFile file(aside);
    // NewOnly + permissions: the file comes into being as 0600, never readable by others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) || file.write(key) != key.size() ||
        !file.flush() || ::fsync(file.handle()) != 0) {
        file.remove();
        throw Exception(QStringLiteral("Не удалось создать файл ключа защиты: ") + path);
    }
    file.close();
    // link() refuses to replace an existing file, so a key another process already
    // created is never overwritten (which would orphan what it sealed).
    const int linked = ::link(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData());
    const int linkError = errno;
    QFile::remove(aside);
    if (linked != 0 && linkError != EEXIST) {
        throw Exception(QStringLiteral("Не удалось создать файл ключа защиты: ") + path);
    }
    syncFolder(target.absolutePath());
    if (auto existing = readKeyFile(path)) {
        return *existing;
    }
    throw Exception(QStringLiteral("Не удалось создать файл ключа защиты: ") + path);
}

void makePrivateFolder(const QString& path) {
    const QFileInfo folder(path);
    QDir().mkpath(folder.absolutePath());
    // Created owner-only from the start, not narrowed after a moment of being readable.
    if (!folder.exists() && !QDir().mkdir(folder.absoluteFilePath(), kOwnerOnly | QFileDevice::ExeOwner)) {
        throw Exception(QStringLiteral("Не удалось создать папку ключа защиты: ") + path);
    }
    QFile dir(folder.absoluteFilePath());
    if (dir.permissions() & kOthers) {
        dir.setPermissions(kOwnerOnly | QFileDevice::ExeOwner);
    }
}

QString moveKeyFile(const QString& from, const QString& to) {
    if (!QFileInfo::exists(from)) {
        return to;
    }
    try {
        makePrivateFolder(QFileInfo(to).absolutePath());
        const QByteArray fromName = QFile::encodeName(from);
        if (::link(fromName.constData(), QFile::encodeName(to).constData()) == 0) {
            syncFolder(QFileInfo(to).absolutePath());
        } else if (errno == EXDEV) {
            createKeyFile(to, readKeyFile(from).value());
        } else if (errno != EEXIST) {
            return from;
        }
        // Whichever way the key came (or if one was already there), the old file goes only
        // when the new place holds the very same key.
        if (readKeyFile(to) != readKeyFile(from)) {
            qInfo("key file: a different key is already at the new place; the old one is kept");
            return to;
        }
        QFile::remove(from);
        syncFolder(QFileInfo(from).absolutePath());
        return to;
    } catch (const std::exception&) {
        return QFileInfo::exists(to) ? to : from;
    }
}

QStringList removeStaleTemporaries(const QString& keyPath, std::chrono::seconds minAge) {
    const QFileInfo key(keyPath);
    const QDir folder = key.absoluteDir();
    const QString prefix = key.fileName() + QLatin1Char('.');
    static const QRegularExpression hexTmp(QStringLiteral("^[0-9a-f]{1,16}\\.tmp$"));
    const QDateTime bound = QDateTime::currentDateTimeUtc().addSecs(-minAge.count());
    QStringList removed;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || !hexTmp.match(name.mid(prefix.size())).hasMatch()) {
            continue;
        }
        const QString path = folder.filePath(name);
        if (QFileInfo(path).lastModified().toUTC() <= bound && QFile::remove(path)) {
            removed << name;
        }
    }
    return removed;
}

void requireSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw Exception(QStringLiteral("Криптографическая библиотека не запустилась"));
    }
}

QByteArray randomKey() {
    requireSodium();
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

} // namespace keystore
