#include "core/preferences_store.h"
#include "core/sync_wait.h"
#include "services/settings_service.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

class TestSettingsService : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    SettingsService& s = globalSettingsService();

    QString file() const { return m_dir.filePath("quillo.ini"); }

private Q_SLOTS:
    void init() {
        QFile::remove(file());
        preferences::setLocation(m_dir.path());
        preferences::resetForTests();
        s.detachForTests();
    }

    void beforeInitializeReadsDefaultsAndDropsWrites() {
        QVERIFY(!s.isInitialized());
        QCOMPARE(s.darkModeEnabled(), false);
        QCOMPARE(s.notificationsEnabled(), true);
        QCOMPARE(s.autoRefreshEnabled(), true);
        QCOMPARE(s.refreshInterval(), 60);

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
        QCOMPARE(s.refreshInterval(), 600);
        QCOMPARE(s.refreshInterval() / 60, 10);

        // A fresh reader of the same file, as the next run would open it.
        QSettings fresh(file(), QSettings::IniFormat);
        QCOMPARE(fresh.value("dark_mode_enabled").toBool(), true);
        QCOMPARE(fresh.value("notifications_enabled").toBool(), false);
        QCOMPARE(fresh.value("auto_refresh_enabled").toBool(), false);
        QCOMPARE(fresh.value("refresh_interval").toInt(), 600);

        preferences::resetForTests();
        s.detachForTests();
        syncWait(s.initialize());
        QCOMPARE(s.darkModeEnabled(), true);
        QCOMPARE(s.notificationsEnabled(), false);
        QCOMPARE(s.autoRefreshEnabled(), false);
        QCOMPARE(s.refreshInterval(), 600);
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
            QSettings raw(file(), QSettings::IniFormat);
            raw.setValue("dark_mode_enabled", "maybe");
            raw.setValue("refresh_interval", "soon");
        }
        syncWait(s.initialize());
        QCOMPARE(s.darkModeEnabled(), false);
        QCOMPARE(s.refreshInterval(), 60);
    }
};

QTEST_GUILESS_MAIN(TestSettingsService)
#include "tst_settings_service.moc"
