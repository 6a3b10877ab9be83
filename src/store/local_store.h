#pragma once

#include "store/store_key.h"
#include "store/store_records.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace store {
class Database;
class Lane;
} // namespace store

// The program's memory between runs: an encrypted SQLite file (SQLCipher) with what was last
// read of every account's chats and messages, the seller's drafts, quick replies and per-chat
// choices, read marks and the outbox, and a full-text index over it all.
//
// One writer thread owns the write connection: writes are queued and every write queued
// meanwhile is committed in one transaction; a write's task ends once its rows are committed.
// Reads run on a reader thread with its own connection (WAL: they never wait for the writer),
// so neither ever blocks the interface thread. Every operation is a task to co_await on the
// interface thread; failures arrive as Exception.
//
// A file that cannot be read (damaged, or encrypted with a key that is gone) is moved aside
// under a dated name and a fresh store is made; `reset` tells the seller that the data will be
// loaded again from the marketplace.
class LocalStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFileName = "quillo-store.db";

    struct Options {
        QString folder; // created owner-only when missing
        store::KeyOptions key;
        // SQLite's check of every page runs on the writer right after the opening, unless the
        // caller asks for it later with checkPages (a big store is all read and decrypted).
        bool deferPageCheck = false;
    };

    enum class OpenStatus {
        Opened,      // an existing store (migrated when older)
        Created,     // none was there
        Rebuilt,     // the old file was moved aside
        Unavailable, // no store this run: every operation fails
    };
    struct OpenResult {
        OpenStatus status = OpenStatus::Unavailable;
        int previousVersion = 0; // schema version found (0 when created)
        QString movedTo;         // where the unreadable file went
        QString message;         // for the seller, when not simply opened
    };

    explicit LocalStore(QObject* parent = nullptr);
    ~LocalStore() override; // finishes the queued writes

    QCoro::Task<OpenResult> open(Options options);
    bool isOpen() const { return m_open; }
    // Checks every page on the writer, off the caller's thread; damage found is handled as
    // damage a read meets (moved aside, rebuilt, `reset`).
    void checkPages();
    QString path() const { return m_path; }
    // The file with its write-ahead log, in bytes.
    qint64 sizeOnDisk() const;

    // Records, per account. A write whose record holds a credential-shaped field is refused
    // (Exception) and writes nothing; so is a preference named like one.
    QCoro::Task<> putChats(store::AccountKey account, QList<store::ChatRecord> chats);
    QCoro::Task<> removeChats(store::AccountKey account, QStringList chatIds);
    QCoro::Task<QList<store::ChatRecord>> chats(store::AccountKey account); // latest message first
    // Several accounts' chats in one trip to the reader, in the order asked (a start-up with ten
    // accounts does not queue ten reads behind each other); with a limit, each account's latest.
    QCoro::Task<QList<QList<store::ChatRecord>>> chats(QList<store::AccountKey> accounts, int limit = 0);
    QCoro::Task<> putMessages(store::AccountKey account, QList<store::MessageRecord> messages);
    // The latest `limit` messages of a chat created before `before` (all: 0), oldest first.
    QCoro::Task<QList<store::MessageRecord>> messages(store::AccountKey account, QString chatId, int limit,
                                                      qint64 before = 0);

    QCoro::Task<> setReadMark(store::AccountKey account, store::ReadMark mark);
    QCoro::Task<QList<store::ReadMark>> readMarks(store::AccountKey account);
    // A blank text removes the draft.
    QCoro::Task<> setDraft(store::AccountKey account, store::Draft draft);
    QCoro::Task<QList<store::Draft>> drafts(store::AccountKey account);
    // No account: the replies offered in every account. Replaces the whole list.
    QCoro::Task<> setQuickReplies(std::optional<store::AccountKey> account, QList<store::QuickReply> replies);
    QCoro::Task<QList<store::QuickReply>> quickReplies(std::optional<store::AccountKey> account);
    // An empty value removes the preference.
    QCoro::Task<> setChatPreference(store::AccountKey account, store::ChatPreference preference);
    QCoro::Task<QList<store::ChatPreference>> chatPreferences(store::AccountKey account);

    // The outbox: stored first, then sent. Gives the entry's local id.
    QCoro::Task<qint64> enqueueOutgoing(store::AccountKey account, QString chatId, QString text,
                                        QString imagePath, qint64 created);
    QCoro::Task<> setOutboxState(qint64 localId, store::OutboxState state, QString messageId = {});
    QCoro::Task<> removeOutgoing(qint64 localId);
    // Every account's entries not yet sent or failed (queued, sending, unknown), oldest first.
    QCoro::Task<QList<store::OutboxEntry>> pendingOutgoing();
    // The same, with the failed ones too (texts the seller may still send again).
    QCoro::Task<QList<store::OutboxEntry>> unsentOutgoing(bool withFailed);

    // Messages, chat buyers and listing titles of every account matching every typed word as a
    // prefix. Chat hits first, then messages, each newest first, at most `limit` of each.
    QCoro::Task<QList<store::SearchHit>> search(QString typed, int limit);

    // Everything of the account goes: records, choices, outbox.
    QCoro::Task<> removeAccount(store::AccountKey account);
    // Drops messages older than the retention allows at `now`. Gives how many went.
    QCoro::Task<int> applyRetention(store::Retention retention, QDateTime now);
    // An empty store, the old file's pages gone from the disk.
    QCoro::Task<> clearAll();

    // The account's messages created at `since` (ms) or later, by chat and then by time; the
    // marketplace's own system notices are left out (nobody wrote them).
    QCoro::Task<QList<store::MessageTime>> messageTimes(store::AccountKey account, qint64 since);

Q_SIGNALS:
    // The store was found unreadable and replaced by an empty one; the text is for the seller.
    void reset(const QString& message);

private:
    void startLanes();
    void recover(store::Database& db);
    void checkFile();
    // On the writer's thread: closes the reader, lets `replace` make the new file, then lets the
    // reader open it. A connection must never outlive its file's name: closing it would remove
    // the new file's log.
    void replaceFile(store::Database& db, const std::function<void()>& replace);
    void prepareReader(store::Database& db);
    store::Lane& writer();
    store::Lane& reader();

    QString m_path;
    QByteArray m_key;
    bool m_open = false;
    // Bumped whenever the file is replaced; readers reopen when theirs is older. -1 while the
    // file is being replaced: reads fail then.
    std::atomic<int> m_generation{0};
    int m_readerGeneration = -1; // reader thread only
    std::unique_ptr<store::Lane> m_writer;
    std::unique_ptr<store::Lane> m_reader;
};
