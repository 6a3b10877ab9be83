#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The desktop notifications facility. A notification shown under an id that is
// still known replaces the earlier one.
class NotificationBackend {
public:
    using TapCallback = std::function<void(const QString& payload)>;
    // An action of the notification other than the click on its body ("read").
    using ActionCallback = std::function<void(const QString& payload, const QString& action)>;
    virtual ~NotificationBackend() = default;

    // Backends without actions ignore it.
    virtual void setActionCallback(ActionCallback) {}

    // Gives true when the facility is usable, false when it refused, nothing when unknown.
    virtual QCoro::Task<std::optional<bool>> initialize(TapCallback onTap) = 0;
    // Throws Exception when the notification could not be shown.
    virtual QCoro::Task<> show(qint32 id, const QString& title, const QString& body,
                               const QString& payload) = 0;
};

// The action that marks the notification's chat read on the marketplace.
inline constexpr const char* kReadAction = "read";

enum class NotificationBackendKind {
    DBus,       // org.freedesktop.Notifications on the session bus
    TrayBalloon // the tray icon's balloon messages
};
// Freedesktop notifications over D-Bus on Linux, the tray icon's balloons elsewhere.
NotificationBackendKind platformNotificationBackendKind();
std::unique_ptr<NotificationBackend> createNotificationBackend(NotificationBackendKind kind);
std::unique_ptr<NotificationBackend> createPlatformNotificationBackend();
