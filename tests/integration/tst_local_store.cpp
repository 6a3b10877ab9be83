/*
 * Integration tests that drive a LocalStore through its public coroutine API and, through a raw
 * connection, check what ends up in its encrypted file on disk. Each test gets a fresh temporary
 * folder from init(), opens a store with options() through openStore(), and runs every call to
 * completion with syncWait. The helpers in the anonymous namespace build records, damage files and
 * give a plain reference scan for search. The crash test re-runs this same executable as a child
 * process that writes until killed, and the parent then reopens the shared store folder.
 */
#include "core/exception.h"
#include "core/sync_wait.h"
#include "store/local_store.h"
#include "store/schema.h"
#include "store/sqlite_db.h"
#include "store/store_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

using namespace store;

namespace {

// Names of the environment variables through which the crash test gives its child process the
// shared folder and the run number.
const char* const kChildDir = "QUILLO_STORE_CHILD_DIR";
const char* const kChildRun = "QUILLO_STORE_CHILD_RUN";

// Two accounts (client id, user id) used to check that rows of one account never show up under the
// other.
const AccountKey kShopA{QStringLiteral("cid-a"), QStringLiteral("1001")};
const AccountKey kShopB{QStringLiteral("cid-b"), QStringLiteral("2002")};

// The first schema exactly as the first version of the program wrote it.
const char* const kSchemaOne = R"sql(
CREATE TABLE accounts (id INTEGER PRIMARY KEY, client_id TEXT NOT NULL, user_id TEXT NOT NULL,
  UNIQUE (client_id, user_id));
CREATE TABLE chats (id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, chat_id TEXT NOT NULL,
  updated INTEGER NOT NULL DEFAULT 0, last_message_at INTEGER NOT NULL DEFAULT 0,
  last_direction TEXT NOT NULL DEFAULT '', last_text TEXT NOT NULL DEFAULT '',
  buyer_name TEXT NOT NULL DEFAULT '', listing_title TEXT NOT NULL DEFAULT '', record BLOB NOT NULL,
  UNIQUE (account_id, chat_id));
CREATE INDEX chats_by_last_message ON chats (account_id, last_message_at DESC);
CREATE TABLE messages (id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, chat_id TEXT NOT NULL,
  message_id TEXT NOT NULL, created INTEGER NOT NULL, direction TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT '', record BLOB NOT NULL,
  UNIQUE (account_id, message_id));
CREATE INDEX messages_by_chat ON messages (account_id, chat_id, created);
CREATE INDEX messages_by_created ON messages (created);
CREATE TABLE read_marks (account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL, message_id TEXT NOT NULL, read_at INTEGER NOT NULL, PRIMARY KEY (account_id, chat_id));
CREATE TABLE drafts (account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL, text TEXT NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY (account_id, chat_id));
CREATE TABLE quick_replies (id INTEGER PRIMARY KEY, account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  position INTEGER NOT NULL, title TEXT NOT NULL, text TEXT NOT NULL);
CREATE TABLE chat_prefs (account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (account_id, chat_id, name));
INSERT INTO accounts (id, client_id, user_id) VALUES (1, 'cid-a', '1001');
INSERT INTO chats (account_id, chat_id, updated, last_message_at, buyer_name, listing_title, record)
  VALUES (1, 'c1', 5, 5, 'Пётр', 'Диван угловой', '{"id":"c1"}');
INSERT INTO messages (account_id, chat_id, message_id, created, direction, type, text, record)
  VALUES (1, 'c1', 'm1', 1000, 'in', 'text', 'Ещё продаётся диван?', '{"id":"m1"}'),
         (1, 'c1', 'm2', 2000, 'out', 'text', 'Да, продаётся', '{"id":"m2"}');
INSERT INTO drafts VALUES (1, 'c1', 'Завтра смогу', 7);
PRAGMA user_version = 1;
)sql";

// Builds an incoming text message whose JSON record carries the id, so every record differs and
// passes the store's record checks.
MessageRecord message(const QString& id, const QString& chat, qint64 created, const QString& text) {
    return MessageRecord{id,
                         chat,
                         created,
                         QStringLiteral("in"),
                         QStringLiteral("text"),
                         text,
                         QByteArray(R"({"id":")") + id.toUtf8() + R"(","content":{"text":"x"}})"};
}

// Builds a chat whose updated time and last-message time are both `at`, so chat ordering in the
// tests follows `at` alone.
ChatRecord chat(const QString& id, qint64 at, const QString& buyer, const QString& listing) {
    return ChatRecord{id,
                      at,
                      at,
                      QStringLiteral("in"),
                      QStringLiteral("последнее"),
                      buyer,
                      listing,
                      QByteArray(R"({"id":")") + id.toUtf8() + R"("})"};
}

// Words as the index reads them: letter and digit runs, lower case, ё as е.
QStringList wordsOf(const QString& text) {
    // Splits the text the same way the search index is expected to, so naiveMatch gives the
    // reference answer; for example "Ещё, ДИВАН!" gives "еще" and "диван".
    QStringList words;
    QString word;
    // The trailing space ends the last run, so a word at the very end of the text is still
    // emitted.
    for (const QChar c : text + QLatin1Char(' ')) {
        if (c.isLetterOrNumber()) {
            // Lowers the letter, then maps the lowered ё (U+0451) to е (U+0435), which makes "Ещё"
            // and "еще" the same word.
            word += c.toLower() == QChar(0x451) ? QChar(0x435) : c.toLower();
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    return words;
}

// Each typed term must begin some word of the text, in any order; "дос стул" matches "стул,
// доставка" but "стулья" is not a term match for "стулы".
bool naiveMatch(const QString& text, const QStringList& terms) {
    const QStringList words = wordsOf(text);
    for (const QString& term : terms) {
        if (std::none_of(words.begin(), words.end(), [&](const QString& w) { return w.startsWith(term); })) {
            return false;
        }
    }
    // A query with no words matches nothing, which is what the store's search is compared against
    // for inputs like punctuation only.
    return !terms.isEmpty();
}

// Writes `length` bytes of seeded random data at `offset`, so the damage is the same on every run;
// fillRange fills whole 32-bit words, hence the division by four.
void overwrite(const QString& path, qint64 offset, qint64 length) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    QByteArray junk(int(length), Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(junk.data()), junk.size() / 4);
    QCOMPARE(file.write(junk), length);
}

} // namespace

// Test class whose private slots QtTest runs as test functions, in declaration order; m_dir is
// replaced before each one, so no test sees files from another.
class TestLocalStore : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString folder() const { return m_dir->filePath(QStringLiteral("store")); }
    QString keyFile() const { return m_dir->filePath(QStringLiteral("keys/quillo-store.key")); }
    // The store's file inside folder(), named by LocalStore::kFileName, which the tests damage,
    // measure and open directly.
    QString storeFile() const { return folder() + QLatin1Char('/') + QLatin1String(LocalStore::kFileName); }

    // The real key-file fallback: no keyring, a 0600 file in a private folder.
    LocalStore::Options options() const {
        LocalStore::Options o;
        o.folder = folder();
        o.key.keyringEnabled = false;
        o.key.keyFilePath = keyFile();
        return o;
    }

    // Opens a new store and returns it only when the open status matches `expected`; otherwise it
    // logs the status and message and returns null, which callers catch with QVERIFY(store).
    std::unique_ptr<LocalStore> openStore(LocalStore::OpenStatus expected) {
        auto store = std::make_unique<LocalStore>();
        const LocalStore::OpenResult result = syncWait(store->open(options()));
        if (result.status != expected) {
            qWarning("open: status %d, %s", int(result.status), qUtf8Printable(result.message));
            return nullptr;
        }
        return store;
    }

    // A raw read connection to count what is on disk, whatever the store's API offers.
    qint64 count(const QString& sql) { return firstText(sql).toLongLong(); }
    // Obtains the same key the store uses and opens its own connection to storeFile(), returning
    // the first column of the first row, or an empty string when there is no row; count() turns
    // that into a number, 0 for empty.
    QString firstText(const QString& sql) {
        const QByteArray key = syncWait(obtainKey(options().key)).key;
        Database db;
        openConnection(db, storeFile(), key, false);
        Statement s = db.prepare(sql);
        return s.step() ? s.text(0) : QString();
    }

private Q_SLOTS:
    // QtTest calls init() before each test function; the old QTemporaryDir is destroyed here,
    // which removes its folder and everything in it.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // A store opened on an empty folder reports Created, and its new key file must not be readable
    // by group or others.
    void recordsRoundTrip() {
        auto store = openStore(LocalStore::OpenStatus::Created);
        QVERIFY(store);
        QCOMPARE(QFileInfo(keyFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        const QList<ChatRecord> chats{chat("c1", 10, "Анна", "Велосипед"), chat("c2", 30, "Борис", "Шкаф")};
        syncWait(store->putChats(kShopA, chats));
        // Chats come back newest first by last message time: c2 at 30 before c1 at 10.
        QCOMPARE(syncWait(store->chats(kShopA)), (QList<ChatRecord>{chats[1], chats[0]}));
        QVERIFY(syncWait(store->chats(kShopB)).isEmpty());
        // Several accounts in one read, in the order asked; an account with nothing gives nothing.
        QCOMPARE(syncWait(store->chats(QList<AccountKey>{kShopB, kShopA})),
                 (QList<QList<ChatRecord>>{{}, {chats[1], chats[0]}}));
        // The second argument limits chats per account: with 1, shop A gets only c2 and shop B
        // still gets an empty list in its slot.
        QCOMPARE(syncWait(store->chats(QList<AccountKey>{kShopA, kShopB}, 1)),
                 (QList<QList<ChatRecord>>{{chats[1]}, {}}));

        QList<MessageRecord> history;
        for (int i = 1; i <= 5; ++i) {
            history << message(QStringLiteral("m%1").arg(i), "c1", i * 100,
                               QStringLiteral("текст %1").arg(i));
        }
        syncWait(store->putMessages(kShopA, history));
        // Messages m1..m5 were created at 100..500; a limit of 2 returns the newest two, m4 and
        // m5, in oldest-first order.
        QCOMPARE(syncWait(store->messages(kShopA, "c1", 2)), history.mid(3));
        // With a `before` time of 300, only m1 (100) and m2 (200) are older, so a limit of 10
        // still returns just those two.
        QCOMPARE(syncWait(store->messages(kShopA, "c1", 10, 300)), history.mid(0, 2));

        // A record read again with a changed text replaces the old one, in the index too.
        syncWait(store->putMessages(kShopA, {message("m1", "c1", 100, "исправленный")}));
        // Reading back before 200 with limit 1 returns m1 alone, now with the replaced text; the
        // row count below stays 5, so the write updated rather than added.
        QCOMPARE(syncWait(store->messages(kShopA, "c1", 1, 200)).value(0).text,
                 QStringLiteral("исправленный"));
        QCOMPARE(syncWait(store->search("исправ", 10)).size(), 1);
        QCOMPARE(count("SELECT count(*) FROM messages"), 5);

        const ReadMark mark{"c1", "m5", 555};
        syncWait(store->setReadMark(kShopA, mark));
        QCOMPARE(syncWait(store->readMarks(kShopA)), QList<ReadMark>{mark});

        syncWait(store->setDraft(kShopA, {"c1", "Добрый день", 9}));
        syncWait(store->setDraft(kShopA, {"c2", "удалю", 9}));
        // A draft whose text is only spaces removes c2's draft instead of storing it, leaving only
        // c1.
        syncWait(store->setDraft(kShopA, {"c2", "  ", 10}));
        QCOMPARE(syncWait(store->drafts(kShopA)), (QList<Draft>{{"c1", "Добрый день", 9}}));

        const QList<QuickReply> everywhere{{"Привет", "Здравствуйте!"}, {"Адрес", "Москва"}};
        // std::nullopt stands for replies shared by all accounts, kept apart from the list set for
        // shop B.
        syncWait(store->setQuickReplies(std::nullopt, everywhere));
        syncWait(store->setQuickReplies(kShopB, {{"Б", "только для Б"}}));
        QCOMPARE(syncWait(store->quickReplies(std::nullopt)), everywhere);
        QCOMPARE(syncWait(store->quickReplies(kShopB)).size(), 1);

        syncWait(store->setChatPreference(kShopA, {"c1", "muted", "1"}));
        syncWait(store->setChatPreference(kShopA, {"c2", "muted", "1"}));
        // Setting a preference to an empty value removes it, so only c1's "muted" remains.
        syncWait(store->setChatPreference(kShopA, {"c2", "muted", ""}));
        QCOMPARE(syncWait(store->chatPreferences(kShopA)), (QList<ChatPreference>{{"c1", "muted", "1"}}));

        // Entries are queued with either text or a file path; the returned local id is used to
        // change their state later.
        const qint64 first = syncWait(store->enqueueOutgoing(kShopA, "c1", "ответ", {}, 1000));
        const qint64 second = syncWait(store->enqueueOutgoing(kShopB, "x", {}, "/tmp/photo.jpg", 2000));
        syncWait(store->setOutboxState(first, OutboxState::Unknown));
        syncWait(store->setOutboxState(second, OutboxState::Sent, "srv-9"));
        // The entry marked Sent drops out of the pending list, while the one in Unknown state is
        // still returned, with its account and state.
        const QList<OutboxEntry> pending = syncWait(store->pendingOutgoing());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].localId, first);
        QCOMPARE(pending[0].account, kShopA);
        QCOMPARE(pending[0].state, OutboxState::Unknown);
        QVERIFY(store->sizeOnDisk() > 0);
    }

    // Many writes queued at once go out in few transactions, and each task ends committed.
    void queuedWritesAllCommit() {
        auto store = openStore(LocalStore::OpenStatus::Created);
        QVERIFY(store);
        // All 200 write tasks exist before any is awaited, so the store may merge them; the count
        // afterwards shows every one of them landed.
        std::vector<QCoro::Task<>> writes;
        for (int i = 0; i < 200; ++i) {
            writes.push_back(store->putMessages(kShopA, {message(QString::number(i), "c", i, "слово")}));
        }
        for (auto& write : writes) {
            syncWait(std::move(write));
        }
        QCOMPARE(count("SELECT count(*) FROM messages"), 200);
    }

    void schemaOneStoreMigrates() {
        {
            // Builds a file as the first schema left it, using the same key the store will obtain,
            // before any LocalStore touches the folder.
            const QByteArray key = syncWait(obtainKey(options().key)).key;
            QVERIFY(QDir().mkpath(folder()));
            Database db;
            db.open(storeFile(), key, true);
            db.exec(kSchemaOne);
        }
        auto store = std::make_unique<LocalStore>();
        const LocalStore::OpenResult result = syncWait(store->open(options()));
        QCOMPARE(result.status, LocalStore::OpenStatus::Opened);
        QCOMPARE(result.previousVersion, 1);
        QCOMPARE(count("PRAGMA user_version"), store::kSchemaVersion);

        QCOMPARE(syncWait(store->messages(kShopA, "c1", 10)).size(), 2);
        QCOMPARE(syncWait(store->drafts(kShopA)).value(0).text, QStringLiteral("Завтра смогу"));
        // What the first schema held is in the new index, ё found as е.
        const QList<SearchHit> hits = syncWait(store->search("еще диван", 10));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].messageId, QStringLiteral("m1"));
        QCOMPARE(hits[0].snippet, QStringLiteral("Ещё продаётся диван?"));
        // Marks are (start, length) pairs in the snippet: "Ещё" at 0 with length 3, and "диван" at
        // 14 with length 5 after "Ещё продаётся ".
        QCOMPARE(hits[0].marks, (QList<std::pair<int, int>>{{0, 3}, {14, 5}}));
        // Chat fields are indexed too: "петр" finds the chat whose buyer is "Пётр", reported as a
        // chat hit.
        QCOMPARE(syncWait(store->search("петр", 10)).value(0).kind, SearchHit::Kind::Chat);
        // The first schema has no outbox table, so a working enqueue shows the migration created
        // it.
        QVERIFY(syncWait(store->enqueueOutgoing(kShopA, "c1", "ок", {}, 1)) > 0);
        store.reset();
        // A second start finds nothing to migrate.
        store = std::make_unique<LocalStore>();
        // After migration the stored version already equals kSchemaVersion, and the next open
        // reports that as the previous version.
        QCOMPARE(syncWait(store->open(options())).previousVersion, store::kSchemaVersion);
    }

    void unreadableFileIsMovedAside_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        // Found by the opening itself (the key, the header, the schema), or by the check of
        // every page that runs on the writer right after it, off the start-up's path.
        QTest::addColumn<bool>("byOpening");
        // `damaged` and `wrongKey` are the exact texts the store is expected to return in
        // OpenResult::message and send with the reset signal.
        const QString damaged = QStringLiteral("Локальные данные повреждены и будут загружены заново");
        const QString wrongKey = QStringLiteral(
            "Ключ локальных данных не подходит (он утерян или заменён): данные будут загружены заново");
        QTest::newRow("header overwritten") << "header" << damaged << true;
        QTest::newRow("a page in the middle") << "page" << damaged << false;
        QTest::newRow("cut short") << "truncate" << damaged << true;
        QTest::newRow("not a store at all") << "text" << damaged << true;
        QTest::newRow("key replaced") << "other key" << wrongKey << true;
        QTest::newRow("key lost") << "no key" << wrongKey << true;
    }
    void unreadableFileIsMovedAside() {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        QFETCH(bool, byOpening);
        {
            auto store = openStore(LocalStore::OpenStatus::Created);
            QVERIFY(store);
            QList<MessageRecord> many;
            for (int i = 0; i < 400; ++i) {
                many << ::message(QString::number(i), "c", i,
                                  QStringLiteral("длинный текст сообщения %1").arg(i));
            }
            syncWait(store->putMessages(kShopA, many));
        }
        const qint64 size = QFileInfo(storeFile()).size();
        // More than 16 pages of 4096 bytes means the page damaged at 8 * 4096 + 100 lies inside
        // the file and cutting to half plus 1000 bytes leaves a partial page.
        QVERIFY(size > 16 * 4096);
        if (damage == "header") {
            overwrite(storeFile(), 0, 4096);
        } else if (damage == "page") {
            // Damages 512 bytes inside the ninth page; the header stays intact, so opening
            // succeeds and only the later full check finds it.
            overwrite(storeFile(), 8 * 4096 + 100, 512);
        } else if (damage == "truncate") {
            QVERIFY(QFile::resize(storeFile(), size / 2 + 1000));
        } else if (damage == "text") {
            QFile::remove(storeFile());
            QFile f(storeFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just some words, not a database\n");
        } else if (damage == "other key") {
            QFile f(keyFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Writes a 32-byte key of a different value, so the file can no longer be decrypted
            // and is treated as a wrong key, not as damage.
            f.write(QByteArray(32, 'k'));
        } else if (damage == "no key") {
            QVERIFY(QFile::remove(keyFile()));
        }

        auto store = std::make_unique<LocalStore>();
        // The spy is attached before open() so a reset emitted during the opening itself is caught
        // as well.
        QSignalSpy told(store.get(), &LocalStore::reset);
        const LocalStore::OpenResult result = syncWait(store->open(options()));
        if (byOpening) {
            QCOMPARE(result.status, LocalStore::OpenStatus::Rebuilt);
            QCOMPARE(result.message, message);
            QVERIFY(result.movedTo.startsWith(storeFile() + ".unreadable-"));
        } else {
            QCOMPARE(result.status, LocalStore::OpenStatus::Opened);
            // Damage found by the later page check comes after open() has already returned Opened,
            // so the test waits up to 30 seconds for the signal.
            QVERIFY(told.wait(30000));
        }
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0][0].toString(), message);
        // Exactly one damaged file is kept beside the new store, under a name starting with the
        // store file's name and ".unreadable-".
        const QStringList aside = QDir(folder()).entryList({"quillo-store.db.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        if (byOpening) {
            QCOMPARE(aside[0], QFileInfo(result.movedTo).fileName());
        }
        // The fresh store is empty and works.
        QVERIFY(syncWait(store->messages(kShopA, "c", 10)).isEmpty());
        syncWait(store->putMessages(kShopA, {::message("new", "c", 1, "снова")}));
        QCOMPARE(syncWait(store->search("снова", 5)).size(), 1);
        store.reset();
        // The next start is an ordinary one.
        QVERIFY(openStore(LocalStore::OpenStatus::Opened));
    }

    // Damage that shows only when a page is read: the read fails, the file is checked afresh,
    // moved aside and rebuilt, and the seller is told.
    void damageFoundWhileOpenRebuilds() {
        QList<MessageRecord> many;
        for (int i = 0; i < 400; ++i) {
            many << message(QString::number(i), "c", i, QStringLiteral("длинный текст сообщения %1").arg(i));
        }
        {
            auto store = openStore(LocalStore::OpenStatus::Created);
            QVERIFY(store);
            syncWait(store->putMessages(kShopA, many));
        } // closing writes everything into the file itself
        // Reopening after the earlier store closed means the pages read below come from the main
        // file only.
        auto store = openStore(LocalStore::OpenStatus::Opened);
        QVERIFY(store);
        QSignalSpy told(store.get(), &LocalStore::reset);
        // Overwrites everything from the third page up to the last page, keeping the first two
        // pages and the last intact, so the open store only notices on a page read.
        overwrite(storeFile(), 2 * 4096, QFileInfo(storeFile()).size() - 3 * 4096);
        // The failing read surfaces as an Exception to the caller; the reset, move aside and
        // rebuild follow, signalled afterwards.
        QVERIFY_THROWS_EXCEPTION(Exception, syncWait(store->messages(kShopA, "c", 1000)));
        QVERIFY(told.wait(30000));
        QCOMPARE(told[0][0].toString(),
                 QStringLiteral("Локальные данные повреждены и будут загружены заново"));
        QCOMPARE(QDir(folder()).entryList({"quillo-store.db.unreadable-*"}).size(), 1);
        QVERIFY(syncWait(store->messages(kShopA, "c", 1000)).isEmpty());
        syncWait(store->putMessages(kShopA, {message("1", "c", 1, "заново")}));
        QCOMPARE(syncWait(store->search("занов", 5)).size(), 1);
    }

    void removingAnAccountDeletesItsRows() {
        auto store = openStore(LocalStore::OpenStatus::Created);
        QVERIFY(store);
        for (const AccountKey& shop : {kShopA, kShopB}) {
            // Both shops get the same chat id and one row in every table, so removal has to tell
            // rows apart by account, not by chat or message id.
            syncWait(store->putChats(shop, {chat("c1", 1, "Общий покупатель", "Общее объявление")}));
            syncWait(store->putMessages(shop, {message(shop.clientId + "-m", "c1", 1, "общий текст")}));
            syncWait(store->setReadMark(shop, {"c1", "m", 1}));
            syncWait(store->setDraft(shop, {"c1", "черновик", 1}));
            syncWait(store->setQuickReplies(shop, {{"t", "x"}}));
            syncWait(store->setChatPreference(shop, {"c1", "muted", "1"}));
            syncWait(store->enqueueOutgoing(shop, "c1", "ответ", {}, 1));
        }
        syncWait(store->removeAccount(kShopA));

        const QStringList tables{"chats",  "messages",      "read_marks", "drafts",
                                 "outbox", "quick_replies", "chat_prefs"};
        for (const QString& table : tables) {
            // After removing A, each table holds one row and the join shows it belongs to cid-b;
            // the accounts row of A is gone too.
            QCOMPARE(count("SELECT count(*) FROM " + table), 1);
            QCOMPARE(count("SELECT count(*) FROM " + table +
                           " t JOIN accounts a ON a.id = t.account_id "
                           "WHERE a.client_id = 'cid-b'"),
                     1);
        }
        QCOMPARE(count("SELECT count(*) FROM accounts"), 1);
        const QList<SearchHit> hits = syncWait(store->search("общ", 10));
        // The search index follows the removal: only B's chat and B's message still match "общ".
        QCOMPARE(hits.size(), 2); // B's chat and B's message
        for (const SearchHit& hit : hits) {
            QCOMPARE(hit.account, kShopB);
        }
    }

    void retentionPrunesOldMessages_data() {
        QTest::addColumn<Retention>("retention");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("all") << Retention::All << QStringList{"10d", "100d", "400d"};
        QTest::newRow("one year") << Retention::Year << QStringList{"10d", "100d"};
        QTest::newRow("90 days") << Retention::Days90 << QStringList{"10d"};
    }
    void retentionPrunesOldMessages() {
        QFETCH(Retention, retention);
        QFETCH(QStringList, kept);
        auto store = openStore(LocalStore::OpenStatus::Created);
        QVERIFY(store);
        const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
        for (int days : {10, 100, 400}) {
            // Messages are 10, 100 and 400 days older than `now`; retention is judged against the
            // `now` passed in, not the clock.
            syncWait(store->putMessages(kShopA, {message(QStringLiteral("%1d").arg(days), "c",
                                                         now.addDays(-days).toMSecsSinceEpoch(), "старое")}));
        }
        // applyRetention returns how many messages it removed: for one year that is 1 (the 400-day
        // one), for 90 days it is 2.
        QCOMPARE(syncWait(store->applyRetention(retention, now)), 3 - int(kept.size()));
        QStringList left;
        for (const MessageRecord& m : syncWait(store->messages(kShopA, "c", 10))) {
            // messages() returns oldest first, 400d, 100d, 10d; prepending reverses that to match
            // the newest-first `kept` lists.
            left.prepend(m.messageId);
        }
        QCOMPARE(left, kept);
        QCOMPARE(syncWait(store->search("стар", 10)).size(), kept.size());
    }

    // What reply times are computed from: one account's messages since a time, by chat and time.
    void messageTimesByChatAndTime() {
        auto store = openStore(LocalStore::OpenStatus::Created);
        QVERIFY(store);
        const auto written = [](const QString& id, const QString& chat, qint64 created, const char* direction,
                                const char* type = "text") {
            // Same text for all rows, so only direction, type, chat and time differ between them.
            MessageRecord m = message(id, chat, created, "текст");
            m.direction = QString::fromLatin1(direction);
            m.type = QString::fromLatin1(type);
            return m;
        };
        syncWait(store->putMessages(kShopA,
                                    {written("1", "b", 300, "out"), written("2", "a", 200, "in"),
                                     written("3", "b", 100, "in"), written("4", "a", 50, "in"),
                                     written("5", "a", 250, "in", "system"), written("6", "a", 400, "out")}));
        syncWait(store->putMessages(kShopB, {written("7", "a", 300, "in")}));
        // From time 100 on, inclusive: message 4 at 50 is left out, message 3 at 100 kept, the
        // system message 5 and shop B's message 7 are left out, and the rest are sorted by chat
        // then time.
        QCOMPARE(
            syncWait(store->messageTimes(kShopA, 100)),
            (QList<MessageTime>{{"a", 200, "in"}, {"a", 400, "out"}, {"b", 100, "in"}, {"b", 300, "out"}}));
        // An account the store has never seen yields an empty list rather than an error.
        QVERIFY(syncWait(store->messageTimes({"cid-none", "1"}, 0)).isEmpty());
    }

    void clearAllLeavesAnEmptyStore() {
        auto store = openStore(LocalStore::OpenStatus::Created);
        QVERIFY(store);
        QList<MessageRecord> many;
        for (int i = 0; i < 2000; ++i) {
            many << message(QString::number(i), "c", i,
                            QStringLiteral("сообщение номер %1 с текстом").arg(i));
        }
        syncWait(store->putMessages(kShopA, many));
        QVERIFY(!syncWait(store->search("сообщ", 5)).isEmpty());
        // 2000 messages make the file large enough that clearing all data must visibly shrink
        // sizeOnDisk().
        const qint64 before = store->sizeOnDisk();
        syncWait(store->clearAll());
        QVERIFY(store->sizeOnDisk() < before);
        QVERIFY(syncWait(store->search("сообщ", 5)).isEmpty());
        QVERIFY(syncWait(store->messages(kShopA, "c", 5)).isEmpty());
        // The store stays usable after clearAll(): a new message is written and found by the
        // search index.
        syncWait(store->putMessages(kShopA, {message("1", "c", 1, "после очистки")}));
        QCOMPARE(syncWait(store->search("очист", 5)).size(), 1);
    }

    void secretShapedFieldsAreRefused_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("chat with a token") << "chat" << QByteArray(R"({"id":"c","access_token":"at-1"})");
        QTest::newRow("chat with a secret deep inside")
            << "chat" << QByteArray(R"({"id":"c","users":[{"auth":{"clientSecret":"s"}}]})");
        QTest::newRow("message with an authorization header")
            << "message" << QByteArray(R"({"id":"m","Authorization":"x"})");
        QTest::newRow("message with a bearer value")
            << "message" << QByteArray(R"({"id":"m","v":"Bearer abc"})");
        QTest::newRow("message with a personal token")
            << "message" << QByteArray(R"({"id":"m","oauthRefreshToken":"r"})");
        QTest::newRow("message that is no record") << "message" << QByteArray(R"(["clientSecret"])");
        QTest::newRow("preference named like a token") << "preference" << QByteArray("oauthAccessToken");
        QTest::newRow("preference named like a password") << "preference" << QByteArray("password");
    }
    void secretShapedFieldsAreRefused() {
        QFETCH(QString, what);
        QFETCH(QByteArray, record);
        auto store = openStore(LocalStore::OpenStatus::Created);
        QVERIFY(store);
        // A record of the marketplace's own shape passes (author_id is no credential).
        const QByteArray fine = R"({"id":"ok","author_id":5,"content":{"text":"токен не тут"}})";
        syncWait(store->putMessages(kShopA, {{"ok", "c", 1, "in", "text", "t", fine}}));

        bool refused = false;
        try {
            if (what == "chat") {
                ChatRecord c = chat("c", 1, "b", "l");
                c.record = record;
                syncWait(store->putChats(kShopA, {c}));
            } else if (what == "message") {
                // The refused record comes in one batch with a valid one; the message count of 1
                // afterwards shows the whole batch was rejected, keeping only the earlier "ok".
                syncWait(store->putMessages(
                    kShopA, {message("ok2", "c", 2, "t"), {"m", "c", 3, "in", "text", "t", record}}));
            } else {
                syncWait(store->setChatPreference(kShopA, {"c", QString::fromUtf8(record), "v"}));
            }
        } catch (const Exception& e) {
            // Refusal counts only when the Exception carries one of the two expected texts, so
            // some other failure does not pass as a refusal.
            refused = e.message().contains(QStringLiteral("учётные данные")) ||
                      e.message().contains(QStringLiteral("не является объектом"));
        }
        QVERIFY(refused);
        QCOMPARE(count("SELECT count(*) FROM chats"), 0);
        QCOMPARE(count("SELECT count(*) FROM messages"), 1);
        QCOMPARE(count("SELECT count(*) FROM chat_prefs"), 0);
    }

    void searchEqualsANaiveScan() {
        const QStringList vocabulary{
            "диван",  "диваны",     "дивану",    "ещё",     "еще",     "продаётся",  "продается", "цена",
            "ценой",  "Ёлка",       "ёлочный",   "стол",    "столик",  "стул",       "доставка",  "доставкой",
            "Москва", "московский", "самовывоз", "скидка",  "скидку",  "чайник",     "йогурт",    "iPhone",
            "13",     "130",        "завтра",    "сегодня", "вечером", "Объявление", "объём",     "размер"};
        QRandomGenerator random(20261217);
        auto phrase = [&](int words) {
            QStringList out;
            for (int i = 0; i < words; ++i) {
                // Random words from the list, sometimes upper-cased and sometimes joined with
                // commas, exercise case folding, ё/е and punctuation in both store and reference.
                QString w = vocabulary[random.bounded(int(vocabulary.size()))];
                if (random.bounded(5) == 0) {
                    w = w.toUpper();
                }
                out << w;
            }
            return out.join(random.bounded(3) == 0 ? QStringLiteral(", ") : QStringLiteral(" "));
        };

        auto store = openStore(LocalStore::OpenStatus::Created);
        QVERIFY(store);
        struct Stored {
            AccountKey account;
            QString id;
            QString text;
        };
        QList<Stored> corpus;
        QList<Stored> chatCorpus;
        // Three shops of 150 messages in 20 chats each, plus 20 chats with a one-word buyer and a
        // three-word listing; corpus keeps the texts the reference scan is run against.
        const QList<AccountKey> shops{kShopA, kShopB, {"cid-c", "3003"}};
        for (const AccountKey& shop : shops) {
            QList<MessageRecord> messages;
            QList<ChatRecord> chats;
            for (int i = 0; i < 150; ++i) {
                const QString id = QStringLiteral("%1-%2").arg(shop.clientId).arg(i);
                messages << message(id, QStringLiteral("chat%1").arg(i % 20), i,
                                    phrase(1 + random.bounded(12)));
                corpus.append({shop, id, messages.last().text});
            }
            for (int i = 0; i < 20; ++i) {
                chats << chat(QStringLiteral("chat%1").arg(i), i, phrase(1), phrase(3));
                chatCorpus.append(
                    {shop, chats.last().chatId, chats.last().buyerName + " " + chats.last().listingTitle});
            }
            syncWait(store->putMessages(shop, messages));
            syncWait(store->putChats(shop, chats));
        }

        // Fixed queries cover single letters, ё and е spellings, digits, two-word queries, words
        // not in the list and punctuation; "c++ диван!" reduces to the terms "c" and "диван".
        QStringList queries{"д",    "ди",      "дивано", "ещ",         "еще",      "ЁЛ",
                            "елоч", "продает", "13",     "1",          "стул дос", "москва скид",
                            "й",    "и",       "iph",    "нет такого", "объе",     "c++ диван!"};
        for (int i = 0; i < 40; ++i) {
            const QString word = vocabulary[random.bounded(int(vocabulary.size()))];
            // Adds 40 random prefixes of list words, from one letter up to the whole word.
            queries << word.left(1 + random.bounded(int(word.size())));
        }
        for (const QString& query : std::as_const(queries)) {
            // Terms are derived with the same word rules as the texts, so the expected sets mean
            // "every term begins some word".
            const QStringList terms = wordsOf(query);
            QSet<QString> expected;
            QSet<QString> expectedChats;
            for (const Stored& s : corpus) {
                if (naiveMatch(s.text, terms)) {
                    expected << s.account.clientId + "/" + s.id;
                }
            }
            for (const Stored& s : chatCorpus) {
                if (naiveMatch(s.text, terms)) {
                    expectedChats << s.account.clientId + "/" + s.id;
                }
            }
            QSet<QString> found;
            QSet<QString> foundChats;
            // The limit of 100000 is above the 450 messages and 60 chats stored, so no hit is cut
            // off and the sets must match exactly.
            for (const SearchHit& hit : syncWait(store->search(query, 100000))) {
                (hit.kind == SearchHit::Kind::Chat ? foundChats : found)
                    << hit.account.clientId + "/" +
                           (hit.kind == SearchHit::Kind::Chat ? hit.chatId : hit.messageId);
                // Every mark covers a word that one of the typed words begins.
                QVERIFY2(!hit.marks.isEmpty(), qPrintable(query));
                for (const auto& [start, length] : hit.marks) {
                    // The marked span must be exactly one word, and that word must begin with one
                    // of the query terms.
                    const QStringList marked = wordsOf(hit.snippet.mid(start, length));
                    QVERIFY2(marked.size() == 1 &&
                                 std::any_of(terms.begin(), terms.end(),
                                             [&](const QString& t) { return marked[0].startsWith(t); }),
                             qPrintable(query + " → " + hit.snippet));
                }
            }
            QVERIFY2(found == expected, qPrintable(QStringLiteral("%1: %2 found, %3 expected")
                                                       .arg(query)
                                                       .arg(found.size())
                                                       .arg(expected.size())));
            QVERIFY2(foundChats == expectedChats, qPrintable(query));
        }
    }

    // Killed (SIGKILL) while writing, again and again: every write reported committed is there,
    // and the store opens as it is, never moved aside.
    void killedWhileWritingLosesNothingCommitted() {
        QSet<QString> committed;
        QRandomGenerator random(99);
        // Six runs each start a child, let it report some committed batches, then kill it, all
        // against the same store folder.
        for (int run = 0; run < 6; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kChildDir, m_dir->path());
            env.insert(kChildRun, QString::number(run));
            child.setProcessEnvironment(env);
            // Passing the test function's name makes QtTest in the child run only
            // writeUntilKilledAsChild.
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("writeUntilKilledAsChild")});
            QVERIFY(child.waitForStarted());
            // Each run waits for 3 to 42 committed lines before killing, so kills land at varied
            // points of writing.
            const int killAfter = 3 + random.bounded(40);
            int lines = 0;
            QByteArray pending;
            while (lines < killAfter) {
                QVERIFY2(child.waitForReadyRead(60000), child.readAllStandardError().constData());
                pending += child.readAllStandardOutput();
                // Output can arrive split or with several lines at once, so complete lines are cut
                // off the buffer and any unfinished tail is kept for the next read.
                while (pending.contains('\n')) {
                    const qsizetype end = pending.indexOf('\n');
                    const QByteArray line = pending.left(end);
                    pending.remove(0, end + 1);
                    if (line.startsWith("committed ")) {
                        // The ten ids after the "committed " prefix, ten characters long, are
                        // comma-separated.
                        for (const QByteArray& id : line.mid(10).split(',')) {
                            committed << QString::fromLatin1(id);
                        }
                        ++lines;
                    }
                }
            }
            child.kill(); // SIGKILL: no destructor, no flush, no checkpoint
            QVERIFY(child.waitForFinished(30000));
            // A kill ends the child as a crash, not a normal exit; this confirms the store got no
            // chance to close.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        // After all kills the store must open as Opened, with nothing moved aside or rebuilt.
        auto store = openStore(LocalStore::OpenStatus::Opened);
        QVERIFY(store);
        QSet<QString> found;
        for (const MessageRecord& m : syncWait(store->messages(kShopA, "c", 1000000))) {
            found << m.messageId;
        }
        // Each run reads at least three lines of ten ids, so 180 is the least possible; the check
        // asks for more than that.
        QVERIFY(committed.size() > 6 * 3 * 10);
        // Every id the child reported as committed must be present; extra found ids from
        // unreported writes are allowed.
        QVERIFY2(found.contains(committed), qPrintable(QStringLiteral("%1 committed, %2 found, %3 missing")
                                                           .arg(committed.size())
                                                           .arg(found.size())
                                                           .arg((committed - found).size())));
        QCOMPARE(firstText("PRAGMA integrity_check"), QStringLiteral("ok"));
        // All texts contain "запись", so search must find exactly as many messages as were read
        // back, proving the index survived the kills too.
        QCOMPARE(syncWait(store->search("запись", 1000000)).size(), found.size());
    }
    void writeUntilKilledAsChild() {
        const QString parent = qEnvironmentVariable(kChildDir);
        // Without the parent's variable this function skips, so an ordinary test run does not
        // write forever.
        if (parent.isEmpty()) {
            QSKIP("runs as the child of killedWhileWritingLosesNothingCommitted");
        }
        m_dir = std::make_unique<QTemporaryDir>(parent + "/child-XXXXXX");
        LocalStore::Options o;
        // Folder and key path are built the same way as folder() and keyFile() in the parent, so
        // both processes use the same store and key.
        o.folder = parent + "/store";
        o.key.keyringEnabled = false;
        o.key.keyFilePath = parent + "/keys/quillo-store.key";
        LocalStore store;
        const LocalStore::OpenResult opened = syncWait(store.open(o));
        QVERIFY(opened.status == LocalStore::OpenStatus::Opened ||
                opened.status == LocalStore::OpenStatus::Created);
        const QString run = qEnvironmentVariable(kChildRun);
        QFile out;
        QVERIFY(out.open(stdout, QIODevice::WriteOnly));
        // The loop never ends on its own; only the parent's kill stops it.
        for (int batch = 0;; ++batch) {
            QList<MessageRecord> messages;
            QStringList ids;
            for (int i = 0; i < 10; ++i) {
                ids << QStringLiteral("r%1-%2-%3").arg(run).arg(batch).arg(i);
                messages << message(ids.last(), "c", batch * 10 + i,
                                    QStringLiteral("запись номер %1").arg(i));
            }
            syncWait(store.putMessages(kShopA, messages));
            // The line is written and flushed only after the batch's write task has finished, so
            // every reported id was committed by the store before the parent sees it.
            out.write("committed " + ids.join(',').toLatin1() + "\n");
            out.flush();
        }
    }
};

// Runs the tests without a GUI application; test function names given on the command line select
// which ones run.
QTEST_GUILESS_MAIN(TestLocalStore)
#include "tst_local_store.moc"
