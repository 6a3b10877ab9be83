/*
 * Tests the settings service over the INI preferences store. It covers defaults before and after
 * `initialize`, writes that reach the file and survive a restart, uncached reads, mistyped values
 * falling back to defaults, and the start-up cleanup of files an interrupted save leaves. The
 * service is a global shared by all slots, so `init` deletes the INI file, points the store at the
 * temporary folder and resets both store and service before each one. The helpers plant files with
 * chosen bytes and ages, and build a lock file that names a process that has ended.
 */
#include "core/preferences_store.h"
#include "core/sync_wait.h"
#include "services/settings_service.h"

#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Creates the parent folders and writes the bytes. When `ageSeconds` is positive it reopens the
// file and moves the modification time back by that many seconds; the cleanup test uses 5, 120 and
// 3600. A failing QVERIFY returns only from this helper, so the caller carries on.
void plant(const QString& path, const QByteArray& bytes, int ageSeconds = 0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (ageSeconds > 0) {
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                              QFileDevice::FileModificationTime));
    }
}

QStringList namesIn(const QString& folder) {
    // Hidden files are included so dotfiles would show up. Sorting by name lets the result be
    // compared directly with a sorted expected list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The process id of a process that has ended.
qint64 endedPid() {
    // The child exits at once and `waitpid` reaps it, so the returned pid no longer names a live
    // child of this process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// A lock file as QLockFile writes it, naming a process that has ended: what a kill mid-save leaves.
QByteArray staleLockBytes(const QString& scratch) {
    // Takes a real `QLockFile` to capture exactly the format it writes, then releases it. Returns
    // nothing if the lock cannot be taken.
    QLockFile real(scratch);
    if (!real.tryLock(0)) {
        return {};
    }
    QFile f(scratch);
    QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    real.unlock();
    const qsizetype eol = bytes.indexOf('\n');
    // Replaces only the first line, the pid, with the ended process's pid and keeps everything
    // from the first newline on. With no newline at all the result is empty.
    return eol < 0 ? QByteArray() : QByteArray::number(endedPid()) + bytes.mid(eol);
}

} // namespace

class TestSettingsService : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QTemporaryDir m_data;
    // One global instance for every slot, which is why `init` detaches it each time.
    SettingsService& s = globalSettingsService();

    QString file() const { return m_dir.filePath("quillo.ini"); }

private Q_SLOTS:
    void initTestCase() {
        // The key folder lives in the program's data folder: here, a scratch one.
        QVERIFY(m_data.isValid());
        // This must be set before any slot calls `initialize`, so that the key folder lands in the
        // scratch data folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    }

    void init() {
        QFile::remove(file());
        preferences::setLocation(m_dir.path());
        preferences::resetForTests();
        // Order matters: the location is set first, then the store and the service are reset, so
        // the next `initialize` opens the fresh file.
        s.detachForTests();
    }

    // Before `initialize`, getters give defaults and setters are dropped. The values stay at their
    // defaults even after a later `initialize`, and the file never gets the key.
    void beforeInitializeReadsDefaultsAndDropsWrites() {
        QVERIFY(!s.isInitialized());
        QCOMPARE(s.darkModeEnabled(), false);
        QCOMPARE(s.notificationsEnabled(), true);
        QCOMPARE(s.autoRefreshEnabled(), true);
        QCOMPARE(s.refreshInterval(), 60);

        // `syncWait` blocks until the task returned by the setter has finished.
        syncWait(s.setDarkModeEnabled(true));
        syncWait(s.setRefreshInterval(900));
        QCOMPARE(s.darkModeEnabled(), false);
        syncWait(s.initialize());
        QCOMPARE(s.darkModeEnabled(), false);
        QCOMPARE(s.refreshInterval(), 60);
        QVERIFY(!QSettings(file(), QSettings::IniFormat).contains("dark_mode_enabled"));
    }

    void emptyStoreGivesDefaults() {
        syncWait(s.initialize());
        QCOMPARE(s.darkModeEnabled(), false);
        QCOMPARE(s.notificationsEnabled(), true);
        QCOMPARE(s.autoRefreshEnabled(), true);
        QCOMPARE(s.refreshInterval(), 60);
    }

    void writesReachTheFileAndSurviveARestart() {
        syncWait(s.initialize());
        syncWait(s.setDarkModeEnabled(true));
        syncWait(s.setNotificationsEnabled(false));
        syncWait(s.setAutoRefreshEnabled(false));
        syncWait(s.setRefreshInterval(600));
        // Retention is All until it is set.
        QCOMPARE(s.storeRetention(), SettingsService::Retention::All);
        syncWait(s.setStoreRetention(SettingsService::Retention::Days90));
        QCOMPARE(s.refreshInterval(), 600);
        // 600 divides into 10 whole units of 60, the default interval.
        QCOMPARE(s.refreshInterval() / 60, 10);

        // A fresh reader of the same file, as the next run would open it.
        QSettings fresh(file(), QSettings::IniFormat);
        QCOMPARE(fresh.value("dark_mode_enabled").toBool(), true);
        QCOMPARE(fresh.value("notifications_enabled").toBool(), false);
        QCOMPARE(fresh.value("auto_refresh_enabled").toBool(), false);
        QCOMPARE(fresh.value("refresh_interval").toInt(), 600);
        // Days90 is stored as the text "90d" under `local_store_retention`.
        QCOMPARE(fresh.value("local_store_retention").toString(), QString("90d"));

        // Simulates the next run: the store is reset and the service detached, so `initialize`
        // must read everything back from the file.
        preferences::resetForTests();
        s.detachForTests();
        syncWait(s.initialize());
        QCOMPARE(s.darkModeEnabled(), true);
        QCOMPARE(s.notificationsEnabled(), false);
        QCOMPARE(s.autoRefreshEnabled(), false);
        QCOMPARE(s.refreshInterval(), 600);
        QCOMPARE(s.storeRetention(), SettingsService::Retention::Days90);
    }

    void readsAreNotCached() {
        syncWait(s.initialize());
        // Another writer of the same store is seen at the next read.
        preferences::openNow()->setValue("dark_mode_enabled", true);
        QCOMPARE(s.darkModeEnabled(), true);
        preferences::openNow()->setValue("dark_mode_enabled", false);
        QCOMPARE(s.darkModeEnabled(), false);
    }

    void valuesOfTheWrongTypeKeepTheDefault() {
        {
            // Scoped so this `QSettings` is destroyed, and its writes flushed to the file, before
            // `initialize` reads it.
            QSettings raw(file(), QSettings::IniFormat);
            raw.setValue("dark_mode_enabled", "maybe");
            raw.setValue("refresh_interval", "soon");
            // None of these texts converts to the setting's type. The retention text is not one
            // the service knows, so it stays All.
            raw.setValue("local_store_retention", "forever");
        }
        syncWait(s.initialize());
        QCOMPARE(s.darkModeEnabled(), false);
        QCOMPARE(s.refreshInterval(), 60);
        QCOMPARE(s.storeRetention(), SettingsService::Retention::All);
    }
    // A run killed while saving leaves the store's temporary, its lock and a key file's
    // temporary behind; the next start removes those and nothing else. A lock whose owner is
    // alive belongs to an instance that may be saving right now: its lock and the store's
    // temporaries stay.
    void startRemovesWhatAnInterruptedSaveLeft_data() {
        QTest::addColumn<bool>("ownerAlive");
        QTest::newRow("owner of the lock gone") << false;
        QTest::newRow("owner of the lock running") << true;
    }
    void startRemovesWhatAnInterruptedSaveLeft() {
        QFETCH(bool, ownerAlive);
        QTemporaryDir prefs;
        QVERIFY(prefs.isValid());
        const QString id = QStringLiteral("0123456789abcdef");
        // The key folder sits under the data folder and is named by the `accounts_key_id` stored
        // in the INI file.
        const QString keyFolder = m_data.path() + QStringLiteral("/Quillo/Quillo Desktop/keys/") + id;
        {
            QSettings ini(prefs.filePath("quillo.ini"), QSettings::IniFormat);
            ini.setValue("refresh_interval", 300);
            ini.setValue("accounts_key_id", id);
        }
        const QByteArray key(32, 'k');
        plant(keyFolder + "/quillo-accounts.key", key);
        // An old copy of the key beside the INI file is expected to survive the cleanup.
        plant(prefs.filePath("quillo-accounts.key"), key); // from before the key moved

        // Left over: a truncated copy of the store's file, locks, key files never linked.
        plant(prefs.filePath("quillo.ini.WXxRRI"), "[General]\nrefresh_", 5);
        plant(prefs.filePath("quillo.ini.abcdef"), "", 5);
        // Key temporaries with a hex suffix and aged 120 s or an hour are expected to be removed.
        plant(keyFolder + "/quillo-accounts.key.9e8d7c6b5a4f3e2d.tmp", key, 120);
        plant(prefs.filePath("quillo-accounts.key.3f.tmp"), key, 3600);
        // A stale `.rmlock` is missing from both expected lists, so it is removed whether or not
        // the main lock's owner is alive.
        plant(prefs.filePath("quillo.ini.lock.rmlock"), staleLockBytes(prefs.filePath("scratch.lock")));
        std::unique_ptr<QLockFile> running;
        // Holding a real lock from this process makes the cleanup keep the lock and both INI
        // temporaries.
        if (ownerAlive) {
            running = std::make_unique<QLockFile>(prefs.filePath("quillo.ini.lock"));
            QVERIFY(running->tryLock(0));
        } else {
            // A lock naming an ended process counts as left over, so it is removed along with the
            // INI temporaries.
            plant(prefs.filePath("quillo.ini.lock"), staleLockBytes(prefs.filePath("scratch.lock")));
        }
        // Not ours, or too young to tell: a key temporary written a moment ago may be one a
        // running instance is about to link.
        const QStringList kept{"notes.txt",
                               "quillo-accounts.key.a1b2.tmp",
                               "quillo-accounts.key.zz.tmp",
                               "quillo.ini.1234ab",
                               "quillo.ini.WXxRR",
                               "quillo.ini.lock.txt",
                               "quillo.ini~",
                               "quillo.ini.WXxRRI.bak"};
        for (const QString& name : kept) {
            // Every `.tmp` name except "a1b2" is given an hour's age. "a1b2" stays fresh and is
            // kept as too young, while "zz" is old but still kept.
            plant(prefs.filePath(name), "keep", name.endsWith(".tmp") && !name.contains("a1b2") ? 3600 : 0);
        }
        // A fresh key temporary and a differently named old one in the key folder are both
        // expected to stay.
        plant(keyFolder + "/quillo-accounts.key.77.tmp", key);
        plant(keyFolder + "/other.key.88.tmp", key, 3600);

        // This slot works on its own folder and sets the location back at the end; `init` also
        // resets it before the next slot.
        preferences::setLocation(prefs.path());
        preferences::resetForTests();
        syncWait(s.initialize());

        QStringList expected = kept;
        expected << "quillo-accounts.key"
                 << "quillo.ini";
        if (ownerAlive) {
            expected << "quillo.ini.WXxRRI"
                     << "quillo.ini.abcdef"
                     << "quillo.ini.lock";
        }
        expected.sort();
        QCOMPARE(namesIn(prefs.path()), expected);
        QCOMPARE(namesIn(keyFolder),
                 (QStringList{"other.key.88.tmp", "quillo-accounts.key", "quillo-accounts.key.77.tmp"}));
        // The store itself survives the cleanup: the interval comes from the planted INI file.
        QCOMPARE(s.refreshInterval(), 300);
        QFile keyFile(keyFolder + "/quillo-accounts.key");
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QCOMPARE(keyFile.readAll(), key);
        if (running) {
            // The lock is released before the temporary folder holding it goes out of scope.
            running->unlock();
        }
        preferences::setLocation(m_dir.path());
    }
};

QTEST_GUILESS_MAIN(TestSettingsService)
#include "tst_settings_service.moc"
