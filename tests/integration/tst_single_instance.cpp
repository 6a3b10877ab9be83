// One program per preferences folder, with real processes of the shipped executable: a later
// start hands its arguments to the running one and ends; another folder is another program;
// a first start killed without a chance to clean up does not block the next one.
#include "platform/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>

namespace {

class Program {
public:
    Program(const QString& runtimeDir, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        // No session bus and no keyring: the program goes on without them.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUILLO_EXECUTABLE), args);
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Everything written so far.
    QString output() {
        m_output += QString::fromUtf8(process.readAll());
        return m_output;
    }
    bool waitForLine(const QString& text, int ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (!output().contains(text)) {
            if (clock.elapsed() > ms || process.state() == QProcess::NotRunning) {
                return output().contains(text);
            }
            process.waitForReadyRead(100);
        }
        return true;
    }

    QProcess process;

private:
    QString m_output;
};

// Listening: what a later start connects to.
bool answers(const QString& serverName) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    return socket.waitForConnected(1000);
}

bool waitUntilAnswering(const QString& serverName, Program& program) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && program.process.state() != QProcess::NotRunning) {
        if (answers(serverName)) {
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

const QString kHandedOver = QStringLiteral("✅ Quillo уже запущен: открываем его окно");

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

    QString serverNameFor(const QString& settingsDir) {
        // The program derives the name from the runtime folder of its environment.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        return SingleInstance(settingsDir).serverName();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void secondStartHandsOverAndEnds() {
        QTemporaryDir folder;
        const QString name = serverNameFor(folder.path());
        Program first(m_runtime.path(), {QStringLiteral("--settings-dir"), folder.path()});
        QVERIFY2(waitUntilAnswering(name, first), qPrintable(first.output()));

        Program second(m_runtime.path(), {QStringLiteral("--settings-dir"), folder.path(),
                                          QStringLiteral("--route"), QStringLiteral("/settings")});
        QVERIFY(second.process.waitForFinished(30000));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY2(second.output().contains(kHandedOver), qPrintable(second.output()));
        // The second start never came as far as the services.
        QVERIFY(!second.output().contains(QStringLiteral("Инициализация уведомлений")));

        QVERIFY2(
            first.waitForLine(QStringLiteral("🔄 Повторный запуск: показываем окно, переходим на /settings")),
            qPrintable(first.output()));
        QCOMPARE(first.process.state(), QProcess::Running);

        // The same folder by another spelling is the same program.
        Program third(m_runtime.path(),
                      {QStringLiteral("--settings-dir"), folder.path() + QStringLiteral("/./")});
        QVERIFY(third.process.waitForFinished(30000));
        QCOMPARE(third.process.exitCode(), 0);
        QVERIFY(first.waitForLine(QStringLiteral("🔄 Повторный запуск: показываем окно\n")));
    }

    void anotherFolderIsAnotherProgram() {
        QTemporaryDir one;
        QTemporaryDir two;
        QVERIFY(serverNameFor(one.path()) != serverNameFor(two.path()));
        QVERIFY(serverNameFor(QString()) != serverNameFor(one.path()));
        Program first(m_runtime.path(), {QStringLiteral("--settings-dir"), one.path()});
        QVERIFY(waitUntilAnswering(serverNameFor(one.path()), first));
        Program other(m_runtime.path(), {QStringLiteral("--settings-dir"), two.path()});
        QVERIFY2(waitUntilAnswering(serverNameFor(two.path()), other), qPrintable(other.output()));
        QVERIFY(!other.output().contains(kHandedOver));
        QVERIFY(!first.output().contains(QStringLiteral("Повторный запуск")));
    }

    void crashedFirstStartIsTakenOver() {
        QTemporaryDir folder;
        const QString name = serverNameFor(folder.path());
        SingleInstance probe(folder.path());
        {
            Program crashed(m_runtime.path(), {QStringLiteral("--settings-dir"), folder.path()});
            QVERIFY(waitUntilAnswering(name, crashed));
            crashed.process.kill(); // SIGKILL: no clean-up of the socket or the lock
            QVERIFY(crashed.process.waitForFinished(5000));
        }
        QVERIFY2(QFileInfo::exists(name), "the killed program left its socket");
        QVERIFY(QFileInfo::exists(probe.lockPath()));
        QVERIFY(!answers(name));

        Program next(m_runtime.path(), {QStringLiteral("--settings-dir"), folder.path()});
        QVERIFY2(waitUntilAnswering(name, next), qPrintable(next.output()));
        QVERIFY(!next.output().contains(QStringLiteral("уже запущен")));

        // And it is the one a later start hands over to.
        Program later(m_runtime.path(), {QStringLiteral("--settings-dir"), folder.path()});
        QVERIFY(later.process.waitForFinished(30000));
        QCOMPARE(later.process.exitCode(), 0);
        QVERIFY(next.waitForLine(QStringLiteral("🔄 Повторный запуск")));
    }

    // A socket file with no lock behind it (left by anything) does not keep the first start
    // from listening, in-process.
    void leftoverSocketWithoutLock() {
        QTemporaryDir folder;
        const QString name = serverNameFor(folder.path());
        QFile leftover(name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        SingleInstance instance(folder.path());
        QCOMPARE(instance.claim({}), SingleInstance::Role::Primary);
        QVERIFY(instance.isListening());
        QStringList received;
        connect(&instance, &SingleInstance::activated, this, [&](const QStringList& a) { received = a; });
        QLocalSocket client;
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(2000));
        client.write("[\"--route\",\"/accounts\"]\n");
        QTRY_COMPARE(received, (QStringList{QStringLiteral("--route"), QStringLiteral("/accounts")}));
        QByteArray answer;
        QTRY_VERIFY((answer += client.readAll()) == "ok\n");
    }

    // A later start is answered while the first one's own thread is busy (its window loading
    // on a loaded machine) for longer than the later start waits; the arguments reach the
    // first start once its thread is free again.
    void answersWhileItsThreadIsBusy() {
        QTemporaryDir folder;
        serverNameFor(folder.path());
        SingleInstance first(folder.path());
        QCOMPARE(first.claim({}), SingleInstance::Role::Primary);
        QStringList received;
        connect(&first, &SingleInstance::activated, this, [&](const QStringList& a) { received = a; });
        const QStringList args{QStringLiteral("--route"), QStringLiteral("/settings")};
        // This thread waits for the later start's verdict without returning to its event loop.
        std::future<SingleInstance::Role> later = std::async(std::launch::async, [&folder, &args] {
            SingleInstance second(folder.path());
            return second.claim(args, 2000);
        });
        QCOMPARE(later.get(), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(received, args);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
