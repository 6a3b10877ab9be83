/*
 * Reads and builds the JSON frames of the push relay. Outgoing frames come from the relay's shared
 * definitions, and incoming text is decoded into an object. Typed readers then pull the
 * notification, new-message, read and error fields out of the frame's `data` member or its top
 * level. A string member of the wrong type throws an Exception, while ids accept any JSON type.
 */
#include "push_frames.h"

#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/push/relay_wire.h"

namespace pushframes {

namespace {

// A JSON null reads as a missing member: relays write either for "no value".
const boost::json::value* member(const boost::json::object& o, std::string_view key) {
    // Both an absent key and an explicit null give nullptr.
    const boost::json::value* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

QString text(const boost::json::object& o, std::string_view key, const QString& fallback) {
    const boost::json::value* v = member(o, key);
    if (!v) {
        return fallback;
    }
    // A value that is present but not a string throws, naming the field. Only absence falls back.
    if (!v->is_string()) {
        throw Exception(QStringLiteral("поле %1 должно быть строкой").arg(QLatin1String(key)));
    }
    return json::toQString(v->get_string());
}

// Ids may come as text or as numbers; anything else is shown as its JSON.
QString anyText(const boost::json::value& v) {
    if (v.is_string()) {
        return json::toQString(v.get_string());
    }
    if (v.is_number()) {
        return json::numberText(v);
    }
    if (v.is_bool()) {
        return v.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // Objects, arrays and null are shown as their encoded JSON.
    return QString::fromUtf8(json::encode(v));
}

QString anyTextAt(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = member(o, key);
    return v ? anyText(*v) : QString();
}

const boost::json::object* data(const boost::json::object& frame) {
    const boost::json::value* v = member(frame, "data");
    if (!v) {
        return nullptr;
    }
    // A missing or null `data` gives nullptr, so callers return nullopt. Any other non-object
    // throws.
    if (!v->is_object()) {
        throw Exception(QStringLiteral("поле data должно быть объектом"));
    }
    return &v->get_object();
}

} // namespace

// The outgoing frames are the relay's own definitions (core/push/relay_wire), shared with the server.
boost::json::object ping() {
    return relaywire::ping();
}

boost::json::object subscribe(const QString& accountId, const QString& accessToken) {
    return relaywire::subscribe(accountId.toStdString(), accessToken.toStdString());
}

boost::json::object decode(const QString& text) {
    return json::decodeObject(text.toUtf8());
}

QString typeOf(const boost::json::object& frame) {
    return pushframes::text(frame, "type", QString());
}

std::optional<Notification> notification(const boost::json::object& frame) {
    const boost::json::object* d = data(frame);
    if (!d) {
        return std::nullopt;
    }
    // The title falls back to a fixed default, and the other text fields fall back to empty.
    return Notification{text(*d, "title", QStringLiteral("Quillo")), text(*d, "body", QString()),
                        text(*d, "chat_id", QString()), text(*d, "sender_name", QString()),
                        anyTextAt(*d, "account_id")};
}

std::optional<NewMessage> newMessage(const boost::json::object& frame) {
    const boost::json::object* d = data(frame);
    if (!d) {
        return std::nullopt;
    }
    return NewMessage{anyTextAt(*d, "chat_id"),          anyTextAt(*d, "message_id"),
                      text(*d, "text", QString()),       text(*d, "sender_name", QString()),
                      text(*d, "chat_title", QString()), anyTextAt(*d, "account_id")};
}

std::optional<MessageRead> messageRead(const boost::json::object& frame) {
    const boost::json::object* d = data(frame);
    if (!d) {
        return std::nullopt;
    }
    return MessageRead{anyTextAt(*d, "chat_id"), anyTextAt(*d, "message_id")};
}

QString errorLogText(const boost::json::object& frame) {
    // Uses `if_contains` rather than `member`, so a JSON null is passed to `anyText` and encoded,
    // while an absent key gives the literal "null".
    const boost::json::value* v = frame.if_contains("message");
    return v ? anyText(*v) : QStringLiteral("null");
}

std::optional<QString> errorMessage(const boost::json::object& frame) {
    // Here null counts as absent and gives nullopt, unlike `errorLogText`.
    const boost::json::value* v = member(frame, "message");
    return v ? std::optional<QString>(anyText(*v)) : std::nullopt;
}

} // namespace pushframes
