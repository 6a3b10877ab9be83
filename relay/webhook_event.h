#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A marketplace webhook delivery, reduced to what the desktops are told. The same record travels
// between the relay's instances over the message bus, so the body is parsed once, where it came in.
namespace relay {

struct WebhookEvent {
    enum class Kind { NewMessage, Read };
    Kind kind = Kind::NewMessage;
    std::string userId; // the account the webhook is registered for
    std::string chatId;
    std::string messageId;
    std::string authorId; // empty when the peer did not say
    std::string text;     // a short stand-in for messages without text ("Фото", ...)

    bool operator==(const WebhookEvent&) const = default;
};

// Longest text passed on; a notification shows far less.
inline constexpr std::size_t kMaxEventText = 2000;

// Reads a delivery for `pathUserId` (the user the webhook path belongs to). Nothing when the body
// is not a message event for that user: malformed JSON, another user's id, no chat or message id.
std::optional<WebhookEvent> readWebhook(std::string_view body, std::string_view pathUserId);

// The bus form: compact JSON, and back (nothing when the text is not one).
std::string encodeEvent(const WebhookEvent& event);
std::optional<WebhookEvent> decodeEvent(std::string_view text);

// Cuts a UTF-8 text at a character boundary at most `bytes` long.
std::string cutUtf8(std::string_view text, std::size_t bytes);

} // namespace relay
