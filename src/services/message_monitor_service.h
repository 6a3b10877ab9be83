#pragma once

#include <QObject>
#include <QTimer>

// Watches the monitored accounts' chats and announces changed last messages.
class MessageMonitorService : public QObject {
    Q_OBJECT
public:
    static MessageMonitorService& instance();

    void startMonitoring();
    void addAccount(const QString& accountKey, const QString& clientId, const QString& clientSecret);
    bool isStarted() const { return m_timer.isActive(); }

private:
    MessageMonitorService() = default;
    void _connectWebSocket();
    void _checkForNewMessages();

    QTimer m_timer;
};
