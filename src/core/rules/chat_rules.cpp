/*
 * Implements the presentation rules declared in chat_rules.h. Each rule reads a chat or message
 * JSON object through the record-access helpers (present, recordAt, recordPath, valueAt) and takes
 * the first usable field in a fixed fallback order, ending in a fixed Russian text. The title,
 * last-message and listing-line rules build TextParts that point into the record instead of
 * copying its text, so a row can either make the text or append it, lower-cased, into one
 * search-key buffer. The record must therefore outlive any TextParts made from it. The participant
 * rules walk `users` in order and tell the account holder apart with isHolder.
 */
#include "chat_rules.h"

#include "core/json/json_util.h"
#include "key_search.h"
#include "message_content.h"
#include "record_access.h"

#include <QStringDecoder>

namespace rules {

using namespace detail;

namespace {

// Fallback texts, returned when no field of the record gives one.
const QString kNoTitle = QStringLiteral("Без названия");
const QString kBuyer = QStringLiteral("Покупатель");
const QString kShop = QStringLiteral("Магазин");
const QString kMessage = QStringLiteral("Сообщение");
const QString kNoMessages = QStringLiteral("Нет сообщений");
// Joins title and price in the list variants' listing line (productInfoParts).
const QString kPriceAfterTitle = QStringLiteral(" • ");

// A user without an `id` is never the holder, whatever ownUserId is.
bool isHolder(const boost::json::object& user, const QString& ownUserId) {
    const boost::json::value* id = present(user, "id");
    return id && sameId(*id, ownUserId);
}

// A missing or non-array `users` gives null, so callers treat a malformed list like a chat with no
// participants.
const boost::json::array* usersOf(const ChatObject& chat) {
    const boost::json::value* users = detail::valueAt(chat, "users");
    return users && users->is_array() ? &users->get_array() : nullptr;
}

// The name when its text is not empty: every kind but an empty string reads as some text.
const boost::json::value* namedValue(const boost::json::object& user) {
    const boost::json::value* name = present(user, "name");
    // A non-string name, such as a number, passes here and is turned into text later by asText.
    return name && !(name->is_string() && name->get_string().empty()) ? name : nullptr;
}

// The name as text when there is a non-empty one.
std::optional<QString> nameOf(const boost::json::object& user) {
    // Unlike namedValue, this tests the converted text, so any value whose asText is empty is
    // rejected as well.
    if (const boost::json::value* name = present(user, "name")) {
        QString text = asText(*name);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// The first key that `present` finds decides: later keys are not tried, even when that key's text
// is empty.
std::optional<QString> firstPresent(const boost::json::object& o,
                                    std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        if (const boost::json::value* v = present(o, key))
            return asText(*v);
    }
    return std::nullopt;
}

// One participant's avatar as the chat list reads it: sizes in `avatar.images`, then
// `avatar.default`.
std::optional<QString> listAvatarOf(const boost::json::object& user) {
    // When `images` is present, only it is searched: a non-object `images` gives no avatar rather
    // than falling back to `avatar.default`.
    const boost::json::object* avatar = recordPath(user, {"public_user_profile", "avatar"});
    if (!avatar)
        return std::nullopt;
    if (present(*avatar, "images")) {
        const boost::json::object* images = recordAt(*avatar, "images");
        return images ? firstPresent(*images, {"64x64", "48x48", "36x36", "default"}) : std::nullopt;
    }
    return firstPresent(*avatar, {"default"});
}

// The all-chats form reads the size keys from `avatar` itself, with no `images` level.
std::optional<QString> allChatsAvatarOf(const boost::json::object& user) {
    const boost::json::object* avatar = recordPath(user, {"public_user_profile", "avatar"});
    return avatar ? firstPresent(*avatar, {"64x64", "48x48", "36x36", "default"}) : std::nullopt;
}

// `read` chooses the variant's avatar form. The first participant that yields a URL wins;
// non-object entries, and the holder when skipHolder is set, are passed over. A participant with
// no avatar does not stop the search.
std::optional<QString> participantAvatar(const ChatObject& chat, const QString& ownUserId, bool skipHolder,
                                         std::optional<QString> (*read)(const boost::json::object&)) {
    const boost::json::array* users = usersOf(chat);
    if (!users)
        return std::nullopt;
    for (const boost::json::value& v : *users) {
        if (!v.is_object() || (skipHolder && isHolder(v.get_object(), ownUserId)))
            continue;
        if (std::optional<QString> url = read(v.get_object()))
            return url;
    }
    return std::nullopt;
}

// `content.text`, and in the chat list also `content.link.text`.
const boost::json::value* contentTextValue(const boost::json::object& content, bool withLink) {
    // `text` wins whenever present; `link.text` is only consulted when `text` is absent and
    // withLink is set.
    if (const boost::json::value* text = present(content, "text"))
        return text;
    if (withLink) {
        if (const boost::json::object* link = recordAt(content, "link"))
            return present(*link, "text");
    }
    return nullptr;
}

std::optional<QString> contentText(const boost::json::object& content, bool withLink) {
    const boost::json::value* text = contentTextValue(content, withLink);
    return text ? std::optional<QString>(asText(*text)) : std::nullopt;
}

// Order: top-level `text` (list variants only), `link.text`, `message`, `body`, then "Сообщение".
TextParts lastMessageFallbacks(const boost::json::object& m, bool withTopLevelText) {
    if (withTopLevelText) {
        if (const boost::json::value* text = present(m, "text"))
            return TextParts(*text);
    }
    if (const boost::json::object* link = recordAt(m, "link")) {
        if (const boost::json::value* text = present(*link, "text"))
            return TextParts(*text);
    }
    for (std::string_view key : {"message", "body"}) {
        if (const boost::json::value* v = present(m, key))
            return TextParts(*v);
    }
    return TextParts(kMessage);
}

// The chat screen's "title - price (location)" for an "item" context.
std::optional<QString> chatScreenProductInfo(const ChatObject& chat) {
    const boost::json::object* context = recordAt(chat, "context");
    const boost::json::value* type = context ? detail::valueAt(*context, "type") : nullptr;
    const boost::json::object* value = context ? recordAt(*context, "value") : nullptr;
    if (!type || !type->is_string() || type->get_string() != "item" || !value)
        return std::nullopt;
    QString line = firstPresent(*value, {"title"}).value_or(kNoTitle);
    const QString price = firstPresent(*value, {"price_string"}).value_or(QString());
    if (!price.isEmpty())
        line += QStringLiteral(" - ") + price;
    const boost::json::object* location = recordAt(*value, "location");
    const QString place = location ? firstPresent(*location, {"title"}).value_or(QString()) : QString();
    if (!place.isEmpty())
        line += QStringLiteral(" (") + place + QLatin1Char(')');
    return line;
}

} // namespace

// Value parts are converted at call time, so the result follows the record as it is now; the
// pointed-to values must still be alive.
QString TextParts::text() const {
    QString out;
    for (const Part& p : m_parts)
        out += p.value ? asText(*p.value) : p.fixed;
    return out;
}

// String values are decoded straight into the buffer; any other value, and each fixed part, goes
// through a temporary QString.
void TextParts::appendTo(Buffer& out) const {
    for (const Part& p : m_parts) {
        if (p.value && p.value->is_string()) {
            // Decoded in place, as QString::fromUtf8 decodes (a text's UTF-16 is never longer
            // than its UTF-8).
            const boost::json::string& s = p.value->get_string();
            const qsizetype at = out.size();
            // Grows by the UTF-8 byte count, an upper bound on the UTF-16 units, then shrinks to
            // where decoding ended. For example, "Привет" is 12 bytes: the buffer grows by 12 and
            // is then cut back by 6 to its 6 QChars.
            out.resize(at + qsizetype(s.size()));
            // Stateless: each part is decoded on its own, so nothing carries over from one part to
            // the next.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QChar* end =
                utf8.appendToBuffer(out.data() + at, QByteArrayView(s.data(), qsizetype(s.size())));
            out.resize(end - out.data());
        } else {
            const QString t = p.value ? asText(*p.value) : p.fixed;
            out.append(t.constData(), t.size());
        }
    }
}

// Stops at the first part that cannot be lower-cased piece by piece and returns false; out then
// holds only part of the key.
bool TextParts::appendLowerCasedTo(Buffer& out) const {
    for (const Part& p : m_parts) {
        if (p.value && p.value->is_string()) {
            const boost::json::string& s = p.value->get_string();
            if (!appendLowerCased(out, std::string_view(s.data(), s.size())))
                return false;
        } else if (!appendLowerCased(out, p.value ? asText(*p.value) : p.fixed)) {
            return false;
        }
    }
    return true;
}

// Users that are not objects, are the holder, or have no non-empty name are skipped. A present
// `context.value.title` then decides even if its text is empty.
TextParts chatTitleParts(const ChatObject& chat, const QString& ownUserId, Variant variant) {
    if (const boost::json::array* users = usersOf(chat)) {
        for (const boost::json::value& v : *users) {
            if (!v.is_object() || isHolder(v.get_object(), ownUserId))
                continue;
            if (const boost::json::value* name = namedValue(v.get_object()))
                return TextParts(*name);
        }
    }
    if (const boost::json::object* value = recordPath(chat, {"context", "value"})) {
        if (const boost::json::value* title = present(*value, "title"))
            return TextParts(*title);
    }
    // Monitor never falls back to the chat's own `title`.
    if (variant != Variant::Monitor) {
        if (const boost::json::value* title = present(chat, "title"))
            return TextParts(*title);
    }
    return TextParts(kNoTitle);
}

QString getChatTitle(const ChatObject& chat, const QString& ownUserId, Variant variant) {
    return chatTitleParts(chat, ownUserId, variant).text();
}

// The first entry that is not the holder decides, even a non-object one. For example, users
// [holder, {"id":2}, {"id":3,"name":…}] give "Покупатель", not the later name.
QString getInterlocutorName(const ChatObject* chat, const QString& ownUserId) {
    const boost::json::array* users = chat ? usersOf(*chat) : nullptr;
    if (!users)
        return kBuyer;
    for (const boost::json::value& v : *users) {
        if (v.is_object() && isHolder(v.get_object(), ownUserId))
            continue;
        // The first other participant decides, named or not.
        return v.is_object() ? nameOf(v.get_object()).value_or(kBuyer) : kBuyer;
    }
    return kBuyer;
}

// The first holder entry decides; if it has no usable name, the result is "Магазин" even when
// another entry would match.
QString getShopName(const ChatObject* chat, const QString& ownUserId) {
    const boost::json::array* users = chat ? usersOf(*chat) : nullptr;
    if (!users)
        return kShop;
    for (const boost::json::value& v : *users) {
        if (v.is_object() && isHolder(v.get_object(), ownUserId))
            return nameOf(v.get_object()).value_or(kShop);
    }
    return kShop;
}

// The author id is compared as text from json::idText; an author id that cannot be made text gives
// none. The first matching user decides, even when it has no usable name.
std::optional<QString> getSenderName(const ChatObject& chat, const MessageObject& message) {
    const boost::json::value* author = present(message, "author_id");
    const boost::json::array* users = usersOf(chat);
    if (!author || !users)
        return std::nullopt;
    const std::optional<QString> authorId = json::idText(*author);
    if (!authorId)
        return std::nullopt;
    for (const boost::json::value& v : *users) {
        if (!v.is_object())
            continue;
        const boost::json::value* id = present(v.get_object(), "id");
        if (id && sameId(*id, *authorId))
            return nameOf(v.get_object());
    }
    return std::nullopt;
}

std::optional<QString> getChatAvatar(const ChatObject& chat, const QString& ownUserId, Variant variant) {
    const bool allChats = variant == Variant::AllChats;
    // The account holder's own picture never stands for the buyer (as the name rule skips him).
    if (std::optional<QString> url =
            participantAvatar(chat, ownUserId, true, allChats ? allChatsAvatarOf : listAvatarOf))
        return url;
    // Without a participant avatar, the listing's main picture stands in; the smaller size tried
    // differs by variant.
    const boost::json::object* main = recordPath(chat, {"context", "value", "images", "main"});
    if (!main)
        return std::nullopt;
    return allChats ? firstPresent(*main, {"140x105", "120x80"}) : firstPresent(*main, {"140x105", "60x40"});
}

std::optional<QString> getInterlocutorAvatar(const ChatObject* chat, const QString& ownUserId) {
    return chat ? participantAvatar(*chat, ownUserId, true, listAvatarOf) : std::nullopt;
}

// A plain-string `last_message` is the text itself in the list variants, but "Сообщение" in
// AllChats. AllChats also skips `link.text` and the top-level `text` fallback.
TextParts lastMessageTextParts(const boost::json::value* lastMessage, Variant variant) {
    const bool allChats = variant == Variant::AllChats;
    if (!lastMessage || lastMessage->is_null())
        return TextParts(kNoMessages);
    if (lastMessage->is_string() && !allChats)
        return TextParts(*lastMessage);
    if (!lastMessage->is_object())
        return TextParts(kMessage);
    const boost::json::object& m = lastMessage->get_object();
    // Typed kinds (image, listing, location and so on) come before any content text, so their
    // short texts win over a `content.text`.
    if (std::optional<QString> typed = typedContentText(m))
        return TextParts(std::move(*typed));
    if (const boost::json::object* content = recordAt(m, "content")) {
        if (const boost::json::value* text = contentTextValue(*content, !allChats))
            return TextParts(*text);
    }
    return lastMessageFallbacks(m, !allChats);
}

QString getLastMessageText(const boost::json::value* lastMessage, Variant variant) {
    return lastMessageTextParts(lastMessage, variant).text();
}

QString getLastMessageText(const ChatObject& chat, Variant variant) {
    return getLastMessageText(detail::valueAt(chat, "last_message"), variant);
}

// Outside Monitor, the order is: typed kind, then `content.text` or `content.link.text`, then
// "Сообщение".
QString getMessageText(const MessageObject& message, Variant variant) {
    // The notification text is the one the relay announces the message with.
    if (variant == Variant::Monitor)
        return QString::fromStdString(wire::messageText(message));
    if (std::optional<QString> typed = typedContentText(message))
        return *typed;
    const boost::json::object* content = recordAt(message, "content");
    if (!content)
        return kMessage;
    return contentText(*content, true).value_or(kMessage);
}

// Only the exact string "in" counts; a missing or non-object `last_message` or `direction` gives
// false.
bool isAwaiting(const ChatObject& chat) {
    const boost::json::object* last = recordAt(chat, "last_message");
    if (!last)
        return false;
    const boost::json::value* direction = detail::valueAt(*last, "direction");
    return direction && direction->is_string() && direction->get_string() == "in";
}

// Only a true boolean counts for the flags, and only a number above 0 counts for `read`. For
// example, `read: 0` or `is_read: "true"` leave the message unread.
bool hasReadMark(const boost::json::object& message) {
    for (const char* key : {"is_read", "isRead"}) {
        const boost::json::value* flag = detail::valueAt(message, key);
        if (flag && flag->is_bool() && flag->get_bool())
            return true;
    }
    const boost::json::value* at = detail::valueAt(message, "read");
    return at && at->is_number() && at->to_number<double>() > 0;
}

// Whether the chat shows as read in this program is not seen here; only the record's own marks
// count.
bool isUnread(const ChatObject& chat) {
    const boost::json::object* last = recordAt(chat, "last_message");
    return last && isAwaiting(chat) && !hasReadMark(*last);
}

// Only the exact string "out" counts; a missing or other direction puts the bubble on the other
// party's side.
bool isMyMessage(const MessageObject& message) {
    const boost::json::value* direction = detail::valueAt(message, "direction");
    return direction && direction->is_string() && direction->get_string() == "out";
}

// List variants give the title, then " • " and the price when `price_string` is present. A chat
// with no `context.value.title` stops here for AllChats and Statistics; the other variants,
// Monitor included, go on to `item.title`.
std::optional<TextParts> productInfoParts(const ChatObject* chat, Variant variant) {
    if (!chat)
        return std::nullopt;
    if (variant == Variant::ChatScreen) {
        std::optional<QString> line = chatScreenProductInfo(*chat);
        return line ? std::optional<TextParts>(TextParts(std::move(*line))) : std::nullopt;
    }
    if (const boost::json::object* value = recordPath(*chat, {"context", "value"})) {
        if (const boost::json::value* title = present(*value, "title")) {
            TextParts line(*title);
            if (const boost::json::value* price = present(*value, "price_string")) {
                line.add(kPriceAfterTitle);
                line.add(*price);
            }
            return line;
        }
    }
    if (variant == Variant::AllChats || variant == Variant::Statistics)
        return std::nullopt;
    const boost::json::object* item = recordAt(*chat, "item");
    const boost::json::value* title = item ? present(*item, "title") : nullptr;
    return title ? std::optional<TextParts>(TextParts(*title)) : std::nullopt;
}

// ChatScreen builds its line directly, without wrapping it in TextParts first.
std::optional<QString> getProductInfo(const ChatObject* chat, Variant variant) {
    if (!chat)
        return std::nullopt;
    if (variant == Variant::ChatScreen)
        return chatScreenProductInfo(*chat);
    const std::optional<TextParts> line = productInfoParts(chat, variant);
    return line ? std::optional<QString>(line->text()) : std::nullopt;
}

std::optional<QString> getItemUrl(const ChatObject* chat) {
    const boost::json::object* value = chat ? recordPath(*chat, {"context", "value"}) : nullptr;
    return value ? firstPresent(*value, {"url"}) : std::nullopt;
}

// `id` is used only when its text is non-empty; otherwise `chat_id` is used even if its text is
// empty, and "" when neither key is present.
QString chatOpenId(const ChatObject& chat) {
    if (const boost::json::value* id = present(chat, "id")) {
        QString text = asText(*id);
        if (!text.isEmpty())
            return text;
    }
    return firstPresent(chat, {"chat_id"}).value_or(QString());
}

// Unlike chatOpenId, there is no `chat_id` fallback, and a present `id` with empty text shows as
// empty rather than "N/A".
QString chatCardId(const ChatObject& chat) {
    return firstPresent(chat, {"id"}).value_or(QStringLiteral("N/A"));
}

// Only a JSON number above 0 makes a badge, shown as asText renders it. A count of 0, a negative
// count or a count sent as a string gives no badge.
std::optional<QString> unreadCountBadge(const ChatObject& chat) {
    const boost::json::value* count = present(chat, "unread_count");
    if (!count || !count->is_number() || count->to_number<double>() <= 0)
        return std::nullopt;
    return asText(*count);
}

} // namespace rules
