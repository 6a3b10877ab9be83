#pragma once

#include "store/store_records.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <utility>

// The hits of a search across every account, as the search dialog lists them: chats (the
// buyer's name or the listing matched) and messages (a snippet of the text), each with its
// account's name and its time. A new answer is told as removals and insertions of rows, so
// the list keeps its delegates while the seller types.
class SearchHitModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the search")
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "chat" or "message"
        KindLabelRole,               // "Чат" or "Сообщение"
        MarkedTextRole,              // the matched text as styled text, the hit in bold
        PlainTextRole,               // the same text as it reads
        AccountNameRole,
        TimeLabelRole,
        SpokenRole, // what a screen reader says for the row
        ChatIdRole,
        MessageIdRole,
    };

    struct Row {
        store::SearchHit hit;
        QString accountName;
        QString timeLabel;
        QString markedText;
        QString key; // what names the hit across answers
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows of an answer, with what they show computed once, at `now`.
    static Row rowOf(store::SearchHit hit, const QDateTime& now);
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }

    // The snippet as styled text: its own characters escaped, then the marked spans in bold.
    // Stored text is never read as markup.
    static QString markedText(const QString& snippet, const QList<std::pair<int, int>>& marks);
    // "12:03" today, else the day ("Вчера", "12 августа"); `createdMs` in milliseconds.
    static QString timeLabel(qint64 createdMs, const QDateTime& now);

private:
    QList<Row> m_rows;
};
