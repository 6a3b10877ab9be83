#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The push relay channel. Connection, heartbeat, reconnection and frame handling
// are filled in with the alerts work; start-up already calls connect().
class WebSocketService : public QObject {
    Q_OBJECT
public:
    static WebSocketService& instance();

    void connect();
    bool isConnected() const { return m_connected; }

    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<void(const QString&)> onError;

private:
    WebSocketService() = default;
    bool m_connected = false;
};

WebSocketService& globalWebSocketService();
