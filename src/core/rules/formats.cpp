/*
 * Formats numbers the Russian way. pluralForm picks a noun form from the last two digits of |n|,
 * and plural, countText, daysText and minutesText build on it. groupedNumber inserts thousand
 * spaces. rublesIn rounds to kopecks and groups the whole roubles through groupedNumber; rubles,
 * rublesWithKopecks and rublesOf feed it. percentText, byteSizeText and durationText format other
 * quantities with a decimal comma.
 */
#include "formats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rules {

PluralForm pluralForm(qint64 n) {
    const qint64 a = n < 0 ? -n : n;
    const qint64 lastTwo = a % 100;
    const qint64 last = a % 10;
    // The teens come first: 111 gives Many, 21 gives One, 22 gives Few and 0 gives Many.
    if (lastTwo >= 11 && lastTwo <= 14)
        return PluralForm::Many;
    if (last == 1)
        return PluralForm::One;
    if (last >= 2 && last <= 4)
        return PluralForm::Few;
    return PluralForm::Many;
}

QString plural(qint64 n, const QString& one, const QString& few, const QString& many) {
    switch (pluralForm(n)) {
    case PluralForm::One:
        return one;
    case PluralForm::Few:
        return few;
    case PluralForm::Many:
        break;
    }
    return many;
}

QString countText(qint64 n, const QString& one, const QString& few, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + plural(n, one, few, many);
}

QString daysText(qint64 n) {
    return countText(n, QStringLiteral("день"), QStringLiteral("дня"), QStringLiteral("дней"));
}

QString minutesText(qint64 n) {
    return countText(n, QStringLiteral("минута"), QStringLiteral("минуты"), QStringLiteral("минут"));
}

QString groupedNumber(qint64 n) {
    const bool negative = n < 0;
    // Through the unsigned form: the most negative value has no positive twin.
    quint64 u = negative ? quint64(0) - quint64(n) : quint64(n);
    QString digits = QString::number(u);
    // Spaces go in from the right, so earlier positions stay valid. "1234567" gets one at 4,
    // giving "1234 567", then one at 1, giving "1 234 567".
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(' '));
    return negative ? QLatin1Char('-') + digits : digits;
}

namespace {
QString rublesIn(double amount, bool alwaysKopecks) {
    // NaN and infinities show as "0 ₽".
    if (!std::isfinite(amount))
        amount = 0;
    // Rounded to kopecks first, so 0.999 is "1 ₽" and -0.001 is not a negative sum.
    qint64 kopecks = qint64(std::llround(amount * 100.0));
    const bool negative = kopecks < 0;
    if (negative)
        kopecks = -kopecks;
    // 1835.5 becomes 183550 kopecks, giving "1 835" and a rest of 50, hence ",50". A rest of 5 is
    // padded to ",05".
    QString text = (negative ? QStringLiteral("-") : QString()) + groupedNumber(kopecks / 100);
    const qint64 rest = kopecks % 100;
    if (alwaysKopecks || rest != 0)
        text += QLatin1Char(',') + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral(" ₽");
}
} // namespace

QString rubles(double amount) {
    return rublesIn(amount, false);
}

QString rublesWithKopecks(double amount) {
    return rublesIn(amount, true);
}

QString rublesOf(const QVariant& value) {
    bool ok = false;
    const double amount = value.toDouble(&ok);
    // A value that does not convert shows as "0 ₽".
    return rubles(ok ? amount : 0.0);
}

QString percentText(double percent) {
    if (!std::isfinite(percent))
        percent = 0;
    QString text = QString::number(percent, 'f', 1);
    // A value such as -0.04 formats as "-0.0" and is shown without the sign.
    if (text == QLatin1String("-0.0"))
        text = QStringLiteral("0.0");
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text + QStringLiteral(" %");
}

QString byteSizeText(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" Б");
    static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // 1023,96 КБ would read "1024,0 КБ": the next unit takes over where the rounding lands.
    while (unit < 3 && std::round(value * 10.0) >= 1024.0 * 10.0) {
        value /= 1024.0;
        ++unit;
    }
    QString text = QString::number(value, 'f', 1);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

QString durationText(qint64 milliseconds) {
    // Negatives count as 0, giving "< 1 мин". 93 600 000 ms is 1560 minutes, or 26 hours, giving
    // "1 д 2 ч".
    const qint64 minutes = std::max<qint64>(milliseconds, 0) / 60000;
    if (minutes == 0)
        return QStringLiteral("< 1 мин");
    const qint64 hours = minutes / 60;
    if (hours >= 24) {
        const qint64 rest = hours % 24;
        return QString::number(hours / 24) + QStringLiteral(" д") +
               (rest ? QStringLiteral(" %1 ч").arg(rest) : QString());
    }
    if (hours == 0)
        return QString::number(minutes) + QStringLiteral(" мин");
    const qint64 rest = minutes % 60;
    // 120 minutes leaves a rest of 0, so the text is "2 ч" without minutes.
    return QString::number(hours) + QStringLiteral(" ч") +
           (rest ? QStringLiteral(" %1 мин").arg(rest) : QString());
}

} // namespace rules
