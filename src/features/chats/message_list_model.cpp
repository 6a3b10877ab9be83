#include "message_list_model.h"

namespace {

// The view picks an icon and a style by these names.
QString kindName(rules::MessageKind kind) {
    switch (kind) {
    case rules::MessageKind::Text:
        return QStringLiteral("text");
    case rules::MessageKind::Link:
        return QStringLiteral("link");
    case rules::MessageKind::Image:
        return QStringLiteral("image");
    case rules::MessageKind::Item:
        return QStringLiteral("item");
    case rules::MessageKind::Location:
        return QStringLiteral("location");
    case rules::MessageKind::Voice:
        return QStringLiteral("voice");
    case rules::MessageKind::Call:
        return QStringLiteral("call");
    case rules::MessageKind::Deleted:
        return QStringLiteral("deleted");
    case rules::MessageKind::Other:
        break;
    }
    return QStringLiteral("other");
}

} // namespace

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& e = m_entries[index.row()];
    const rules::MessageRow& r = e.row;
    switch (role) {
    case TextRole:
        return r.text;
    case TimeRole:
        return r.time;
    case MineRole:
        return r.mine;
    case KindRole:
        return kindName(r.kind);
    case ImageUrlRole:
        return r.imageUrl;
    case HasItemRole:
        return r.item.has_value();
    case ItemTitleRole:
        return r.item ? r.item->title : QString();
    case ItemPriceRole:
        return r.item ? r.item->price : QString();
    case ItemUrlRole:
        return r.item ? r.item->url : QString();
    case ItemImageRole:
        return r.item ? r.item->imageUrl : QString();
    case SendStateRole:
        return int(e.state);
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {
        {TextRole, "text"},           {TimeRole, "time"},           {MineRole, "mine"},
        {KindRole, "kind"},           {ImageUrlRole, "imageUrl"},   {HasItemRole, "hasItem"},
        {ItemTitleRole, "itemTitle"}, {ItemPriceRole, "itemPrice"}, {ItemUrlRole, "itemUrl"},
        {ItemImageRole, "itemImage"}, {SendStateRole, "sendState"},
    };
}

void MessageListModel::setEntries(QList<Entry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void MessageListModel::append(Entry entry) {
    const int at = int(m_entries.size());
    beginInsertRows(QModelIndex(), at, at);
    m_entries.append(std::move(entry));
    endInsertRows();
}

int MessageListModel::positionOf(int localId) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].localId == localId)
            return int(i);
    }
    return -1;
}

void MessageListModel::setSendState(int position, SendState state) {
    if (position < 0 || position >= m_entries.size() || m_entries[position].state == state)
        return;
    m_entries[position].state = state;
    const QModelIndex at = index(position);
    Q_EMIT dataChanged(at, at, {SendStateRole});
}
