#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <algorithm>

// Finding a chat's row in a long list without walking it. The inbox order is newest last
// message first, then chat id, then account; a row's place in it follows from those three,
// so the index keeps them per chat id and finds the row by a binary search. Rows move with
// every new message, so positions are never stored. A list in another order (a single
// account's list keeps the peer's order) is walked instead.
namespace rules {

// The three values a row is ordered by.
struct RowOrder {
    qint64 created; // the last message's `created`; 0 without one
    const QString& chatId;
    const QString& account;
};

// Newest first, then chat id, then account: the order of every merged list.
inline bool comesBefore(const RowOrder& a, const RowOrder& b) {
    if (a.created != b.created)
        return a.created > b.created;
    if (a.chatId != b.chatId)
        return a.chatId < b.chatId;
    return a.account < b.account;
}

// A listed chat matches a chat id and an account when the ids are equal and the accounts
// are, unless one side names none (a source that cannot tell, a one-account list).
inline bool sameChat(const QString& rowAccount, const QString& rowChatId, const QString& account,
                     const QString& chatId) {
    return rowChatId == chatId && (account.isEmpty() || rowAccount.isEmpty() || rowAccount == account);
}

class ChatRowIndex {
public:
    void clear() { m_byChat.clear(); }
    // A row without a chat id cannot be asked for and is not indexed.
    void add(const RowOrder& row);
    void remove(const RowOrder& row);

    // The first row of `rows` (in list order) that is this chat, -1 when none. `orderOf`
    // gives a row's RowOrder. The index must describe `rows`.
    template <class Row, class OrderOf>
    qsizetype find(const QList<Row>& rows, const OrderOf& orderOf, const QString& account,
                   const QString& chatId) const;

private:
    struct Entry {
        QString account;
        qint64 created;
    };
    QHash<QString, QVarLengthArray<Entry, 1>> m_byChat;
};

template <class Row, class OrderOf>
qsizetype ChatRowIndex::find(const QList<Row>& rows, const OrderOf& orderOf, const QString& account,
                             const QString& chatId) const {
    if (chatId.isEmpty())
        return -1;
    const auto it = m_byChat.constFind(chatId);
    if (it == m_byChat.cend())
        return -1;
    qsizetype first = -1;
    for (const Entry& e : *it) {
        if (!sameChat(e.account, chatId, account, chatId))
            continue;
        const RowOrder wanted{e.created, chatId, e.account};
        const auto at = std::partition_point(rows.cbegin(), rows.cend(),
                                             [&](const Row& r) { return comesBefore(orderOf(r), wanted); });
        bool found = false;
        if (at != rows.cend()) {
            const RowOrder o = orderOf(*at);
            found = o.created == e.created && o.chatId == chatId && o.account == e.account;
        }
        if (!found) {
            // Not where the order puts it: the list is in another order.
            for (qsizetype i = 0; i < rows.size(); ++i) {
                const RowOrder o = orderOf(rows[i]);
                if (sameChat(o.account, o.chatId, account, chatId))
                    return i;
            }
            return -1;
        }
        const qsizetype i = at - rows.cbegin();
        if (first < 0 || i < first)
            first = i;
    }
    return first;
}

inline void ChatRowIndex::add(const RowOrder& row) {
    if (!row.chatId.isEmpty())
        m_byChat[row.chatId].append(Entry{row.account, row.created});
}

inline void ChatRowIndex::remove(const RowOrder& row) {
    const auto it = m_byChat.find(row.chatId);
    if (it == m_byChat.end())
        return;
    for (qsizetype i = 0; i < it->size(); ++i) {
        const Entry& e = it->at(i);
        if (e.account == row.account && e.created == row.created) {
            it->remove(i);
            break;
        }
    }
    if (it->isEmpty())
        m_byChat.erase(it);
}

} // namespace rules
