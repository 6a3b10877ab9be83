#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>

namespace sandbox {

// The wallet operations that purchases made through the sandbox add to each seller's
// generated history, so a client can read a purchase back as the marketplace shows it.
struct PurchaseLog {
    QHash<qint64, QList<QJsonObject>> bySeller; // oldest first
};

} // namespace sandbox
