#include "store_service.h"

#include "account_registry.h"
#include "chat_events.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/preferences_store.h"
#include "core/rules/chat_row.h"
#include "core/rules/chat_rules.h"
#include "core/rules/chat_time.h"
#include "platform/data_protection.h"

#include <QPointer>

namespace {

constexpr qint64 kMsPerSecond = 1000;

QString textAt(const boost::json::object& o, std::string_view key) {
    return json::stringAt(o, key).value_or(QString());
}

std::int64_t msOf(std::optional<qint64> seconds) {
    return seconds ? *seconds * kMsPerSecond : 0;
}

} // namespace

StoreService& StoreService::instance() {
    static auto* service = new StoreService();
    return *service;
}

QCoro::Task<LocalStore::OpenResult> StoreService::open(QString folder, store::KeyOptions key) {
    close();
    m_store = std::make_unique<LocalStore>();
    connect(m_store.get(), &LocalStore::reset, this, &StoreService::reset);
    LocalStore* opening = m_store.get();
    LocalStore::OpenResult result;
    // Named: GCC 12 destroys a temporary argument made inside a co_await twice.
    LocalStore::Options options{folder, key};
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
    co_await open(folder, key);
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
    store::ChatRecord r;
    r.chatId = json::idTextAt(chat, "id").value_or(QString());
    if (const auto updated = json::idTextAt(chat, "updated"))
        r.updated = updated->toLongLong() * kMsPerSecond;
    r.lastMessageAt = msOf(rules::lastMessageCreated(chat));
    if (const boost::json::value* last = chat.if_contains("last_message"); last && last->is_object())
        r.lastDirection = textAt(last->get_object(), "direction");
    const rules::ChatRow row = rules::makeChatRow(chat, ownUserId, rules::Variant::ChatList, QDateTime());
    r.lastText = row.lastMessageText();
    r.buyerName = row.interlocutorName();
    r.listingTitle = row.productInfo();
    r.record = json::encode(chat);
    return r;
}

store::MessageRecord StoreService::messageRecord(const avito::MessageObject& message, const QString& chatId) {
    store::MessageRecord r;
    r.messageId = json::idTextAt(message, "id").value_or(QString());
    r.chatId = chatId;
    r.created = msOf(rules::createdOf(message));
    r.direction = textAt(message, "direction");
    r.type = textAt(message, "type");
    r.text = rules::getMessageText(message, rules::Variant::ChatScreen);
    r.record = json::encode(message);
    return r;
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
    chats.reserve(records.size());
    for (const store::ChatRecord& r : std::as_const(records)) {
        try {
            chats.push_back(json::decodeObject(r.record));
        } catch (...) {
            // One unreadable record does not hide the others; the next load replaces it.
        }
    }
    co_return chats;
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
    messages.reserve(records.size());
    for (const store::MessageRecord& r : std::as_const(records)) {
        try {
            messages.push_back(json::decodeObject(r.record));
        } catch (...) {
        }
    }
    co_return messages;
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
