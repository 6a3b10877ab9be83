/*
 * Turns a marketplace webhook body into a WebhookEvent, and converts that record to and from the
 * compact JSON the instances exchange. readWebhook walks payload, then value, checks the user id
 * against the one from the path, requires chat and message ids, and tells a new message from a
 * read mark; only new messages carry text. encodeEvent writes every id as a string, which is the
 * form decodeEvent reads back with textAt.
 */
#include "webhook_event.h"

#include "wire/message_text.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace relay {

namespace {

// A member that is present but holds JSON null counts the same as a missing one.
const boost::json::value* member(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

const boost::json::object* objectAt(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = member(o, key);
    return v ? v->if_object() : nullptr;
}

// Ids may come as strings or integers: 42 and "42" both give "42". A string is cut to 128 bytes,
// and any other type, such as a float or an object, gives an empty id.
std::string idText(const boost::json::value* v) {
    if (!v)
        return {};
    if (v->is_string())
        return cutUtf8(v->get_string(), 128);
    if (v->is_int64())
        return std::to_string(v->get_int64());
    if (v->is_uint64())
        return std::to_string(v->get_uint64());
    return {};
}

std::string textAt(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = member(o, key);
    return v && v->is_string() ? cutUtf8(v->get_string(), kMaxEventText) : std::string();
}

} // namespace

// When the cut falls inside a multi-byte character, the whole character goes. With a 2000-byte
// limit and a 2-byte letter at bytes 1999 and 2000, byte 2000 is a continuation byte, so the cut
// steps back to 1999.
std::string cutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return std::string(text);
    std::size_t end = bytes;
    // Step back over continuation bytes so no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

std::optional<WebhookEvent> readWebhook(std::string_view body, std::string_view pathUserId) {
    // Parsing allocates from this stack buffer first, and a larger tree takes the rest from the
    // default resource. All of it is freed when the arena goes out of scope, so only copied
    // strings may leave the function.
    unsigned char buffer[8192];
    boost::json::monotonic_resource arena(buffer, sizeof buffer);
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(body, ec, &arena);
    if (ec || !root.is_object())
        return std::nullopt;
    const boost::json::object* payload = objectAt(root.get_object(), "payload");
    if (!payload)
        return std::nullopt;
    const boost::json::object* value = objectAt(*payload, "value");
    if (!value)
        return std::nullopt;
    WebhookEvent event;
    event.userId = idText(member(*value, "user_id"));
    // The path names the user; a body about anyone else is not passed on.
    if (event.userId != pathUserId)
        return std::nullopt;
    event.chatId = idText(member(*value, "chat_id"));
    event.messageId = idText(member(*value, "id"));
    if (event.chatId.empty() || event.messageId.empty())
        return std::nullopt;
    event.authorId = idText(member(*value, "author_id"));
    const std::string payloadType = textAt(*payload, "type");
    // A non-zero numeric "read" flag also makes a read mark, so a "message" payload with read: 1
    // becomes Kind::Read and carries no text. A boolean flag is not a JSON number and is ignored.
    const boost::json::value* read = member(*value, "read");
    const bool readMark = payloadType == "read" || payloadType == "message_read" ||
                          (read && read->is_number() && read->to_number<double>() != 0);
    if (payloadType != "message" && !readMark)
        return std::nullopt;
    event.kind = readMark ? WebhookEvent::Kind::Read : WebhookEvent::Kind::NewMessage;
    if (event.kind == WebhookEvent::Kind::NewMessage)
        event.text = cutUtf8(wire::messageText(*value), kMaxEventText);
    return event;
}

std::string encodeEvent(const WebhookEvent& event) {
    return boost::json::serialize(
        boost::json::object{{"kind", event.kind == WebhookEvent::Kind::Read ? "read" : "new"},
                            {"user_id", event.userId},
                            {"chat_id", event.chatId},
                            {"message_id", event.messageId},
                            {"author_id", event.authorId},
                            {"text", event.text}});
}

// Parses with no arena and no user check. The kind must be exactly "new" or "read", non-string
// fields read as empty, and the text is cut to kMaxEventText again.
std::optional<WebhookEvent> decodeEvent(std::string_view text) {
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec);
    if (ec || !root.is_object())
        return std::nullopt;
    const boost::json::object& o = root.get_object();
    WebhookEvent event;
    const std::string kind = textAt(o, "kind");
    if (kind != "new" && kind != "read")
        return std::nullopt;
    event.kind = kind == "read" ? WebhookEvent::Kind::Read : WebhookEvent::Kind::NewMessage;
    event.userId = textAt(o, "user_id");
    event.chatId = textAt(o, "chat_id");
    event.messageId = textAt(o, "message_id");
    event.authorId = textAt(o, "author_id");
    event.text = textAt(o, "text");
    if (event.userId.empty() || event.chatId.empty() || event.messageId.empty())
        return std::nullopt;
    return event;
}

} // namespace relay
