#include "chat_list_model.h"

#include "display_text.h"

#include <algorithm>
#include <numeric>

int ChatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownCount();
}

const rules::ChatRow* ChatListModel::shownRow(int position) const {
    if (position < 0 || position >= shownCount())
        return nullptr;
    return &m_rows[shownIndex(position)];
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
    m_gapBegin = m_gapEnd = 0;
    endResetModel();
}

void ChatListModel::appendRows(QList<rules::ChatRow> rows, const QList<int>& shownOfThem) {
    const int offset = int(m_rows.size());
    m_rows.append(std::move(rows));
    if (shownOfThem.isEmpty())
        return;
    const int at = shownCount();
    beginInsertRows(QModelIndex(), at, at + int(shownOfThem.size()) - 1);
    for (int i : shownOfThem)
        m_shown.append(offset + i);
    endInsertRows();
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
    removeMissing(shown);
    insertMissing(shown);
}

void ChatListModel::removeMissing(const QList<int>& shown) {
    // From the end, so the positions before stay valid. The list is m_shown[0, gapBegin)
    // then m_shown[gapEnd, end): a card that stays moves across the gap, a run that goes
    // only moves gapBegin.
    const qsizetype size = m_shown.size();
    m_gapBegin = m_gapEnd = size;
    qsizetype s = shown.size() - 1; // shown is ascending: walked once, from its end
    for (qsizetype i = size - 1; i >= 0;) {
        while (s >= 0 && shown[s] > m_shown[i])
            --s;
        if (s >= 0 && shown[s] == m_shown[i]) {
            m_shown[--m_gapEnd] = m_shown[i];
            m_gapBegin = i;
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i > 0) {
            while (s >= 0 && shown[s] > m_shown[i - 1])
                --s;
            if (s >= 0 && shown[s] == m_shown[i - 1])
                break;
            --i;
        }
        beginRemoveRows(QModelIndex(), int(i), int(last));
        m_gapBegin = i;
        endRemoveRows();
        --i;
    }
    m_shown.remove(0, m_gapEnd);
    m_gapBegin = m_gapEnd = 0;
}

void ChatListModel::insertMissing(const QList<int>& shown) {
    // Now the list is a subsequence of shown. It moves to the end of a buffer as long as
    // shown; from the front, a card that stays moves across the gap, a run that comes is
    // written into it.
    const qsizetype kept = m_shown.size();
    const qsizetype size = shown.size();
    if (kept == size)
        return;
    m_shown.resize(size);
    std::move_backward(m_shown.begin(), m_shown.begin() + kept, m_shown.end());
    m_gapBegin = 0;
    m_gapEnd = size - kept;
    for (qsizetype j = 0; j < size;) {
        if (m_gapEnd < size && m_shown[m_gapEnd] == shown[j]) {
            m_shown[m_gapBegin++] = m_shown[m_gapEnd++];
            ++j;
            continue;
        }
        qsizetype end = j + 1;
        while (end < size && !(m_gapEnd < size && m_shown[m_gapEnd] == shown[end]))
            ++end;
        beginInsertRows(QModelIndex(), int(j), int(end - 1));
        std::copy(shown.begin() + j, shown.begin() + end, m_shown.begin() + m_gapBegin);
        m_gapBegin += end - j;
        endInsertRows();
        j = end;
    }
    m_gapBegin = m_gapEnd = 0;
}

void ChatListModel::refreshTimeLabels(const QDateTime& now) {
    if (rules::refreshTimeLabels(m_rows, now) == 0 || shownCount() == 0)
        return;
    // One signal for the whole list: the delegates in view re-read one role, cheaply.
    Q_EMIT dataChanged(index(0), index(shownCount() - 1), {TimeLabelRole});
}
