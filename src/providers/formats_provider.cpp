#include "formats_provider.h"

#include "core/rules/formats.h"

#include <cmath>

namespace {
// QML numbers are doubles; counts are whole.
qint64 whole(double n) {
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
