/*
 * Keeps each account's chats, messages, read marks, drafts, quick replies, chat preferences and
 * outgoing queue in one encrypted SQLite file, served by two Lanes: a batched writer and an
 * unbatched reader, each with its own connection. open obtains the key, starts the lanes and opens
 * the file on the writer. Until that succeeds every other call throws; after it, each call queues
 * its SQL as a job and returns a task that resumes with the job's result. When the file is
 * replaced (after damage, or by clearAll), m_generation is -1 meanwhile so reads fail, and
 * afterwards it is one higher so the reader reopens. Damage a write meets rebuilds the file.
 * Damage a read meets has the writer check every page.
 */
#include "local_store.h"

#include "core/exception.h"
#include "lane.h"
#include "search_text.h"
#include "secret_guard.h"
#include "sqlite_db.h"
#include "store_file.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <sqlite3.h>

#ifndef Q_OS_WIN
#include "platform/key_store.h"
#endif

using namespace store;

namespace {

const QString kDamagedText = QStringLiteral("Локальные данные повреждены и будут загружены заново");
const QString kWrongKeyText = QStringLiteral(
    "Ключ локальных данных не подходит (он утерян или заменён): данные будут загружены заново");

// Lets the public methods hand back a lane's future as a task without being coroutines themselves.
// Checks made before the return therefore throw to the caller directly, not through the task.
template <typename R> QCoro::Task<R> awaited(QFuture<R> future) {
    if constexpr (std::is_void_v<R>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

// The account's row, made on first use (writer only).
std::int64_t accountRow(Database& db, const AccountKey& account) {
    // Insert-then-select yields the id whether the row was just made or already existed.
    Statement insert = db.prepare("INSERT OR IGNORE INTO accounts (client_id, user_id) VALUES (?, ?)");
    insert.bindAll(account.clientId, account.userId).run();
    Statement find = db.prepare("SELECT id FROM accounts WHERE client_id = ? AND user_id = ?");
    find.bindAll(account.clientId, account.userId);
    find.step();
    return find.integer(0);
}

// The account's row if it has one (readers).
std::optional<std::int64_t> knownAccount(Database& db, const AccountKey& account) {
    // Readers never create the row, so an account that was never written reads as empty lists.
    Statement find = db.prepare("SELECT id FROM accounts WHERE client_id = ? AND user_id = ?");
    find.bindAll(account.clientId, account.userId);
    if (find.step()) {
        return find.integer(0);
    }
    return std::nullopt;
}

void requireAccount(const AccountKey& account) {
    // Only the client id is required. An empty user id is accepted.
    if (account.clientId.isEmpty()) {
        throw Exception(QStringLiteral("Локальное хранилище: не указан аккаунт"));
    }
}

void rejectSecretName(const QString& name) {
    if (isSecretName(name)) {
        throw Exception(QStringLiteral("Локальное хранилище не принимает учётные данные: ") + name);
    }
}

// Zero means nothing to prune. For example, Days90 with now at 1,000,000,000,000 ms gives
// 1,000,000,000,000 − 7,776,000,000 = 992,224,000,000.
std::int64_t retentionCutoff(Retention retention, const QDateTime& now) {
    switch (retention) {
    case Retention::Year:
        return now.addYears(-1).toMSecsSinceEpoch();
    case Retention::Days90:
        return now.addDays(-90).toMSecsSinceEpoch();
    case Retention::All:
        break;
    }
    return 0;
}

} // namespace

LocalStore::LocalStore(QObject* parent) : QObject(parent) {}

LocalStore::~LocalStore() {
    // The writer first: its queue is finished before the threads go.
    m_writer.reset();
    // Outlives the writer because a writer job that replaces the file calls closeConnection on the
    // reader.
    m_reader.reset();
}

Lane& LocalStore::writer() {
    // This runs on the calling thread, so every method that calls it before open has succeeded
    // throws there.
    if (!m_open) {
        throw Exception(QStringLiteral("Локальное хранилище не открыто"));
    }
    return *m_writer;
}

Lane& LocalStore::reader() {
    if (!m_open) {
        throw Exception(QStringLiteral("Локальное хранилище не открыто"));
    }
    return *m_reader;
}

void LocalStore::startLanes() {
    // The writer has no prepare hook: the job that open queues opens its connection, and the
    // file-replacing jobs reopen it.
    m_writer = std::make_unique<Lane>(true, Lane::Hooks{{}, [this](Database& db) { recover(db); }});
    // A read that finds the file unreadable has the writer look at the whole file again.
    m_reader = std::make_unique<Lane>(
        false, Lane::Hooks{[this](Database& db) { prepareReader(db); }, [this](Database&) { checkFile(); }});
}

void LocalStore::prepareReader(Database& db) {
    // Read once, because the writer may change m_generation between the check and the record. For
    // example, if the reader last opened at 0 and a replacement moved the generation to 1, the
    // next read reopens and records 1.
    const int generation = m_generation;
    // A negative value means the writer is replacing the file. The read fails rather than open a
    // file that is changing.
    if (generation < 0) {
        throw Exception(QStringLiteral("Локальное хранилище пересоздаётся"));
    }
    if (db.isOpen() && generation == m_readerGeneration) {
        return;
    }
    openConnection(db, m_path, m_key, false);
    m_readerGeneration = generation;
}

// On the writer's thread, when a write found the file unreadable while in use.
void LocalStore::recover(Database& db) {
    // Runs from the writer's damaged hook after the batch is settled. A failure to rebuild is only
    // logged. The writer's connection then stays closed, and later batches fail on the isOpen
    // check.
    replaceFile(db, [&] {
        try {
            moveAside(m_path);
            openWriterFile(db, m_path, m_key, false);
        } catch (const std::exception& e) {
            qWarning("local store: cannot rebuild: %s", e.what());
        }
    });
    // Queued to this object's thread, since recover runs on the writer's thread.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT reset(kDamagedText); }, Qt::QueuedConnection);
}

void LocalStore::checkPages() {
    // Before open there are no lanes, so nothing is checked.
    if (m_open) {
        checkFile();
    }
}

void LocalStore::checkFile() {
    // Queued alone, so it runs outside a transaction. Its settle ignores the error, which reaches
    // recover through the writer's damaged hook instead. On an intact file the freshly opened
    // connection stays open for later writes.
    m_writer->post(
        [this](Database& db) {
            // Afresh, so no page comes from the connection's cache: the disk is what counts.
            db.close();
            openConnection(db, m_path, m_key, true);
            checkEveryPage(db); // throws when damaged: the writer's hook rebuilds
        },
        [](std::exception_ptr) {}, true);
}

void LocalStore::replaceFile(Database& db, const std::function<void()>& replace) {
    // The exchange marks the replacement and keeps the old value. For example, 3 becomes -1 while
    // replace runs and 4 once it returns. The reader's connection is closed, and the close waited
    // for, before the file is touched.
    const int generation = m_generation.exchange(-1);
    m_reader->closeConnection();
    db.close();
    replace();
    m_generation = generation + 1;
}

QCoro::Task<LocalStore::OpenResult> LocalStore::open(Options options) {
    OpenResult result;
    StoreKey key;
    // The store may be destroyed while the coroutine is suspended. After each co_await, no member
    // is touched unless self is still set.
    QPointer<LocalStore> self(this);
    try {
        // Every failure up to the key becomes an Unavailable result with a message, never an
        // exception to the caller.
        if (m_open) {
            throw Exception(QStringLiteral("Локальное хранилище уже открыто"));
        }
#ifndef Q_OS_WIN
        keystore::makePrivateFolder(options.folder);
#else
        QDir().mkpath(options.folder);
#endif
        key = co_await store::obtainKey(options.key);
    } catch (const std::exception& e) {
        result.message = QStringLiteral("Локальные данные недоступны: ") + errorText(e);
        co_return result;
    }
    if (!self) {
        co_return result;
    }
    m_path = QDir(options.folder).filePath(QString::fromLatin1(kFileName));
    m_key = key.key;
    startLanes();
    // Copied so the job reads no member on the writer's thread.
    const QString path = m_path;
    const bool keyIsNew = key.created;
    try {
        // The future is made apart from the co_await: GCC 12 destroys a lambda temporary inside
        // a co_await expression twice.
        QFuture<FileOpening> opened = m_writer->submit<FileOpening>(
            [path, keyBytes = key.key, keyIsNew](Database& db) {
                return openWriterFile(db, path, keyBytes, keyIsNew, false);
            },
            true);
        const FileOpening opening = co_await opened;
        if (!self) {
            co_return result;
        }
        // Set only after the file opened, so writer() and reader() throw until then.
        m_open = true;
        result.previousVersion = opening.previousVersion;
        switch (opening.outcome) {
        case FileOpening::Outcome::Opened:
            result.status = OpenStatus::Opened;
            // Every page is checked after the opening rather than before the store is used:
            // a big store is read and decrypted whole (a million messages are half a gigabyte),
            // which would hold the first frame back. Damage found then is handled as damage a
            // read meets.
            if (!options.deferPageCheck) {
                checkFile();
            }
            break;
        case FileOpening::Outcome::Created:
            result.status = OpenStatus::Created;
            break;
        case FileOpening::Outcome::MovedAside:
            result.status = OpenStatus::Rebuilt;
            // The file that was moved aside has nothing to do with the new empty one, so no
            // previous version is reported.
            result.previousVersion = 0;
            result.movedTo = opening.movedTo;
            result.message = opening.reason == FileOpening::Reason::WrongKey ? kWrongKeyText : kDamagedText;
            Q_EMIT reset(result.message);
            break;
        }
    } catch (const std::exception& e) {
        // A failed opening stops both lanes and forgets the key, leaving the store closed so open
        // can be tried again.
        if (self) {
            m_writer.reset();
            m_reader.reset();
            m_key.clear();
        }
        result.status = OpenStatus::Unavailable;
        result.message = QStringLiteral("Локальные данные недоступны: ") + errorText(e);
    }
    co_return result;
}

// Adds the main file and its write-ahead log. QFileInfo gives 0 for a missing file. The size is 0
// before a path was set by open.
qint64 LocalStore::sizeOnDisk() const {
    if (m_path.isEmpty()) {
        return 0;
    }
    qint64 total = 0;
    for (const char* suffix : {"", "-wal"}) {
        total += QFileInfo(m_path + QLatin1String(suffix)).size();
    }
    return total;
}

QCoro::Task<> LocalStore::putChats(AccountKey account, QList<ChatRecord> chats) {
    // The account check and writer() run at the call, so they throw to the caller. The SQL runs
    // later on the writer, and its failure comes through the task. The other writing methods built
    // the same way behave alike.
    requireAccount(account);
    return awaited(writer().submit<void>([account, chats](Database& db) {
        // Checked on the writer's thread (decoding a big page takes milliseconds), before any row.
        for (const ChatRecord& chat : chats) {
            rejectSecrets(chat.record);
        }
        const std::int64_t owner = accountRow(db, account);
        Statement update = db.prepare(
            "UPDATE chats SET updated = ?, last_message_at = ?, last_direction = ?, last_text = ?, record = ? "
            "WHERE account_id = ? AND chat_id = ?");
        // Names are written apart so an unchanged name does not touch the index.
        Statement rename = db.prepare(
            "UPDATE chats SET buyer_name = ?, listing_title = ? WHERE account_id = ? AND chat_id = ? "
            "AND (buyer_name IS NOT ? OR listing_title IS NOT ?)");
        Statement insert = db.prepare(
            "INSERT INTO chats (account_id, chat_id, updated, last_message_at, last_direction, last_text, "
            "buyer_name, listing_title, record) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const ChatRecord& c : chats) {
            update.bindAll(c.updated, c.lastMessageAt, c.lastDirection, c.lastText, c.record, owner, c.chatId)
                .run();
            // No row matched the update, so the chat is new and is inserted with its names.
            if (db.changes() == 0) {
                insert
                    .bindAll(owner, c.chatId, c.updated, c.lastMessageAt, c.lastDirection, c.lastText,
                             c.buyerName, c.listingTitle, c.record)
                    .run();
            } else {
                // The IS NOT tests compare nulls too, so unchanged names, even null ones, leave
                // the row untouched.
                rename.bindAll(c.buyerName, c.listingTitle, owner, c.chatId, c.buyerName, c.listingTitle)
                    .run();
            }
        }
    }));
}

QCoro::Task<> LocalStore::removeChats(AccountKey account, QStringList chatIds) {
    requireAccount(account);
    return awaited(writer().submit<void>([account, chatIds](Database& db) {
        const std::int64_t owner = accountRow(db, account);
        Statement chat = db.prepare("DELETE FROM chats WHERE account_id = ? AND chat_id = ?");
        Statement messages = db.prepare("DELETE FROM messages WHERE account_id = ? AND chat_id = ?");
        // An id that is not stored changes nothing in either table.
        for (const QString& id : chatIds) {
            chat.bindAll(owner, id).run();
            messages.bindAll(owner, id).run();
        }
    }));
}

namespace {

QList<ChatRecord> readChats(Database& db, const AccountKey& account, int limit = 0) {
    QList<ChatRecord> out;
    const auto owner = knownAccount(db, account);
    if (!owner) {
        return out;
    }
    Statement s =
        db.prepare("SELECT chat_id, updated, last_message_at, last_direction, last_text, buyer_name, "
                   "listing_title, record FROM chats WHERE account_id = ? "
                   "ORDER BY last_message_at DESC, chat_id LIMIT ?");
    // A limit of 0 or less binds -1, which SQLite reads as no limit. Ties in last_message_at are
    // ordered by chat id.
    s.bindAll(*owner, limit > 0 ? limit : -1);
    while (s.step()) {
        out.append(ChatRecord{s.text(0), s.integer(1), s.integer(2), s.text(3), s.text(4), s.text(5),
                              s.text(6), s.blob(7)});
    }
    return out;
}

} // namespace

QCoro::Task<QList<ChatRecord>> LocalStore::chats(AccountKey account) {
    return awaited(
        reader().submit<QList<ChatRecord>>([account](Database& db) { return readChats(db, account); }));
}

QCoro::Task<QList<QList<ChatRecord>>> LocalStore::chats(QList<AccountKey> accounts, int limit) {
    // One reader job for all accounts, in the order given. An account without a row yields an
    // empty list in its place.
    return awaited(reader().submit<QList<QList<ChatRecord>>>([accounts, limit](Database& db) {
        QList<QList<ChatRecord>> out;
        out.reserve(accounts.size());
        for (const AccountKey& account : accounts) {
            out.append(readChats(db, account, limit));
        }
        return out;
    }));
}

QCoro::Task<> LocalStore::putMessages(AccountKey account, QList<MessageRecord> messages) {
    requireAccount(account);
    return awaited(writer().submit<void>([account, messages](Database& db) {
        for (const MessageRecord& m : messages) {
            rejectSecrets(m.record);
        }
        const std::int64_t owner = accountRow(db, account);
        Statement update =
            db.prepare("UPDATE messages SET chat_id = ?, created = ?, direction = ?, type = ?, "
                       "record = ? WHERE account_id = ? AND message_id = ?");
        // The text apart, so re-reading a page leaves the index alone unless a text changed.
        Statement retext = db.prepare(
            "UPDATE messages SET text = ? WHERE account_id = ? AND message_id = ? AND text IS NOT ?");
        Statement insert =
            db.prepare("INSERT INTO messages (account_id, chat_id, message_id, created, direction, "
                       "type, text, record) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (const MessageRecord& m : messages) {
            update.bindAll(m.chatId, m.created, m.direction, m.type, m.record, owner, m.messageId).run();
            // New message: inserted with its text. An existing one gets its text through retext
            // only.
            if (db.changes() == 0) {
                insert.bindAll(owner, m.chatId, m.messageId, m.created, m.direction, m.type, m.text, m.record)
                    .run();
            } else {
                // A no-op when the text is unchanged, including when both texts are null.
                retext.bindAll(m.text, owner, m.messageId, m.text).run();
            }
        }
    }));
}

QCoro::Task<QList<MessageRecord>> LocalStore::messages(AccountKey account, QString chatId, int limit,
                                                       qint64 before) {
    return awaited(reader().submit<QList<MessageRecord>>([account, chatId, limit, before](Database& db) {
        QList<MessageRecord> out;
        const auto owner = knownAccount(db, account);
        if (!owner) {
            return out;
        }
        Statement s =
            db.prepare("SELECT message_id, chat_id, created, direction, type, text, record FROM messages "
                       "WHERE account_id = ? AND chat_id = ? AND created < ? "
                       "ORDER BY created DESC, id DESC LIMIT ?");
        s.bindAll(*owner, chatId,
                  before > 0 ? std::int64_t(before) : std::numeric_limits<std::int64_t>::max(), limit);
        while (s.step()) {
            // Rows come newest first so that LIMIT keeps the latest ones, and prepend turns them
            // around. For example, a limit of 50 gives the 50 latest before the mark, oldest
            // first.
            out.prepend(MessageRecord{s.text(0), s.text(1), s.integer(2), s.text(3), s.text(4), s.text(5),
                                      s.blob(6)});
        }
        return out;
    }));
}

QCoro::Task<> LocalStore::setReadMark(AccountKey account, ReadMark mark) {
    requireAccount(account);
    return awaited(writer().submit<void>([account, mark](Database& db) {
        // accountRow is called inside the bind, so the mark's account row is made if needed.
        db.prepare(
              "INSERT OR REPLACE INTO read_marks (account_id, chat_id, message_id, read_at) VALUES (?, ?, ?, ?)")
            .bindAll(accountRow(db, account), mark.chatId, mark.messageId, mark.readAt)
            .run();
    }));
}

QCoro::Task<QList<ReadMark>> LocalStore::readMarks(AccountKey account) {
    return awaited(reader().submit<QList<ReadMark>>([account](Database& db) {
        QList<ReadMark> out;
        if (const auto owner = knownAccount(db, account)) {
            Statement s =
                db.prepare("SELECT chat_id, message_id, read_at FROM read_marks WHERE account_id = ? "
                           "ORDER BY chat_id");
            s.bind(1, *owner);
            while (s.step()) {
                out.append(ReadMark{s.text(0), s.text(1), s.integer(2)});
            }
        }
        return out;
    }));
}

QCoro::Task<> LocalStore::setDraft(AccountKey account, Draft draft) {
    requireAccount(account);
    return awaited(writer().submit<void>([account, draft](Database& db) {
        const std::int64_t owner = accountRow(db, account);
        // A draft of only whitespace removes the stored one instead of being saved.
        if (draft.text.trimmed().isEmpty()) {
            db.prepare("DELETE FROM drafts WHERE account_id = ? AND chat_id = ?")
                .bindAll(owner, draft.chatId)
                .run();
            return;
        }
        db.prepare("INSERT OR REPLACE INTO drafts (account_id, chat_id, text, updated) VALUES (?, ?, ?, ?)")
            .bindAll(owner, draft.chatId, draft.text, draft.updated)
            .run();
    }));
}

QCoro::Task<QList<Draft>> LocalStore::drafts(AccountKey account) {
    return awaited(reader().submit<QList<Draft>>([account](Database& db) {
        QList<Draft> out;
        if (const auto owner = knownAccount(db, account)) {
            Statement s =
                db.prepare("SELECT chat_id, text, updated FROM drafts WHERE account_id = ? ORDER BY chat_id");
            s.bind(1, *owner);
            while (s.step()) {
                out.append(Draft{s.text(0), s.text(1), s.integer(2)});
            }
        }
        return out;
    }));
}

QCoro::Task<> LocalStore::setQuickReplies(std::optional<AccountKey> account, QList<QuickReply> replies) {
    // With no account the list is the shared one, stored with a null account_id.
    if (account) {
        requireAccount(*account);
    }
    return awaited(writer().submit<void>([account, replies](Database& db) {
        std::optional<std::int64_t> owner;
        if (account) {
            owner = accountRow(db, *account);
        }
        // IS matches a null account_id where = would not. The whole list is replaced, and each
        // row's position is its index, which keeps the given order.
        Statement clear = db.prepare("DELETE FROM quick_replies WHERE account_id IS ?");
        owner ? clear.bind(1, *owner) : clear.bind(1, std::nullopt);
        clear.run();
        Statement insert =
            db.prepare("INSERT INTO quick_replies (account_id, position, title, text) VALUES (?, ?, ?, ?)");
        for (int i = 0; i < replies.size(); ++i) {
            owner ? insert.bind(1, *owner) : insert.bind(1, std::nullopt);
            insert.bind(2, i).bind(3, replies[i].title).bind(4, replies[i].text).run();
        }
    }));
}

QCoro::Task<QList<QuickReply>> LocalStore::quickReplies(std::optional<AccountKey> account) {
    return awaited(reader().submit<QList<QuickReply>>([account](Database& db) {
        QList<QuickReply> out;
        std::optional<std::int64_t> owner;
        if (account) {
            owner = knownAccount(db, *account);
            // An account that was never written has no list of its own and gets an empty one, not
            // the shared list.
            if (!owner) {
                return out;
            }
        }
        Statement s =
            db.prepare("SELECT title, text FROM quick_replies WHERE account_id IS ? ORDER BY position, id");
        owner ? s.bind(1, *owner) : s.bind(1, std::nullopt);
        while (s.step()) {
            out.append(QuickReply{s.text(0), s.text(1)});
        }
        return out;
    }));
}

QCoro::Task<> LocalStore::setChatPreference(AccountKey account, ChatPreference preference) {
    requireAccount(account);
    // Checked at the call, before the job is queued, so a secret name throws to the caller.
    rejectSecretName(preference.name);
    return awaited(writer().submit<void>([account, preference](Database& db) {
        const std::int64_t owner = accountRow(db, account);
        // An empty value removes the preference.
        if (preference.value.isEmpty()) {
            db.prepare("DELETE FROM chat_prefs WHERE account_id = ? AND chat_id = ? AND name = ?")
                .bindAll(owner, preference.chatId, preference.name)
                .run();
            return;
        }
        db.prepare("INSERT OR REPLACE INTO chat_prefs (account_id, chat_id, name, value) VALUES (?, ?, ?, ?)")
            .bindAll(owner, preference.chatId, preference.name, preference.value)
            .run();
    }));
}

QCoro::Task<QList<ChatPreference>> LocalStore::chatPreferences(AccountKey account) {
    return awaited(reader().submit<QList<ChatPreference>>([account](Database& db) {
        QList<ChatPreference> out;
        if (const auto owner = knownAccount(db, account)) {
            Statement s = db.prepare(
                "SELECT chat_id, name, value FROM chat_prefs WHERE account_id = ? ORDER BY chat_id, name");
            s.bind(1, *owner);
            while (s.step()) {
                out.append(ChatPreference{s.text(0), s.text(1), s.text(2)});
            }
        }
        return out;
    }));
}

QCoro::Task<qint64> LocalStore::enqueueOutgoing(AccountKey account, QString chatId, QString text,
                                                QString imagePath, qint64 created) {
    requireAccount(account);
    return awaited(writer().submit<qint64>([account, chatId, text, imagePath, created](Database& db) {
        db.prepare("INSERT INTO outbox (account_id, chat_id, text, image_path, state, created) "
                   "VALUES (?, ?, ?, ?, ?, ?)")
            .bindAll(accountRow(db, account), chatId, text, imagePath, int(OutboxState::Queued),
                     std::int64_t(created))
            .run();
        // The local id the caller later passes to setOutboxState and removeOutgoing.
        return qint64(db.lastInsertRowId());
    }));
}

QCoro::Task<> LocalStore::setOutboxState(qint64 localId, OutboxState state, QString messageId) {
    return awaited(writer().submit<void>([localId, state, messageId](Database& db) {
        // nullif turns an empty id into NULL and coalesce then keeps the stored id, so a state
        // change without an id keeps the one already set. A null QString is bound as empty for the
        // same reason.
        db.prepare(
              "UPDATE outbox SET state = ?, message_id = coalesce(nullif(?, ''), message_id) WHERE id = ?")
            .bindAll(int(state), messageId.isNull() ? QString(QLatin1String("")) : messageId,
                     std::int64_t(localId))
            .run();
    }));
}

QCoro::Task<> LocalStore::removeOutgoing(qint64 localId) {
    return awaited(writer().submit<void>([localId](Database& db) {
        db.prepare("DELETE FROM outbox WHERE id = ?").bindAll(std::int64_t(localId)).run();
    }));
}

QCoro::Task<QList<OutboxEntry>> LocalStore::pendingOutgoing() {
    return unsentOutgoing(false);
}

QCoro::Task<QList<OutboxEntry>> LocalStore::unsentOutgoing(bool withFailed) {
    return awaited(reader().submit<QList<OutboxEntry>>([withFailed](Database& db) {
        QList<OutboxEntry> out;
        Statement s = db.prepare(
            "SELECT o.id, a.client_id, a.user_id, o.chat_id, o.text, o.image_path, o.state, o.created, o.message_id "
            "FROM outbox o JOIN accounts a ON a.id = o.account_id WHERE o.state IN (?, ?, ?, ?) "
            "ORDER BY o.created, o.id");
        // Without withFailed the fourth slot repeats Queued, so failed entries stay out.
        const int failed = withFailed ? int(OutboxState::Failed) : int(OutboxState::Queued);
        s.bindAll(int(OutboxState::Queued), int(OutboxState::Sending), int(OutboxState::Unknown), failed);
        while (s.step()) {
            out.append(OutboxEntry{s.integer(0), AccountKey{s.text(1), s.text(2)}, s.text(3), s.text(4),
                                   s.text(5), OutboxState(s.integer(6)), s.integer(7), s.text(8)});
        }
        return out;
    }));
}

QCoro::Task<QList<SearchHit>> LocalStore::search(QString typed, int limit) {
    const QString expression = matchExpression(typed);
    // An empty query or a limit of 0 or less returns at once, without touching the reader.
    if (expression.isEmpty() || limit <= 0) {
        co_return QList<SearchHit>{};
    }
    QFuture<QList<SearchHit>> found = reader().submit<QList<SearchHit>>([expression, limit](Database& db) {
        QList<SearchHit> out;
        auto add = [&out](SearchHit::Kind kind, Statement& s) {
            SearchHit hit;
            hit.kind = kind;
            hit.account = AccountKey{s.text(0), s.text(1)};
            hit.chatId = s.text(2);
            hit.messageId = s.text(3);
            hit.created = s.integer(4);
            // Matches are wrapped in char(2) and char(3) by snippet(). splitMarks separates them
            // into the text and its marks.
            std::tie(hit.snippet, hit.marks) = splitMarks(s.text(5));
            out.append(std::move(hit));
        };
        // The index yields its documents newest (highest id) first without sorting them all.
        Statement chats = db.prepare(
            "SELECT a.client_id, a.user_id, c.chat_id, '', c.last_message_at, "
            "snippet(chat_index, char(2), char(3), '…', -1, 12) "
            "FROM chat_index JOIN chats c ON c.id = chat_index.docid JOIN accounts a ON a.id = c.account_id "
            "WHERE chat_index MATCH ? ORDER BY chat_index.docid DESC LIMIT ?");
        // Chat hits come first, then message hits, each list up to limit, so a search returns at
        // most twice the limit.
        chats.bindAll(expression, limit);
        while (chats.step()) {
            add(SearchHit::Kind::Chat, chats);
        }
        Statement messages =
            db.prepare("SELECT a.client_id, a.user_id, m.chat_id, m.message_id, m.created, "
                       "snippet(message_index, char(2), char(3), '…', -1, 12) "
                       "FROM message_index JOIN messages m ON m.id = message_index.docid "
                       "JOIN accounts a ON a.id = m.account_id "
                       "WHERE message_index MATCH ? ORDER BY message_index.docid DESC LIMIT ?");
        messages.bindAll(expression, limit);
        while (messages.step()) {
            add(SearchHit::Kind::Message, messages);
        }
        return out;
    });
    co_return co_await found;
}

QCoro::Task<> LocalStore::removeAccount(AccountKey account) {
    // Unlike the other writers it makes no account row, so an unknown account changes nothing.
    return awaited(writer().submit<void>([account](Database& db) {
        db.prepare("DELETE FROM accounts WHERE client_id = ? AND user_id = ?")
            .bindAll(account.clientId, account.userId)
            .run();
    }));
}

QCoro::Task<int> LocalStore::applyRetention(Retention retention, QDateTime now) {
    const std::int64_t cutoff = retentionCutoff(retention, now);
    // Retention::All returns 0 without queuing a job.
    if (cutoff == 0) {
        co_return 0;
    }
    QFuture<int> pruned = writer().submit<int>([cutoff](Database& db) {
        // Prunes the messages of every account, and returns how many rows went.
        db.prepare("DELETE FROM messages WHERE created < ?").bind(1, cutoff).run();
        return db.changes();
    });
    co_return co_await pruned;
}

QCoro::Task<> LocalStore::clearAll() {
    const QString path = m_path;
    // Copied on the calling thread, before the job runs on the writer.
    const QByteArray key = m_key;
    QFuture<void> cleared = writer().submit<void>(
        [this, path, key](Database& db) {
            // A new file rather than deleted rows: nothing of the old pages stays on the disk,
            // and it takes no longer with a million messages than with ten.
            replaceFile(db, [&] {
                // The old files go while the reader's connection is closed. The writer then opens
                // a new empty file with the same key.
                removeFiles(path);
                openWriterFile(db, path, key, false);
            });
        },
        true);
    co_await cleared;
}

QCoro::Task<QList<MessageTime>> LocalStore::messageTimes(AccountKey account, qint64 since) {
    QFuture<QList<MessageTime>> read = reader().submit<QList<MessageTime>>([account, since](Database& db) {
        QList<MessageTime> out;
        const auto owner = knownAccount(db, account);
        if (!owner) {
            return out;
        }
        // messages_by_chat (account, chat, created) gives this order without sorting.
        Statement s = db.prepare("SELECT chat_id, created, direction FROM messages "
                                 "WHERE account_id = ? AND created >= ? AND type <> 'system' "
                                 "ORDER BY chat_id, created, id");
        // since is inclusive, and system messages are left out.
        s.bindAll(*owner, std::int64_t(since));
        while (s.step()) {
            out.append(MessageTime{s.text(0), s.integer(1), s.text(2)});
        }
        return out;
    });
    co_return co_await read;
}
