#pragma once

#include "sandbox_server.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class QWebSocket;

namespace sandbox {

class HttpCore;
class SellerRegistry;

// The push relay: a WebSocket at /ws on the sandbox's own port. A client subscribes an
// account with a token the sandbox issued ("subscribe", event "account_messages"); "ping" is
// answered with "pong"; the sandbox announces a seller's new messages as "message_new" to the
// connections subscribed with a still valid token of that seller, naming the subscription's
// account_id in its data. Test controls make it refuse upgrades, stall handshakes, ignore pings,
// drop every connection or send any raw text.
class Relay : public QObject {
    Q_OBJECT
public:
    Relay(HttpCore& http, const SellerRegistry& sellers, QObject* parent = nullptr);
    ~Relay() override;

    // Refusing cuts every upgrade off before the handshake, as an unreachable relay would.
    void setRefusing(bool refusing) { m_refusing = refusing; }
    bool isRefusing() const { return m_refusing; }
    // A second loopback port whose connections are accepted and never answered: a relay that
    // hangs in the middle of the handshake. Gives the port (listening from the first call).
    quint16 stallingPort();
    int stalledConnections() const;
    // Not answering pings makes an open connection half-open as far as the client can tell.
    void setAnsweringPings(bool answering) { m_answeringPings = answering; }
    void dropAll();
    int sendRaw(const QString& text);
    int broadcastNewMessage(const QString& sellerClientId, const SandboxServer::RelayMessage& message);

    QList<SandboxServer::RelaySubscription> subscriptions() const;
    QList<SandboxServer::RelayFrame> frames() const { return m_frames; }
    void clearFrames() { m_frames.clear(); }
    void setFrameLimit(qsizetype newest); // 0: none kept
    int connectionCount() const { return int(m_clients.size()); }

private:
    struct Subscription {
        QString accountId;
        QString accessToken;
    };
    struct Client {
        QWebSocket* socket = nullptr;
        QList<Subscription> subscriptions;
    };

    void accept();
    void onFrame(QWebSocket* socket, const QString& text);
    void subscribe(Client& client, const QJsonObject& frame);
    Client* clientOf(QWebSocket* socket);
    void forget(QWebSocket* socket);
    static void send(QWebSocket* socket, const QJsonObject& frame);

    HttpCore& m_http;
    const SellerRegistry& m_sellers;
    bool m_refusing = false;
    bool m_answeringPings = true;
    QTcpServer* m_stall = nullptr;
    QList<QPointer<QTcpSocket>> m_stalled;
    QList<Client> m_clients;
    QList<SandboxServer::RelayFrame> m_frames;
    qsizetype m_frameLimit;
};

} // namespace sandbox
