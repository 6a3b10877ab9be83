/*
 * Presents a copy of the account records to QML as a flat list model with one row per record. Each
 * role is computed from its record when read. setRecords() replaces all rows through a model
 * reset.
 */
#include "account_list_model.h"

int AccountListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_records.size());
}

QString AccountListModel::idLine(const AccountRecord& record) {
    // An id key that holds JSON null counts as missing, so such a record shows its client id
    // instead.
    const bool hasId = record.contains(accountKey::id) && !record.at(accountKey::id).is_null();
    return QStringLiteral("ID: ") + textOf(record, hasId ? accountKey::id : accountKey::clientId);
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const {
    // IndexIsValid also rejects rows outside the model, which keeps the row lookup below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const AccountRecord& r = m_records[size_t(index.row())];
    switch (role) {
    case NameRole:
        return textOf(r, accountKey::name);
    case AvatarRole:
        return optionalText(r, accountKey::avatar).value_or(QString());
    case AuthorizedRole:
        return isTrue(r, accountKey::isAuthorized);
    case CanSendRole:
        return isTrue(r, accountKey::canSendMessages);
    case EmailRole:
        return textOf(r, accountKey::email);
    case PhoneRole:
        return textOf(r, accountKey::phone);
    case IdLineRole:
        return idLine(r);
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const {
    return {{NameRole, "name"},       {AvatarRole, "avatar"}, {AuthorizedRole, "authorized"},
            {CanSendRole, "canSend"}, {EmailRole, "email"},   {PhoneRole, "phone"},
            {IdLineRole, "idLine"}};
}

void AccountListModel::setRecords(const std::vector<AccountRecord>& records) {
    // The hub holds a handful of accounts: a full reset is simplest and cheap.
    beginResetModel();
    m_records = records;
    endResetModel();
}
