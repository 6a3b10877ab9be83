#pragma once

#include "core/rules/chat_row.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The chat list's cards: rows computed once per load, and the indexes of those shown.
// Filtering only changes the shown indexes, as row removals and insertions (a reset only
// when a load replaces the rows); scrolling never goes back to the JSON.
class ChatListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat list screen")
public:
    enum Role {
        ChatIdRole = Qt::UserRole + 1,
        CardIdRole,
        TitleRole,
        AvatarRole,
        LastMessageRole,
        TimeLabelRole,
        UnreadRole,
        UnreadBadgeRole,
        ProductInfoRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row and shows them all.
    void setRows(QList<rules::ChatRow> rows);
    // Adds rows after the last one; shownOfThem: the indexes among them that the filter
    // keeps, ascending (they are shown after every card shown now).
    void appendRows(QList<rules::ChatRow> rows, const QList<int>& shownOfThem);
    // Shows the rows at these indexes, ascending as the filter keeps them.
    void setShown(QList<int> shown);
    // Re-derives the time labels and redraws the cards whose label changed.
    void refreshTimeLabels(const QDateTime& now);

    const QList<rules::ChatRow>& rows() const { return m_rows; }
    int shownCount() const { return int(m_shown.size() - (m_gapEnd - m_gapBegin)); }
    // The row behind a shown position; nullptr outside the list.
    const rules::ChatRow* shownRow(int position) const;

private:
    int shownIndex(qsizetype position) const {
        return m_shown[position < m_gapBegin ? position : position + (m_gapEnd - m_gapBegin)];
    }
    void removeMissing(const QList<int>& shown);
    void insertMissing(const QList<int>& shown);

    QList<rules::ChatRow> m_rows;
    // The shown rows' indexes. While a change is being told, the slots [m_gapBegin,
    // m_gapEnd) are not part of the list: each card is moved once across the gap, so a
    // keystroke costs one pass over the list however many runs it removes or inserts.
    QList<int> m_shown;
    qsizetype m_gapBegin = 0;
    qsizetype m_gapEnd = 0;
};
