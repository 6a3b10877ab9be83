#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification server, as far as the program uses it, for a private session bus
// (dbus-run-session): ids handed out, replaces_id honoured while the notification is open,
// clicks and closes as signals.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    struct Call {
        QString appIcon;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };
    QList<Call> calls;
    QSet<uint> open;

    // Serves the interface on the bus under the well-known name.
    bool publish(QDBusConnection& bus) {
        return bus.registerObject(kPath, this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               bus.registerService(kService);
    }

public Q_SLOTS:
    uint Notify(const QString&, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expireTimeout) {
        const uint id = open.contains(replacesId) ? replacesId : ++m_lastId;
        open.insert(id);
        calls.append({appIcon, replacesId, summary, body, actions, hints, expireTimeout, id});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("quillo-tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    void CloseNotification(uint id) {
        if (open.remove(id)) {
            Q_EMIT NotificationClosed(id, 3);
        }
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    uint m_lastId = 0;
};
