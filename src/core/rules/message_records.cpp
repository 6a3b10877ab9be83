/*
 * Builds the message records the chat screen creates itself and sorts message and chat lists by
 * time, reading the times through createdOf and lastMessageCreated.
 */
#include "message_records.h"

#include "chat_time.h"
#include "core/json/json_util.h"

#include <algorithm>

namespace rules {

avito::MessageObject localSentMessage(const QString& text, qint64 nowSecs, const QString& ownUserId) {
    bool numeric = false;
    // An id that parses as an integer is stored as a JSON number, so "42" becomes 42; any other id
    // is stored as its text.
    const qint64 id = ownUserId.toLongLong(&numeric);
    avito::MessageObject m;
    m["content"] = boost::json::object{{"text", json::toJson(text)}};
    m["direction"] = "out";
    m["created"] = nowSecs;
    m["author_id"] = numeric ? boost::json::value(id) : boost::json::value(json::toJson(ownUserId));
    return m;
}

avito::MessageObject fallbackMessage(const boost::json::object& lastMessage) {
    avito::MessageObject m;
    // All four keys are written even when `last_message` lacks them, as null, so the record always
    // has the same shape.
    for (const char* key : {"content", "direction", "created", "author_id"}) {
        const boost::json::value* v = lastMessage.if_contains(key);
        m[key] = v ? *v : boost::json::value(nullptr);
    }
    return m;
}

void sortMessagesByCreated(QList<avito::MessageObject>& messages) {
    // A stable sort keeps messages with equal or missing times in the order they came.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const avito::MessageObject& a, const avito::MessageObject& b) {
                         return createdOf(a).value_or(0) < createdOf(b).value_or(0);
                     });
}

void sortChatsNewestFirst(QList<avito::ChatObject>& chats) {
    // Using `>` puts chats without a time, counted as 0, at the end; equal times keep their order.
    std::stable_sort(chats.begin(), chats.end(), [](const avito::ChatObject& a, const avito::ChatObject& b) {
        return lastMessageCreated(a).value_or(0) > lastMessageCreated(b).value_or(0);
    });
}

} // namespace rules
