/*
 * Reads a message's `content` record for what a bubble shows besides text. messageImageUrl picks a
 * picture URL from `content.image.sizes`, and messageItemCard builds a card from `content.item`.
 * typedContentText only turns the wire library's std::string into a QString.
 */
#include "message_content.h"

#include "record_access.h"

namespace rules {

using namespace detail;

namespace {

const boost::json::object* contentRecord(const avito::MessageObject& message, std::string_view key) {
    // Either level missing or not a record gives null, so callers test a single pointer.
    const boost::json::object* content = recordAt(message, "content");
    return content ? recordAt(*content, key) : nullptr;
}

std::optional<QString> nonEmptyText(const boost::json::object& o, std::string_view key) {
    // A value that is present but yields empty text counts as absent, so the callers' value_or
    // defaults apply to it too.
    if (const boost::json::value* v = present(o, key)) {
        QString text = asText(*v);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> typedContentText(const avito::MessageObject& message) {
    std::optional<std::string> text = wire::typedText(message);
    return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
}

std::optional<QString> messageImageUrl(const avito::MessageObject& message) {
    const boost::json::object* image = contentRecord(message, "image");
    const boost::json::object* sizes = image ? recordAt(*image, "sizes") : nullptr;
    if (!sizes)
        return std::nullopt;
    // Big enough for a bubble on a dense screen, small enough to load at once.
    for (std::string_view size : {"640x480", "1280x960", "140x105"}) {
        if (std::optional<QString> url = nonEmptyText(*sizes, size))
            return url;
    }
    // When none of the preferred sizes has a URL, the first non-empty string entry in the record's
    // own order is taken; entries of other kinds are passed over.
    for (const auto& entry : *sizes) {
        if (entry.value().is_string() && !entry.value().get_string().empty())
            return asText(entry.value());
    }
    return std::nullopt;
}

std::optional<ItemCard> messageItemCard(const avito::MessageObject& message) {
    const boost::json::object* item = contentRecord(message, "item");
    if (!item)
        return std::nullopt;
    // Only the title has a non-empty default, so an item record with no usable fields still gives
    // a card.
    return ItemCard{
        nonEmptyText(*item, "title").value_or(QStringLiteral("Объявление")),
        nonEmptyText(*item, "price_string").value_or(QString()),
        nonEmptyText(*item, "item_url").value_or(QString()),
        nonEmptyText(*item, "image_url").value_or(QString()),
    };
}

} // namespace rules
