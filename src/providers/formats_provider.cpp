/*
 * Hands the rules formatting functions to QML as static invokables, turning QML's doubles into
 * whole counts wherever a rule takes an integer.
 */
#include "formats_provider.h"

#include "core/rules/formats.h"
#include "core/rules/spoken_text.h"

#include <cmath>

namespace {
// QML numbers are doubles; counts are whole.
qint64 whole(double n) {
    // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return qint64(std::llround(n));
}
} // namespace

QString FormatsProvider::rubles(double amount) {
    return rules::rubles(amount);
}

QString FormatsProvider::rublesWithKopecks(double amount) {
    return rules::rublesWithKopecks(amount);
}

QString FormatsProvider::rublesOf(const QVariant& value) {
    return rules::rublesOf(value);
}

QString FormatsProvider::groupedNumber(double n) {
    return rules::groupedNumber(whole(n));
}

QString FormatsProvider::percentText(double percent) {
    return rules::percentText(percent);
}

QString FormatsProvider::daysText(double n) {
    return rules::daysText(whole(n));
}

QString FormatsProvider::minutesText(double n) {
    return rules::minutesText(whole(n));
}

QString FormatsProvider::countText(double n, const QString& one, const QString& few, const QString& many) {
    return rules::countText(whole(n), one, few, many);
}

QString FormatsProvider::chatCardName(const QString& buyer, bool unread, const QString& unreadBadge,
                                      bool awaiting, const QString& listing, const QString& lastMessage,
                                      const QString& time, const QString& account) {
    // The badge is shown as the API gives it ("3", at times "99+"); only its number is said.
    const int count = QString(unreadBadge).remove(QLatin1Char('+')).toInt();
    return rules::chatCardName({buyer, unread, count, awaiting, listing, lastMessage, time, account});
}

QString FormatsProvider::messageName(const QString& author, const QString& text, const QString& time,
                                     int delivery) {
    // Any value below 0 or above Queued falls back to 0, so a wrong number from QML is never cast
    // to a Delivery outside that range.
    const int last = int(rules::Delivery::Queued);
    return rules::messageName(author, text, time,
                              rules::Delivery(delivery < 0 || delivery > last ? 0 : delivery));
}
