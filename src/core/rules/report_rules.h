#pragma once

#include "core/avito/messenger_types.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <utility>

// What the report screens compute and how they word it: the chat statistics over one
// account's chats, the wallet's money and operations, and the analytics advice. Pure
// functions; `now` is passed in.
namespace rules {

// ---- Chat statistics ----

// "Пн" .. "Вс", Monday first.
const QStringList& weekdayShortNames();

struct ChatStatistics {
    int totalChats = 0;
    int unreadChats = 0; // isUnread, less the chats read in this program
    int todayChats = 0;
    int periodChats = 0;
    QList<std::pair<QString, int>> topProducts; // at most 5, highest count first
    std::array<int, 7> dailyActivity{};         // Monday first
    std::array<int, 24> hourlyActivity{};       // hour 0 .. 23, local time
};

inline constexpr int kTopProducts = 5;

// One pass over the chats in their order. Today is now's local date; a last message counts
// for today when strictly between today's midnight and 24 hours later, for the period when
// strictly between start and end plus 24 hours. Throws Exception when a `created` value is
// not a whole number. Equal counts keep the order in which their listings were first met.
// readHere: whether an unread chat was read in this program since (none: not known).
using ReadHere = std::function<bool(const avito::ChatObject&)>;
ChatStatistics calculateStatistics(const QList<avito::ChatObject>& chats, const QDateTime& now,
                                   const QDateTime& start, const QDateTime& end,
                                   const ReadHere& readHere = {});

// The period chips, in order, and the start each gives for `now` (today's midnight for
// "Сегодня"); an unknown label gives an invalid time.
const QStringList& periodPresets();
QDateTime presetStart(const QString& label, const QDateTime& now);
// "5.3 - 12.3": a custom range's label (no leading zeros, no year).
QString rangeLabel(const QDate& first, const QDate& last);
// "5.3.2024": day and month without leading zeros.
QString shortDate(const QDate& date);

// The chats whose last message is the buyer's, newest last message first (ties keep the
// given order), at most `limit`.
QList<avito::ChatObject> awaitingReply(const QList<avito::ChatObject>& chats, int limit);

// A field for a CSV line: quoted when it holds a separator, a quote or a line break, and
// prefixed with an apostrophe when a spreadsheet would read it as a formula.
QString csvField(const QString& text);

// ---- Wallet and analytics ----

// "1 234,50 ₽": grouped, always with kopecks (rublesWithKopecks).
QString moneyText(double amount);
// The same with the operation's currency: roubles ("RUB") get the sign, "12,00 USD" others.
QString amountText(double amount, const QString& currency);
// "5.3.2024" of an ISO 8601 date-time in the zone it names (local when it names none);
// text that does not parse is given back unchanged.
QString formatOperationDate(const QString& date);

struct OperationLook {
    QString icon;   // Material icon ligature
    QString colour; // "red", "green", "orange", "blue", "grey"
};
// By the operation's `type`, letter case ignored.
OperationLook operationLook(const QString& type);

struct Advice {
    QString icon;
    QString title;
    QString text;
    QString colour; // "green", "orange", "blue"
};
// Always three: activity, balance (by the period's spent total), analytics.
QList<Advice> analyticsAdvice(int totalOperations, double totalAmountTotal);

} // namespace rules
