#pragma once

#include "core/avito/wallet_api.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// What the analytics and profile screens share: the operations in their display form, the
// colours of the report rules' names, and the account these screens follow.
namespace walletView {

// One operation record as its row shows it: icon, colour, description, date (empty for no
// date line), amount text.
QVariantMap operationRow(const QVariantMap& record);
// The spent amount per day (7 or 30 days ending on `today`) or per week (53 weeks), oldest
// first: label, value, height (0..1 of the largest bar).
QVariantList spendingBars(const QList<QJsonObject>& operations, int days, const QDate& today);
// The period's operations as CSV (semicolons, UTF-8 with BOM).
QByteArray operationsCsv(const QVariantList& records);
// "Загружаем операции: 12 из 53".
QString progressText(int asked, int total);

} // namespace walletView
