#include "stored_records.h"

#include "core/json/json_util.h"
#include "core/rules/chat_row.h"
#include "core/rules/chat_rules.h"
#include "core/rules/chat_time.h"

namespace storedRecords {

namespace {

constexpr qint64 kMsPerSecond = 1000;

QString textAt(const boost::json::object& o, std::string_view key) {
    return json::stringAt(o, key).value_or(QString());
}

std::int64_t msOf(std::optional<qint64> seconds) {
    return seconds ? *seconds * kMsPerSecond : 0;
}

} // namespace

store::ChatRecord chatRecord(const avito::ChatObject& chat, const QString& ownUserId) {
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

store::MessageRecord messageRecord(const avito::MessageObject& message, const QString& chatId) {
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

std::optional<boost::json::object> decode(QByteArrayView record) {
    try {
        return json::decodeObject(record);
    } catch (...) {
        return std::nullopt;
    }
}

QList<avito::ChatObject> decodeChats(const QList<store::ChatRecord>& records) {
    QList<avito::ChatObject> out;
    out.reserve(records.size());
    for (const store::ChatRecord& r : records) {
        if (auto chat = decode(r.record))
            out.push_back(std::move(*chat));
    }
    return out;
}

QList<avito::MessageObject> decodeMessages(const QList<store::MessageRecord>& records) {
    QList<avito::MessageObject> out;
    out.reserve(records.size());
    for (const store::MessageRecord& r : records) {
        if (auto message = decode(r.record))
            out.push_back(std::move(*message));
    }
    return out;
}

} // namespace storedRecords
