#include "store_service.h"

#include "account_registry.h"
#include "chat_events.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/preferences_store.h"
#include "core/rules/chat_row.h"
#include "platform/data_protection.h"
#include "stored_records.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

StoreService& StoreService::instance() {
    static auto* service = new StoreService();
    return *service;
}

QCoro::Task<LocalStore::OpenResult> StoreService::open(QString folder, store::KeyOptions key,
                                                       bool deferPageCheck) {
    close();
    m_store = std::make_unique<LocalStore>();
    connect(m_store.get(), &LocalStore::reset, this, &StoreService::reset);
    LocalStore* opening = m_store.get();
    LocalStore::OpenResult result;
    // Named: GCC 12 destroys a temporary argument made inside a co_await twice.
    LocalStore::Options options{folder, key, deferPageCheck};
    try {
        result = co_await opening->open(options);
    } catch (...) {
        result.status = LocalStore::OpenStatus::Unavailable;
        result.message = currentErrorText();
    }
    if (m_store.get() != opening)
        co_return result; // closed meanwhile
    switch (result.status) {
    case LocalStore::OpenStatus::Unavailable:
        console::line(QStringLiteral("❌ Локальные данные недоступны: ") + result.message);
        break;
    case LocalStore::OpenStatus::Rebuilt:
        console::line(QStringLiteral("⚠️ ") + result.message);
        Q_EMIT reset(result.message);
        break;
    case LocalStore::OpenStatus::Opened:
    case LocalStore::OpenStatus::Created:
        break;
    }
    if (isOpen()) {
        m_changes = connect(&ChatEvents::instance(), &ChatEvents::chatChanged, this, &StoreService::onChange,
                            Qt::UniqueConnection);
        Q_EMIT opened();
    }
    co_return result;
}

QCoro::Task<> StoreService::openDefault() {
    const QString prefs = preferences::folder();
    store::KeyOptions key;
    key.keyringEnabled = DataProtection::instance().keyringEnabled();
    key.keyFilePath = dataFolder() + QStringLiteral("/local-store.key");
    // Named: GCC 12 destroys a temporary made inside a co_await twice.
    const QString folder = prefs.isEmpty() ? dataFolder() : prefs;
    // The start-up reads the stored chats first; the check of every page follows its first frame.
    co_await open(folder, key, true);
}

void StoreService::checkPages() {
    if (isOpen())
        m_store->checkPages();
}

QCoro::Task<> StoreService::clear() {
    LocalStore* s = store();
    if (!s)
        throw Exception(QStringLiteral("локальные данные недоступны"));
    co_await s->clearAll();
    Q_EMIT cleared();
}

void StoreService::close() {
    disconnect(m_changes);
    m_refreshed.clear();
    // The store's destructor finishes the queued writes.
    m_store.reset();
}

std::optional<store::AccountKey> StoreService::keyOf(const QString& clientId, const QString& userId) const {
    if (clientId.isEmpty())
        return std::nullopt;
    QString user = userId;
    if (user.isEmpty()) {
        if (const AccountRecord* record = AccountRegistry::instance().find(clientId))
            user = json::idTextAt(*record, accountKey::id).value_or(QString());
    }
    if (user.isEmpty())
        return std::nullopt;
    return store::AccountKey{clientId, user};
}

store::ChatRecord StoreService::chatRecord(const avito::ChatObject& chat, const QString& ownUserId) {
    return storedRecords::chatRecord(chat, ownUserId);
}

store::MessageRecord StoreService::messageRecord(const avito::MessageObject& message, const QString& chatId) {
    return storedRecords::messageRecord(message, chatId);
}

QCoro::Task<> StoreService::write(std::function<QCoro::Task<>(LocalStore&)> op, QString what) {
    LocalStore* s = store();
    if (!s)
        co_return;
    QPointer<LocalStore> alive(s);
    try {
        co_await op(*s);
    } catch (...) {
        console::line(
            QStringLiteral("⚠️ Не удалось сохранить локально (%1): %2")
                .arg(what, currentErrorText()));
    }
}

void StoreService::rememberChats(const QString& clientId, const QString& userId,
                                 const QList<avito::ChatObject>& chats) {
    const auto key = keyOf(clientId, userId);
    if (!key || !isOpen() || chats.isEmpty())
        return;
    QList<store::ChatRecord> records;
    records.reserve(chats.size());
    for (const avito::ChatObject& chat : chats) {
        store::ChatRecord r = chatRecord(chat, key->userId);
        if (!r.chatId.isEmpty())
            records.push_back(std::move(r));
    }
    write([k = *key, records = std::move(records)](LocalStore& s) { return s.putChats(k, records); },
          QStringLiteral("чаты"));
}

void StoreService::rememberMessages(const QString& clientId, const QString& userId, const QString& chatId,
                                    const QList<avito::MessageObject>& messages) {
    const auto key = keyOf(clientId, userId);
    if (!key || !isOpen() || messages.isEmpty() || chatId.isEmpty())
        return;
    QList<store::MessageRecord> records;
    records.reserve(messages.size());
    for (const avito::MessageObject& m : messages) {
        store::MessageRecord r = messageRecord(m, chatId);
        if (!r.messageId.isEmpty())
            records.push_back(std::move(r));
    }
    write([k = *key, records = std::move(records)](LocalStore& s) { return s.putMessages(k, records); },
          QStringLiteral("сообщения"));
}

void StoreService::forgetChats(const QString& clientId, const QString& userId, const QStringList& chatIds) {
    const auto key = keyOf(clientId, userId);
    if (!key || !isOpen() || chatIds.isEmpty())
        return;
    write([k = *key, chatIds](LocalStore& s) { return s.removeChats(k, chatIds); }, QStringLiteral("чаты"));
}

void StoreService::onChange(const ChatChange& change) {
    // A pushed message carries no full record; it is stored when its history page is read.
    if (change.clientId.isEmpty() || change.chatId.isEmpty() || change.messageId.isEmpty() ||
        change.source == ChatChange::Source::Push)
        return;
    rememberMessages(change.clientId, change.ownUserId, change.chatId, {change.lastMessage});
    if (change.chat)
        rememberChats(change.clientId, change.ownUserId, {*change.chat});
}

QCoro::Task<QList<avito::ChatObject>> StoreService::storedChats(QString clientId, QString userId) {
    QList<avito::ChatObject> chats;
    LocalStore* s = store();
    const auto key = keyOf(clientId, userId);
    if (!s || !key)
        co_return chats;
    QList<store::ChatRecord> records;
    try {
        records = co_await s->chats(*key);
    } catch (...) {
        console::line(
            QStringLiteral("⚠️ Не удалось прочитать локальные чаты: ") +
            currentErrorText());
        co_return chats;
    }
    co_return storedRecords::decodeChats(records);
}

QCoro::Task<QList<rules::ChatRow>> StoreService::storedChatRows(QList<StoredAccount> accounts,
                                                                ChatRowsShape shape, int limit) {
    LocalStore* s = store();
    QList<store::AccountKey> keys;
    QList<qsizetype> asked; // the position in `accounts` of each key
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (const auto key = keyOf(accounts[i].first, accounts[i].second)) {
            keys.append(*key);
            asked.append(i);
        }
    }
    if (!s || keys.isEmpty())
        co_return QList<rules::ChatRow>();
    QList<QList<store::ChatRecord>> records;
    try {
        records = co_await s->chats(keys, limit);
    } catch (...) {
        console::line(
            QStringLiteral("⚠️ Не удалось прочитать локальные чаты: ") +
            currentErrorText());
        co_return QList<rules::ChatRow>();
    }
    auto promise = std::make_shared<QPromise<QList<rules::ChatRow>>>();
    QFuture<QList<rules::ChatRow>> made = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, records = std::move(records), asked = std::move(asked),
                                          count = accounts.size(), shape = std::move(shape)]() mutable {
        QList<QList<avito::ChatObject>> chats(count);
        for (qsizetype i = 0; i < records.size(); ++i) {
            chats[asked[i]] = storedRecords::decodeChats(records[i]);
            records[i] = {};
        }
        try {
            promise->addResult(shape(std::move(chats)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await made;
}

QCoro::Task<QList<avito::MessageObject>> StoreService::storedMessages(QString clientId, QString chatId,
                                                                      int limit, QString userId) {
    QList<avito::MessageObject> messages;
    LocalStore* s = store();
    const auto key = keyOf(clientId, userId);
    if (!s || !key)
        co_return messages;
    QList<store::MessageRecord> records;
    try {
        records = co_await s->messages(*key, chatId, limit);
    } catch (...) {
        console::line(
            QStringLiteral(
                "⚠️ Не удалось прочитать локальные сообщения: ") +
            currentErrorText());
        co_return messages;
    }
    co_return storedRecords::decodeMessages(records);
}

void StoreService::markRefreshed(const QString& clientId, const QDateTime& at) {
    m_refreshed.insert(clientId, at);
}

QCoro::Task<> StoreService::forgetAccount(QString clientId, QString userId) {
    m_refreshed.remove(clientId);
    const auto key = keyOf(clientId, userId);
    if (!key)
        co_return;
    // Named: GCC 12 destroys a temporary made inside a co_await twice.
    const std::function<QCoro::Task<>(LocalStore&)> remove = [k = *key](LocalStore& s) {
        return s.removeAccount(k);
    };
    co_await write(remove, QStringLiteral("удаление аккаунта"));
}
