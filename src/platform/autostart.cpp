/*
 * Writes, checks and removes the entry that starts this executable with the user's session: a
 * value under the per-user Run registry key on Windows, an XDG autostart desktop file elsewhere.
 * entryPath names the entry and isEnabled tests that it exists. setEnabled writes the command line
 * built from the executable path and the given arguments, quoted for each format.
 */
#include "autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace autostart {

namespace {
#ifdef Q_OS_WIN
const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kRunValue = QStringLiteral("Quillo Desktop");

// The executable path is always quoted; an argument is quoted only when it contains a space, e.g.
// ["--route", "/a b"] becomes the quoted path, then --route "/a b".
QString windowsCommand(const QStringList& args) {
    QStringList parts{QLatin1Char('"') + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) +
                      QLatin1Char('"')};
    for (const QString& a : args) {
        parts.append(a.contains(QLatin1Char(' ')) ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    }
    return parts.join(QLatin1Char(' '));
}
#endif

// An empty desktop file name falls back to quillo, so neither the file name nor its Icon key is
// ever empty.
QString desktopId() {
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("quillo") : name;
}
} // namespace

// % is doubled before quoting is decided, and empty text gets quotes so it stays one argument.
// e.g. 50% off becomes "50%% off", and a$b becomes "a\$b".
QString quoteExecArg(const QString& arg) {
    QString text = arg;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = text.isEmpty();
    for (const QChar c : text) {
        needsQuotes = needsQuotes || reserved.contains(c);
    }
    if (!needsQuotes) {
        return text;
    }
    QString quoted;
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString entryPath() {
#ifdef Q_OS_WIN
    return kRunKey + QLatin1Char('\\') + kRunValue;
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + desktopId() + QStringLiteral(".desktop");
#endif
}

bool isEnabled() {
#ifdef Q_OS_WIN
    return QSettings(kRunKey, QSettings::NativeFormat).contains(kRunValue);
#else
    return QFile::exists(entryPath());
#endif
}

bool setEnabled(bool enabled, const QStringList& args) {
#ifdef Q_OS_WIN
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (enabled) {
        run.setValue(kRunValue, windowsCommand(args));
    } else {
        run.remove(kRunValue);
    }
    // sync writes the change before status is read, so a failed registry write returns false.
    run.sync();
    return run.status() == QSettings::NoError;
#else
    const QString path = entryPath();
    if (!enabled) {
        // Removing an entry that is not there counts as success.
        return !QFile::exists(path) || QFile::remove(path);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QStringList exec{quoteExecArg(QCoreApplication::applicationFilePath())};
    for (const QString& a : args) {
        exec.append(quoteExecArg(a));
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Quillo Desktop\n"
                                        "Comment=Следит за сообщениями покупателей с начала сеанса\n"
                                        "Exec=%1\n"
                                        "Icon=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec.join(QLatin1Char(' ')), desktopId());
    // QSaveFile writes to a temporary and only commit replaces the entry, so a failed write leaves
    // any earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(text.toUtf8());
    return file.commit();
#endif
}

} // namespace autostart
