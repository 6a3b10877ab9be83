#pragma once

#include <QString>
#include <QVariant>

// How numbers read in Russian: grouped thousands, a decimal comma, the rouble sign after a
// space, a space before the percent sign, and the noun that agrees with its number. Every
// screen shows amounts, counts and percentages through these, so they read alike.
namespace rules {

// Which form of a noun goes with n: "1 день", "2 дня", "5 дней", "21 день", "11 дней".
enum class PluralForm { One, Few, Many };
PluralForm pluralForm(qint64 n);
// The form of the three given that agrees with n (without the number).
QString plural(qint64 n, const QString& one, const QString& few, const QString& many);
// n and its agreeing noun: countText(7, "день", "дня", "дней") == "7 дней".
QString countText(qint64 n, const QString& one, const QString& few, const QString& many);
QString daysText(qint64 n);    // "1 день", "7 дней"
QString minutesText(qint64 n); // "1 минута", "5 минут"

// Digits grouped by three with spaces: "16 700", "1 234 567"; whole numbers only.
QString groupedNumber(qint64 n);
// An amount in roubles: "16 700 ₽" when whole, "1 835,50 ₽" otherwise (kopecks, two digits).
QString rubles(double amount);
// Always with kopecks: "1 835,00 ₽" (wallet figures, where kopecks are part of the record).
QString rublesWithKopecks(double amount);
// The same for a value read from a record (a number or a numeric text); "0 ₽" otherwise.
QString rublesOf(const QVariant& value);
// A percentage with one decimal: "7,0 %".
QString percentText(double percent);
// A size on disk in binary units with one decimal: "512 Б", "4,0 КБ", "12,3 МБ", "1,5 ГБ".
QString byteSizeText(qint64 bytes);
// A span of time in whole minutes, the rest dropped: "< 1 мин", "12 мин", "1 ч 5 мин", "2 ч";
// a day or more without the minutes: "1 д 3 ч".
QString durationText(qint64 milliseconds);

} // namespace rules
