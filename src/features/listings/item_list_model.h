#pragma once

#include "core/rules/listing_rules.h"
#include "features/common/shown_list_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The items screen's cards: rows made once per load, and the indexes of those shown. A
// keystroke or a status change only changes the shown indexes, as row removals and
// insertions; pages arriving while the list is read are appended.
class ItemListModel : public ShownListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the items screen")
public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TitleRole,
        PriceTextRole,
        StatusLabelRole,
        StatusColourRole,
        StatusIconRole,
        CategoryTextRole,
        LocationTextRole,
        DescriptionRole,
        ImageUrlRole,
        HasImageRole,
        DraftRole,
    };

    using ShownListModel::ShownListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row; none is shown until setShown.
    void setRows(QList<rules::ItemRow> rows);
    // Adds rows after the others (not shown until setShown).
    void appendRows(QList<rules::ItemRow> rows);

    // A listing's new price, redrawn where it is shown.
    void patchPrice(qint64 itemId, qint64 price);

    const QList<rules::ItemRow>& rows() const { return m_rows; }
    const rules::ItemRow* shownRow(int position) const;

private:
    QList<rules::ItemRow> m_rows;
};
