#pragma once

#include "core/avito/messenger_types.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

struct ChatChange;

// The chats that await the seller's reply, per account: the buyer wrote last and the chat was
// not read since. Fed by the monitor's look at each account's first page of chats, by every
// chat change (a new buyer message adds the chat, the seller's answer takes it out) and by a
// chat being read here (it stays out until a newer message comes).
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

    int total() const;
    struct AccountCount {
        QString clientId;
        QString name;
        int count = 0;
    };
    // Accounts in the order they were first seen.
    QList<AccountCount> perAccount() const;
    // The account whose chat this is, among those seen; "" when none or more than one.
    QString accountOfChat(const QString& chatId) const;
    // "Quillo Desktop" and a line per account: its name and how many chats await a reply.
    QString toolTip() const;

Q_SIGNALS:
    void changed();

private:
    struct Account {
        QString name;
        QSet<QString> known;           // chats seen on its first page
        QHash<QString, QString> waits; // chat id -> id of the buyer's last message
    };
    // The buyer's last message, unread and not read here: the chat waits.
    bool waits(const QString& clientId, const QString& chatId, const QString& messageId,
               const boost::json::object& last) const;
    void setWaiting(Account& account, const QString& clientId, const QString& chatId,
                    const QString& messageId, const boost::json::object& last);

    QStringList m_order;
    QHash<QString, Account> m_accounts;
    QHash<QString, QString> m_readHere; // "<client id>/<chat id>" -> message id when read here
};
