#pragma once

#include "services/account_registry.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Per shop, the chats awaiting the seller's reply, for the hub's cards: the reply tracker's
// counts, the same the window title and the tray add up.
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
    // How many chats of the account (by client id) await a reply; 0 when none or not seen yet.
    Q_INVOKABLE int awaiting(const QString& clientId) const;

Q_SIGNALS:
    void changed();
    void shopsChanged();

private:
    ShopBadges();
    int m_revision = 0;
    QPointer<AccountRegistry> m_followed;
};
