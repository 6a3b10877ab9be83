#include "chat_list_model.h"

#include <numeric>

int ChatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

const rules::ChatRow* ChatListModel::shownRow(int position) const {
    if (position < 0 || position >= m_shown.size())
        return nullptr;
    return &m_rows[m_shown[position]];
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    const rules::ChatRow* row = index.isValid() ? shownRow(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case ChatIdRole:
        return row->chatId;
    case CardIdRole:
        return row->cardId;
    case TitleRole:
        return row->title;
    case AvatarRole:
        return row->avatarUrl;
    case LastMessageRole:
        return row->lastMessageText;
    case TimeLabelRole:
        return row->timeLabel;
    case UnreadRole:
        return row->unread;
    case UnreadBadgeRole:
        return row->unreadBadge;
    case ProductInfoRole:
        return row->productInfo;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
    return {
        {ChatIdRole, "chatId"},    {CardIdRole, "cardId"},           {TitleRole, "title"},
        {AvatarRole, "avatarUrl"}, {LastMessageRole, "lastMessage"}, {TimeLabelRole, "timeLabel"},
        {UnreadRole, "unread"},    {UnreadBadgeRole, "unreadBadge"}, {ProductInfoRole, "productInfo"},
    };
}

void ChatListModel::setRows(QList<rules::ChatRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    m_shown.resize(m_rows.size());
    std::iota(m_shown.begin(), m_shown.end(), 0);
    endResetModel();
}

void ChatListModel::setShown(QList<int> shown) {
    // A keystroke that finds the same chats rebuilds nothing.
    if (shown == m_shown)
        return;
    // Otherwise a reset: a keystroke may change most of the list, and only the cards in
    // view are rebuilt.
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

void ChatListModel::refreshTimeLabels(const QDateTime& now) {
    if (rules::refreshTimeLabels(m_rows, now) == 0 || m_shown.isEmpty())
        return;
    // One signal for the whole list: the delegates in view re-read one role, cheaply.
    Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1), {TimeLabelRole});
}
