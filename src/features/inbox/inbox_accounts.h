#pragma once

#include <QList>
#include <QString>

class AccountRegistry;

// The accounts the inbox reads, in the registry's order, each with the label that tells it
// apart: its name, and its user id beside the name when another account has the same name.
namespace inbox {

struct Account {
    QString clientId; // the key of everything the inbox keeps per account
    QString name;
    QString id; // the marketplace user id, as stored
    QString avatar;
    QString label;
};

QList<Account> accountsOf(const AccountRegistry& registry);

} // namespace inbox
