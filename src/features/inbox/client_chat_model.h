#pragma once

#include "core/rules/client_chat.h"
#include "features/common/shown_list_model.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

// The messages screen's cards: one row per buyer conversation, made once per load, and
// the indexes of those shown.
class ClientChatModel : public ShownListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the messages screen")
public:
    enum Role {
        ChatIdRole = Qt::UserRole + 1,
        NameRole,
        InitialRole,
        ItemTitleRole,
        PriceRole,
        LastTextRole,
        TimeLabelRole,
        UnreadRole,
    };

    using ShownListModel::ShownListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row (in the order given) and shows them all.
    void setRows(QList<rules::ClientChatRow> rows);
    const QList<rules::ClientChatRow>& rows() const { return m_rows; }
    const rules::ClientChatRow* shownRow(int position) const;
    // The row of this account's chat; -1 when it is not listed.
    int indexOf(const QString& account, const QString& chatId) const;
    // The row at `index` is replaced and moved to its newest-first place. Gives its shown
    // position, -1 when hidden.
    int replaceRow(int index, rules::ClientChatRow row, bool shown);
    // Re-derives the time labels and redraws them.
    void refreshTimeLabels(const QDateTime& now);

private:
    QList<rules::ClientChatRow> m_rows;
    rules::ChatRowIndex m_index; // finds a changed chat's row
};
