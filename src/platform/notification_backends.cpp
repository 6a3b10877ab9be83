/*
 * Chooses and builds the desktop notification backend: the OS macros fix the platform's kind at
 * compile time, the factory maps each kind to its concrete class, and the platform helper chains
 * the two.
 */
#include "dbus_notification_backend.h"
#include "notification_backend.h"
#include "tray_notification_backend.h"

NotificationBackendKind platformNotificationBackendKind() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return NotificationBackendKind::DBus;
#else
    return NotificationBackendKind::TrayBalloon;
#endif
}

std::unique_ptr<NotificationBackend> createNotificationBackend(NotificationBackendKind kind) {
    switch (kind) {
    case NotificationBackendKind::DBus:
        return std::make_unique<DBusNotificationBackend>();
    case NotificationBackendKind::TrayBalloon:
        return std::make_unique<TrayNotificationBackend>();
    }
    // Reached only for a value outside the enum, such as a cast integer; the caller then gets a
    // null pointer.
    return nullptr;
}

std::unique_ptr<NotificationBackend> createPlatformNotificationBackend() {
    return createNotificationBackend(platformNotificationBackendKind());
}
