#pragma once

#include "core/rules/chat_row.h"
#include "features/common/shown_list_model.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The chat list's cards: rows computed once per load, and the indexes of those shown.
// Filtering only changes the shown indexes, as row removals and insertions (a reset only
// when a load replaces the rows); scrolling never goes back to the JSON.
class ChatListModel : public ShownListModel {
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
        AccountLabelRole, // all-chats: which account the chat came through; "" elsewhere
        AwaitingRole,     // the buyer wrote last and waits for an answer (said to a screen reader)
    };

    using ShownListModel::ShownListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The account of rows that do not name one (one account's chat list).
    void setAccount(const QString& account) { m_account = account; }
    // Replaces every row and shows them all.
    void setRows(QList<rules::ChatRow> rows);
    // Replaces every row with a fresh read of the same list and shows `shown` (indexes into
    // `rows`, in shown order), told as the difference: removals, one move per card out of
    // place, insertions and a change of the cards that stay, so the view keeps its delegates
    // and its scroll position (a reset only when too many cards moved).
    void replaceRows(QList<rules::ChatRow> rows, const QList<int>& shown);
    // Adds rows after the last one; shownOfThem: the indexes among them that the filter
    // keeps, ascending (they are shown after every card shown now).
    void appendRows(QList<rules::ChatRow> rows, const QList<int>& shownOfThem);
    // The labels that tell accounts apart, by client identifier (all-chats). A row whose
    // account has none shows its `account_name`, or "Неизвестный аккаунт".
    void setAccountLabels(QHash<QString, QString> labels);
    // Merges rows into the newest-first order (rules::mergeRows). The shown rows stay shown
    // where they were; the caller then shows the new ones with setShown.
    void mergeRows(QList<rules::ChatRow> added);
    // A chat got a new last message: its row is updated and moved to its place in the
    // newest-first order, as one move (or an insertion or removal when `passes` says it is
    // now shown or hidden), so the view keeps its delegates and its position. Gives the
    // row's shown position, -1 when it is not shown or not listed.
    using RowTest = std::function<bool(const rules::ChatRow&)>;
    int applyChange(const QString& accountKey, const QString& chatId, const boost::json::object& lastMessage,
                    const avito::ChatObject* chat, rules::Variant variant, const QDateTime& now,
                    const RowTest& passes);
    // The order the shown rows are in when it is not the rows' own (newest first): the
    // caller shows them sorted by it, and a changed row moves to its place in it. Empty: the
    // rows' own order.
    using RowLess = std::function<bool(const rules::ChatRow&, const rules::ChatRow&)>;
    void setShownOrder(RowLess less) { m_shownLess = std::move(less); }
    const RowLess& shownOrder() const { return m_shownLess; }
    // The chat was read here: its card loses the unread mark where it stands (account ""
    // when the reader could not tell it). The rows keep what was read over later loads
    // and changes, until a newer message.
    void markRead(const QString& account, const QString& chatId);
    // Re-derives the time labels and redraws the cards whose label changed.
    void refreshTimeLabels(const QDateTime& now);

    const QList<rules::ChatRow>& rows() const { return m_rows; }
    // The row behind a shown position; nullptr outside the list.
    const rules::ChatRow* shownRow(int position) const;
    // Rows whose last message is the buyer's (read or not), whatever is shown; kept as rows
    // come and change.
    int awaitingCount() const { return m_awaiting; }

Q_SIGNALS:
    void awaitingCountChanged();

protected:
    bool shownBeforeIndex(int a, int b) const override {
        return m_shownLess ? m_shownLess(m_rows[a], m_rows[b]) : a < b;
    }

private:
    void setAwaiting(int count);
    // Takes the unread mark off the rows that were read here.
    void applyReadMarks(QList<rules::ChatRow>& rows) const;
    bool readHere(const rules::ChatRow& row) const;

    QList<rules::ChatRow> m_rows;
    rules::ChatRowIndex m_index; // finds a changed chat's row
    QHash<QString, QString> m_accountLabels;
    QString m_account;
    int m_awaiting = 0;
    RowLess m_shownLess;
};
