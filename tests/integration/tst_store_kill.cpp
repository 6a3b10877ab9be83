// The real program killed (SIGKILL) again and again while it writes its local store: demo mode,
// the merged inbox loading both sellers' chats and the scripted buyer writing, at a hundredth of
// the real delays. After each kill the store is read as the next start reads it: it opens as it
// is (never moved aside), passes SQLite's integrity check, and still holds every chat and message
// that a read after an earlier kill found committed.
#include "core/sync_wait.h"
#include "store/local_store.h"
#include "store/sqlite_db.h"
#include "store/store_file.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace store;

class TestStoreKill : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString settingsDir() const { return m_dir.filePath(QStringLiteral("settings")); }
    // Where the program keeps the store's key without a keyring (its data folder).
    KeyOptions keyOptions() const {
        KeyOptions key;
        key.keyringEnabled = false;
        key.keyFilePath = m_dir.filePath(QStringLiteral("data/Quillo/Quillo Desktop/local-store.key"));
        return key;
    }

    // Every chat and message on disk, by account, as a read connection sees them.
    QSet<QString> committedRows() {
        Database db;
        openConnection(db, settingsDir() + QLatin1Char('/') + QLatin1String(LocalStore::kFileName),
                       syncWait(obtainKey(keyOptions())).key, false);
        QSet<QString> rows;
        for (const char* sql :
             {"SELECT 'c/' || a.client_id || '/' || chat_id FROM chats JOIN accounts a "
              "ON a.id = chats.account_id",
              "SELECT 'm/' || a.client_id || '/' || message_id FROM messages JOIN accounts a "
              "ON a.id = messages.account_id"}) {
            Statement s = db.prepare(sql);
            while (s.step())
                rows << s.text(0);
        }
        return rows;
    }

private Q_SLOTS:
    void killedWhileWritingLosesNothingCommitted() {
        QVERIFY(m_dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        // No session bus, so no keyring: the key is the file read above.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QSet<QString> seen;
        QRandomGenerator random(28);
        int writtenAtKill = 0;
        constexpr int kRuns = 6;
        for (int run = 0; run < kRuns; ++run) {
            QProcess program;
            program.setProcessEnvironment(env);
            program.setProcessChannelMode(QProcess::MergedChannels);
            program.start(QStringLiteral(QUILLO_EXECUTABLE),
                          {QStringLiteral("--sandbox"), QStringLiteral("--settings-dir"), settingsDir(),
                           QStringLiteral("--route"), QStringLiteral("/all-chats")});
            QVERIFY(program.waitForStarted());
            // Killed at a random moment once the inbox has asked for its pages: its answers
            // are being stored, and the monitor and the buyer write on.
            QByteArray output;
            QElapsedTimer clock;
            clock.start();
            while (!output.contains("Загружаем первую страницу") && clock.elapsed() < 60000 &&
                   program.state() == QProcess::Running) {
                program.waitForReadyRead(50);
                output += program.readAll();
            }
            QVERIFY2(output.contains("Загружаем первую страницу"), output.right(2000).constData());
            QTest::qWait(random.bounded(50, 900));
            program.kill(); // SIGKILL: no destructor, no flush, no checkpoint
            QVERIFY(program.waitForFinished(30000));
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
            output += program.readAll();
            QVERIFY2(!output.contains("повреждены") && !output.contains("не подходит"),
                     output.right(2000).constData());

            const QSet<QString> now = committedRows();
            QVERIFY2(now.contains(seen), qPrintable(QStringLiteral("run %1: %2 rows lost of %3")
                                                        .arg(run)
                                                        .arg((seen - now).size())
                                                        .arg(seen.size())));
            if (now.size() > seen.size())
                ++writtenAtKill;
            seen = now;
        }
        // Some runs had written by the time they were killed (the first at least): the check
        // above compared something.
        QVERIFY2(writtenAtKill > 0 && !seen.isEmpty(), qPrintable(QString::number(seen.size())));

        // The next start opens the store as it is, and SQLite finds it whole.
        LocalStore::Options options;
        options.folder = settingsDir();
        options.key = keyOptions();
        LocalStore store;
        QCOMPARE(syncWait(store.open(options)).status, LocalStore::OpenStatus::Opened);
        Database db;
        openConnection(db, store.path(), syncWait(obtainKey(keyOptions())).key, false);
        Statement check = db.prepare("PRAGMA integrity_check");
        QVERIFY(check.step());
        QCOMPARE(check.text(0), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestStoreKill)
#include "tst_store_kill.moc"
