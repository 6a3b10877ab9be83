#pragma once

#include "core/avito/messenger_types.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Time as the chat screens show it. `now` is always passed in; clock times and dates are
// local time (the machine's zone), never UTC. A message's `created` is Unix seconds and
// must be a JSON integer.
namespace rules {

// A `created` that is a JSON integer; none otherwise (or when missing).
std::optional<qint64> createdOf(const avito::MessageObject& message);
// The chat's `last_message.created`, when the last message is a record with an integer one.
std::optional<qint64> lastMessageCreated(const avito::ChatObject& chat);

// "Nд", "Nч", "Nм" or "сейчас" (also for future times). Secs form for list refreshes.
QString relativeTimeLabel(qint64 createdSecs, qint64 nowSecs);
// Whether relativeTimeLabel gives a label for the time (outside its range it tells the console
// and gives "").
bool relativeTimeInRange(qint64 createdSecs);
// `_getLastMessageTime`: the label of a chat's `last_message` value; "" when it is missing,
// not a record or without an integer `created`.
QString getLastMessageTime(const boost::json::value* lastMessage, const QDateTime& now);
QString getLastMessageTime(const avito::ChatObject& chat, const QDateTime& now);

// "HH:mm" in local time; "" without an integer `created`.
QString clockTime(qint64 createdSecs);
QString getMessageTime(const avito::MessageObject& message);

// The chat list's date predicates on the last message; false without an integer `created`.
// This week: later than now minus (weekday - 1) x 24 h, Monday = 1, keeping now's clock time.
bool isToday(const avito::ChatObject& chat, const QDateTime& now);
bool isThisWeek(const avito::ChatObject& chat, const QDateTime& now);
bool isThisMonth(const avito::ChatObject& chat, const QDateTime& now);

// The same predicates as bounds computed once per filtering pass: [today, tomorrow),
// (week bound, ...), [month start, next month start), all Unix seconds.
struct DateBounds {
    qint64 todayStart = 0, tomorrowStart = 0;
    qint64 weekBound = 0;
    qint64 monthStart = 0, nextMonthStart = 0;

    static DateBounds at(const QDateTime& now);
    bool today(qint64 t) const { return t >= todayStart && t < tomorrowStart; }
    bool thisWeek(qint64 t) const { return t > weekBound; }
    bool thisMonth(qint64 t) const { return t >= monthStart && t < nextMonthStart; }
};

} // namespace rules
