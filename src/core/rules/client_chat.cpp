/*
 * Builds the messages screen's JSON record for a chat, then a display row from that record.
 * clientChatRecord reads the chat through the rule helpers and the detail accessors.
 * makeClientChatRow keeps the chat for opening but fills every display field, the sort seconds and
 * the search key from the record alone, so the row shows exactly what the record holds.
 * clientRowPasses filters rows by the record's `created` text, and clientNewerFirst orders them
 * through clientRowOrder.
 */
#include "client_chat.h"

#include "chat_time.h"
#include "formats.h"
#include "record_access.h"

#include <QRegularExpression>

namespace rules {

namespace {

// The boost string copies the bytes, so the temporary UTF-8 array may die afterwards.
boost::json::string text(const QString& s) {
    const QByteArray b = s.toUtf8();
    return boost::json::string(boost::json::string_view(b.constData(), size_t(b.size())));
}

// `found` tells a present value apart from a missing one, so callers can fall back to a default
// text only when the key is absent.
QString textAt(const boost::json::object& o, std::initializer_list<std::string_view> path,
               std::string_view key, bool* found = nullptr) {
    const boost::json::object* at = detail::recordPath(o, path);
    const boost::json::value* v = at ? detail::present(*at, key) : nullptr;
    if (found)
        *found = v != nullptr;
    return v ? detail::asText(*v) : QString();
}

} // namespace

std::optional<double> priceNumber(const QString& priceText) {
    // Digits grouped by spaces (ordinary or not), a comma or a point before the fraction.
    static const QRegularExpression number(QStringLiteral("\\d[\\d\\s\\x{00A0}\\x{202F}]*(?:[.,]\\d+)?"));
    // The first number-like run is taken. "1 500 ₽" matches "1 500 " with a trailing space, which
    // is removed below, leaving "1500". In "от 1 500 до 2 000" only the first number counts.
    const QRegularExpressionMatch m = number.match(priceText);
    if (!m.hasMatch())
        return std::nullopt;
    QString digits = m.captured(0);
    digits.remove(QRegularExpression(QStringLiteral("[\\s\\x{00A0}\\x{202F}]")));
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

boost::json::object clientChatRecord(const avito::ChatObject& chat, const QString& ownUserId,
                                     const QString& clientId) {
    boost::json::object record;
    record["id"] = text(chatOpenId(chat));
    record["account"] = text(clientId);
    record["client"] = boost::json::object{{"name", text(getInterlocutorName(&chat, ownUserId))}};

    boost::json::object last;
    last["text"] = text(getLastMessageText(chat, Variant::ChatList));
    if (const std::optional<qint64> created = lastMessageCreated(chat)) {
        // The offset is the machine's local offset at that instant, so in a UTC+3 zone the text
        // shows the local clock and ends in "+03:00".
        const QDateTime local = QDateTime::fromSecsSinceEpoch(*created);
        const QDateTime withOffset =
            QDateTime::fromSecsSinceEpoch(*created, Qt::OffsetFromUTC, local.offsetFromUtc());
        last["created"] = text(withOffset.toString(Qt::ISODate));
    }
    record["lastMessage"] = std::move(last);

    bool hasTitle = false;
    bool hasPrice = false;
    const QString title = textAt(chat, {"context", "value"}, "title", &hasTitle);
    const QString price = textAt(chat, {"context", "value"}, "price_string", &hasPrice);
    boost::json::object item;
    if (hasTitle)
        item["title"] = text(title);
    // A price is written only when `price_string` is present and holds a number. The whole item is
    // left out when it has neither title nor price.
    if (const std::optional<double> value = hasPrice ? priceNumber(price) : std::nullopt)
        item["price"] = boost::json::object{{"value", *value}};
    if (!item.empty())
        record["item"] = std::move(item);

    qint64 unread = 0;
    // A double count is truncated, so 2.7 becomes 2. Without a numeric `unread_count`, an unread
    // chat counts as 1 and any other as 0.
    if (const boost::json::value* count = detail::present(chat, "unread_count");
        count && count->is_number()) {
        unread = count->is_double() ? qint64(count->get_double()) : count->to_number<qint64>();
    } else if (isUnread(chat)) {
        unread = 1;
    }
    record["unreadCount"] = unread;
    return record;
}

ClientChatRow makeClientChatRow(avito::ChatObject chat, boost::json::object recordIn, const QDateTime& now) {
    // `r` refers to the row's own record, so every read below comes from the stored copy.
    ClientChatRow row{SharedChat(std::move(chat)), std::move(recordIn)};
    const boost::json::object& r = row.record;
    row.chatId = textAt(r, {}, "id");
    row.account = textAt(r, {}, "account");
    bool hasName = false;
    const QString name = textAt(r, {"client"}, "name", &hasName);
    row.name = hasName ? name : QStringLiteral("Неизвестный клиент");
    row.initial = row.name.isEmpty() ? QStringLiteral("?")
                                     : row.name.left(row.name.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    bool hasTitle = false;
    const QString title = textAt(r, {"item"}, "title", &hasTitle);
    row.itemTitle = hasTitle ? title : QStringLiteral("Объявление");
    if (const boost::json::object* price = detail::recordPath(r, {"item", "price"})) {
        const boost::json::value* v = detail::present(*price, "value");
        if (v && v->is_number()) {
            const double value = v->to_number<double>();
            // A zero or negative price leaves priceText empty.
            if (value > 0)
                row.priceText = rubles(value);
        }
    }
    bool hasText = false;
    const QString lastText = textAt(r, {"lastMessage"}, "text", &hasText);
    row.lastText = hasText ? lastText : QStringLiteral("Нет сообщений");
    row.created = textAt(r, {"lastMessage"}, "created");
    if (!row.created.isEmpty()) {
        // The text written by clientChatRecord carries its offset. Text that does not parse leaves
        // createdSecs empty, and clientRowOrder then sorts the row as time 0.
        const QDateTime t = QDateTime::fromString(row.created, Qt::ISODateWithMs);
        if (t.isValid())
            row.createdSecs = t.toSecsSinceEpoch();
        row.timeLabel = formatTime(row.created, now);
    }
    // Only an int64 count is read, which is the type clientChatRecord writes. Anything else leaves
    // the count at 0.
    if (const boost::json::value* count = detail::present(r, "unreadCount"); count && count->is_int64())
        row.unreadCount = count->get_int64();
    row.unreadText = row.unreadCount > 0 ? unreadCountText(row.unreadCount) : QString();
    // The U+001F separators stop a query from matching across the join of two fields. Missing
    // fields add empty text rather than their fallback labels, so a search for "Нет сообщений"
    // does not find chats without messages.
    row.searchKey = ((hasName ? name : QString()) + QChar(0x1F) + (hasText ? lastText : QString()) +
                     QChar(0x1F) + (hasTitle ? title : QString()))
                        .toLower();
    return row;
}

bool clientRowPasses(const ClientChatRow& row, ClientFilter filter, const QDateTime& now) {
    switch (filter) {
    case ClientFilter::unread:
        return row.unreadCount > 0;
    case ClientFilter::today:
        return clientDatePasses(row.created, ClientDateFilter::Today, now);
    case ClientFilter::week:
        return clientDatePasses(row.created, ClientDateFilter::Week, now);
    case ClientFilter::month:
        return clientDatePasses(row.created, ClientDateFilter::Month, now);
    case ClientFilter::all:
        break;
    }
    // `all` lets every row pass.
    return true;
}

bool clientNewerFirst(const ClientChatRow& a, const ClientChatRow& b) {
    return comesBefore(clientRowOrder(a), clientRowOrder(b));
}

} // namespace rules
