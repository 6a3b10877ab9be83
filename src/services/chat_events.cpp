/*
 * Builds ChatChange values for polled chats, pushed messages and messages sent here, and emits
 * them all through one process-wide, never-deleted ChatEvents; publish drops any change without a
 * chat id. Polled chats supply the whole chat and its last_message, and pushed messages are built
 * into the same last_message shape. Separately, publishRead keeps one ReadMark per account and
 * chat, and readHere consults it so lists can keep a chat read until a newer message comes.
 */
#include "chat_events.h"

#include "core/json/json_util.h"

#include <QDateTime>

ChatEvents& ChatEvents::instance() {
    static ChatEvents* events = new ChatEvents;
    return *events;
}

void ChatEvents::publish(const ChatChange& change) {
    if (change.chatId.isEmpty())
        return;
    Q_EMIT chatChanged(change);
}

void ChatEvents::publishSent(const QString& clientId, const QString& chatId,
                             const avito::MessageObject& message) {
    ChatChange change;
    change.clientId = clientId;
    change.chatId = chatId;
    // A message without an id is still published, with an empty messageId.
    change.messageId = json::idTextAt(message, "id").value_or(QString());
    change.lastMessage = message;
    change.sentHere = true;
    change.source = ChatChange::Source::Sent;
    publish(change);
}

namespace {
QString readKey(const QString& clientId, const QString& chatId) {
    return clientId + QLatin1Char('\n') + chatId;
}
} // namespace

void ChatEvents::publishRead(const QString& clientId, const QString& chatId, const ReadMark& mark) {
    if (chatId.isEmpty())
        return;
    // A later read of the chat only widens what was read.
    ReadMark& kept = m_read[readKey(clientId, chatId)];
    if (mark.upTo >= kept.upTo)
        kept = mark;
    // chatRead is emitted even when the kept mark did not change.
    Q_EMIT chatRead(clientId, chatId);
}

bool ChatEvents::readHere(const QString& clientId, const QString& chatId, const QString& lastId,
                          std::optional<qint64> lastCreated) const {
    if (chatId.isEmpty() || m_read.isEmpty())
        return false;
    const auto covered = [&](const QString& account) {
        const auto it = m_read.constFind(readKey(account, chatId));
        return it != m_read.cend() && it->covers(lastId, lastCreated);
    };
    // A read whose account was not known counts for any account's chat of that id.
    return covered(clientId) || (!clientId.isEmpty() && covered(QString()));
}

void ChatEvents::publishChat(const QString& clientId, const avito::ChatObject& chat,
                             const QString& ownUserId) {
    const boost::json::value* last = chat.if_contains("last_message");
    // A chat without an object last_message has nothing to publish.
    if (!last || !last->is_object())
        return;
    ChatChange change;
    change.clientId = clientId;
    change.chatId = json::idTextAt(chat, "id").value_or(QString());
    change.lastMessage = last->get_object();
    change.messageId = json::idTextAt(change.lastMessage, "id").value_or(QString());
    change.chat = chat;
    change.source = ChatChange::Source::Poll;
    change.ownUserId = ownUserId;
    publish(change);
}

void ChatEvents::publishPushed(const QString& clientId, const QString& chatId, const QString& messageId,
                               const QString& text, const QString& chatTitle, const QString& senderName) {
    ChatChange change;
    change.source = ChatChange::Source::Push;
    change.chatTitle = chatTitle;
    change.senderName = senderName;
    change.clientId = clientId;
    change.chatId = chatId;
    change.messageId = messageId;
    // The UTF-8 buffers only back the string_views; boost::json copies their bytes into its own
    // strings when it builds the object.
    const QByteArray id = messageId.toUtf8();
    const QByteArray body = text.toUtf8();
    change.lastMessage = {
        {"id", boost::json::string_view(id.constData(), size_t(id.size()))},
        {"created", QDateTime::currentSecsSinceEpoch()},
        {"direction", "in"},
        {"type", "text"},
        {"content",
         boost::json::object{{"text", boost::json::string_view(body.constData(), size_t(body.size()))}}},
    };
    publish(change);
}
