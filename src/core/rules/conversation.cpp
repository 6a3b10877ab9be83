/*
 * Supplies the conversation view with day labels and same-day checks for grouping messages, the
 * other party's read time and the filling of quick-reply placeholders. dayOf turns Unix seconds
 * into a date in the zone of `now`, and both dayLabel and sameDay use it, so grouping and labels
 * agree on where a day ends. replyValues gathers a chat's name, title and price text, which
 * fillPlaceholders puts into a template in one left-to-right pass.
 */
#include "conversation.h"

#include "chat_rules.h"
#include "core/json/json_util.h"

#include <QTimeZone>

#include <array>

namespace rules {

namespace {

QDate dayOf(qint64 secs, const QDateTime& now) {
    // The zone comes from `now`, so a caller that passes a UTC `now` gets UTC days.
    return QDateTime::fromSecsSinceEpoch(secs, now.timeZone()).date();
}

} // namespace

QString dayLabel(qint64 createdSecs, const QDateTime& now) {
    static const std::array<const char*, 12> kMonths = {"января",   "февраля", "марта",  "апреля",
                                                        "мая",      "июня",    "июля",   "августа",
                                                        "сентября", "октября", "ноября", "декабря"};
    const QDate day = dayOf(createdSecs, now);
    const QDate today = now.date();
    if (day == today)
        return QStringLiteral("Сегодня");
    // addDays(-1) rolls across the start of a month and of a year, so January 1 still sees
    // December 31 as "Вчера".
    if (day == today.addDays(-1))
        return QStringLiteral("Вчера");
    QString label =
        QString::number(day.day()) + QLatin1Char(' ') + QString::fromUtf8(kMonths[size_t(day.month() - 1)]);
    if (day.year() != today.year())
        label += QLatin1Char(' ') + QString::number(day.year());
    return label;
}

bool sameDay(qint64 aSecs, qint64 bSecs, const QDateTime& now) {
    return dayOf(aSecs, now) == dayOf(bSecs, now);
}

std::optional<qint64> peerReadAt(const avito::MessageObject& message) {
    const boost::json::value* read = message.if_contains("read");
    if (!read)
        return std::nullopt;
    qint64 at = 0;
    // Integers are taken as they are, a double only inside (0, 1e15) and truncated. Strings,
    // booleans and null leave 0, which gives none.
    if (read->is_int64())
        at = read->as_int64();
    else if (read->is_uint64())
        at = qint64(read->as_uint64());
    else if (read->is_double() && read->as_double() > 0 && read->as_double() < 1e15)
        at = qint64(read->as_double());
    if (at <= 0)
        return std::nullopt;
    return at;
}

QString fillPlaceholders(const QString& text, const ReplyValues& values) {
    // One pass over the text as written: a value that itself holds "{цена}" is not filled again.
    const QString& out = text;
    struct Slot {
        QString key;
        const QString* value;
    };
    const Slot places[] = {{QStringLiteral("{имя}"), &values.name},
                           {QStringLiteral("{объявление}"), &values.title},
                           {QStringLiteral("{цена}"), &values.price}};
    QString result;
    qsizetype i = 0;
    // The text is scanned once, and a filled slot moves past its key in the original text. With
    // name "{цена}", "{имя}" yields "{цена}" literally. An unknown "{город}" copies '{' and
    // scanning resumes after it.
    while (i < out.size()) {
        bool matched = false;
        if (out.at(i) == QLatin1Char('{')) {
            for (const Slot& slot : places) {
                if (QStringView(out).mid(i).startsWith(slot.key)) {
                    result += *slot.value;
                    i += slot.key.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            result += out.at(i++);
    }
    return result;
}

ReplyValues replyValues(const avito::ChatObject* chat, const QString& ownUserId) {
    ReplyValues v;
    v.name = getInterlocutorName(chat, ownUserId);
    // Without a chat only the name is set; title and price stay empty.
    if (!chat)
        return v;
    const boost::json::value* context = chat->if_contains("context");
    const boost::json::value* value =
        context && context->is_object() ? context->get_object().if_contains("value") : nullptr;
    // A missing or non-record `context` or `value`, and a missing string, each leave an empty
    // place.
    if (value && value->is_object()) {
        v.title = json::stringAt(value->get_object(), "title").value_or(QString());
        v.price = json::stringAt(value->get_object(), "price_string").value_or(QString());
    }
    return v;
}

} // namespace rules
