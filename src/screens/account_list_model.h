#pragma once

#include "core/accounts/account_record.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The hub's cards: what each card shows, derived from the account records.
class AccountListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the accounts screen")
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        AvatarRole,
        AuthorizedRole,
        CanSendRole,
        EmailRole,
        PhoneRole,
        IdLineRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRecords(const std::vector<AccountRecord>& records);

    // "ID: " and the record's id, or its client identifier when it has no id at all.
    static QString idLine(const AccountRecord& record);

private:
    std::vector<AccountRecord> m_records;
};
