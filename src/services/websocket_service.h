#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <boost/json/object.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWebSocket;

// A relay announcement that is not a chat change: a "notification" frame, or a "message_new" that
// names no chat (lists cannot place it). The announcer decides whether it is shown.
struct PushNotice {
    enum class Kind { Notification, NewMessage };
    Kind kind = Kind::Notification;
    QString clientId; // the watched account it is for; "" when the relay named none known
    QString chatId;
    QString title;
    QString body;
    QString senderName;
};
Q_DECLARE_METATYPE(PushNotice)

// The push relay channel: one WebSocket to the relay, over which the monitored accounts are
// subscribed with their bearer tokens and new messages come in. It pings every 30 s while
// open and closes a channel whose ping goes unanswered, gives a handshake 15 s, reconnects after
// 5, 10, 15, 20 and 25 s (each stretched by a random fifth at most) and after that every 5
// minutes, or at once when an account is subscribed anew; a relay that closes with "going away"
// (a restart) is left for another within a second. It remembers per account the id of the last
// event the relay sent and names it when it subscribes again, so the relay sends what was missed
// (a message that comes twice that way is shown once: the announcer drops a repeat by its id). It carries and
// decodes frames: a new message is published on ChatEvents, a notice is handed on as noticeArrived; whether
// either is shown is the announcer's to decide. Nothing here throws to a caller; diagnostics go to the
// "quillo.push" category.
class WebSocketService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxReconnectAttempts = 5;

    static WebSocketService& instance();

    // Opens the channel unless it is already open. A handshake still pending is abandoned for
    // the new attempt, and so is a pending reconnection wait.
    void connect();
    // Sends one frame; dropped with a warning while the channel is not open.
    void sendMessage(const boost::json::object& message);
    // Subscribes an account, known to the relay by its client id (`account_id`): the relay
    // keeps one subscription per id and names it in what it sends, so two accounts of one name
    // stay apart. While the quick reconnections are used up and the channel waits for its slow
    // retry, this (the monitor's renewal of a token) reconnects at once instead.
    void subscribeToAccount(const QString& clientId, const QString& accessToken);

    // The watched accounts' labels (their names) by client id: a frame is taken for a watched
    // account only, and a label leads a notification's body when more than one is watched.
    void setAccountLabels(const QHash<QString, QString>& labels);
    QHash<QString, QString> accountLabels() const { return m_labels; }

    // Whether the relay delivers an account's messages at once (its webhook is registered), by
    // client id, from the relay's answers on the current channel: "subscribed" says on or off,
    // an "error" naming the account says why not. Empty while the channel is down.
    struct InstantDelivery {
        bool on = false;
        QString reason; // the relay's words when it is off
    };
    QHash<QString, InstantDelivery> instantDelivery() const { return m_instant; }
    // The label the account is shown with (its client id when none was given).
    QString accountLabel(const QString& clientId) const;

    bool isConnected() const { return m_connected; }
    // The id of the last event the relay sent for an account ("" when none).
    QString lastEventId(const QString& clientId) const { return m_lastEventId.value(clientId); }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    // The quick attempts are used up; only the slow retry (or a subscribe) reconnects.
    bool isWaitingForSlowRetry() const { return m_givenUp && !m_connected; }

    // "https://host" -> "wss://host/ws"; "http://host" (the loopback sandbox) -> "ws://host/ws".
    static QUrl channelUrl(const QString& relayBase);

    // Installed by the message monitor before the first connect().
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<void(const QString&)> onError;

    // Closes the channel quietly, forgets pending reconnections, the callbacks and the count.
    void resetForTests();

Q_SIGNALS:
    // A "notification" frame, or a "message_new" without a chat.
    void noticeArrived(const PushNotice& notice);
    void instantDeliveryChanged();

private:
    WebSocketService();

    void _startHeartbeat();
    void _scheduleReconnect();
    void _handleMessage(const QString& frame);
    void _handleError(const QString& error);
    void _handleDisconnection();
    void _handleNotification(const boost::json::object& frame);
    void _handleNewMessage(const boost::json::object& frame);
    void _handleMessageRead(const boost::json::object& frame);
    void _handleServerError(const boost::json::object& frame);
    void _handleSubscribed(const boost::json::object& frame);

    void onHandshakeDone(QWebSocket* channel);
    void onChannelError(QWebSocket* channel, const QString& error);
    void onChannelEnded(QWebSocket* channel);
    void settleChannelFailure(QWebSocket* channel);
    void giveUpChannel(const QString& reason);
    void onHeartbeat();
    bool handshakePending() const;
    void dropChannel();
    void reportError(const QString& text);
    // Whose frame it is: the client id the relay named (or the one subscription), when watched.
    QString accountOf(const QString& frameAccountId) const;

    QPointer<QWebSocket> m_channel;
    bool m_channelDown = false;            // the disconnection steps already ran for m_channel
    bool m_failureQueued = false;          // m_channel's error and end are being gathered
    std::optional<QString> m_pendingError; // the first error m_channel reported
    QTimer m_heartbeat;
    QTimer m_pongWait;
    QTimer m_handshakeWait;
    QTimer m_retry;
    bool m_connected = false;
    bool m_givenUp = false;
    int m_reconnectAttempts = 0;
    QHash<QString, QString> m_labels; // client id -> label
    QStringList m_subscribed;         // client ids subscribed on the current channel
    QHash<QString, InstantDelivery> m_instant;
    QHash<QString, QString> m_lastEventId; // client id -> the relay's last event id
    bool m_goingAway = false;              // the relay closed the current channel with 1001
    void rememberEvent(const QString& clientId, const std::string& eventId);
};

WebSocketService& globalWebSocketService();
