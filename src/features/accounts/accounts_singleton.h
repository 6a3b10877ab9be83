#pragma once

#include "services/account_registry.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// The account registry as the QML singleton "Accounts": the stored accounts for every
// view (cards, account selector), the same object the services use.
struct AccountsSingleton {
    Q_GADGET
    QML_FOREIGN(AccountRegistry)
    QML_NAMED_ELEMENT(Accounts)
    QML_SINGLETON
public:
    static AccountRegistry* create(QQmlEngine*, QJSEngine*) {
        AccountRegistry* registry = &AccountRegistry::instance();
        QJSEngine::setObjectOwnership(registry, QJSEngine::CppOwnership);
        return registry;
    }
};
