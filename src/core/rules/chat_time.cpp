/*
 * Reads a message's integer `created` out of chat JSON and turns it into the chat screens' labels
 * and date filters. createdOf and lastMessageCreated do the extraction. relativeTimeLabel and
 * clockTime first check inRange; outside it they write to the console and return "".
 * getLastMessageTime and getMessageTime chain extraction and formatting. DateBounds::at computes
 * local day, week and month bounds once, while isToday, isThisWeek and isThisMonth build them anew
 * on every call.
 */
#include "chat_time.h"

#include "core/console.h"
#include "record_access.h"

namespace rules {

using namespace detail;

namespace {

constexpr qint64 kDay = 86400;
constexpr qint64 kHour = 3600;
constexpr qint64 kMinute = 60;
// Year 9999: past it a stored time is garbage, and QDateTime would not hold it.
constexpr qint64 kLatestSeconds = 253402300799;

// The range is symmetric, so times before 1970 down to the same magnitude are accepted.
bool inRange(qint64 secs) {
    return secs >= -kLatestSeconds && secs <= kLatestSeconds;
}

} // namespace

std::optional<qint64> createdOf(const avito::MessageObject& message) {
    const boost::json::value* created = detail::valueAt(message, "created");
    qint64 secs = 0;
    if (created && wholeNumber(*created, secs))
        return secs;
    return std::nullopt;
}

std::optional<qint64> lastMessageCreated(const avito::ChatObject& chat) {
    const boost::json::object* last = recordAt(chat, "last_message");
    // A missing `last_message`, or one that is not a record, gives no time.
    return last ? createdOf(*last) : std::nullopt;
}

QString relativeTimeLabel(qint64 createdSecs, qint64 nowSecs) {
    if (!inRange(createdSecs)) {
        console::line(
            QStringLiteral("Ошибка парсинга времени: время вне допустимого диапазона: %1").arg(createdSecs));
        return QString();
    }
    // Division truncates toward zero, so a future time has no positive part: "сейчас".
    const qint64 elapsed = nowSecs - createdSecs;
    if (elapsed / kDay > 0)
        return QString::number(elapsed / kDay) + QStringLiteral("д");
    if (elapsed / kHour > 0)
        return QString::number(elapsed / kHour) + QStringLiteral("ч");
    if (elapsed / kMinute < 1)
        return QStringLiteral("сейчас");
    return QString::number(elapsed / kMinute) + QStringLiteral("м");
}

bool relativeTimeInRange(qint64 createdSecs) {
    return inRange(createdSecs);
}

QString getLastMessageTime(const boost::json::value* lastMessage, const QDateTime& now) {
    if (!lastMessage || !lastMessage->is_object())
        return QString();
    const std::optional<qint64> created = createdOf(lastMessage->get_object());
    // `now` is reduced to Unix seconds, so the label depends on the instant only, not on the zone
    // `now` carries.
    return created ? relativeTimeLabel(*created, now.toSecsSinceEpoch()) : QString();
}

QString getLastMessageTime(const avito::ChatObject& chat, const QDateTime& now) {
    return getLastMessageTime(detail::valueAt(chat, "last_message"), now);
}

QString clockTime(qint64 createdSecs) {
    if (!inRange(createdSecs)) {
        console::line(QStringLiteral("Ошибка парсинга времени сообщения: время вне допустимого диапазона: %1")
                          .arg(createdSecs));
        return QString();
    }
    // fromSecsSinceEpoch without a zone gives local time, so "HH:mm" is the machine's clock.
    return QDateTime::fromSecsSinceEpoch(createdSecs).toString(QStringLiteral("HH:mm"));
}

QString getMessageTime(const avito::MessageObject& message) {
    const std::optional<qint64> created = createdOf(message);
    return created ? clockTime(*created) : QString();
}

DateBounds DateBounds::at(const QDateTime& now) {
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    const QDate monthStart(today.year(), today.month(), 1);
    DateBounds b;
    b.todayStart = today.startOfDay().toSecsSinceEpoch();
    b.tomorrowStart = today.addDays(1).startOfDay().toSecsSinceEpoch();
    // The bound keeps now's clock time. Example: on Wednesday at 15:00, dayOfWeek is 3, so the
    // bound is now minus 2 × 86400, Monday 15:00. A Monday 10:00 message is then not "this week",
    // because the check is strict.
    b.weekBound = local.toSecsSinceEpoch() - (today.dayOfWeek() - 1) * kDay;
    b.monthStart = monthStart.startOfDay().toSecsSinceEpoch();
    // Adding a month to the first of a month always lands on the next first, December rolling into
    // January of the next year.
    b.nextMonthStart = monthStart.addMonths(1).startOfDay().toSecsSinceEpoch();
    return b;
}

bool isToday(const avito::ChatObject& chat, const QDateTime& now) {
    const std::optional<qint64> t = lastMessageCreated(chat);
    // A missing time gives false before any bounds are used.
    return t && DateBounds::at(now).today(*t);
}

bool isThisWeek(const avito::ChatObject& chat, const QDateTime& now) {
    const std::optional<qint64> t = lastMessageCreated(chat);
    return t && DateBounds::at(now).thisWeek(*t);
}

bool isThisMonth(const avito::ChatObject& chat, const QDateTime& now) {
    const std::optional<qint64> t = lastMessageCreated(chat);
    return t && DateBounds::at(now).thisMonth(*t);
}

} // namespace rules
