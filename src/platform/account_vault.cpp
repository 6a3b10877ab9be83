#include "account_vault.h"

#include "core/preferences_store.h"
#include "data_protection.h"

#include <QSettings>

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
    store->setValue(QString::fromLatin1(kSavedAccountsKey), stored);
    preferences::flush(*store);
}
