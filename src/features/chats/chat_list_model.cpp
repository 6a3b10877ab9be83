#include "chat_list_model.h"

#include "features/common/display_text.h"
#include "services/chat_events.h"

#include <algorithm>

const rules::ChatRow* ChatListModel::shownRow(int position) const {
    const int i = shownIndex(position);
    return i < 0 ? nullptr : &m_rows[i];
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    const rules::ChatRow* row = index.isValid() ? shownRow(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case ChatIdRole:
        return row->chatId;
    case CardIdRole:
        return row->cardId();
    case TitleRole:
        return displayText::cut(row->title());
    case AvatarRole:
        return row->avatarUrl();
    case LastMessageRole:
        return displayText::cut(row->lastMessageText());
    case TimeLabelRole:
        return row->timeLabel();
    case UnreadRole:
        return row->unread;
    case UnreadBadgeRole:
        return row->unreadBadge();
    case ProductInfoRole:
        return displayText::cut(row->productInfo());
    case AccountLabelRole:
        if (row->accountKey.isEmpty() && row->accountName.isEmpty())
            return QString();
        if (const auto it = m_accountLabels.constFind(row->accountKey); it != m_accountLabels.cend())
            return displayText::cut(*it);
        return row->accountName.isEmpty() ? QStringLiteral("Неизвестный аккаунт")
                                          : displayText::cut(row->accountName);
    case AwaitingRole:
        return row->awaiting;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
    return {
        {ChatIdRole, "chatId"},
        {CardIdRole, "cardId"},
        {TitleRole, "title"},
        {AvatarRole, "avatarUrl"},
        {LastMessageRole, "lastMessage"},
        {TimeLabelRole, "timeLabel"},
        {UnreadRole, "unread"},
        {UnreadBadgeRole, "unreadBadge"},
        {ProductInfoRole, "productInfo"},
        {AccountLabelRole, "accountLabel"},
        {AwaitingRole, "awaiting"},
    };
}

namespace {
int awaitingIn(const QList<rules::ChatRow>& rows) {
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const rules::ChatRow& r) { return r.awaiting; }));
}
} // namespace

bool ChatListModel::readHere(const rules::ChatRow& row) const {
    return ChatEvents::instance().readHere(row.accountKey.isEmpty() ? m_account : row.accountKey, row.chatId,
                                           row.lastMessageId, row.lastCreated);
}

void ChatListModel::applyReadMarks(QList<rules::ChatRow>& rows) const {
    for (rules::ChatRow& row : rows) {
        if (row.unread && readHere(row))
            row.unread = false;
    }
}

void ChatListModel::markRead(const QString& account, const QString& chatId) {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        rules::ChatRow& row = m_rows[i];
        if (!row.unread || row.chatId != chatId ||
            !(account.isEmpty() || row.accountKey.isEmpty() || row.accountKey == account) || !readHere(row))
            continue;
        row.unread = false;
        // Redrawn where it stands: a card does not leave the list under the seller's eyes.
        const qsizetype at = m_shown.indexOf(int(i));
        if (at >= 0)
            Q_EMIT dataChanged(index(int(at)), index(int(at)), {UnreadRole});
    }
}

void ChatListModel::setAwaiting(int count) {
    if (count == m_awaiting)
        return;
    m_awaiting = count;
    Q_EMIT awaitingCountChanged();
}

void ChatListModel::setRows(QList<rules::ChatRow> rows) {
    applyReadMarks(rows);
    beginResetModel();
    m_rows = std::move(rows);
    m_index.clear();
    for (const rules::ChatRow& row : std::as_const(m_rows))
        m_index.add(rules::rowOrder(row));
    showAll(m_rows.size());
    endResetModel();
    setAwaiting(awaitingIn(m_rows));
}

void ChatListModel::appendRows(QList<rules::ChatRow> rows, const QList<int>& shownOfThem) {
    applyReadMarks(rows);
    const int offset = int(m_rows.size());
    for (const rules::ChatRow& row : std::as_const(rows))
        m_index.add(rules::rowOrder(row));
    const int added = awaitingIn(rows);
    m_rows.append(std::move(rows));
    setAwaiting(m_awaiting + added);
    if (shownOfThem.isEmpty())
        return;
    const int at = shownCount();
    beginInsertRows(QModelIndex(), at, at + int(shownOfThem.size()) - 1);
    for (int i : shownOfThem)
        m_shown.append(offset + i);
    endInsertRows();
}

void ChatListModel::refreshTimeLabels(const QDateTime& now) {
    if (rules::refreshTimeLabels(m_rows, now) == 0 || m_shown.isEmpty())
        return;
    // One signal for the whole list: the delegates in view re-read one role, cheaply.
    Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1), {TimeLabelRole});
}

void ChatListModel::setAccountLabels(QHash<QString, QString> labels) {
    if (labels == m_accountLabels)
        return;
    m_accountLabels = std::move(labels);
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1), {AccountLabelRole});
}

void ChatListModel::mergeRows(QList<rules::ChatRow> added) {
    applyReadMarks(added);
    const QList<int> oldToNew = rules::mergeRows(m_rows, std::move(added));
    // The rows no old row went to are the ones added.
    QList<bool> old(m_rows.size(), false);
    for (int i : oldToNew)
        old[i] = true;
    int awaiting = m_awaiting;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!old[i]) {
            m_index.add(rules::rowOrder(m_rows[i]));
            awaiting += m_rows[i].awaiting ? 1 : 0;
        }
    }
    remapShown(oldToNew);
    setAwaiting(awaiting);
}

int ChatListModel::applyChange(const QString& accountKey, const QString& chatId,
                               const boost::json::object& lastMessage, const avito::ChatObject* chat,
                               rules::Variant variant, const QDateTime& now, const RowTest& passes) {
    if (chatId.isEmpty())
        return -1;
    const qsizetype k = m_index.find(m_rows, rules::rowOrder, accountKey, chatId);
    if (k < 0)
        return -1;

    rules::ChatRow updated = m_rows[k];
    rules::applyLastMessage(updated, lastMessage, chat, variant, now);
    if (updated.unread && readHere(updated))
        updated.unread = false;
    // Its place among the other rows, in the index space before the move.
    const auto others = [&](qsizetype from, qsizetype to) {
        return std::partition_point(m_rows.begin() + from, m_rows.begin() + to,
                                    [&](const rules::ChatRow& r) { return rules::newerFirst(r, updated); }) -
               m_rows.begin();
    };
    qsizetype p = others(0, k);
    if (p == k)
        p = others(k + 1, m_rows.size()) - 1;
    const bool show = passes ? passes(updated) : true;
    const int awaiting = m_awaiting + int(updated.awaiting) - int(m_rows[k].awaiting);
    m_index.remove(rules::rowOrder(m_rows[k]));
    m_index.add(rules::rowOrder(updated));
    std::function<bool(int)> shownBefore;
    if (m_shownLess)
        shownBefore = [&](int i) { return m_shownLess(m_rows[i], updated); };
    const int at = moveRow(
        k, p, show, [&] { placeRow(m_rows, k, p, std::move(updated)); }, shownBefore);
    setAwaiting(awaiting);
    return at;
}
