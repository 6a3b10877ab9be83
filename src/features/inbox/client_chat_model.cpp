/*
 * Holds the loaded client-chat rows in newest-first order, plus an index keyed by clientRowOrder
 * for finding a changed chat's row. Only the shown subset kept by the ShownListModel base is
 * exposed to QML, through eight roles. setRows resets everything, replaceRow updates and moves one
 * row while keeping the index in step, and refreshTimeLabels rewrites only the labels.
 */
#include "client_chat_model.h"

#include "core/rules/chat_time.h"
#include "display_text.h"

#include <algorithm>

// Positions count within the shown list and are mapped through shownRow, so an invalid index or a
// position past the shown list gives an empty QVariant.
QVariant ClientChatModel::data(const QModelIndex& index, int role) const {
    const rules::ClientChatRow* row = index.isValid() ? shownRow(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case ChatIdRole:
        return row->chatId;
    case NameRole:
        return displayText::cut(row->name);
    case InitialRole:
        return row->initial;
    case ItemTitleRole:
        return displayText::cut(row->itemTitle);
    case PriceRole:
        return row->priceText;
    case LastTextRole:
        return displayText::cut(row->lastText);
    case TimeLabelRole:
        return row->timeLabel;
    case UnreadRole:
        return row->unreadText;
    default:
        return {};
    }
}

QHash<int, QByteArray> ClientChatModel::roleNames() const {
    return {
        {ChatIdRole, "chatId"},       {NameRole, "clientName"},   {InitialRole, "initial"},
        {ItemTitleRole, "itemTitle"}, {PriceRole, "priceText"},   {LastTextRole, "lastText"},
        {TimeLabelRole, "timeLabel"}, {UnreadRole, "unreadText"},
    };
}

void ClientChatModel::setRows(QList<rules::ClientChatRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // The index is rebuilt from scratch with the rows, so it never keeps keys of rows from an
    // earlier load.
    m_index.clear();
    for (const rules::ClientChatRow& row : std::as_const(m_rows))
        m_index.add(rules::clientRowOrder(row));
    showAll(m_rows.size());
    endResetModel();
}

const rules::ClientChatRow* ClientChatModel::shownRow(int position) const {
    const int i = shownIndex(position);
    return i < 0 ? nullptr : &m_rows[i];
}

int ClientChatModel::indexOf(const QString& account, const QString& chatId) const {
    return int(m_index.find(m_rows, rules::clientRowOrder, account, chatId));
}

// Finds the new place in two passes using clientNewerFirst. Example with keys A10 B8 C6 D4, where
// B (k=1) becomes 5: place(0,1) returns 1, which equals k. Then place(2,4) stops at D and returns
// 3, and subtracting 1 gives 2. Counted after B is taken out, the result is A C B D.
int ClientChatModel::replaceRow(int k, rules::ClientChatRow row, bool shown) {
    const auto place = [&](qsizetype from, qsizetype to) {
        return std::partition_point(
                   m_rows.begin() + from, m_rows.begin() + to,
                   [&](const rules::ClientChatRow& r) { return rules::clientNewerFirst(r, row); }) -
               m_rows.begin();
    };
    qsizetype p = place(0, k);
    if (p == k)
        p = place(k + 1, m_rows.size()) - 1;
    // The old key is removed before the row is replaced, because it is derived from the old row's
    // contents.
    m_index.remove(rules::clientRowOrder(m_rows[k]));
    m_index.add(rules::clientRowOrder(row));
    return moveRow(k, p, shown, [&] { placeRow(m_rows, k, p, std::move(row)); });
}

// A row with no creation time gets an empty label. Only the shown range is redrawn, since data
// answers only for shown positions.
void ClientChatModel::refreshTimeLabels(const QDateTime& now) {
    for (rules::ClientChatRow& row : m_rows)
        row.timeLabel = row.created.isEmpty() ? QString() : rules::formatTime(row.created, now);
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1), {TimeLabelRole});
}
