/*
 * Computes the chat report and the values the report and operations screens show.
 * calculateStatistics walks the chats once, counting unread chats, chats of today and of the
 * period, activity by weekday and hour in now's zone, and the most frequent product labels;
 * presetStart turns a periodPresets label into the start it is called with. The other functions
 * format dates, amounts and CSV fields, pick chats awaiting a reply and give fixed icons, colours
 * and advice.
 */
#include "report_rules.h"

#include "formats.h"

#include "chat_rules.h"
#include "core/exception.h"
#include "record_access.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace rules {

using namespace rules::detail;

namespace {

const boost::json::object* lastMessageOf(const avito::ChatObject& chat) {
    return recordAt(chat, "last_message");
}

// The last message's `created` in seconds; nothing when absent. Throws when it is there
// but not a whole number.
std::optional<qint64> createdOf(const boost::json::object& message) {
    // present treats a null `created` as absent, so a null gives no time rather than an exception.
    const boost::json::value* created = present(message, "created");
    if (!created)
        return std::nullopt;
    qint64 seconds = 0;
    if (wholeNumber(*created, seconds))
        return seconds;
    if (created->is_double()) {
        const double d = created->get_double();
        // A double holding a whole number, e.g. 1700000000.0, is taken; the 9e15 bound stays below
        // 2^53, where doubles still hold every integer. Fractions, NaN and infinities throw.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15)
            return qint64(d);
    }
    throw Exception(QStringLiteral("Некорректное время сообщения: ") + asText(*created));
}

bool isIncoming(const boost::json::object& message) {
    const boost::json::value* direction = present(message, "direction");
    // Only the exact string "in" counts; other case, other kinds or no direction mean not
    // incoming.
    return direction && direction->is_string() && direction->get_string() == "in";
}

} // namespace

const QStringList& weekdayShortNames() {
    // Monday comes first, as calculateStatistics indexes dailyActivity by QDate::dayOfWeek minus
    // one.
    static const QStringList names{QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
                                   QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб"),
                                   QStringLiteral("Вс")};
    return names;
}

ChatStatistics calculateStatistics(const QList<avito::ChatObject>& chats, const QDateTime& now,
                                   const QDateTime& start, const QDateTime& end, const ReadHere& readHere) {
    ChatStatistics s;
    s.totalChats = int(chats.size());
    QDateTime today = now; // keeps now's zone
    today.setTime(QTime(0, 0));
    const qint64 todayMs = today.toMSecsSinceEpoch();
    // Tomorrow is taken as 24 hours after today's midnight.
    const qint64 tomorrowMs = todayMs + 24LL * 3600 * 1000;
    const qint64 startMs = start.toMSecsSinceEpoch();
    // The end day counts whole: 24 hours are added to `end`, so with `end` at a midnight that
    // day's messages pass. Both bounds are exclusive, so a message exactly at startMs is not
    // counted.
    const qint64 endMs = end.toMSecsSinceEpoch() + 24LL * 3600 * 1000;
    QHash<QString, int> counts;
    QStringList order; // first met first, so equal counts have a fixed order
    for (const avito::ChatObject& chat : chats) {
        if (const boost::json::object* last = lastMessageOf(chat)) {
            // readHere, when set, lets a chat read on this device count as read though isUnread
            // still says unread; an empty function leaves isUnread alone.
            if (isUnread(chat) && !(readHere && readHere(chat)))
                ++s.unreadChats;
            // createdOf throws on a `created` that is not a whole number, which ends the whole
            // calculation.
            if (const std::optional<qint64> created = createdOf(*last)) {
                const qint64 ms = *created * 1000;
                // The comparisons are strict, so a message at exactly midnight is not counted as
                // today.
                if (todayMs < ms && ms < tomorrowMs)
                    ++s.todayChats;
                if (startMs < ms && ms < endMs)
                    ++s.periodChats;
                // In now's zone: the machine's own unless a test fixes another.
                const QDateTime at =
                    now.timeSpec() == Qt::LocalTime
                        ? QDateTime::fromMSecsSinceEpoch(ms)
                        : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toOffsetFromUtc(now.offsetFromUtc());
                // dayOfWeek runs from 1 for Monday to 7, so minus one gives 0 to 6; hours 0 to 23
                // index hourlyActivity directly.
                ++s.dailyActivity[size_t(at.date().dayOfWeek() - 1)];
                ++s.hourlyActivity[size_t(at.time().hour())];
            }
        }
        // Products are counted for every chat, also for those without a last message.
        if (const std::optional<QString> label = getProductInfo(&chat, Variant::Statistics)) {
            auto it = counts.find(*label);
            if (it == counts.end()) {
                counts.insert(*label, 1);
                // `order` keeps first sightings because QHash's iteration order is not fixed; the
                // stable sort then keeps it among equal counts. Labels A, B, A, C give A 2, B 1, C
                // 1.
                order << *label;
            } else {
                ++*it;
            }
        }
    }
    for (const QString& label : order)
        s.topProducts.append({label, counts.value(label)});
    std::stable_sort(s.topProducts.begin(), s.topProducts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Only the first kTopProducts labels after sorting are kept.
    if (s.topProducts.size() > kTopProducts)
        s.topProducts.resize(kTopProducts);
    return s;
}

const QStringList& periodPresets() {
    static const QStringList labels{QStringLiteral("Сегодня"), QStringLiteral("7 дней"),
                                    QStringLiteral("30 дней"), QStringLiteral("90 дней"),
                                    QStringLiteral("Год")};
    return labels;
}

QDateTime presetStart(const QString& label, const QDateTime& now) {
    // "Сегодня" starts at today's midnight in now's zone; the others go back whole days from now
    // and keep its time of day. An unknown label gives an invalid QDateTime.
    if (label == QStringLiteral("Сегодня")) {
        QDateTime midnight = now;
        midnight.setTime(QTime(0, 0));
        return midnight;
    }
    if (label == QStringLiteral("7 дней"))
        return now.addDays(-7);
    if (label == QStringLiteral("30 дней"))
        return now.addDays(-30);
    if (label == QStringLiteral("90 дней"))
        return now.addDays(-90);
    if (label == QStringLiteral("Год"))
        return now.addDays(-365);
    return {};
}

QString rangeLabel(const QDate& first, const QDate& last) {
    // Days and months are not zero-padded, so the fifth of March shows as "5.3".
    return QStringLiteral("%1.%2 - %3.%4")
        .arg(first.day())
        .arg(first.month())
        .arg(last.day())
        .arg(last.month());
}

QString shortDate(const QDate& date) {
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QList<avito::ChatObject> awaitingReply(const QList<avito::ChatObject>& chats, int limit) {
    struct Entry {
        qint64 created;
        const avito::ChatObject* chat;
    };
    QList<Entry> entries;
    for (const avito::ChatObject& chat : chats) {
        const boost::json::object* last = lastMessageOf(chat);
        // Chats without a last message, or whose last message is not incoming, are left out.
        if (!last || !isIncoming(*last))
            continue;
        qint64 created = 0;
        const boost::json::value* c = present(*last, "created");
        // A missing or non-whole `created` sorts as 0, after every real time; unlike createdOf,
        // doubles are not taken and nothing throws.
        if (!c || !wholeNumber(*c, created))
            created = 0;
        entries.append({created, &chat});
    }
    // Newest first; the stable sort keeps the input order for equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.created > b.created; });
    QList<avito::ChatObject> out;
    for (const Entry& e : entries) {
        // A limit of zero or less gives an empty list. The stored pointers stay valid as `chats`
        // is not changed during the call.
        if (out.size() >= limit)
            break;
        out.append(*e.chat);
    }
    return out;
}

QString csvField(const QString& text) {
    QString value = text;
    // A leading =, +, -, @, tab or carriage return gets an apostrophe so spreadsheets read the
    // field as text, not a formula: "-5" becomes "'-5".
    if (!value.isEmpty() && QStringLiteral("=+-@\t\r").contains(value.front()))
        value.prepend(QLatin1Char('\''));
    // Fields with a semicolon, comma, quote or line break are quoted with inner quotes doubled:
    // a"b;c becomes "a""b;c". This runs after the apostrophe, which therefore ends up inside the
    // quotes.
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char(',')) ||
        value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n')) ||
        value.contains(QLatin1Char('\r'))) {
        value.replace(QLatin1String("\""), QLatin1String("\"\""));
        value = QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

QString moneyText(double amount) {
    return rublesWithKopecks(amount);
}

QString amountText(double amount, const QString& currency) {
    // Roubles are written with the sign; "1 835,00 RUB" beside "1 835,00 ₽" said one thing twice.
    const QString text = rublesWithKopecks(amount);
    // An empty currency, "RUB" in any case, or the sign keep rublesWithKopecks' text; any other
    // currency replaces its last character, so "USD" gives "1 835,00 USD".
    if (currency.isEmpty() || currency.compare(QLatin1String("RUB"), Qt::CaseInsensitive) == 0 ||
        currency == QStringLiteral("₽")) {
        return text;
    }
    return text.left(text.size() - 1) + currency;
}

QString formatOperationDate(const QString& date) {
    // ISO with milliseconds is tried first, then plain ISO; text that neither reads is returned
    // unchanged.
    QDateTime at = QDateTime::fromString(date, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(date, Qt::ISODate);
    if (!at.isValid())
        return date;
    // The date as the text gives it: its own zone, or local time when it names none.
    return shortDate(at.date());
}

OperationLook operationLook(const QString& type) {
    // Types match in any case; an unknown type gets the receipt icon in grey.
    const QString t = type.toLower();
    if (t == QLatin1String("payment"))
        return {QStringLiteral("payment"), QStringLiteral("red")};
    if (t == QLatin1String("refund"))
        return {QStringLiteral("undo"), QStringLiteral("green")};
    if (t == QLatin1String("bonus"))
        return {QStringLiteral("card_giftcard"), QStringLiteral("orange")};
    if (t == QLatin1String("commission"))
        return {QStringLiteral("percent"), QStringLiteral("blue")};
    return {QStringLiteral("receipt"), QStringLiteral("grey")};
}

// Always three entries in fixed order, activity, balance and analytics; the balance advice turns
// orange once the total exceeds 1000.
QList<Advice> analyticsAdvice(int totalOperations, double totalAmountTotal) {
    QList<Advice> out;
    if (totalOperations > 0)
        out.append({QStringLiteral("trending_up"), QStringLiteral("Активность"),
                    QStringLiteral("У вас хорошая активность на платформе"), QStringLiteral("green")});
    else
        out.append({QStringLiteral("trending_up"), QStringLiteral("Активность"),
                    QStringLiteral("Попробуйте создать больше объявлений"), QStringLiteral("orange")});
    if (totalAmountTotal > 1000)
        out.append({QStringLiteral("account_balance_wallet"), QStringLiteral("Баланс"),
                    QStringLiteral("Рассмотрите возможность пополнения баланса"), QStringLiteral("orange")});
    else
        out.append({QStringLiteral("account_balance_wallet"), QStringLiteral("Баланс"),
                    QStringLiteral("Ваш баланс в норме"), QStringLiteral("green")});
    out.append({QStringLiteral("analytics"), QStringLiteral("Аналитика"),
                QStringLiteral("Регулярно проверяйте статистику для оптимизации"), QStringLiteral("blue")});
    return out;
}

} // namespace rules
