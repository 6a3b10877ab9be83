#pragma once

#include <boost/json/object.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The push channel's wire format, written and read by the desktop client and the relay server
// alike: one compact JSON object per WebSocket text frame, keys in a fixed order. A JSON null
// member counts as missing. Texts are UTF-8.
namespace wire {

inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kPong = "pong";
inline constexpr std::string_view kSubscribe = "subscribe";
inline constexpr std::string_view kAccountMessages = "account_messages";
inline constexpr std::string_view kNotification = "notification";
inline constexpr std::string_view kMessageNew = "message_new";
inline constexpr std::string_view kMessageRead = "message_read";
inline constexpr std::string_view kError = "error";
// The relay's answer to a subscription: whether the account's messages arrive instantly.
inline constexpr std::string_view kSubscribed = "subscribed";

// Bounds the relay applies to what a client sends.
inline constexpr std::size_t kMaxAccountIdBytes = 256;
inline constexpr std::size_t kMaxTokenBytes = 4096;
inline constexpr std::size_t kMaxEventIdBytes = 64;

// A frame of the wrong shape, said in the words the desktop's log shows.
class FrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- What a desktop sends, and how the relay reads it.

boost::json::object ping();
// `last_event_id`, when given, is the id of the last event the desktop received for this account:
// the relay then sends what came after it (within its retention). Relays that do not resume
// ignore it.
boost::json::object subscribe(std::string_view accountId, std::string_view accessToken,
                              std::string_view lastEventId = {});

struct ClientFrame {
    enum class Kind { Ping, Subscribe, Other, Malformed };
    Kind kind = Kind::Malformed;
    std::string type;        // as sent (Other), for the log
    std::string accountId;   // Subscribe: the client's label, a number taken as its text
    std::string accessToken; // Subscribe
    std::string lastEventId; // Subscribe: "" when the desktop has none
    std::string problem;     // Malformed: why, without any of the frame's values
};
ClientFrame readClientFrame(std::string_view text);

// ---- What the relay sends, and how a desktop reads it.

// A new message. `account_id` names the subscription it is for; `event_id` (when the relay
// keeps its events) is what the desktop hands back to resume after it.
struct NewMessage {
    std::string chatId;
    std::string messageId;
    std::string text;
    std::string senderName;
    std::string chatTitle;
    std::string accountId;
    std::string eventId;
};
// A notice of any kind; `title` is "Quillo" when the frame has none.
struct Notification {
    std::string title;
    std::string body;
    std::string chatId;
    std::string senderName;
    std::string accountId;
};
struct MessageRead {
    std::string chatId;
    std::string messageId;
    std::string accountId;
    std::string eventId;
};
struct Subscribed {
    std::string accountId;
    bool instant = false;
};

std::string pongText();
std::string messageNewText(const NewMessage& m);
std::string messageReadText(const MessageRead& r);
// `account_id` names the subscription the error is about; left out when empty.
std::string errorText(std::string_view message, std::string_view accountId = {});
std::string subscribedText(std::string_view accountId, bool instant);

// The frame as an object; throws FrameError when the text is not JSON or not an object.
boost::json::object decode(std::string_view text);
// `type`, empty when missing; throws FrameError when it is not text.
std::string typeOf(const boost::json::object& frame);

// Nothing when the frame has no `data`; FrameError when `data` or a text field has the wrong
// kind. Ids may be texts or numbers (taken as their digits); a missing field reads as "".
std::optional<NewMessage> readNewMessage(const boost::json::object& frame);
std::optional<Notification> readNotification(const boost::json::object& frame);
std::optional<MessageRead> readMessageRead(const boost::json::object& frame);
// Nothing for a frame of another shape.
std::optional<Subscribed> readSubscribed(const boost::json::object& frame);

// An "error" frame's `message`: as received for the log ("null" when missing), and as the text
// handed on (nothing when missing or null).
std::string errorLogText(const boost::json::object& frame);
std::optional<std::string> errorMessage(const boost::json::object& frame);
// Its `account_id`, when it names one.
std::optional<std::string> errorAccount(const boost::json::object& frame);

} // namespace wire
