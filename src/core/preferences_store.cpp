#include "preferences_store.h"

#include "exception.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>

#include <memory>

namespace {
QString& dir() {
    static QString d;
    return d;
}
std::unique_ptr<QSettings>& instance() {
    static std::unique_ptr<QSettings> s;
    return s;
}
} // namespace

namespace preferences {

void setLocation(const QString& settingsDir) {
    if (dir() != settingsDir) {
        dir() = settingsDir;
        instance().reset();
    }
}

QString location() {
    return openNow()->fileName();
}

QSettings* openNow() {
    auto& s = instance();
    if (!s) {
        if (dir().isEmpty()) {
            s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Quillo"), QStringLiteral("Quillo Desktop"));
        } else {
            QDir().mkpath(dir());
            s = std::make_unique<QSettings>(QDir(dir()).filePath(QStringLiteral("quillo.ini")),
                                            QSettings::IniFormat);
        }
    }
    return s.get();
}

QCoro::Task<QSettings*> open() {
    co_return openNow();
}

void flush(QSettings& store) {
    store.sync();
    switch (store.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw Exception(QStringLiteral("Нет доступа к хранилищу настроек: ") + store.fileName());
    case QSettings::FormatError:
        throw Exception(QStringLiteral("Повреждён файл настроек: ") + store.fileName());
    }
}

QString folder() {
    return dir();
}

namespace {
// Stale only when its owner process is gone (same host): never by age, so a slow save of a
// running instance keeps its lock.
bool removeIfStale(const QString& lockPath) {
    if (!QFileInfo::exists(lockPath)) {
        return false;
    }
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return false;
    }
    lock.unlock(); // removes the file
    return true;
}
} // namespace

QStringList removeSaveLeftovers() {
    const QFileInfo store(location());
    const QDir folder = store.absoluteDir();
    const QString lockPath = store.absoluteFilePath() + QStringLiteral(".lock");
    QStringList removed;
    // An ".rmlock" is QLockFile's own guard while it removes a stale lock.
    if (removeIfStale(lockPath + QStringLiteral(".rmlock"))) {
        removed << QFileInfo(lockPath).fileName() + QStringLiteral(".rmlock");
    }
    const bool staleLock = QFileInfo::exists(lockPath);
    // QSettings writes under this lock, through QSaveFile: a temporary "F.XXXXXX" (six letters,
    // where the file system has no unnamed temporaries it exists for the whole write) renamed
    // over F. Holding the lock, no one is between those steps, so every such name is left over.
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return removed;
    }
    if (staleLock) {
        removed << QFileInfo(lockPath).fileName();
    }
    static const QRegularExpression sixLetters(QStringLiteral("^[A-Za-z]{6}$"));
    const QString prefix = store.fileName() + QLatin1Char('.');
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(prefix) && sixLetters.match(name.mid(prefix.size())).hasMatch() &&
            QFile::remove(folder.filePath(name))) {
            removed << name;
        }
    }
    lock.unlock();
    return removed;
}

void resetForTests() {
    instance().reset();
}

} // namespace preferences
