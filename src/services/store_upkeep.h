#pragma once

#include <QDateTime>

#include <qcoro/qcorotask.h>

// Keeping the local store to the seller's choices in the settings: at start-up and whenever
// the settings screen changes them.
namespace storeUpkeep {

// Drops the messages older than the retention chosen in the settings from the open store and
// gives how many went (0 while no store is open). A failure reaches the caller as Exception.
QCoro::Task<int> applyRetention(QDateTime now);

// At start-up, once the store is open: the same without waiting for it (the writer thread
// does the work), the outcome told on the console.
void applyRetentionInBackground();

} // namespace storeUpkeep
