#pragma once

#include "chat_rules.h"
#include "row_index.h"
#include "shared_chat.h"

#include <QDateTime>
#include <QString>

#include <boost/json/object.hpp>

#include <optional>

// The messages screen's records: each chat of an account as a client-chat record, keyed as
// that screen reads it, and what one card shows of it.
namespace rules {

// {id, account, client:{name}, lastMessage:{text, created}, item:{title, price:{value}},
// unreadCount}. client.name by the interlocutor rule, lastMessage.text by the chat list's
// last-message rule, created as ISO 8601 with the local offset (absent without an integer
// `created`), the listing's title and the number in its price text (absent without them),
// unreadCount from `unread_count` when present, else 1 for an incoming unread last message.
boost::json::object clientChatRecord(const avito::ChatObject& chat, const QString& ownUserId,
                                     const QString& clientId);

// The number in a price text: "1 500 ₽" -> 1500, "99,50 ₽" -> 99.5; none without digits.
std::optional<double> priceNumber(const QString& priceText);

// The messages screen's filter, in the order of its chips.
enum class ClientFilter { all, unread, today, week, month };

struct ClientChatRow {
    SharedChat chat;            // the chat as read, for opening it
    boost::json::object record; // clientChatRecord
    QString chatId;             // `id` as text, "" without one
    QString account;            // the client identifier it came through
    QString name;               // client.name, or "Неизвестный клиент"
    QString initial;            // the name's first character in upper case, "?" when empty
    QString itemTitle;          // item.title, or "Объявление"
    QString priceText;          // "1 500 ₽"; "" when the price is missing or not above 0
    QString lastText;           // lastMessage.text, or "Нет сообщений"
    QString created;            // lastMessage.created, "" when missing
    std::optional<qint64> createdSecs;
    QString timeLabel; // formatTime of created
    qint64 unreadCount = 0;
    QString unreadText; // "" when 0, else the count or "99+"
    QString searchKey;  // lower-cased client.name, lastMessage.text, item.title
};

ClientChatRow makeClientChatRow(avito::ChatObject chat, boost::json::object record, const QDateTime& now);
bool clientRowPasses(const ClientChatRow& row, ClientFilter filter, const QDateTime& now);
// Newest last message first, then by chat id and account.
inline RowOrder clientRowOrder(const ClientChatRow& row) {
    return {row.createdSecs.value_or(0), row.chatId, row.account};
}
bool clientNewerFirst(const ClientChatRow& a, const ClientChatRow& b);

} // namespace rules
