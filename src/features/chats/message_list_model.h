#pragma once

#include "core/rules/chat_row.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The chat screen's bubbles, oldest first, with what each shows computed once. Messages
// written here carry a local id and their sending state until the next load.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")
public:
    // Unknown: the text went out but no clear answer came; the next history settles it.
    enum class SendState { Sent, Sending, Failed, Unknown };
    Q_ENUM(SendState)

    enum Role {
        TextRole = Qt::UserRole + 1,
        TimeRole,
        MineRole,
        KindRole,
        ImageUrlRole,
        HasItemRole,
        ItemTitleRole,
        ItemPriceRole,
        ItemUrlRole,
        ItemImageRole,
        SendStateRole,
        CutRole, // the text is longer than a bubble shows
    };

    struct Entry {
        rules::MessageRow row;
        int localId = 0; // 0: a message of the history
        SendState state = SendState::Sent;
        QString text;           // what was sent, for a retry
        qint64 sentAt = 0;      // when the latest attempt began (Unix seconds)
        bool inHistory = false; // a history read after the send began already holds the text
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(QList<Entry> entries);
    void append(Entry entry);
    // The bubble of a local message; -1 when a load has replaced it.
    int positionOf(int localId) const;
    void setSendState(int position, SendState state);
    void remove(int position);
    // A failed bubble is sent again: sending, from now.
    void restartSend(int position, qint64 at);

    const QList<Entry>& entries() const { return m_entries; }

private:
    // What matches a bubble across loads; "" when it has no id.
    static QString keyOf(const Entry& e);

    QList<Entry> m_entries;
};
