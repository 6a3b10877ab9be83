#include "item_list_model.h"

#include <algorithm>

QString chipColour(const QString& name) {
    if (name == QLatin1String("green"))
        return QStringLiteral("#4CAF50");
    if (name == QLatin1String("orange"))
        return QStringLiteral("#FF9800");
    if (name == QLatin1String("red"))
        return QStringLiteral("#F44336");
    if (name == QLatin1String("blue"))
        return QStringLiteral("#2196F3");
    return QStringLiteral("#9E9E9E");
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

const rules::ItemRow* ItemListModel::shownRow(int position) const {
    if (position < 0 || position >= m_shown.size())
        return nullptr;
    return &m_rows[m_shown[position]];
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
        return rules::plainNumber(
                   item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value"))) +
               QStringLiteral(" ₽");
    case StatusLabelRole:
        return rules::statusChip(row->status).label;
    case StatusColourRole:
        return chipColour(rules::statusChip(row->status).colour);
    case StatusIconRole:
        return rules::statusChip(row->status).icon;
    case CategoryTextRole:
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
    m_shown.clear();
    endResetModel();
}

void ItemListModel::appendRows(QList<rules::ItemRow> rows) {
    m_rows.append(std::move(rows));
}

void ItemListModel::setShown(QList<int> shown) {
    if (shown == m_shown)
        return;
    // Both lists ascend (the filter keeps the rows' order): removals first, from the end so
    // the positions before stay valid, then the runs that are missing; the cards that stay
    // keep their delegates and the view its place.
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

void ItemListModel::patchPrice(qint64 itemId, qint64 price) {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        rules::ItemRow& row = m_rows[i];
        if (row.draft || row.id != itemId)
            continue;
        row.item.insert(QStringLiteral("price"), QVariantMap{{QStringLiteral("value"), price}});
        const qsizetype at = m_shown.indexOf(int(i));
        if (at >= 0)
            Q_EMIT dataChanged(index(int(at)), index(int(at)), {PriceTextRole});
    }
}
