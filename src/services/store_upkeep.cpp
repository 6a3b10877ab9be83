/*
 * Trims the open local store to the retention chosen in the settings. The settings' choice is
 * mapped to the store's own retention value, and the store does the deletion and reports how many
 * messages went. The background form starts this without waiting and reports the count or the
 * failure on the console.
 */
#include "store_upkeep.h"

#include "core/console.h"
#include "core/exception.h"
#include "settings_service.h"
#include "store_service.h"

namespace storeUpkeep {

QCoro::Task<int> applyRetention(QDateTime now) {
    LocalStore* store = StoreService::instance().store();
    if (!store) {
        co_return 0;
    }
    // All is the starting value, so the All case leaves it unchanged and every message is kept.
    store::Retention retention = store::Retention::All;
    switch (globalSettingsService().storeRetention()) {
    case SettingsService::Retention::Year:
        retention = store::Retention::Year;
        break;
    case SettingsService::Retention::Days90:
        retention = store::Retention::Days90;
        break;
    case SettingsService::Retention::All:
        break;
    }
    co_return co_await store->applyRetention(retention, now);
}

namespace {
QCoro::Task<> applyAndTell() {
    try {
        const int removed = co_await applyRetention(QDateTime::currentDateTime());
        if (removed > 0) {
            console::line(QStringLiteral("💾 Удалено старых сообщений из локальных данных: %1").arg(removed));
        }
    } catch (...) {
        console::line(
            QStringLiteral(
                "⚠️ Не удалось удалить старые сообщения из локальных данных: ") +
            currentErrorText());
    }
}
} // namespace

// The task is not awaited, so no caller could see a failure. applyAndTell therefore catches every
// exception itself and turns it into a console line.
void applyRetentionInBackground() {
    applyAndTell();
}

} // namespace storeUpkeep
