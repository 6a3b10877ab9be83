#pragma once

#include "core/avito/messenger_types.h"
#include "core/rules/chat_row.h"
#include "store/local_store.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct ChatChange;

// The program's memory, as the screens use it: the local store opened once at start-up, what
// the lists and conversations read written through to it, and what was stored read back in the
// marketplace's own shapes. Until the store is open (and for the whole run when it cannot be),
// reads answer empty and writes are dropped: the network still serves everything.
//
// Accounts are named by client id and the marketplace's user id (the registry's record); an
// account whose user id is not known yet has nothing stored.
class StoreService : public QObject {
    Q_OBJECT
public:
    static StoreService& instance();

    // At start-up: the folder (created owner-only) and where its key lives. A failure leaves
    // the store closed and says why on the console; a store found unreadable was moved aside
    // and `reset` tells the seller.
    // deferPageCheck: the check of every page waits for checkPages (the start-up's reads first).
    QCoro::Task<LocalStore::OpenResult> open(QString folder, store::KeyOptions key,
                                             bool deferPageCheck = false);
    // The store of this run's preferences folder (or the program's data folder).
    QCoro::Task<> openDefault();
    // Finishes what is queued and closes (tests open another one afterwards).
    void close();
    // Empties the store (a new file); what the seller wrote (drafts, mutes, quick replies,
    // queued texts) is written back by its owners on `cleared`. Throws when there is no store.
    QCoro::Task<> clear();
    bool isOpen() const { return m_store && m_store->isOpen(); }
    // SQLite's check of every page of the store, on its writer (see LocalStore::checkPages).
    void checkPages();
    LocalStore* store() const { return isOpen() ? m_store.get() : nullptr; }
    // A write nobody waits for: skipped without a store, and a failure is told on the console
    // ("what" names it) while the caller keeps its value.
    QCoro::Task<> write(std::function<QCoro::Task<>(LocalStore&)> op, QString what);

    // The account's key from the registry, or from the user id the caller already has.
    std::optional<store::AccountKey> keyOf(const QString& clientId, const QString& userId = {}) const;

    // Write-through: the chats of a list page, the messages of a history page, and every
    // change the monitor, the relay or a send publishes. Fire and forget: a failed write is
    // told on the console and the next read from the marketplace writes it again.
    void rememberChats(const QString& clientId, const QString& userId, const QList<avito::ChatObject>& chats);
    void rememberMessages(const QString& clientId, const QString& userId, const QString& chatId,
                          const QList<avito::MessageObject>& messages);
    void forgetChats(const QString& clientId, const QString& userId, const QStringList& chatIds);

    // What was stored, as the marketplace gave it (newest chat first; messages oldest first).
    QCoro::Task<QList<avito::ChatObject>> storedChats(QString clientId, QString userId = {});
    // The stored chats of several accounts (client id, user id), read in one trip to the reader.
    // Decoding them and `shape` (rows, the merge) run on a worker thread, so a big inbox costs
    // the interface thread only taking the result. `shape` gets one list per account, in order;
    // with a limit, each account's latest chats only.
    using StoredAccount = std::pair<QString, QString>;
    using ChatRowsShape = std::function<QList<rules::ChatRow>(QList<QList<avito::ChatObject>>)>;
    QCoro::Task<QList<rules::ChatRow>> storedChatRows(QList<StoredAccount> accounts, ChatRowsShape shape,
                                                      int limit = 0);
    QCoro::Task<QList<avito::MessageObject>> storedMessages(QString clientId, QString chatId, int limit,
                                                            QString userId = {});

    // When the list of this account was last read whole from the marketplace (invalid: never,
    // this run or before).
    QDateTime refreshedAt(const QString& clientId) const { return m_refreshed.value(clientId); }
    void markRefreshed(const QString& clientId, const QDateTime& at);

    // Removing an account takes its stored rows with it.
    QCoro::Task<> forgetAccount(QString clientId, QString userId);

    // Record shapes, for the write-through and for tests.
    static store::ChatRecord chatRecord(const avito::ChatObject& chat, const QString& ownUserId);
    static store::MessageRecord messageRecord(const avito::MessageObject& message, const QString& chatId);

Q_SIGNALS:
    void opened();
    // The store was unreadable and is rebuilt; the text is for the seller.
    void reset(const QString& message);
    // The store was emptied: whoever keeps the seller's own values there writes them again.
    void cleared();

private:
    StoreService() = default;
    void onChange(const ChatChange& change);

    std::unique_ptr<LocalStore> m_store;
    QHash<QString, QDateTime> m_refreshed;
    QMetaObject::Connection m_changes;
};
