#include "preferences_store.h"

#include "exception.h"

#include <QDir>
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

void resetForTests() {
    instance().reset();
}

} // namespace preferences
