/*
 * Builds the inbox accounts from registry records in registry order, then labels each one by name.
 * When two or more accounts share a name, the label gets the id in brackets, or the client id when
 * the id is empty. An empty name gets a fixed placeholder label, and two unnamed accounts also get
 * brackets because the empty name is counted like any other.
 */
#include "inbox_accounts.h"

#include "services/account_registry.h"

#include <QHash>

namespace inbox {

QList<Account> accountsOf(const AccountRegistry& registry) {
    QList<Account> accounts;
    QHash<QString, int> names;
    for (const AccountRecord& r : registry.records()) {
        Account a;
        a.clientId = textOf(r, accountKey::clientId);
        a.name = textOf(r, accountKey::name);
        a.id = textOf(r, accountKey::id);
        a.avatar = optionalText(r, accountKey::avatar).value_or(QString());
        ++names[a.name];
        accounts.append(a);
    }
    for (Account& a : accounts) {
        a.label = a.name.isEmpty() ? QStringLiteral("Неизвестный аккаунт") : a.name;
        if (names.value(a.name) > 1)
            a.label += QStringLiteral(" (%1)").arg(a.id.isEmpty() ? a.clientId : a.id);
    }
    return accounts;
}

} // namespace inbox
