#include "stored_records.h"

#include "core/json/json_util.h"
#include "core/rules/chat_row.h"
#include "core/rules/chat_rules.h"
#include "core/rules/chat_time.h"

#include <cmath>

namespace storedRecords {

namespace {

constexpr qint64 kMsPerSecond = 1000;

QString textAt(const boost::json::object& o, std::string_view key) {
    return json::stringAt(o, key).value_or(QString());
}

std::int64_t msOf(std::optional<qint64> seconds) {
    return seconds ? *seconds * kMsPerSecond : 0;
}

// Replaces every number out of a double's range (read as infinity or not a number) by null;
// tells whether there was one.
bool dropNonFinite(boost::json::value& v) {
    bool dropped = false;
    switch (v.kind()) {
    case boost::json::kind::double_:
        if (!std::isfinite(v.get_double())) {
            v = nullptr;
            dropped = true;
        }
        break;
    case boost::json::kind::object:
        for (auto& entry : v.get_object())
            dropped = dropNonFinite(entry.value()) || dropped;
        break;
    case boost::json::kind::array:
        for (boost::json::value& item : v.get_array())
            dropped = dropNonFinite(item) || dropped;
        break;
    default:
        break;
    }
    return dropped;
}

// A number too big for a double is valid JSON and read as infinity (and "0e400" as not a
// number), which the JSON library writes as "Infinity" ("NaN"): no reader takes that back, its
// own included, so the record would be
// stored and never read again. Such a record is stored with those numbers as null, and its
// columns are made from what is stored, so a record read back is stored the same way again.
std::optional<boost::json::object> finiteCopy(const boost::json::object& o, const QByteArray& encoded) {
    if (!encoded.contains("Infinity") && !encoded.contains("NaN"))
        return std::nullopt;
    boost::json::value copy(o);
    if (!dropNonFinite(copy))
        return std::nullopt; // the word was in a text
    return std::move(copy.get_object());
}

} // namespace

store::ChatRecord chatRecord(const avito::ChatObject& chat, const QString& ownUserId) {
    QByteArray encoded = json::encode(chat);
    if (const auto finite = finiteCopy(chat, encoded))
        return chatRecord(*finite, ownUserId);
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
    r.record = std::move(encoded);
    return r;
}

store::MessageRecord messageRecord(const avito::MessageObject& message, const QString& chatId) {
    QByteArray encoded = json::encode(message);
    if (const auto finite = finiteCopy(message, encoded))
        return messageRecord(*finite, chatId);
    store::MessageRecord r;
    r.messageId = json::idTextAt(message, "id").value_or(QString());
    r.chatId = chatId;
    r.created = msOf(rules::createdOf(message));
    r.direction = textAt(message, "direction");
    r.type = textAt(message, "type");
    r.text = rules::getMessageText(message, rules::Variant::ChatScreen);
    r.record = std::move(encoded);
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
