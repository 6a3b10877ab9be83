#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>

// A seller's wallet history as the marketplace would keep it: a year of operations of every
// type, made per day from a generator seeded with the seller's id and the day, so any window
// gives the same operations on every run and in every process.
namespace sandbox {

// Operations with from < updatedAt <= to, oldest first, never later than now.
QList<QJsonObject> walletOperations(qint64 sellerId, const QDateTime& from, const QDateTime& to,
                                    const QDateTime& now);
// The bonus roubles on the seller's wallet.
double walletBonus(qint64 sellerId);

} // namespace sandbox
