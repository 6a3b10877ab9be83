#pragma once

#include <QString>

#include <boost/json/object.hpp>

#include <optional>

// The relay's wire format: one compact JSON object per text frame, keys in a fixed order.
// Readers throw Exception for a frame of the wrong shape; the channel then drops it.
namespace pushframes {

boost::json::object ping();
boost::json::object subscribe(const QString& accountId, const QString& accessToken);

// The decoded frame; throws when the text is not JSON or not an object.
boost::json::object decode(const QString& text);
// `type` as text, empty when missing; throws when it is not text.
QString typeOf(const boost::json::object& frame);

// `account_id`, when the relay names the subscription a frame answers, is read as accountId
// (empty when missing).
struct Notification {
    QString title;
    QString body;
    QString chatId;
    QString senderName;
    QString accountId;
};
struct NewMessage {
    QString chatId;
    QString messageId;
    QString text;
    QString senderName;
    QString chatTitle;
    QString accountId;
};
struct MessageRead {
    QString chatId;
    QString messageId;
};

// Nothing when the frame has no `data`; throws when a field has the wrong kind.
std::optional<Notification> notification(const boost::json::object& frame);
std::optional<NewMessage> newMessage(const boost::json::object& frame);
std::optional<MessageRead> messageRead(const boost::json::object& frame);

// An "error" frame's `message`: as received for the log ("null" when missing), and as the
// text handed on (nothing when missing).
QString errorLogText(const boost::json::object& frame);
std::optional<QString> errorMessage(const boost::json::object& frame);

} // namespace pushframes
