#pragma once

#include "services/account_registry.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Per shop, the unread chats and the chats awaiting the seller's reply, for the hub's cards
// and the side rail: the reply tracker's counts (the unread ones are what the window title
// and the tray add up).
class ShopBadges : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Changes whenever any count does; bindings read it to be evaluated again.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // The stored shops. The window's rail outlives any one screen, so it reads the registry
    // here and is told when another one takes its place (tests start afresh).
    Q_PROPERTY(AccountRegistry* shops READ shops NOTIFY shopsChanged)
public:
    static ShopBadges& instance();
    static ShopBadges* create(QQmlEngine*, QJSEngine*);

    int revision() const { return m_revision; }
    AccountRegistry* shops();
    // How many chats of the account (by client id) await a reply (the buyer wrote last);
    // 0 when none or not seen yet.
    Q_INVOKABLE int awaiting(const QString& clientId) const;
    // How many of them are unread: not read here nor marked read by the peer.
    Q_INVOKABLE int unread(const QString& clientId) const;

Q_SIGNALS:
    void changed();
    void shopsChanged();

private:
    ShopBadges();
    int m_revision = 0;
    QPointer<AccountRegistry> m_followed;
    bool m_between = false; // the followed registry is gone, its successor not taken yet
};
