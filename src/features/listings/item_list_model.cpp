/*
 * Serves the items screen's cards to QML. Every row is held in m_rows, and the base class's shown
 * indexes map each view position to one of those rows, so data and shownRow both go through
 * shownIndex first. setRows swaps the rows and empties the shown list inside a model reset.
 * appendRows only grows m_rows, so new rows appear only once the owner sets the shown indexes
 * again. patchPrice edits rows in place and redraws only the shown ones.
 */
#include "item_list_model.h"

#include "core/rules/formats.h"

#include <algorithm>

const rules::ItemRow* ItemListModel::shownRow(int position) const {
    // A negative index means the position is outside the shown list, and the caller then gets
    // null.
    const int i = shownIndex(position);
    return i < 0 ? nullptr : &m_rows[i];
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    const rules::ItemRow* row = index.isValid() ? shownRow(index.row()) : nullptr;
    if (!row)
        return {};
    const QVariantMap& item = row->item;
    switch (role) {
    case ItemIdRole:
        return row->id;
    case TitleRole:
        return row->title.isEmpty() ? QStringLiteral("Без названия") : row->title;
    case PriceTextRole:
        return rules::rublesOf(item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value")));
    case StatusLabelRole:
        return rules::statusChip(row->status).label;
    case StatusColourRole:
        return rules::statusChip(row->status).colour;
    case StatusIconRole:
        return rules::statusChip(row->status).icon;
    case CategoryTextRole:
        // Both a category key in the listing and a resolved name are needed; otherwise the
        // placeholder shows.
        return row->item.contains(QStringLiteral("category")) && !row->categoryName.isEmpty()
                   ? row->categoryName
                   : QStringLiteral("Категория");
    case LocationTextRole: {
        const QString name =
            item.value(QStringLiteral("location")).toMap().value(QStringLiteral("name")).toString();
        return name.isEmpty() ? QStringLiteral("Город") : name;
    }
    case DescriptionRole:
        return item.value(QStringLiteral("description")).toString();
    case ImageUrlRole:
    // The two roles share one read of the image list; the address comes from the first image only,
    // and is empty when there are none.
    case HasImageRole: {
        const QVariantList images = item.value(QStringLiteral("images")).toList();
        if (role == HasImageRole)
            return !images.isEmpty();
        return images.isEmpty() ? QString() : images.first().toMap().value(QStringLiteral("url")).toString();
    }
    case DraftRole:
        return row->draft;
    default:
        return {};
    }
}

QHash<int, QByteArray> ItemListModel::roleNames() const {
    return {
        {ItemIdRole, "itemId"},
        {TitleRole, "title"},
        {PriceTextRole, "priceText"},
        {StatusLabelRole, "statusLabel"},
        {StatusColourRole, "statusColour"},
        {StatusIconRole, "statusIcon"},
        {CategoryTextRole, "categoryText"},
        {LocationTextRole, "locationText"},
        {DescriptionRole, "description"},
        {ImageUrlRole, "imageUrl"},
        {HasImageRole, "hasImage"},
        {DraftRole, "draft"},
    };
}

void ItemListModel::setRows(QList<rules::ItemRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // Old shown indexes could point past the new rows, so they are dropped inside the same reset.
    m_shown.clear();
    endResetModel();
}

void ItemListModel::appendRows(QList<rules::ItemRow> rows) {
    // No model signal is sent: the view's rows are the shown indexes, which this does not change.
    m_rows.append(std::move(rows));
}

void ItemListModel::patchPrice(qint64 itemId, qint64 price) {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        rules::ItemRow& row = m_rows[i];
        // Drafts keep their own price and are skipped; each non-draft row with this id is updated.
        if (row.draft || row.id != itemId)
            continue;
        row.item.insert(QStringLiteral("price"), QVariantMap{{QStringLiteral("value"), price}});
        // Shown indexes ascend.
        const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), int(i));
        // A binary search over the shown indexes gives the view position of row i, or -1 when it
        // is hidden. Example: with shown {0, 4, 9} and i 4, at is 1.
        const qsizetype at = it != m_shown.end() && *it == int(i) ? it - m_shown.begin() : -1;
        if (at >= 0)
            Q_EMIT dataChanged(index(int(at)), index(int(at)), {PriceTextRole});
    }
}
