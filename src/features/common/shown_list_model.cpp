#include "shown_list_model.h"

#include <algorithm>
#include <numeric>

int ShownListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int ShownListModel::shownIndex(int position) const {
    return position < 0 || position >= m_shown.size() ? -1 : m_shown[position];
}

void ShownListModel::showAll(qsizetype count) {
    m_shown.resize(count);
    std::iota(m_shown.begin(), m_shown.end(), 0);
}

void ShownListModel::remapShown(const QList<int>& oldToNew) {
    for (int& i : m_shown)
        i = oldToNew[i];
}

void ShownListModel::setShown(QList<int> shown) {
    // A keystroke that finds the same rows changes nothing.
    if (shown == m_shown)
        return;
    // Filtering keeps the rows' order, so the two lists are ascending: the change is a run
    // of removals, then of insertions, and the rows that stay keep their delegates (and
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

int ShownListModel::moveRow(qsizetype k, qsizetype p, bool show, const std::function<void()>& moveStorage) {
    const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), int(k));
    const qsizetype sp = (at != m_shown.end() && *at == k) ? at - m_shown.begin() : -1;
    // Shown rows that will come before it, itself not counted.
    const qsizetype np = p <= k ? std::lower_bound(m_shown.begin(), m_shown.end(), int(p)) - m_shown.begin()
                                : std::upper_bound(m_shown.begin(), m_shown.end(), int(p)) - m_shown.begin() -
                                      (sp >= 0 ? 1 : 0);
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
