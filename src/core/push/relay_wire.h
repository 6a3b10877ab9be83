#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The push channel's wire format, shared by the desktop client and the relay server: one compact
// JSON object per WebSocket text frame, keys in a fixed order. Free of Qt, so the relay builds
// without it.
namespace relaywire {

inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kPong = "pong";
inline constexpr std::string_view kSubscribe = "subscribe";
inline constexpr std::string_view kAccountMessages = "account_messages";
inline constexpr std::string_view kMessageNew = "message_new";
inline constexpr std::string_view kMessageRead = "message_read";
inline constexpr std::string_view kError = "error";
// The relay's answer to a subscription: whether the account's messages arrive instantly.
inline constexpr std::string_view kSubscribed = "subscribed";

// Bounds the relay applies to what a client sends.
inline constexpr std::size_t kMaxAccountIdBytes = 256;
inline constexpr std::size_t kMaxTokenBytes = 4096;

// A frame a client sent, as the relay reads it.
struct ClientFrame {
    enum class Kind { Ping, Subscribe, Other, Malformed };
    Kind kind = Kind::Malformed;
    std::string type;        // as sent (Other), for the log
    std::string accountId;   // Subscribe: the client's label, a number taken as its text
    std::string accessToken; // Subscribe
    std::string problem;     // Malformed: why, without any of the frame's values
};
ClientFrame readClientFrame(std::string_view text);

boost::json::object ping();
boost::json::object subscribe(std::string_view accountId, std::string_view accessToken);

struct NewMessage {
    std::string chatId;
    std::string messageId;
    std::string text;
    std::string senderName;
    std::string chatTitle;
    std::string accountId;
};
std::string pongText();
std::string messageNewText(const NewMessage& m);
std::string messageReadText(std::string_view chatId, std::string_view messageId, std::string_view accountId);
// `account_id` names the subscription the error is about; left out when empty.
std::string errorText(std::string_view message, std::string_view accountId = {});
std::string subscribedText(std::string_view accountId, bool instant);

// A "subscribed" answer as the client reads it; nothing for a frame of another shape.
struct Subscribed {
    std::string accountId;
    bool instant = false;
};
std::optional<Subscribed> readSubscribed(const boost::json::object& frame);

} // namespace relaywire
