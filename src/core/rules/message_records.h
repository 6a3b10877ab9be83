#pragma once

#include "core/avito/messenger_types.h"

#include <QList>
#include <QString>

// The message records the chat screen makes itself, and the orders the lists keep.
namespace rules {

// The bubble of a text just sent: `content` {text}, `direction` "out", `created` (Unix
// seconds), `author_id` (the own user id, a number when it is one), in that order.
avito::MessageObject localSentMessage(const QString& text, qint64 nowSecs, const QString& ownUserId);

// The fallback when the history cannot be read: `content`, `direction`, `created` and
// `author_id` copied from the chat's `last_message`, null where it has none.
avito::MessageObject fallbackMessage(const boost::json::object& lastMessage);

// Oldest first by `created`; a message without an integer one counts as 0. Stable.
void sortMessagesByCreated(QList<avito::MessageObject>& messages);
// Newest first by `last_message.created`; a chat without one counts as 0 and goes last.
void sortChatsNewestFirst(QList<avito::ChatObject>& chats);

} // namespace rules
