#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <boost/json/object.hpp>
#include <qcoro/qcorotask.h>

#include <functional>

class QWebSocket;

// The push relay channel: one WebSocket to the relay, over which the monitored accounts are
// subscribed with their bearer tokens and new messages are announced. It pings every 30 s while
// open, reconnects after 5, 10, 15, 20 and 25 s and then gives up until a connection succeeds
// again. Nothing here throws to a caller; diagnostics go to the "quillo.push" category.
class WebSocketService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxReconnectAttempts = 5;

    static WebSocketService& instance();

    // Opens the channel unless it is already open. A handshake still pending is abandoned for
    // the new attempt.
    void connect();
    // Sends one frame; dropped with a warning while the channel is not open.
    void sendMessage(const boost::json::object& message);
    void subscribeToAccount(const QString& accountKey, const QString& accessToken);

    bool isConnected() const { return m_connected; }
    int reconnectAttempts() const { return m_reconnectAttempts; }

    // "https://host" -> "wss://host/ws"; "http://host" (the loopback sandbox) -> "ws://host/ws".
    static QUrl channelUrl(const QString& relayBase);

    // Installed by the message monitor before the first connect().
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<void(const QString&)> onError;

    // Closes the channel quietly, forgets pending reconnections, the callbacks and the count.
    void resetForTests();

Q_SIGNALS:
    // A "message_new" frame is being announced; polling uses it not to announce it twice.
    void messageAnnounced(const QString& chatId, const QString& messageId);

private:
    WebSocketService();

    void _startHeartbeat();
    void _scheduleReconnect();
    QCoro::Task<> _handleMessage(QString frame);
    void _handleError(QWebSocket* channel, const QString& error);
    void _handleDisconnection(QWebSocket* channel);
    QCoro::Task<> _handleNotification(boost::json::object frame);
    QCoro::Task<> _handleNewMessage(boost::json::object frame);
    void _handleMessageRead(const boost::json::object& frame);
    void _handleServerError(const boost::json::object& frame);

    void onHandshakeDone(QWebSocket* channel);
    void dropChannel();
    void reportError(const QString& text);

    QPointer<QWebSocket> m_channel;
    bool m_channelDown = false; // the disconnection steps already ran for m_channel
    QTimer m_heartbeat;
    bool m_connected = false;
    int m_reconnectAttempts = 0;
    quint64 m_generation = 0; // a pending reconnection made before a reset is void
};

WebSocketService& globalWebSocketService();
