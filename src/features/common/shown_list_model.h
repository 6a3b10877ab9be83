#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>
#include <functional>
#include <vector>

// A list model that shows a subset of its rows, by ascending index or in a sort of the
// view's own. Changing the subset is told as runs of removals and insertions, and one row changing its place
// as one move, so views keep their delegates and their scroll position. Derived models hold the rows.
//
// The order can be held while the user points at the list: a row that would move stays where
// it is (its data still changes) and `orderWaiting` says a new order is waiting; releasing
// the hold, or applyWaitingOrder(), moves the rows to their places, one move per row out of
// place. Insertions and removals are not held: only reordering moves rows under the pointer.
class ShownListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool orderHeld READ orderHeld WRITE setOrderHeld NOTIFY orderHeldChanged)
    Q_PROPERTY(bool orderWaiting READ orderWaiting NOTIFY orderWaitingChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    bool orderHeld() const { return m_orderHeld; }
    // Released with a new order waiting, the rows move to their places.
    void setOrderHeld(bool held);
    bool orderWaiting() const { return m_orderWaiting; }
    // The rows go to their places now; the hold stays on for later changes.
    Q_INVOKABLE void applyWaitingOrder();

Q_SIGNALS:
    void orderHeldChanged();
    void orderWaitingChanged();

public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int shownCount() const { return int(m_shown.size() - (m_gapEnd - m_gapBegin)); }
    // Shows the rows at these indexes, in this order. The rows shown before and now keep
    // their order when a filter changed (ascending, or the view's own sort): told as removals
    // and insertions. Rows that changed their order among themselves reset the view.
    void setShown(QList<int> shown);
    // The shown rows' indexes, in shown order.
    QList<int> shownIndexes() const;

protected:
    // Whether the row at index a is shown before the row at index b: by index unless the
    // derived model shows its rows in a sort of its own.
    virtual bool shownBeforeIndex(int a, int b) const { return a < b; }
    // The row index behind a shown position; -1 outside the list.
    int shownIndex(int position) const;
    // Every one of `count` rows shown; call inside a model reset.
    void showAll(qsizetype count);
    // The rows were re-indexed by an order-keeping mapping (old index -> new index); the
    // shown rows stay where they are.
    void remapShown(const QList<int>& oldToNew);
    // Row k goes to index p (in the order without it): `moveStorage` moves it in the
    // derived model's rows at the right moment. `show` tells whether it is shown afterwards.
    // Emits one move, insertion or removal, and a change of the row. Gives its shown
    // position, -1 when hidden. When the shown rows are in an order of their own (not by
    // index), `shownBefore(i)` tells whether the row now at index i is shown before the
    // moved row in its new state.
    int moveRow(qsizetype k, qsizetype p, bool show, const std::function<void()>& moveStorage,
                const std::function<bool(int)>& shownBefore = {});
    // Row k of `rows` becomes `row` at index p, the rows between shifting by one: one move
    // each (QList::move swaps them, three moves each).
    template <class Row> static void placeRow(QList<Row>& rows, qsizetype k, qsizetype p, Row row) {
        Row* const b = rows.data();
        if (p < k)
            std::move_backward(b + p, b + k, b + k + 1);
        else if (p > k)
            std::move(b + k + 1, b + p + 1, b + k);
        b[p] = std::move(row);
    }

    // The shown rows' indexes. While a change is being told, the slots [m_gapBegin,
    // m_gapEnd) are not part of the list: each row is moved once across the gap, so a
    // keystroke costs one pass over the list however many runs it removes or inserts.
    QList<int> m_shown;
    qsizetype m_gapBegin = 0;
    qsizetype m_gapEnd = 0;

private:
    void setOrderWaiting(bool waiting);
    // The shown rows are in their order (shownBeforeIndex).
    bool shownInOrder() const;
    // The shown rows, a permutation of `target`, are brought to its order with one move per
    // row out of place (those outside a longest run already in order). `inRun`: per row
    // index, whether it is in that run (staysInRun).
    void reorderTo(const QList<int>& target, const std::vector<bool>& inRun);
    // Marks the longest run of shown rows already in the order `place` gives (rows with no
    // place are skipped); gives how many placed rows are outside it.
    int staysInRun(const std::vector<int>& place, std::vector<bool>& inRun) const;

    // More rows out of place than this: the view is reset rather than told of each move.
    static constexpr int kMaxMoves = 64;
    bool m_orderHeld = false;
    bool m_orderWaiting = false;

    // place: each row index's position in the new list, -1 when it goes.
    void removeMissing(const std::vector<int>& place);
    void insertMissing(const QList<int>& shown);
};
