/*
 * Reads and writes the push channel's frames with Boost.JSON: readClientFrame sorts a client's
 * text frame for the relay, the *Text functions serialize the relay's answers, ping and subscribe
 * build the client's frames as objects, and readSubscribed reads the relay's subscription answer.
 * The reading paths share member, which treats a null member like a missing one, and idText, which
 * takes an id given as a string or an integer. A Malformed result carries a fixed reason, never a
 * value from the frame.
 */
#include "relay_wire.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace relaywire {

namespace {

// Gives the member only when it is present and not null, so every reader treats "key": null as an
// absent key.
const boost::json::value* member(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

// Ids come as texts or numbers.
std::optional<std::string> idText(const boost::json::value& v) {
    if (v.is_string())
        return std::string(v.get_string());
    if (v.is_int64())
        return std::to_string(v.get_int64());
    if (v.is_uint64())
        return std::to_string(v.get_uint64());
    // A double, bool, array or object is refused: 42 gives "42", while 4.2 gives nothing.
    return std::nullopt;
}

ClientFrame malformed(std::string problem) {
    ClientFrame f;
    f.kind = ClientFrame::Kind::Malformed;
    f.problem = std::move(problem);
    return f;
}

} // namespace

ClientFrame readClientFrame(std::string_view text) {
    unsigned char buffer[4096];
    // The parse allocates from the 4096-byte stack buffer first and past it from the default heap;
    // the parsed tree dies with the arena, so every kept value is copied into a std::string before
    // returning.
    boost::json::monotonic_resource arena(buffer, sizeof buffer);
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec, &arena);
    if (ec)
        return malformed("not JSON");
    if (!root.is_object())
        return malformed("not an object");
    const boost::json::object& o = root.get_object();
    const boost::json::value* type = member(o, "type");
    if (!type || !type->is_string())
        return malformed("no type");
    ClientFrame f;
    // The type is stored for the log cut to its first 64 bytes; the ping and subscribe checks
    // below compare against this cut text.
    f.type = std::string(type->get_string().subview(0, std::min<std::size_t>(type->get_string().size(), 64)));
    if (f.type == kPing) {
        f.kind = ClientFrame::Kind::Ping;
        return f;
    }
    if (f.type != kSubscribe) {
        f.kind = ClientFrame::Kind::Other;
        return f;
    }
    const boost::json::value* event = member(o, "event");
    // An absent event is accepted; a present one must be the string "account_messages".
    if (event && !(event->is_string() && event->get_string() == kAccountMessages))
        return malformed("unknown event");
    const boost::json::value* data = member(o, "data");
    if (!data || !data->is_object())
        return malformed("no data");
    const boost::json::value* account = member(data->get_object(), "account_id");
    const boost::json::value* token = member(data->get_object(), "access_token");
    if (!account || !token)
        return malformed("account_id and access_token are required");
    // A numeric account_id such as 12345 becomes the text "12345", and the bounds apply to that
    // text: empty or over 256 bytes is refused.
    std::optional<std::string> accountId = idText(*account);
    if (!accountId || accountId->empty() || accountId->size() > kMaxAccountIdBytes)
        return malformed("bad account_id");
    // Unlike the id, the token must be a string, from 1 to 4096 bytes.
    if (!token->is_string() || token->get_string().empty() || token->get_string().size() > kMaxTokenBytes)
        return malformed("bad access_token");
    f.kind = ClientFrame::Kind::Subscribe;
    f.accountId = std::move(*accountId);
    f.accessToken = std::string(token->get_string());
    return f;
}

boost::json::object ping() {
    return {{"type", kPing}};
}

boost::json::object subscribe(std::string_view accountId, std::string_view accessToken) {
    return {{"type", kSubscribe},
            {"event", kAccountMessages},
            {"data", boost::json::object{{"account_id", accountId}, {"access_token", accessToken}}}};
}

std::string pongText() {
    return boost::json::serialize(boost::json::object{{"type", kPong}});
}

std::string messageNewText(const NewMessage& m) {
    return boost::json::serialize(boost::json::object{{"type", kMessageNew},
                                                      {"data", boost::json::object{
                                                                   {"chat_id", m.chatId},
                                                                   {"message_id", m.messageId},
                                                                   {"text", m.text},
                                                                   {"sender_name", m.senderName},
                                                                   {"chat_title", m.chatTitle},
                                                                   {"account_id", m.accountId},
                                                               }}});
}

std::string messageReadText(std::string_view chatId, std::string_view messageId, std::string_view accountId) {
    return boost::json::serialize(boost::json::object{
        {"type", kMessageRead},
        {"data",
         boost::json::object{{"chat_id", chatId}, {"message_id", messageId}, {"account_id", accountId}}}});
}

std::string errorText(std::string_view message, std::string_view accountId) {
    boost::json::object o{{"type", kError}, {"message", message}};
    // An empty account id leaves the key out entirely rather than sending an empty "account_id".
    if (!accountId.empty())
        o["account_id"] = accountId;
    return boost::json::serialize(o);
}

std::string subscribedText(std::string_view accountId, bool instant) {
    return boost::json::serialize(
        boost::json::object{{"type", kSubscribed},
                            {"data", boost::json::object{{"account_id", accountId}, {"instant", instant}}}});
}

std::optional<Subscribed> readSubscribed(const boost::json::object& frame) {
    const boost::json::value* data = member(frame, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    const boost::json::value* account = member(data->get_object(), "account_id");
    const boost::json::value* instant = member(data->get_object(), "instant");
    // instant must be a JSON bool; 1 or "true" makes the whole answer unreadable.
    if (!account || !instant || !instant->is_bool())
        return std::nullopt;
    // Unlike readClientFrame, no length bound applies here, and an empty string id is accepted.
    std::optional<std::string> id = idText(*account);
    if (!id)
        return std::nullopt;
    return Subscribed{std::move(*id), instant->get_bool()};
}

} // namespace relaywire
