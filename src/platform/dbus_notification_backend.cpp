#include "dbus_notification_backend.h"

#include "core/exception.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>

#include <qcoro/qcorodbus.h>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DBusNotificationBackend::DBusNotificationBackend() = default;

QCoro::Task<std::optional<bool>> DBusNotificationBackend::initialize(TapCallback onTap) {
    m_onTap = std::move(onTap);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return false;
    }
    if (!m_connected) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        m_connected = true;
    }
    // The bus itself is the facility; a missing daemon shows up when a popup is sent
    // (D-Bus activation may still start one then).
    co_return true;
}

QCoro::Task<> DBusNotificationBackend::show(qint32 id, const QString& title, const QString& body,
                                            const QString& payload) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const uint replaces = m_serverIds.value(id, 0);
    // "default" is the action a click on the popup body invokes. The desktop entry lets the
    // desktop group our popups under the program and find its icon; the icon is named after
    // the entry too (the hicolor theme holds it once installed).
    const QString entry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!entry.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), entry);
    }
    call << QCoreApplication::applicationName() << replaces << entry << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Открыть"), QLatin1String(kReadAction),
                        QStringLiteral("Прочитано")}
         << hints << int(-1);
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw Exception(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    }
    const uint serverId = reply.arguments().value(0).toUInt();
    if (replaces != 0 && replaces != serverId) {
        m_payloads.remove(replaces);
    }
    m_serverIds.insert(id, serverId);
    m_payloads.insert(serverId, payload);
}

void DBusNotificationBackend::onActionInvoked(uint serverId, const QString& actionKey) {
    if (!m_payloads.contains(serverId)) {
        return;
    }
    const QString payload = m_payloads.value(serverId);
    if (actionKey == QLatin1String("default")) {
        if (m_onTap) {
            m_onTap(payload);
        }
    } else if (actionKey == QLatin1String(kReadAction) && m_onAction) {
        m_onAction(payload, actionKey);
    }
}

void DBusNotificationBackend::onNotificationClosed(uint serverId, uint) {
    // Once closed the server forgets the id; a new popup for the chat starts fresh.
    m_payloads.remove(serverId);
    for (auto it = m_serverIds.begin(); it != m_serverIds.end(); ++it) {
        if (it.value() == serverId) {
            m_serverIds.erase(it);
            break;
        }
    }
}
