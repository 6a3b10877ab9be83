#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The desktop notifications facility. A notification shown under an id that is
// still known replaces the earlier one.
class NotificationBackend {
public:
    using TapCallback = std::function<void(const QString& payload)>;
    virtual ~NotificationBackend() = default;

    // Gives true when the facility is usable, false when it refused, nothing when unknown.
    virtual QCoro::Task<std::optional<bool>> initialize(TapCallback onTap) = 0;
    // Throws Exception when the notification could not be shown.
    virtual QCoro::Task<> show(qint32 id, const QString& title, const QString& body,
                               const QString& payload) = 0;
};

// The platform's own backend: freedesktop notifications over D-Bus on Linux,
// the tray icon's message elsewhere.
std::unique_ptr<NotificationBackend> createPlatformNotificationBackend();
