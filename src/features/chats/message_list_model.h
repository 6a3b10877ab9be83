#pragma once

#include "core/rules/chat_row.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The chat screen's bubbles, oldest first, with what each shows computed once. Messages
// written here carry a local id and their sending state until the next load.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")
public:
    // Unknown: the text went out but no clear answer came; the next history settles it.
    // Queued: stored, waiting behind another send or for the network.
    enum class SendState { Sent, Sending, Failed, Unknown, Queued };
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
        DayLabelRole, // "Сегодня", "Вчера", "12 августа" above the first bubble of a day; "" otherwise
        ReceiptRole,   // own messages: 1 sent, 2 read by the buyer; 0 otherwise
        ProgressRole,  // a picture being uploaded: 0..1; -1 otherwise
        VoiceIdRole,   // a voice message's voice_id; "" otherwise
        DeletableRole, // an own message of the history that may be deleted
        MessageIdRole,
        MatchedRole, // the bubble's text holds the conversation's search text
    };

    struct Entry {
        rules::MessageRow row;
        int localId = 0; // 0: a message of the history
        SendState state = SendState::Sent;
        QString text;           // what was sent, for a retry
        qint64 sentAt = 0;      // when the latest attempt began (Unix seconds)
        bool inHistory = false; // a history read after the send began already holds the text
        QString localFile;      // a picture sent from this computer: its file
        QString imageId;        // the picture's id once uploaded (a retry only sends it)
        double progress = -1;   // its upload, 0..1; -1 when nothing is being uploaded
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // One bubble's text, time and whether it is the seller's, for what is said of a message
    // that has just come in; empty for a position out of range.
    Q_INVOKABLE QVariant spokenAt(int position) const;

    void setEntries(QList<Entry> entries);
    void append(Entry entry);
    // The bubble of a local message; -1 when a load has replaced it.
    int positionOf(int localId) const;
    void setSendState(int position, SendState state);
    void setProgress(int position, double progress);
    void setImageId(int position, const QString& imageId);
    // The search text bubbles are matched against ("" for none); gives the matching positions.
    QList<int> setSearch(const QString& text);
    bool matches(int position) const;
    // The bubble becomes another (a sent picture becomes the peer's stored message).
    void replace(int position, Entry entry);
    void remove(int position);
    // A failed bubble is sent again: sending, from now.
    void restartSend(int position, qint64 at);

    const QList<Entry>& entries() const { return m_entries; }
    // The bubble's receipt as ReceiptRole gives it.
    static int receiptOf(const Entry& e);
    // A message read from the history (or the peer's stored copy of one sent here).
    static Entry fromHistory(avito::MessageObject message) {
        return {rules::makeMessageRow(std::move(message)), 0, SendState::Sent, {}, 0, false};
    }
    // The day separator above the bubble at this position; "" when it follows one of its day.
    QString dayLabelAt(int position) const;
    // The clock the day labels read; tests move it (the zone too).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    // What matches a bubble across loads; "" when it has no id.
    static QString keyOf(const Entry& e);

    // Day labels depend on the bubble before: redrawn from this position on.
    void refreshDayLabels(int from);

    QList<Entry> m_entries;
    std::function<QDateTime()> m_clock;
    QString m_search;
};
