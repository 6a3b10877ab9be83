/*
 * Serves the chat cards to the view and keeps the shown list in step with the rows. Each call that
 * brings new rows (setRows, replaceRows, appendRows, mergeRows, applyChange) first clears unread
 * marks the reader already saw, keeps the order index and the awaiting count current, and tells
 * the view only the changes it needs. replaceRows turns a fresh read into removals, moves and
 * insertions, and falls back to a reset past 64 moves. applyChange moves one updated row to its
 * newest-first place.
 */
#include "chat_list_model.h"

#include "features/common/display_text.h"
#include "services/chat_events.h"

#include <algorithm>

const rules::ChatRow* ChatListModel::shownRow(int position) const {
    // shownIndex maps a shown position to an index into m_rows, or below zero outside the list.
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
        // A row that names neither key nor name comes from one account's list, so it shows no
        // label.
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
    // A row with no account key is read under the list's own account set by setAccount.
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
        // An empty account on either side matches any account; an empty argument comes from a
        // reader that could not tell it.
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
    // Read marks are applied before the reset, so the view never draws a mark already cleared.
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

void ChatListModel::replaceRows(QList<rules::ChatRow> rows, const QList<int>& shown) {
    // More cards out of place than this: the view is reset rather than told of each move.
    constexpr qsizetype kMaxMoves = 64;
    applyReadMarks(rows);
    // Cards are matched by account key and chat id; if one key appears twice, the later index
    // wins, since QHash::insert replaces.
    const auto keyOf = [](const rules::ChatRow& r) { return std::pair(r.accountKey, r.chatId); };
    QHash<std::pair<QString, QString>, int> newIndex;
    newIndex.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        newIndex.insert(keyOf(rows[i]), int(i));
    // Rows the filter hides keep -1, so their old cards count as removed.
    std::vector<int> targetOfNew(size_t(rows.size()), -1); // new index -> shown position
    for (qsizetype p = 0; p < shown.size(); ++p)
        targetOfNew[size_t(shown[p])] = int(p);
    const auto targetOfOld = [&](int oldIndex) {
        const auto it = newIndex.constFind(keyOf(m_rows[oldIndex]));
        return it == newIndex.cend() ? -1 : targetOfNew[size_t(*it)];
    };

    // The cards that stay, by their place now, and the longest run already in the new order.
    std::vector<int> target(size_t(m_shown.size()));
    for (qsizetype p = 0; p < m_shown.size(); ++p)
        target[size_t(p)] = targetOfOld(m_shown[p]);
    std::vector<int> kept;
    for (int t : target)
        if (t >= 0)
            kept.push_back(t);
    // Finds the longest increasing run of targets: tails[l] is the smallest last target of a run
    // l+1 long, tailAt its place in kept, and previous links each entry to the one before it. For
    // kept 2,0,1,3 the run is 0,1,3, so only the card with target 2 moves.
    std::vector<int> tails, tailAt, previous(kept.size(), -1);
    for (size_t i = 0; i < kept.size(); ++i) {
        const size_t l = size_t(std::lower_bound(tails.begin(), tails.end(), kept[i]) - tails.begin());
        if (l > 0)
            previous[i] = tailAt[l - 1];
        if (l == tails.size()) {
            tails.push_back(kept[i]);
            tailAt.push_back(int(i));
        } else {
            tails[l] = kept[i];
            tailAt[l] = int(i);
        }
    }
    std::vector<bool> inRun(kept.size(), false);
    // Walks back from the end of the longest run through previous and marks its cards, which never
    // move.
    for (int i = tailAt.empty() ? -1 : tailAt.back(); i >= 0; i = previous[size_t(i)])
        inRun[size_t(i)] = true;
    // Each kept card outside the run costs exactly one move.
    const qsizetype moves = qsizetype(kept.size() - tails.size());

    const auto reindex = [this] {
        m_index.clear();
        for (const rules::ChatRow& row : std::as_const(m_rows))
            m_index.add(rules::rowOrder(row));
        setAwaiting(awaitingIn(m_rows));
    };
    // Past the limit, the rows, the shown list and the index are all replaced in one reset.
    if (moves > kMaxMoves) {
        beginResetModel();
        m_rows = std::move(rows);
        m_shown = shown;
        m_gapBegin = m_gapEnd = 0;
        endResetModel();
        reindex();
        return;
    }

    // The new rows go after the old ones until every change is told: each card the view asks
    // for meanwhile is one that exists.
    const int offset = int(m_rows.size());
    m_rows.append(std::move(rows));

    // Removals, from the end, a run at a time.
    for (qsizetype p = m_shown.size() - 1; p >= 0;) {
        // Working from the end leaves earlier positions unchanged: targets [-1,3,-1,-1] remove
        // positions 2..3, then 0.
        if (target[size_t(p)] >= 0) {
            --p;
            continue;
        }
        qsizetype first = p;
        while (first > 0 && target[size_t(first - 1)] < 0)
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(p));
        m_shown.remove(first, p - first + 1);
        endRemoveRows();
        p = first - 1;
    }
    // After the removals, the shown cards are exactly the kept ones in their old order, so placed
    // mirrors m_shown.
    QList<int> placed; // the target of each shown card, as they stand
    for (int t : kept)
        placed.push_back(t);

    // Moves: each card outside the run goes right after the card before it in the new order,
    // taken in that order, so the cards it follows are already in place.
    std::vector<size_t> outOfRun;
    for (size_t i = 0; i < kept.size(); ++i)
        if (!inRun[i])
            outOfRun.push_back(i);
    // Taking cards by ascending target means each card's predecessor in the new order is already
    // placed.
    std::sort(outOfRun.begin(), outOfRun.end(), [&](size_t a, size_t b) { return kept[a] < kept[b]; });
    for (size_t i : outOfRun) {
        const int t = kept[i];
        const qsizetype from = placed.indexOf(t);
        qsizetype before = -1; // the card with the largest target below t
        for (qsizetype p = 0; p < placed.size(); ++p)
            if (placed[p] < t && (before < 0 || placed[p] > placed[before]))
                before = p;
        // With no smaller target, the card goes to the front.
        const qsizetype to = before + 1;
        // A card already right after its predecessor needs no move.
        if (to == from || to == from + 1)
            continue;
        beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(to));
        // Qt counts the move's destination before the removal, while QList::move counts it after:
        // moving from 1 to 4 lands at 3.
        const qsizetype dest = to > from ? to - 1 : to;
        placed.move(from, dest);
        m_shown.move(from, dest);
        endMoveRows();
    }

    // Insertions, in the new order: every card before each one is already in place.
    for (qsizetype p = 0; p < shown.size();) {
        // Kept cards hold ascending targets after the moves, so placed[p] == p means position p is
        // already correct.
        if (p < placed.size() && placed[p] == int(p)) {
            ++p;
            continue;
        }
        // The run ends where the next card already shown is (the shown targets ascend).
        const qsizetype last = (p < placed.size() ? placed[p] : shown.size()) - 1;
        beginInsertRows(QModelIndex(), int(p), int(last));
        for (qsizetype q = p; q <= last; ++q) {
            placed.insert(q, int(q));
            // Inserted cards point into the appended fresh rows, which start at offset.
            m_shown.insert(q, offset + shown[q]);
        }
        endInsertRows();
        p = last + 1;
    }

    // The cards that stayed now read their fresh rows; the old rows go.
    for (qsizetype p = 0; p < m_shown.size(); ++p)
        m_shown[p] = shown[p];
    // Dropping the old rows moves the fresh ones to index 0, so the shown[p] values written above
    // now index them directly.
    m_rows.remove(0, offset);
    // Every remaining card now reads a fresh row, so all of them are redrawn.
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1));
    // The order index and the awaiting count are rebuilt from the fresh rows alone.
    reindex();
}

void ChatListModel::appendRows(QList<rules::ChatRow> rows, const QList<int>& shownOfThem) {
    applyReadMarks(rows);
    // shownOfThem indexes into rows; offset turns those into indexes into m_rows after the append.
    const int offset = int(m_rows.size());
    for (const rules::ChatRow& row : std::as_const(rows))
        m_index.add(rules::rowOrder(row));
    const int added = awaitingIn(rows);
    m_rows.append(std::move(rows));
    setAwaiting(m_awaiting + added);
    if (shownOfThem.isEmpty())
        return;
    // Appended cards always go after every card shown now.
    const int at = shownCount();
    beginInsertRows(QModelIndex(), at, at + int(shownOfThem.size()) - 1);
    for (int i : shownOfThem)
        m_shown.append(offset + i);
    endInsertRows();
}

void ChatListModel::refreshTimeLabels(const QDateTime& now) {
    // rules::refreshTimeLabels gives the number of labels it changed, so zero means nothing to
    // redraw.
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
    // rules::mergeRows gives each old row's new index; rows that no old row maps to are the added
    // ones.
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
    // Shown cards keep their places and follow their rows to the new indexes.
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

    // Works on a copy, so m_rows[k] stays intact for the order search and the awaiting difference.
    rules::ChatRow updated = m_rows[k];
    rules::applyLastMessage(updated, lastMessage, chat, variant, now);
    if (updated.unread && readHere(updated))
        updated.unread = false;
    // Its place among the other rows, in the index space before the move.
    const auto others = [&](qsizetype from, qsizetype to) {
        // Relies on m_rows being newest-first: it finds the first row that updated is not placed
        // behind.
        return std::partition_point(m_rows.begin() + from, m_rows.begin() + to,
                                    [&](const rules::ChatRow& r) { return rules::newerFirst(r, updated); }) -
               m_rows.begin();
    };
    // First looks among the rows before k; if updated belongs before none of them, it looks after
    // k and subtracts one, since removing k shifts those rows. For rows A,B,C(k=2),D with updated
    // newer than A, p is 0; if it is still newer than D only, p stays 2.
    qsizetype p = others(0, k);
    if (p == k)
        p = others(k + 1, m_rows.size()) - 1;
    // Without a test, the row counts as shown.
    const bool show = passes ? passes(updated) : true;
    // The difference is taken before m_rows[k] is replaced, so a row that turned awaiting adds one
    // and one that stopped removes one.
    const int awaiting = m_awaiting + int(updated.awaiting) - int(m_rows[k].awaiting);
    // The index entry is swapped because the row's order key may change with its new last message.
    m_index.remove(rules::rowOrder(m_rows[k]));
    m_index.add(rules::rowOrder(updated));
    std::function<bool(int)> shownBefore;
    // With a custom shown order, moveRow is given a comparison against updated to place the card;
    // otherwise it gets none.
    if (m_shownLess)
        shownBefore = [&](int i) { return m_shownLess(m_rows[i], updated); };
    const int at = moveRow(
        k, p, show, [&] { placeRow(m_rows, k, p, std::move(updated)); }, shownBefore);
    setAwaiting(awaiting);
    return at;
}
