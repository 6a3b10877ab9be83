#include "chat_list_model.h"

#include "display_text.h"

#include <algorithm>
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
        return displayText::cut(row->title);
    case AvatarRole:
        return row->avatarUrl;
    case LastMessageRole:
        return displayText::cut(row->lastMessageText);
    case TimeLabelRole:
        return row->timeLabel;
    case UnreadRole:
        return row->unread;
    case UnreadBadgeRole:
        return row->unreadBadge;
    case ProductInfoRole:
        return displayText::cut(row->productInfo);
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
    // A keystroke that finds the same chats changes nothing.
    if (shown == m_shown)
        return;
    // Filtering keeps the rows' order, so the two lists are ascending: the change is a run
    // of removals, then of insertions, and the cards that stay keep their delegates (and
    // the view its place).
    if (!std::is_sorted(shown.begin(), shown.end()) || !std::is_sorted(m_shown.begin(), m_shown.end())) {
        beginResetModel();
        m_shown = std::move(shown);
        endResetModel();
        return;
    }
    // Removals from the end, so the positions before stay valid.
    for (qsizetype end = m_shown.size(); end > 0;) {
        const qsizetype last = end - 1;
        if (std::binary_search(shown.begin(), shown.end(), m_shown[last])) {
            end = last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !std::binary_search(shown.begin(), shown.end(), m_shown[first - 1]))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        m_shown.remove(first, last - first + 1);
        endRemoveRows();
        end = first;
    }
    // Now m_shown is a subsequence of shown: insert the runs that are missing.
    qsizetype at = 0;
    for (qsizetype i = 0; i < shown.size();) {
        if (at < m_shown.size() && m_shown[at] == shown[i]) {
            ++at;
            ++i;
            continue;
        }
        qsizetype runEnd = i;
        while (runEnd < shown.size() && !(at < m_shown.size() && m_shown[at] == shown[runEnd]))
            ++runEnd;
        beginInsertRows(QModelIndex(), int(at), int(at + runEnd - i - 1));
        for (qsizetype k = i; k < runEnd; ++k)
            m_shown.insert(at + (k - i), shown[k]);
        endInsertRows();
        at += runEnd - i;
        i = runEnd;
    }
}

void ChatListModel::refreshTimeLabels(const QDateTime& now) {
    if (rules::refreshTimeLabels(m_rows, now) == 0 || m_shown.isEmpty())
        return;
    // One signal for the whole list: the delegates in view re-read one role, cheaply.
    Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1), {TimeLabelRole});
}
