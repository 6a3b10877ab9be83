/*
 * Exercises DataProtection, which seals saved-account JSON into "qp1:" strings with a key held in
 * the OS keyring or, when that is off or absent, in a key file, together with readSavedAccounts
 * and writeSavedAccounts, which the tests drive through the shared instance. Each test gets a
 * fresh settings folder, a fresh data folder exported as XDG_DATA_HOME and a keyring entry name of
 * its own, and it collects console lines through a sink. Separate objects made by run() stand for
 * separate program runs that share that entry and those folders. Coroutines are awaited with the
 * local sync helper. One test relaunches this binary as a child whose session bus cannot be
 * reached.
 */
#include "core/console.h"
#include "core/exception.h"
#include "core/preferences_store.h"
#include "platform/account_vault.h"
#include "platform/data_protection.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

#include <exception>
#include <memory>
#include <optional>

namespace {

const QString kService = QStringLiteral("Quillo Desktop tests");
// The exact console lines the tests expect when the keyring is used and when the key file stands
// in for a keyring that could not be reached.
const QString kKeyringLine = QStringLiteral("🔐 Защита аккаунтов: связка ключей ОС");
const QString kUnavailableLine = QStringLiteral("🔐 Защита аккаунтов: файл ключа (связка ключей недоступна)");
// Its presence marks a child run, and its value is the parent's settings folder, which the child
// reuses.
const QString kChildDirVariable = QStringLiteral("QUILLO_TEST_CHILD_DIR");

// Markers inside the JSON that must never show up in the settings file or on the console once the
// value is sealed.
const QByteArray kSecret = "cs-9f8e7d6c5b4a";
const QByteArray kToken = "at-0123456789abcdef";

// The name holds Cyrillic and an emoji, so a round trip must keep multi-byte UTF-8 intact. The u8
// literal is cast because in C++20 it is char8_t and cannot be appended to a QByteArray as it
// stands.
QByteArray accountsJson() {
    return R"([{"clientId":"cid-1","clientSecret":")" + kSecret + R"(","accessToken":")" + kToken +
           QByteArray(reinterpret_cast<const char*>(u8R"(","name":"Иван 🛒"}])"));
}

// QCoro::waitFor (0.8) never returns when the task throws; this one hands the exception on.
template <typename T> T sync(QCoro::Task<T> task) {
    QEventLoop loop;
    // For a void task a bool stands in, so that "finished" can still be recorded in the optional.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    // The runner starts at once and may finish without suspending, having called quit before any
    // exec. A quit that comes before exec does not end the loop, hence the check below. Holding
    // the returned task keeps the coroutine alive while the loop runs.
    auto running = runner();
    if (!value && !error) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

int modeOf(const QString& path) {
    struct stat st {};
    // Keeps only the permission bits, so a key file reads as 0600. A path that cannot be stat'ed
    // gives -1, so a missing file never compares equal to a mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // An unreadable or missing file gives an empty array, which fails the size and equality checks
    // that follow.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDataProtection : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Replaced by useDataHome; the child keeps whatever folder its parent exported.
    std::unique_ptr<QTemporaryDir> m_data; // the program's data folder lives here
    QStringList m_console;
    // Built from the test function and the data row, e.g. "key-keyFileFallback-configured path",
    // so rows do not see one another's keys.
    QString m_entry; // a fresh keyring entry per test: the keyring outlives each test

    QString dir() const { return m_dir->path(); }
    QString iniFile() const { return m_dir->filePath(QStringLiteral("quillo.ini")); }
    QString formerKeyFile() const { return m_dir->filePath(QStringLiteral("quillo-accounts.key")); }
    QString dataFolder() const { return m_data->filePath(QStringLiteral("Quillo/Quillo Desktop")); }
    // The key folder of this settings folder is named by an id kept with the settings.
    QString defaultKeyFile() const {
        // The id is read straight from the ini file on disk. Before any key file has been made the
        // id is absent and the result is empty, and QFile::exists on an empty path is false.
        const QString id = QSettings(iniFile(), QSettings::IniFormat).value("accounts_key_id").toString();
        return id.isEmpty() ? QString() : dataFolder() + "/keys/" + id + "/quillo-accounts.key";
    }

    // A new object per call stands for a new program start. Nothing is cached between calls except
    // what the keyring and the key files hold.
    std::unique_ptr<DataProtection> run(bool keyring, const QString& keyFile = {}) {
        auto p = std::make_unique<DataProtection>();
        p->setKeyringEntry(kService, m_entry);
        p->setKeyringEnabled(keyring);
        p->setKeyFilePath(keyFile);
        return p;
    }

    void useDataHome(const QString& under) {
        // The XXXXXX is filled in by QTemporaryDir. Exporting the folder as XDG_DATA_HOME puts the
        // data folder under it, and child processes inherit that.
        m_data = std::make_unique<QTemporaryDir>(under + QStringLiteral("/quillo-data-XXXXXX"));
        QVERIFY(m_data->isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    }

    // Writes the value as given, without sealing it, and flushes it so the ini file on disk holds
    // it before the vault reads.
    void storeRaw(const QString& value) {
        QSettings* store = preferences::openNow();
        store->setValue(kSavedAccountsKey, value);
        preferences::flush(*store);
    }

private Q_SLOTS:
    // Order matters: the data home is set before preferences are pointed at the new folder and
    // reset, and the shared instance is returned to defaults (keyring on, no key path) so that
    // each test's vault calls start like a first run.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // A child run shares its parent's data folder.
        if (!qEnvironmentVariableIsSet(qPrintable(kChildDirVariable))) {
            useDataHome(QDir::tempPath());
        }
        preferences::setLocation(dir());
        preferences::resetForTests();
        m_entry = QStringLiteral("key-") + QString::fromLatin1(QTest::currentTestFunction());
        if (const char* row = QTest::currentDataTag()) {
            m_entry += QLatin1Char('-') + QString::fromUtf8(row);
        }
        DataProtection::instance().setKeyringEntry(kService, m_entry);
        DataProtection::instance().setKeyringEnabled(true);
        DataProtection::instance().setKeyFilePath({});
        m_console.clear();
        console::setSink([this](const QString& line) { m_console << line; });
    }
    // The sink captures this, so it is removed before the fixture's state changes for the next
    // test.
    void cleanup() { console::setSink(nullptr); }

    void keyringKeyIsCreatedOnceAndFoundByTheNextRun() {
        auto first = run(true);
        const QByteArray plain = accountsJson();
        // Two seals of the same input, yet only one console line is expected, so the key is set up
        // once per object.
        const QString a = sync(first->protect(plain));
        const QString b = sync(first->protect(plain));
        QCOMPARE(first->mechanism(), DataProtection::Mechanism::Keyring);
        QCOMPARE(m_console, QStringList{kKeyringLine});
        QVERIFY(a.startsWith(QStringLiteral("qp1:")));
        QVERIFY(DataProtection::looksProtected(a));
        QVERIFY2(a != b, "each value gets its own nonce");
        // With the keyring working, no key file may appear in the data folder.
        QVERIFY(!QFile::exists(defaultKeyFile()));

        auto next = run(true);
        QCOMPARE(sync(next->unprotect(a)), plain);
        QCOMPARE(sync(next->unprotect(b)), plain);
        QCOMPARE(next->mechanism(), DataProtection::Mechanism::Keyring);

        // The key lives in the keyring only: a run without it has nothing to open the value with.
        auto withoutKeyring = run(false);
        // Same entry, but the keyring is off and there is no key file, so the value cannot be
        // opened and an Exception is expected.
        QVERIFY_THROWS_EXCEPTION(Exception, sync(withoutKeyring->unprotect(a)));
    }

    void concurrentFirstUsesShareOneKey() {
        auto p = run(true);
        // Both seals are started before either is awaited, so they race to create the key; one
        // console line and both values opening in a later run show they used the same key.
        auto one = p->protect("one");
        auto two = p->protect("two");
        const QString a = sync(std::move(one));
        const QString b = sync(std::move(two));
        QCOMPARE(m_console.size(), 1);

        auto next = run(true);
        QCOMPARE(sync(next->unprotect(a)), QByteArray("one"));
        QCOMPARE(sync(next->unprotect(b)), QByteArray("two"));
    }

    void keyFileFallback_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expectedFile");
        // An empty configured path means the default key file in the data folder, located through
        // defaultKeyFile().
        QTest::newRow("in the data folder") << QString() << QString();
        QTest::newRow("configured path")
            << QStringLiteral("keys/sub/k.bin") << QStringLiteral("keys/sub/k.bin");
    }
    void keyFileFallback() {
        QFETCH(QString, configured);
        QFETCH(QString, expectedFile);
        auto first = run(false, configured.isEmpty() ? QString() : m_dir->filePath(configured));
        const QString sealed = sync(first->protect(accountsJson()));
        const QString keyFile = expectedFile.isEmpty() ? defaultKeyFile() : m_dir->filePath(expectedFile);
        QCOMPARE(first->mechanism(), DataProtection::Mechanism::KeyFile);
        QCOMPARE(m_console.size(), 1);
        QVERIFY(m_console.front().startsWith(QStringLiteral("🔐 Защита аккаунтов: файл ключа")));
        // The key file must be 0600 and hold exactly 32 raw bytes. Its base64 form must not appear
        // in the sealed value or in the console output.
        QCOMPARE(modeOf(keyFile), 0600);
        const QByteArray key = fileBytes(keyFile);
        QCOMPARE(key.size(), 32);
        QVERIFY(!sealed.contains(QString::fromLatin1(key.toBase64())));
        QVERIFY(!m_console.join('\n').contains(QString::fromLatin1(key.toBase64())));
        // Hidden files are included in the search, so no temporary file from the write may be left
        // next to the key.
        QVERIFY(QFileInfo(keyFile)
                    .dir()
                    .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
        if (configured.isEmpty()) {
            // Not beside the settings it protects, and in folders only the user can enter.
            QVERIFY(!QFile::exists(formerKeyFile()));
            QVERIFY(!QFileInfo(keyFile).absolutePath().startsWith(dir() + '/'));
            QCOMPARE(modeOf(dataFolder()), 0700);
            QCOMPARE(modeOf(dataFolder() + "/keys"), 0700);
            QCOMPARE(modeOf(QFileInfo(keyFile).absolutePath()), 0700);
        }

        // The second run gets the configured path again, or none, in which case it must find the
        // key through the id stored with the settings. Reading must not rewrite the key.
        auto next = run(false, configured.isEmpty() ? QString() : keyFile);
        QCOMPARE(sync(next->unprotect(sealed)), accountsJson());
        QCOMPARE(fileBytes(keyFile), key);
    }

    // A key file beside the preferences (where earlier versions kept it) moves to the data
    // folder at the next key lookup; what it sealed still opens, and the old name is gone.
    void formerKeyFileMovesToTheDataFolder_data() {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::newRow("same file system") << false;
        QTest::newRow("data folder on another file system") << true;
    }
    void formerKeyFileMovesToTheDataFolder() {
        QFETCH(bool, otherFileSystem);
        if (otherFileSystem) {
            struct stat here {
            }, shm{};
            // Skipped unless /dev/shm exists, is writable and has a device number other than that
            // of the settings folder. The move then has to cross file systems, where a plain
            // rename cannot work.
            if (::stat(QFile::encodeName(dir()).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
                here.st_dev == shm.st_dev || !QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
                QSKIP("no second file system to move the key across");
            }
            useDataHome(QStringLiteral("/dev/shm"));
        }
        // What an earlier version left: a sealed store and its key beside the preferences.
        DataProtection::instance().setKeyringEnabled(false);
        DataProtection::instance().setKeyFilePath(formerKeyFile());
        // Creates a key beside the preferences and a sealed store with it. No id is written yet,
        // so defaultKeyFile() must still be empty.
        sync(writeSavedAccounts(accountsJson()));
        const QByteArray key = fileBytes(formerKeyFile());
        QCOMPARE(key.size(), 32);
        QVERIFY(defaultKeyFile().isEmpty());

        DataProtection::instance().setKeyFilePath({});
        // Clearing the path and resetting preferences stands for the next start. The read has to
        // find the former key, move it and record the new id.
        preferences::resetForTests();
        QCOMPARE(sync(readSavedAccounts()).value_or("none"), accountsJson());
        QVERIFY(!QFile::exists(formerKeyFile()));
        QCOMPARE(fileBytes(defaultKeyFile()), key);
        QCOMPARE(modeOf(defaultKeyFile()), 0600);
        QCOMPARE(modeOf(dataFolder()), 0700);
        QCOMPARE(modeOf(QFileInfo(defaultKeyFile()).absolutePath()), 0700);
        QVERIFY(QDir(dir()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());

        // The settings folder keeps its key when it is moved elsewhere.
        sync(writeSavedAccounts(accountsJson()));
        const QString moved = m_dir->filePath(QStringLiteral("moved"));
        QVERIFY(QDir().mkpath(moved));
        // Only the ini file is moved, and the id inside it still leads to the same key in the data
        // folder.
        QVERIFY(QFile::rename(iniFile(), moved + "/quillo.ini"));
        preferences::setLocation(moved);
        preferences::resetForTests();
        auto later = run(false);
        QCOMPARE(sync(later->unprotect(preferences::openNow()->value(kSavedAccountsKey).toString())),
                 accountsJson());
        // keyFilePath() reports the file the later run actually used.
        QCOMPARE(fileBytes(later->keyFilePath()), key);
    }

    // Another key already stands in the data folder (a later version ran, then an earlier one
    // made a key beside the preferences again): neither is replaced, both keys' values open.
    void aDifferentKeyAtTheNewPlaceIsNotReplaced() {
        const QString newer = sync(run(false)->protect("newer"));
        const QByteArray newKey = fileBytes(defaultKeyFile());
        // A run pointed at the former location makes a second, different key there while the
        // default one already exists.
        const QString older = sync(run(false, formerKeyFile())->protect("older"));
        const QByteArray oldKey = fileBytes(formerKeyFile());
        QVERIFY(oldKey != newKey);

        // A default run must open values from both keys and leave both key files byte-for-byte as
        // they were.
        auto p = run(false);
        QCOMPARE(sync(p->unprotect(older)), QByteArray("older"));
        QCOMPARE(sync(p->unprotect(newer)), QByteArray("newer"));
        QCOMPARE(fileBytes(defaultKeyFile()), newKey);
        QCOMPARE(fileBytes(formerKeyFile()), oldKey);
    }

    // A genuinely absent keyring: a child run of this program on a bus address that does not exist.
    void keyringAbsentFallsBackToKeyFile() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the session bus at a socket path that does not exist in the settings folder, so
        // the keyring cannot be reached.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir() + "/no-bus");
        env.insert(kChildDirVariable, dir());
        child.setProcessEnvironment(env);
        // The test function's name as the argument makes QTest run only that function in the
        // child, which inherits this process's XDG_DATA_HOME.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("sealWithoutKeyringAsChild")});
        QVERIFY(child.waitForFinished(120000));
        // The child's standard output is shown as the failure message.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().constData());
        // The child wrote the id into the parent's ini file, so the parent finds the key file the
        // child made.
        QCOMPARE(modeOf(defaultKeyFile()), 0600);

        auto parent = run(false);
        QCOMPARE(sync(parent->unprotect(QString::fromLatin1(fileBytes(dir() + "/sealed.txt")))),
                 accountsJson());
    }
    // Uses the parent's settings folder and, since init skipped useDataHome, the parent's data
    // folder too. It hands its sealed value back through sealed.txt.
    void sealWithoutKeyringAsChild() {
        const QString parentDir = qEnvironmentVariable(qPrintable(kChildDirVariable));
        if (parentDir.isEmpty()) {
            QSKIP("runs as the child of keyringAbsentFallsBackToKeyFile");
        }
        preferences::setLocation(parentDir);
        // The keyring is asked for but cannot be reached. The mechanism must fall back to KeyFile
        // and print the "unavailable" line instead of the plain key-file line.
        auto p = run(true);
        const QString sealed = sync(p->protect(accountsJson()));
        QCOMPARE(p->mechanism(), DataProtection::Mechanism::KeyFile);
        QCOMPARE(m_console, QStringList{kUnavailableLine});
        QFile out(parentDir + "/sealed.txt");
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(sealed.toLatin1());
    }

    void valuesSealedWithTheKeyFileStayReadableWithTheKeyring() {
        // First run without keyring; the next run with one adopts the file's key.
        const QString v1 = sync(run(false)->protect("v1"));
        QCOMPARE(sync(run(true)->unprotect(v1)), QByteArray("v1"));
        // The second open succeeds after the key file is deleted, so the keyring run must have
        // taken the file's key into the keyring.
        QVERIFY(QFile::remove(defaultKeyFile()));
        QCOMPARE(sync(run(true)->unprotect(v1)), QByteArray("v1"));

        // The keyring is away for one run, which saves with a new key file.
        const QString v2 = sync(run(false)->protect("v2"));
        auto back = run(true);
        QCOMPARE(sync(back->unprotect(v2)), QByteArray("v2"));
        QCOMPARE(sync(back->unprotect(v1)), QByteArray("v1"));
        QCOMPARE(back->mechanism(), DataProtection::Mechanism::Keyring);
    }

    void vaultReadsPlainJsonAndResavesItProtected() {
        // An empty store reads as no value, not as an error.
        QVERIFY(!sync(readSavedAccounts()).has_value());

        storeRaw(QString::fromUtf8(accountsJson()));
        QVERIFY(fileBytes(iniFile()).contains(kSecret)); // the check below means something
        QCOMPARE(sync(readSavedAccounts()).value_or("none"), accountsJson());

        // Writing through the vault must seal the value: a "qp1:" prefix in the ini, and neither
        // marker on disk or in the console.
        sync(writeSavedAccounts(accountsJson()));
        const QByteArray onDisk = fileBytes(iniFile());
        QVERIFY(QSettings(iniFile(), QSettings::IniFormat)
                    .value(kSavedAccountsKey)
                    .toString()
                    .startsWith("qp1:"));
        QVERIFY(!onDisk.contains(kSecret));
        QVERIFY(!onDisk.contains(kToken));
        QVERIFY(!m_console.join('\n').contains(QString::fromLatin1(kSecret)));

        // The next run reads the file afresh.
        preferences::resetForTests();
        QCOMPARE(sync(readSavedAccounts()).value_or("none"), accountsJson());
        QCOMPARE(sync(run(true)->unprotect(preferences::openNow()->value(kSavedAccountsKey).toString())),
                 accountsJson());
    }

    void unopenableValueIsAnExceptionAndStaysStored_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("one ciphertext byte flipped") << 0;
        QTest::newRow("nonce byte flipped") << 1;
        QTest::newRow("cut short") << 2;
        QTest::newRow("not base64") << 3;
        QTest::newRow("sealed with another key") << 4;
        QTest::newRow("DPAPI value on this system") << 5;
    }
    void unopenableValueIsAnExceptionAndStaysStored() {
        QFETCH(int, damage);
        sync(writeSavedAccounts(accountsJson()));
        const QString good = preferences::openNow()->value(kSavedAccountsKey).toString();
        // mid(4) drops the "qp1:" prefix, leaving the base64 payload, which is decoded here so
        // single bytes can be damaged.
        QByteArray raw = QByteArray::fromBase64(good.mid(4).toLatin1());
        QString bad;
        switch (damage) {
        case 0:
            // Flips the low bit of the third byte from the end.
            raw[raw.size() - 3] = char(raw[raw.size() - 3] ^ 0x01);
            bad = "qp1:" + QString::fromLatin1(raw.toBase64());
            break;
        case 1:
            // Flips the top bit of the first byte, which the row names as the nonce.
            raw[0] = char(raw[0] ^ 0x80);
            bad = "qp1:" + QString::fromLatin1(raw.toBase64());
            break;
        case 2:
            // Keeps only the first 30 decoded bytes.
            bad = "qp1:" + QString::fromLatin1(raw.left(30).toBase64());
            break;
        case 3:
            bad = "qp1:%%%not-base64%%%";
            break;
        case 4:
            // A different entry name and a key file of its own give a well-formed value that the
            // current key cannot open.
            m_entry += QStringLiteral("-other");
            bad = sync(run(false, m_dir->filePath("other.key"))->protect(accountsJson()));
            break;
        case 5:
            // The same payload under the "qpw1:" prefix instead of "qp1:".
            bad = "qpw1:" + QString::fromLatin1(raw.toBase64());
            break;
        }
        storeRaw(bad);
        try {
            sync(readSavedAccounts());
            QFAIL("an unopenable value was read");
        } catch (const Exception& e) {
            // Every kind of damage must surface as an Exception whose message starts with this
            // text.
            QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось расшифровать сохранённые аккаунты")),
                     qPrintable(e.message()));
        }
        preferences::resetForTests();
        // After a fresh read of the file, the unopenable value is still stored exactly as written:
        // a failed read neither clears nor replaces it.
        QCOMPARE(preferences::openNow()->value(kSavedAccountsKey).toString(), bad);
    }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_data_protection.moc"
