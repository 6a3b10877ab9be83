#include "account_vault.h"

#include "core/console.h"
#include "core/preferences_store.h"
#include "data_protection.h"

#include <QSettings>

namespace {
// Where a sealed list that this run cannot open is kept before anything replaces it.
constexpr char kUnreadableKey[] = "saved_accounts_unreadable";
} // namespace

QCoro::Task<std::optional<QByteArray>> readSavedAccounts() {
    QSettings* store = co_await preferences::open();
    const QString key = QString::fromLatin1(kSavedAccountsKey);
    if (!store->contains(key)) {
        co_return std::nullopt;
    }
    co_return co_await DataProtection::instance().unprotect(store->value(key).toString());
}

QCoro::Task<> writeSavedAccounts(QByteArray json) {
    const QString stored = co_await DataProtection::instance().protect(std::move(json));
    QSettings* store = co_await preferences::open();
    const QString key = QString::fromLatin1(kSavedAccountsKey);

    // A sealed list this run cannot open (keyring locked or gone, key file lost) must not be
    // overwritten: it may hold every account the user has. Keep it aside once.
    const QString previous = store->value(key).toString();
    if (DataProtection::looksProtected(previous) && !store->contains(QLatin1String(kUnreadableKey))) {
        bool readable = true;
        try {
            co_await DataProtection::instance().unprotect(previous);
        } catch (...) {
            readable = false;
        }
        if (!readable) {
            store->setValue(QLatin1String(kUnreadableKey), previous);
            console::line(
                QStringLiteral(
                    "⚠️ Прежний список аккаунтов не удалось открыть; он сохранён под ключом ") +
                QLatin1String(kUnreadableKey));
        }
    }
    store->setValue(key, stored);
    preferences::flush(*store);
}
