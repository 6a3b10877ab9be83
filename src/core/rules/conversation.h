#pragma once

#include "core/avito/messenger_types.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the conversation shows between and on its bubbles: the day a run of messages
// belongs to, and whether the buyer has read an own message.
namespace rules {

// The label of the day of `createdSecs`, in the zone of `now`: "Сегодня", "Вчера",
// "12 августа", or "12 августа 2024" when it is not the year of `now`.
QString dayLabel(qint64 createdSecs, const QDateTime& now);
// Whether two moments fall on one calendar day in the zone of `now`.
bool sameDay(qint64 aSecs, qint64 bSecs, const QDateTime& now);

// When the other party read the message: its `read` (Unix seconds) when that is a number
// above 0. The message's `is_read` says whether the account holder read it, so it tells
// nothing about an own message.
std::optional<qint64> peerReadAt(const avito::MessageObject& message);

// A quick reply's text with its placeholders filled from the chat: {имя} the buyer's name,
// {объявление} the listing's title, {цена} its price text. A value the chat does not have
// leaves an empty place; any other text in braces stays as written.
struct ReplyValues {
    QString name;
    QString title;
    QString price;
};
QString fillPlaceholders(const QString& text, const ReplyValues& values);
// The values of a chat: the other party's name (as the chat screen's header shows it), the
// listing's `context.value.title` and `price_string`.
ReplyValues replyValues(const avito::ChatObject* chat, const QString& ownUserId);

} // namespace rules
