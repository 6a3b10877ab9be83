/*
 * Builds and reads the push channel's JSON frames for both sides. The relay reads a client frame
 * with `readClientFrame`, which does not throw but returns Malformed with a problem text that
 * contains none of the frame's values. The desktop calls `decode`, then `typeOf`, then the
 * matching `read…` function; that reader throws `FrameError` when `data` or a text field has the
 * wrong kind. The builders serialize objects with keys in the order they are listed.
 */
#include "wire/frames.h"

#include "json_text.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

namespace wire {

using detail::present;

namespace {

// Ids as the relay accepts them from a client: texts or whole numbers.
std::optional<std::string> idText(const boost::json::value& v) {
    // A string, a signed or an unsigned integer is accepted; 42 becomes "42". Doubles, bools,
    // objects and arrays give nothing.
    if (v.is_string())
        return std::string(v.get_string());
    if (v.is_int64())
        return std::to_string(v.get_int64());
    if (v.is_uint64())
        return std::to_string(v.get_uint64());
    return std::nullopt;
}

// The frame keeps only its kind and the problem text.
ClientFrame malformed(std::string problem) {
    ClientFrame f;
    f.kind = ClientFrame::Kind::Malformed;
    f.problem = std::move(problem);
    return f;
}

// A text field: the fallback when missing; anything but text is a malformed frame.
std::string text(const boost::json::object& o, std::string_view key, std::string_view fallback = {}) {
    // A missing key gives the fallback, for example "Quillo" for a notification's title. A present
    // key that is not a string throws.
    const boost::json::value* v = present(o, key);
    if (!v)
        return std::string(fallback);
    if (!v->is_string())
        throw FrameError("поле " + std::string(key) + " должно быть строкой");
    return std::string(v->get_string());
}

// Any value shown as text; a JSON null reads "null", as received.
std::string anyText(const boost::json::value& v) {
    // Null is written out as "null"; any other value goes through `asText`.
    return v.is_null() ? std::string("null") : detail::asText(v);
}

// A missing key gives "". Any kind of value is converted, so numeric ids read as their digits.
std::string anyTextAt(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = present(o, key);
    return v ? detail::asText(*v) : std::string();
}

// With no `data` this returns null, and the readers return nothing; `data` that is not an object
// throws.
const boost::json::object* data(const boost::json::object& frame) {
    const boost::json::value* v = present(frame, "data");
    if (!v)
        return nullptr;
    if (!v->is_object())
        throw FrameError("поле data должно быть объектом");
    return &v->get_object();
}

} // namespace

boost::json::object ping() {
    return {{"type", kPing}};
}

boost::json::object subscribe(std::string_view accountId, std::string_view accessToken,
                              std::string_view lastEventId) {
    boost::json::object data{{"account_id", accountId}, {"access_token", accessToken}};
    // `last_event_id` is sent only when non-empty, so an empty id never reaches the relay.
    if (!lastEventId.empty())
        data["last_event_id"] = lastEventId;
    return {{"type", kSubscribe}, {"event", kAccountMessages}, {"data", std::move(data)}};
}

ClientFrame readClientFrame(std::string_view text) {
    // Parsing uses a 4096-byte stack buffer, and larger frames spill to the heap. The parsed
    // `root` lives in this arena, so every value is copied into a `std::string` before the
    // function returns.
    unsigned char buffer[4096];
    boost::json::monotonic_resource arena(buffer, sizeof buffer);
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec, &arena);
    // The problem texts are fixed and contain nothing from the frame.
    if (ec)
        return malformed("not JSON");
    if (!root.is_object())
        return malformed("not an object");
    const boost::json::object& o = root.get_object();
    const boost::json::value* type = present(o, "type");
    if (!type || !type->is_string())
        return malformed("no type");
    ClientFrame f;
    // The type is cut to at most 64 bytes, for the log. The comparisons below use the cut text.
    f.type = std::string(type->get_string().subview(0, std::min<std::size_t>(type->get_string().size(), 64)));
    if (f.type == kPing) {
        f.kind = ClientFrame::Kind::Ping;
        return f;
    }
    // Any type other than ping or subscribe is Other, with no further checks.
    if (f.type != kSubscribe) {
        f.kind = ClientFrame::Kind::Other;
        return f;
    }
    const boost::json::value* event = present(o, "event");
    // `event` may be left out, but if it is given it must be the account messages event.
    if (event && !(event->is_string() && event->get_string() == kAccountMessages))
        return malformed("unknown event");
    const boost::json::value* data = present(o, "data");
    if (!data || !data->is_object())
        return malformed("no data");
    const boost::json::value* account = present(data->get_object(), "account_id");
    const boost::json::value* token = present(data->get_object(), "access_token");
    // Both fields must be present before their kinds are checked.
    if (!account || !token)
        return malformed("account_id and access_token are required");
    std::optional<std::string> accountId = idText(*account);
    // The account id must be text or a whole number, non-empty and at most 256 bytes once
    // converted; 7 becomes "7".
    if (!accountId || accountId->empty() || accountId->size() > kMaxAccountIdBytes)
        return malformed("bad account_id");
    // The token must be a non-empty string of at most 4096 bytes.
    if (!token->is_string() || token->get_string().empty() || token->get_string().size() > kMaxTokenBytes)
        return malformed("bad access_token");
    // A token is a header value on the relay's requests: a control character would end the header.
    const std::string_view tokenText = token->get_string();
    // The cast to unsigned char means bytes of 0x80 and above, as in UTF-8 text, pass; only bytes
    // below 0x20 and 0x7f are refused.
    if (std::any_of(tokenText.begin(), tokenText.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return malformed("bad access_token");
    // This field is optional and limited to 64 bytes. An empty string is allowed and reads the
    // same as leaving the field out.
    if (const boost::json::value* last = present(data->get_object(), "last_event_id")) {
        if (!last->is_string() || last->get_string().size() > kMaxEventIdBytes)
            return malformed("bad last_event_id");
        f.lastEventId = std::string(last->get_string());
    }
    // The kind is set only here, so any early return leaves the frame Malformed.
    f.kind = ClientFrame::Kind::Subscribe;
    f.accountId = std::move(*accountId);
    f.accessToken = std::string(token->get_string());
    return f;
}

std::string pongText() {
    return boost::json::serialize(boost::json::object{{"type", kPong}});
}

// `event_id` is added only when the relay has one for this message.
std::string messageNewText(const NewMessage& m) {
    boost::json::object data{
        {"chat_id", m.chatId},         {"message_id", m.messageId}, {"text", m.text},
        {"sender_name", m.senderName}, {"chat_title", m.chatTitle}, {"account_id", m.accountId},
    };
    if (!m.eventId.empty())
        data["event_id"] = m.eventId;
    return boost::json::serialize(boost::json::object{{"type", kMessageNew}, {"data", std::move(data)}});
}

std::string messageReadText(const MessageRead& r) {
    boost::json::object data{{"chat_id", r.chatId}, {"message_id", r.messageId}, {"account_id", r.accountId}};
    if (!r.eventId.empty())
        data["event_id"] = r.eventId;
    return boost::json::serialize(boost::json::object{{"type", kMessageRead}, {"data", std::move(data)}});
}

// `account_id` is written only when non-empty.
std::string errorText(std::string_view message, std::string_view accountId) {
    boost::json::object o{{"type", kError}, {"message", message}};
    if (!accountId.empty())
        o["account_id"] = accountId;
    return boost::json::serialize(o);
}

// `instant` is always written as a JSON bool, which `readSubscribed` requires.
std::string subscribedText(std::string_view accountId, bool instant) {
    return boost::json::serialize(
        boost::json::object{{"type", kSubscribed},
                            {"data", boost::json::object{{"account_id", accountId}, {"instant", instant}}}});
}

// This parses with the default memory resource because the object outlives the call. Parse errors
// carry the library's message.
boost::json::object decode(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec);
    if (ec)
        throw FrameError("Некорректный JSON: " + ec.message());
    if (!v.is_object())
        throw FrameError("Ожидался JSON-объект");
    // The object is moved out of the parsed value rather than copied.
    return std::move(v.get_object());
}

std::string typeOf(const boost::json::object& frame) {
    // A missing type gives "" because the fallback is empty; a type that is not text throws.
    return text(frame, "type");
}

std::optional<NewMessage> readNewMessage(const boost::json::object& frame) {
    const boost::json::object* d = data(frame);
    if (!d)
        return std::nullopt;
    // Ids go through `anyTextAt`, so they may be of any kind, while texts go through `text` and
    // must be strings. The order of the arguments must follow the struct's members.
    return NewMessage{anyTextAt(*d, "chat_id"), anyTextAt(*d, "message_id"), text(*d, "text"),
                      text(*d, "sender_name"),  text(*d, "chat_title"),      anyTextAt(*d, "account_id"),
                      anyTextAt(*d, "event_id")};
}

std::optional<Notification> readNotification(const boost::json::object& frame) {
    const boost::json::object* d = data(frame);
    if (!d)
        return std::nullopt;
    // Here `chat_id` must be text, unlike in NewMessage, and the title falls back to "Quillo".
    return Notification{text(*d, "title", "Quillo"), text(*d, "body"), text(*d, "chat_id"),
                        text(*d, "sender_name"), anyTextAt(*d, "account_id")};
}

std::optional<MessageRead> readMessageRead(const boost::json::object& frame) {
    const boost::json::object* d = data(frame);
    if (!d)
        return std::nullopt;
    return MessageRead{anyTextAt(*d, "chat_id"), anyTextAt(*d, "message_id"), anyTextAt(*d, "account_id"),
                       anyTextAt(*d, "event_id")};
}

// This never throws: any wrong shape gives nothing, and `instant` must be a JSON bool.
std::optional<Subscribed> readSubscribed(const boost::json::object& frame) {
    const boost::json::value* data = present(frame, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    const boost::json::value* account = present(data->get_object(), "account_id");
    const boost::json::value* instant = present(data->get_object(), "instant");
    if (!account || !instant || !instant->is_bool())
        return std::nullopt;
    std::optional<std::string> id = idText(*account);
    if (!id)
        return std::nullopt;
    return Subscribed{std::move(*id), instant->get_bool()};
}

std::string errorLogText(const boost::json::object& frame) {
    // `if_contains` is used instead of `present`, so a null `message` reaches `anyText` and logs
    // "null", the same as a missing one.
    const boost::json::value* v = frame.if_contains("message");
    return v ? anyText(*v) : std::string("null");
}

std::optional<std::string> errorMessage(const boost::json::object& frame) {
    const boost::json::value* v = present(frame, "message");
    // `present` is used here, so a missing message gives nothing; anything else is converted to
    // text.
    return v ? std::optional<std::string>(detail::asText(*v)) : std::nullopt;
}

std::optional<std::string> errorAccount(const boost::json::object& frame) {
    const boost::json::value* v = present(frame, "account_id");
    // Only a string or a number names an account; any other kind gives nothing.
    if (!v || !(v->is_string() || v->is_number()))
        return std::nullopt;
    return detail::asText(*v);
}

} // namespace wire
