/*
 * Turns a marketplace message record into the text that announces it. messageText asks typedText
 * first, which classifies the message through messageKind and builds a fixed or content-derived
 * label. Only when that yields nothing does it fall back to content.text or a generic label. Every
 * lookup goes through present and recordAt, so missing, null or wrongly typed keys read as absent
 * instead of throwing.
 */
#include "wire/message_text.h"

#include "json_text.h"

namespace wire {

using detail::present;
using detail::recordAt;

namespace {

// The name also serves as the key of the content record, which messageKind checks when `type` is
// missing.
struct KindName {
    std::string_view name;
    MessageKind kind;
};

// The marketplace's message types; the content record of the same name carries the data.
constexpr KindName kKinds[] = {
    {"text", MessageKind::Text}, {"link", MessageKind::Link},         {"image", MessageKind::Image},
    {"item", MessageKind::Item}, {"location", MessageKind::Location}, {"voice", MessageKind::Voice},
    {"call", MessageKind::Call}, {"deleted", MessageKind::Deleted},
};

// Gives none when o is null, the key is absent or null, or the text comes out empty, so an empty
// title still falls back to its default.
std::optional<std::string> nonEmptyText(const boost::json::object* o, std::string_view key) {
    if (const boost::json::value* v = o ? present(*o, key) : nullptr) {
        std::string text = detail::asText(*v);
        if (!text.empty())
            return text;
    }
    return std::nullopt;
}

const boost::json::object* contentRecord(const boost::json::object& message, std::string_view key) {
    const boost::json::object* content = recordAt(message, "content");
    return content ? recordAt(*content, key) : nullptr;
}

} // namespace

// A string `type` decides alone, and an unlisted string gives Other without looking at content. A
// missing or non-string `type` falls through to content: a present text wins, then the first table
// entry whose record exists, in table order.
MessageKind messageKind(const boost::json::object& message) {
    if (const boost::json::value* type = message.if_contains("type"); type && type->is_string()) {
        for (const KindName& k : kKinds) {
            if (type->get_string() == k.name)
                return k.kind;
        }
        return MessageKind::Other;
    }
    const boost::json::object* content = recordAt(message, "content");
    if (!content)
        return MessageKind::Other;
    if (present(*content, "text"))
        return MessageKind::Text;
    for (const KindName& k : kKinds) {
        if (recordAt(*content, k.name))
            return k.kind;
    }
    return MessageKind::Other;
}

// A present `content.text` overrides any type, even image, so the caller shows the real text.
std::optional<std::string> typedText(const boost::json::object& message) {
    const boost::json::object* content = recordAt(message, "content");
    if (content && present(*content, "text"))
        return std::nullopt;
    switch (messageKind(message)) {
    case MessageKind::Image:
        return "Фото";
    case MessageKind::Item: {
        const boost::json::object* item = contentRecord(message, "item");
        // With title "Bike" and price_string "500" this reads "Bike • 500"; without a title it
        // reads "Объявление • 500", and without a price only the title.
        const std::string title = nonEmptyText(item, "title").value_or("Объявление");
        const std::optional<std::string> price = nonEmptyText(item, "price_string");
        return price ? title + " • " + *price : title;
    }
    case MessageKind::Location: {
        const boost::json::object* location = contentRecord(message, "location");
        std::optional<std::string> text = nonEmptyText(location, "text");
        if (!text)
            text = nonEmptyText(location, "title");
        return text.value_or("Местоположение");
    }
    case MessageKind::Voice:
        return "Голосовое сообщение";
    case MessageKind::Call:
        return "Пропущенный звонок";
    case MessageKind::Deleted:
        return "Сообщение удалено";
    default:
        return std::nullopt;
    }
}

// A present text of any kind is turned into text, so a numeric text gives digits; only an absent
// or null text gives the generic label.
std::string messageText(const boost::json::object& message) {
    if (std::optional<std::string> typed = typedText(message))
        return std::move(*typed);
    const boost::json::object* content = recordAt(message, "content");
    const boost::json::value* text = content ? present(*content, "text") : nullptr;
    return text ? detail::asText(*text) : std::string("Новое сообщение");
}

} // namespace wire
