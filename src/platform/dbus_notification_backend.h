#pragma once

#include "notification_backend.h"

#include <QHash>
#include <QObject>

// org.freedesktop.Notifications on the session bus. Our id maps to the server's id so a
// later popup of the same chat replaces the earlier one through replaces_id.
class DBusNotificationBackend : public QObject, public NotificationBackend {
    Q_OBJECT
public:
    DBusNotificationBackend();

    QCoro::Task<std::optional<bool>> initialize(TapCallback onTap) override;
    void setActionCallback(ActionCallback onAction) override { m_onAction = std::move(onAction); }
    QCoro::Task<> show(qint32 id, const QString& title, const QString& body, const QString& payload) override;

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    TapCallback m_onTap;
    ActionCallback m_onAction;
    bool m_connected = false;
    QHash<qint32, uint> m_serverIds; // our id -> server id
    QHash<uint, QString> m_payloads; // server id -> payload
};
