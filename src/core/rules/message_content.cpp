#include "message_content.h"

#include "record_access.h"

namespace rules {

using namespace detail;

namespace {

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

const boost::json::object* contentRecord(const avito::MessageObject& message, std::string_view key) {
    const boost::json::object* content = recordAt(message, "content");
    return content ? recordAt(*content, key) : nullptr;
}

std::optional<QString> nonEmptyText(const boost::json::object& o, std::string_view key) {
    if (const boost::json::value* v = present(o, key)) {
        QString text = asText(*v);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

} // namespace

MessageKind messageKind(const avito::MessageObject& message) {
    if (const boost::json::value* type = detail::valueAt(message, "type"); type && type->is_string()) {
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

std::optional<QString> typedContentText(const avito::MessageObject& message) {
    const boost::json::object* content = recordAt(message, "content");
    if (content && present(*content, "text"))
        return std::nullopt;
    switch (messageKind(message)) {
    case MessageKind::Image:
        return QStringLiteral("Фото");
    case MessageKind::Item: {
        const ItemCard card =
            messageItemCard(message).value_or(ItemCard{QStringLiteral("Объявление"), {}, {}, {}});
        return card.price.isEmpty() ? card.title : card.title + QStringLiteral(" • ") + card.price;
    }
    case MessageKind::Location: {
        const boost::json::object* location = contentRecord(message, "location");
        std::optional<QString> text = location ? nonEmptyText(*location, "text") : std::nullopt;
        if (!text && location)
            text = nonEmptyText(*location, "title");
        return text.value_or(QStringLiteral("Местоположение"));
    }
    case MessageKind::Voice:
        return QStringLiteral("Голосовое сообщение");
    case MessageKind::Call:
        return QStringLiteral("Пропущенный звонок");
    case MessageKind::Deleted:
        return QStringLiteral("Сообщение удалено");
    default:
        return std::nullopt;
    }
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
    return ItemCard{
        nonEmptyText(*item, "title").value_or(QStringLiteral("Объявление")),
        nonEmptyText(*item, "price_string").value_or(QString()),
        nonEmptyText(*item, "item_url").value_or(QString()),
        nonEmptyText(*item, "image_url").value_or(QString()),
    };
}

} // namespace rules
