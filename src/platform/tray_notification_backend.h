#pragma once

#include "notification_backend.h"

// Notifications as balloon messages of the tray icon: where there is no desktop notification
// service (Windows, macOS). A balloon replaces the one before it whatever its id, so the id
// rule holds trivially; a click reaches the payload of the balloon shown last.
class TrayNotificationBackend : public NotificationBackend {
public:
    QCoro::Task<std::optional<bool>> initialize(TapCallback onTap) override;
    QCoro::Task<> show(qint32 id, const QString& title, const QString& body, const QString& payload) override;

private:
    TapCallback m_onTap;
    QString m_lastPayload;
};
