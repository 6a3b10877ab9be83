/*
 * Converts wallet data for the report screens: a stored operation record into its display row, the
 * marketplace's raw operations into spending bars, records into a CSV file, and two counts into a
 * progress line. Each function reads only its arguments and the report rules' formatting helpers.
 */
#include "wallet_view.h"

#include "core/rules/report_rules.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace walletView {

QVariantMap operationRow(const QVariantMap& record) {
    // Missing fields get defaults: type "unknown", description "Операция", amount 0 and currency
    // "RUB". An absent date stays empty instead of being formatted.
    const QString type = record.value(QStringLiteral("type"), QStringLiteral("unknown")).toString();
    const rules::OperationLook look = rules::operationLook(type);
    const QString date = record.value(QStringLiteral("date")).toString();
    return {{QStringLiteral("icon"), look.icon},
            {QStringLiteral("colour"), look.colour},
            {QStringLiteral("description"),
             record.value(QStringLiteral("description"), QStringLiteral("Операция"))},
            {QStringLiteral("date"), date.isEmpty() ? QString() : rules::formatOperationDate(date)},
            {QStringLiteral("amount"),
             rules::amountText(record.value(QStringLiteral("amount"), 0.0).toDouble(),
                               record.value(QStringLiteral("currency"), QStringLiteral("RUB")).toString())}};
}

QVariantList spendingBars(const QList<QJsonObject>& operations, int days, const QDate& today) {
    // A week and a month by day; a year by week, the newest week ending today.
    const int step = days > 31 ? 7 : 1;
    const int count = days > 31 ? 53 : days;
    QList<double> values(count, 0.0);
    const QDate first = today.addDays(-(qint64(count) * step - 1));
    for (const QJsonObject& op : operations) {
        const QString kind = avito::operationKind(op.value(QLatin1String("operationType")).toString());
        // Payments add and refunds subtract; any other kind, and any operation without a valid
        // time, is skipped.
        const double sign = kind == QLatin1String("payment")  ? 1.0
                            : kind == QLatin1String("refund") ? -1.0
                                                              : 0.0;
        const QDateTime at = avito::operationTime(op);
        if (sign == 0.0 || !at.isValid())
            continue;
        // Days are counted on the local calendar, and the bound check drops operations before
        // first or after today.
        const qint64 offset = first.daysTo(at.toLocalTime().date());
        if (offset < 0 || offset >= qint64(count) * step)
            continue;
        values[offset / step] += sign * op.value(QLatin1String("amountTotal")).toDouble(0.0);
    }
    double largest = 0;
    for (double v : values)
        largest = std::max(largest, v);
    QVariantList out;
    for (int i = 0; i < count; ++i) {
        const QDate day = first.addDays(qint64(i) * step);
        // A bucket whose refunds exceed its payments is shown as zero, so it can never be the
        // tallest bar; if no bucket is positive, every height is 0.
        const double v = std::max(0.0, values[i]);
        out.append(
            QVariantMap{{QStringLiteral("label"), QStringLiteral("%1.%2").arg(day.day()).arg(day.month())},
                        {QStringLiteral("value"), v},
                        {QStringLiteral("valueText"), rules::moneyText(v)},
                        {QStringLiteral("height"), largest > 0 ? v / largest : 0.0}});
    }
    return out;
}

QByteArray operationsCsv(const QVariantList& records) {
    QStringList lines;
    lines << QStringLiteral("Дата;Тип;Описание;Сумма;Валюта");
    for (const QVariant& v : records) {
        const QVariantMap r = v.toMap();
        // The amount always has two decimals and a dot, whatever the locale.
        QStringList fields{r.value(QStringLiteral("date")).toString(),
                           r.value(QStringLiteral("type"), QStringLiteral("unknown")).toString(),
                           r.value(QStringLiteral("description"), QStringLiteral("Операция")).toString(),
                           QString::number(r.value(QStringLiteral("amount"), 0.0).toDouble(), 'f', 2),
                           r.value(QStringLiteral("currency"), QStringLiteral("RUB")).toString()};
        // The amount is a number, never a formula; the texts are the marketplace's own.
        for (int i : {0, 1, 2, 4})
            fields[i] = rules::csvField(fields[i]);
        lines << fields.join(QLatin1Char(';'));
    }
    // Every line ends in CRLF, the last one included; with no records the file holds only the
    // header.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QString progressText(int asked, int total) {
    return QStringLiteral("Загружаем операции: %1 из %2").arg(asked).arg(total);
}

} // namespace walletView
