/*
 * Tests how AppConfig gathers its settings. Built-in defaults come first, then applyStored reads
 * an INI store, and then applyOverrides applies the environment and after it the command line.
 * Each later source wins over the earlier ones, and arguments it does not know are handed back to
 * the caller.
 */
#include "core/app_config.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestAppConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsPointAtTheRealMarketplace() {
        AppConfig c;
        // With no arguments and an empty environment, only the built-in defaults remain.
        c.applyOverrides({}, QProcessEnvironment());
        QCOMPARE(c.apiBase, QString("https://api.avito.ru"));
        QCOMPARE(c.authUrl, QString("https://avito.ru/oauth"));
        QVERIFY(c.clientId.isEmpty());
        QVERIFY(c.clientSecret.isEmpty());
        QVERIFY(!c.sandbox);
    }

    void storeThenEnvironmentThenCommandLine() {
        QTemporaryDir dir;
        QSettings store(dir.filePath("quillo.ini"), QSettings::IniFormat);
        store.setValue("config/api_base", "https://stored.example");
        store.setValue("config/relay_base", "https://relay-stored.example");
        store.setValue("config/legal_base", "https://legal-stored.example/");
        // A secret is never taken from the store.
        store.setValue("config/client_secret", "from-store");

        QProcessEnvironment env;
        env.insert("QUILLO_RELAY_BASE", "https://relay-env.example");
        // The environment supplies the secret that the store's value does not.
        env.insert("QUILLO_CLIENT_SECRET", "env-secret");
        env.insert("QUILLO_SETTINGS_DIR", "/tmp/env-dir");

        AppConfig c;
        c.applyStored(store);
        const QStringList rest = c.applyOverrides(
            {"--api-base", "https://cli.example/", "--sandbox", "--client-id=abc", "--route", "/x"}, env);

        // The command-line value loses its trailing slash, as the stored legal base does.
        QCOMPARE(c.apiBase, QString("https://cli.example"));
        QCOMPARE(c.relayBase, QString("https://relay-env.example"));
        QCOMPARE(c.legalBase, QString("https://legal-stored.example"));
        QCOMPARE(c.clientId, QString("abc"));
        QCOMPARE(c.clientSecret, QString("env-secret"));
        QCOMPARE(c.settingsDir, QString("/tmp/env-dir"));
        QVERIFY(c.sandbox);
        // Arguments that applyOverrides does not know come back in their order, with their values.
        QCOMPARE(rest, QStringList({"--route", "/x"}));
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
