#pragma once

#include "chat_events.h"
#include "core/avito/messenger_types.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// Per account, the chats whose last message is the buyer's (awaiting the seller's reply) and,
// among them, the unread ones: neither marked read by the peer nor read here. Fed by the
// monitor's look at each account's first page of chats, by every chat change (a new buyer
// message adds the chat to both, the seller's answer takes it out of both) and by a chat
// being read here (it leaves the unread ones until a newer message comes).
class ReplyTracker : public QObject {
    Q_OBJECT
public:
    static ReplyTracker& instance();
    explicit ReplyTracker(QObject* parent = nullptr);

    // An account's first page of chats as just read; name is what the user calls the account.
    void takePage(const QString& clientId, const QString& name, const QList<avito::ChatObject>& chats);
    void takeChange(const ChatChange& change);
    void markRead(const QString& clientId, const QString& chatId);
    void forgetAccount(const QString& clientId);
    void clear();

    // Unread chats of every account: the window title and the tray count them.
    int total() const;
    struct AccountCount {
        QString clientId;
        QString name;
        int count = 0;    // unread
        int awaiting = 0; // the buyer wrote last, read or not
    };
    // Accounts in the order they were first seen.
    QList<AccountCount> perAccount() const;
    // The chat's last message as last seen, as what reading the chat now covers; none (an
    // empty id, no time) when not seen.
    ReadMark lastSeen(const QString& clientId, const QString& chatId) const;
    // The account whose chat this is, among those seen; "" when none or more than one.
    QString accountOfChat(const QString& chatId) const;
    // "Quillo Desktop" and a line per account: its name, how many chats are unread and how
    // many await a reply.
    QString toolTip() const;

Q_SIGNALS:
    void changed();

private:
    struct Account {
        QString name;
        QSet<QString> known;           // chats seen on its first page
        QSet<QString> unread;          // chat ids
        QSet<QString> awaiting;        // chat ids
        QHash<QString, ReadMark> last; // chat id -> its last message as seen
    };
    // Files the chat by its last message; true when a count changed.
    static bool setState(Account& account, const QString& clientId, const QString& chatId,
                         const boost::json::object& last);

    QStringList m_order;
    QHash<QString, Account> m_accounts;
};
