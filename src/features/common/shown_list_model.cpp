#include "shown_list_model.h"

#include <algorithm>
#include <numeric>

int ShownListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownCount();
}

int ShownListModel::shownIndex(int position) const {
    if (position < 0 || position >= shownCount())
        return -1;
    return m_shown[position < m_gapBegin ? position : position + (m_gapEnd - m_gapBegin)];
}

QList<int> ShownListModel::shownIndexes() const {
    QList<int> out;
    out.reserve(shownCount());
    for (int p = 0; p < shownCount(); ++p)
        out.append(shownIndex(p));
    return out;
}

void ShownListModel::showAll(qsizetype count) {
    m_shown.resize(count);
    std::iota(m_shown.begin(), m_shown.end(), 0);
    m_gapBegin = m_gapEnd = 0;
    setOrderWaiting(false);
}

void ShownListModel::remapShown(const QList<int>& oldToNew) {
    for (int& i : m_shown)
        i = oldToNew[i];
}

void ShownListModel::setShown(QList<int> shown) {
    // A keystroke that finds the same rows changes nothing. Compared element by element: Qt
    // 6.4's list equality hands memcmp the null data of an empty list, which is undefined.
    if (std::ranges::equal(shown, m_shown))
        return;
    // Each row's place in the new list, -1 when it goes.
    int rows = 0;
    for (int i : std::as_const(m_shown))
        rows = std::max(rows, i + 1);
    for (int i : std::as_const(shown))
        rows = std::max(rows, i + 1);
    std::vector<int> place(size_t(rows), -1);
    for (qsizetype j = 0; j < shown.size(); ++j)
        place[size_t(shown[j])] = int(j);
    // Filtering keeps the rows' order, whichever order the view shows them in, so the rows
    // that stay are in the same order in both lists: the change is a run of removals, then of
    // insertions, and the rows that stay keep their delegates (and the view its place). Rows
    // that changed places (a held order released, a chat that moved meanwhile) move one by
    // one; a new order of many rows (another sort) resets the view.
    std::vector<bool> inRun;
    const int outOfPlace = staysInRun(place, inRun);
    if (outOfPlace > kMaxMoves) {
        beginResetModel();
        m_shown = std::move(shown);
        endResetModel();
        setOrderWaiting(m_orderWaiting && !shownInOrder());
        return;
    }
    std::vector<bool> stays;
    if (outOfPlace > 0) {
        stays.assign(place.size(), false);
        for (int i : std::as_const(m_shown))
            stays[size_t(i)] = place[size_t(i)] >= 0;
    }
    removeMissing(place);
    if (outOfPlace > 0) {
        QList<int> kept;
        kept.reserve(m_shown.size());
        for (int i : std::as_const(shown)) {
            if (stays[size_t(i)])
                kept.append(i);
        }
        reorderTo(kept, inRun);
    }
    insertMissing(shown);
    setOrderWaiting(m_orderWaiting && !shownInOrder());
}

int ShownListModel::staysInRun(const std::vector<int>& place, std::vector<bool>& inRun) const {
    // Longest increasing run of places, by patience sorting: O(n log n).
    std::vector<int> rowsOf;   // shown rows with a place, in shown order
    std::vector<int> tails;    // per run length, the position in rowsOf ending the best run
    std::vector<int> previous; // per position in rowsOf, the one before it in its run
    int rows = 0;
    for (int i : std::as_const(m_shown))
        rows = std::max(rows, i + 1);
    inRun.assign(size_t(std::max<size_t>(size_t(rows), place.size())), false);
    for (int i : std::as_const(m_shown)) {
        if (size_t(i) >= place.size() || place[size_t(i)] < 0)
            continue;
        const int at = int(rowsOf.size());
        rowsOf.push_back(i);
        const auto longer =
            std::lower_bound(tails.begin(), tails.end(), place[size_t(i)],
                             [&](int pos, int value) { return place[size_t(rowsOf[size_t(pos)])] < value; });
        previous.push_back(longer == tails.begin() ? -1 : *(longer - 1));
        if (longer == tails.end())
            tails.push_back(at);
        else
            *longer = at;
    }
    for (int pos = tails.empty() ? -1 : tails.back(); pos >= 0; pos = previous[size_t(pos)])
        inRun[size_t(rowsOf[size_t(pos)])] = true;
    return int(rowsOf.size() - tails.size());
}

void ShownListModel::reorderTo(const QList<int>& target, const std::vector<bool>& inRun) {
    // Each row outside the run goes right after the row before it in the target, in target
    // order: that row is already where it belongs (in the run or placed), so one move each.
    for (qsizetype t = 0; t < target.size(); ++t) {
        const int row = target[t];
        if (inRun[size_t(row)])
            continue;
        const qsizetype from = m_shown.indexOf(row);
        const qsizetype after = t == 0 ? -1 : m_shown.indexOf(target[t - 1]);
        if (from == after + 1)
            continue;
        const qsizetype to = from < after ? after : after + 1;
        beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(after + 1));
        m_shown.move(from, to);
        endMoveRows();
    }
}

bool ShownListModel::shownInOrder() const {
    for (qsizetype i = 1; i < m_shown.size(); ++i) {
        if (shownBeforeIndex(m_shown[i], m_shown[i - 1]))
            return false;
    }
    return true;
}

void ShownListModel::setOrderWaiting(bool waiting) {
    if (waiting == m_orderWaiting)
        return;
    m_orderWaiting = waiting;
    Q_EMIT orderWaitingChanged();
}

void ShownListModel::setOrderHeld(bool held) {
    if (held == m_orderHeld)
        return;
    m_orderHeld = held;
    Q_EMIT orderHeldChanged();
    if (!held)
        applyWaitingOrder();
}

void ShownListModel::applyWaitingOrder() {
    if (!m_orderWaiting)
        return;
    QList<int> target = m_shown;
    std::stable_sort(target.begin(), target.end(), [this](int a, int b) { return shownBeforeIndex(a, b); });
    int rows = 0;
    for (int i : std::as_const(target))
        rows = std::max(rows, i + 1);
    std::vector<int> place(size_t(rows), -1);
    for (qsizetype j = 0; j < target.size(); ++j)
        place[size_t(target[j])] = int(j);
    std::vector<bool> inRun;
    staysInRun(place, inRun);
    reorderTo(target, inRun);
    setOrderWaiting(false);
}

void ShownListModel::removeMissing(const std::vector<int>& place) {
    // From the end, so the positions before stay valid. The list is m_shown[0, gapBegin)
    // then m_shown[gapEnd, end): a row that stays moves across the gap, a run that goes
    // only moves gapBegin.
    const qsizetype size = m_shown.size();
    m_gapBegin = m_gapEnd = size;
    const auto stays = [&](qsizetype i) { return place[size_t(m_shown[i])] >= 0; };
    for (qsizetype i = size - 1; i >= 0;) {
        if (stays(i)) {
            m_shown[--m_gapEnd] = m_shown[i];
            m_gapBegin = i;
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i > 0 && !stays(i - 1))
            --i;
        beginRemoveRows(QModelIndex(), int(i), int(last));
        m_gapBegin = i;
        endRemoveRows();
        --i;
    }
    m_shown.remove(0, m_gapEnd);
    m_gapBegin = m_gapEnd = 0;
}

void ShownListModel::insertMissing(const QList<int>& shown) {
    // Now the list is a subsequence of shown, in its order. It moves to the end of a buffer
    // as long as shown; from the front, a row that stays moves across the gap, a run that
    // comes is written into it.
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

int ShownListModel::moveRow(qsizetype k, qsizetype p, bool show, const std::function<void()>& moveStorage,
                            const std::function<bool(int)>& shownBefore) {
    qsizetype sp = -1;
    qsizetype np = 0; // shown rows that will come before it, itself not counted
    if (shownBefore) {
        sp = m_shown.indexOf(int(k));
        for (qsizetype i = 0; i < m_shown.size(); ++i)
            np += i != sp && shownBefore(m_shown[i]) ? 1 : 0;
    } else if (m_orderWaiting) {
        // A held order: the shown indexes are not ascending any more.
        sp = m_shown.indexOf(int(k));
        for (int i : std::as_const(m_shown))
            np += i != k && (p <= k ? i < p : i <= p) ? 1 : 0;
    } else {
        const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), int(k));
        sp = (at != m_shown.end() && *at == k) ? at - m_shown.begin() : -1;
        np = p <= k ? std::lower_bound(m_shown.begin(), m_shown.end(), int(p)) - m_shown.begin()
                    : std::upper_bound(m_shown.begin(), m_shown.end(), int(p)) - m_shown.begin() -
                          (sp >= 0 ? 1 : 0);
    }
    const auto commit = [&] {
        moveStorage();
        if (sp >= 0)
            m_shown.remove(sp);
        // The rows between the two places shift by one toward the place it left.
        for (int& i : m_shown) {
            if (p < k && i >= p && i < k)
                ++i;
            else if (p > k && i > k && i <= p)
                --i;
        }
        if (show)
            m_shown.insert(np, int(p));
    };
    if (sp >= 0 && show && sp != np && m_orderHeld) {
        // Under the pointer: the row changes where it is; its move waits for the release.
        np = sp;
        setOrderWaiting(true);
    }
    if (sp >= 0 && show) {
        if (sp != np) {
            beginMoveRows(QModelIndex(), int(sp), int(sp), QModelIndex(), int(np > sp ? np + 1 : np));
            commit();
            endMoveRows();
        } else {
            commit();
        }
        Q_EMIT dataChanged(index(int(np)), index(int(np)));
        return int(np);
    }
    if (sp >= 0) {
        beginRemoveRows(QModelIndex(), int(sp), int(sp));
        commit();
        endRemoveRows();
        return -1;
    }
    if (show) {
        beginInsertRows(QModelIndex(), int(np), int(np));
        commit();
        endInsertRows();
        return int(np);
    }
    commit();
    return -1;
}
