/*
 * Runs the sandbox's WebSocket push relay on top of HttpCore. The upgrade check installed in the
 * constructor decides which requests may become WebSockets, accept adopts each new socket as a
 * Client, and onFrame parses its JSON text frames into pings and subscriptions. Subscriptions keep
 * the token they were made with, and each seller lookup goes through
 * SellerRegistry::sellerForToken at the moment of use, so a token that stops resolving stops
 * matching. Every received text frame also goes into a bounded log that tests read through
 * frames(). A separate TCP server, started on first request, imitates a relay that never finishes
 * its handshake.
 */
#include "relay.h"

#include "http_core.h"
#include "seller_registry.h"
#include "wire/frames.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

namespace sandbox {

namespace {

// Like the request log: a demo runs for hours, tests look at a few frames at a time.
constexpr qsizetype kMaxLoggedFrames = 4000;

// Builds the {"type":"error","message":...} reply used for every refused or malformed frame.
QJsonObject errorFrame(const QString& message) {
    return {{"type", "error"}, {"message", message}};
}

} // namespace

Relay::Relay(HttpCore& http, const SellerRegistry& sellers, QObject* parent)
    : QObject(parent), m_http(http), m_sellers(sellers), m_frameLimit(kMaxLoggedFrames) {
    // A refused upgrade is answered 404 before any handshake: the client sees a failed
    // connection, as with an unreachable relay, not one that opens and closes.
    m_http.setUpgradeCheck([this](const SandboxServer::Request& request) {
        return !m_refusing && request.path == QLatin1String("/ws");
    });
    connect(&m_http, &QAbstractHttpServer::newWebSocketConnection, this, &Relay::accept);
}

Relay::~Relay() {
    // Cleared first so that HttpCore no longer calls into a Relay that is being destroyed.
    m_http.setUpgradeCheck(nullptr);
    for (const Client& client : std::as_const(m_clients)) {
        // Disconnecting before abort keeps the disconnected handler (forget) from editing
        // m_clients while it is being iterated; the sockets themselves are children of this Relay
        // and are destroyed with it.
        client.socket->disconnect(this);
        client.socket->abort();
    }
}

void Relay::accept() {
    while (m_http.hasPendingWebSocketConnections()) {
        // release() takes the socket out of its unique_ptr, and setParent then makes this Relay
        // its owner.
        QWebSocket* socket = m_http.nextPendingWebSocketConnection().release();
        socket->setParent(this);
        m_clients.append(Client{socket, {}});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onFrame(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [socket](const QByteArray&) {
            send(socket, errorFrame(QStringLiteral("bad frame: binary frames are not accepted")));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { forget(socket); });
    }
}

void Relay::setFrameLimit(qsizetype newest) {
    // Negative limits count as 0. The oldest frames go first: with 10 logged and a limit of 4, the
    // first 6 are removed.
    m_frameLimit = qMax<qsizetype>(0, newest);
    m_frames.remove(0, qMax<qsizetype>(0, m_frames.size() - m_frameLimit));
}

void Relay::onFrame(QWebSocket* socket, const QString& text) {
    if (m_frameLimit > 0) {
        // Trimming happens in batches rather than on every frame. With the default 4000, the log
        // grows to 5000, is cut to 3999, and the new frame brings it back to 4000. A limit of 1
        // trims on every frame.
        if (m_frames.size() >= m_frameLimit + m_frameLimit / 4) {
            m_frames.remove(0, m_frames.size() - m_frameLimit + 1);
        }
        // Logged before any check, so malformed and unknown frames appear in the log too; the peer
        // port tells connections apart.
        m_frames.append(
            SandboxServer::RelayFrame{text, socket->peerPort(), QDateTime::currentMSecsSinceEpoch()});
    }
    // Frames from a socket that is no longer in m_clients are logged but get no answer.
    Client* client = clientOf(socket);
    if (!client) {
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        send(socket, errorFrame(QStringLiteral("bad frame: not a JSON object")));
        return;
    }
    const QJsonObject frame = doc.object();
    const QString type = frame.value("type").toString();
    if (type == QLatin1String("ping")) {
        if (m_answeringPings) {
            send(socket, {{"type", "pong"}});
        }
    } else if (type == QLatin1String("subscribe")) {
        subscribe(*client, frame);
    } else {
        send(socket, errorFrame(QStringLiteral("unknown frame type \"%1\"").arg(type)));
    }
}

void Relay::subscribe(Client& client, const QJsonObject& frame) {
    // Only this one event is known; for any other event the rest of the frame is not read.
    if (frame.value("event").toString() != QLatin1String("account_messages")) {
        send(client.socket, errorFrame(QStringLiteral("subscribe refused: unknown event")));
        return;
    }
    const QJsonObject data = frame.value("data").toObject();
    const QString accountId = data.value("account_id").toString();
    const QString token = data.value("access_token").toString();
    if (accountId.isEmpty() || token.isEmpty()) {
        send(client.socket,
             errorFrame(QStringLiteral("subscribe refused: account_id and access_token are required")));
        return;
    }
    // Never echo the token back: the client's console must not see it.
    if (!m_sellers.sellerForToken(token)) {
        send(client.socket,
             errorFrame(QStringLiteral("subscribe refused: invalid or expired token for %1").arg(accountId)));
        return;
    }
    // The same account again (a renewed token) replaces its earlier subscription.
    for (Subscription& s : client.subscriptions) {
        if (s.accountId == accountId) {
            s.accessToken = token;
            return;
        }
    }
    client.subscriptions.append(Subscription{accountId, token});
}

int Relay::broadcastNewMessage(const QString& sellerClientId, const SandboxServer::RelayMessage& message) {
    int reached = 0;
    for (const Client& client : std::as_const(m_clients)) {
        // One frame per connection, however many of its subscriptions name the seller;
        // a token that has expired since subscribing no longer receives anything.
        for (const Subscription& s : client.subscriptions) {
            const SandboxServer::Seller* seller = m_sellers.sellerForToken(s.accessToken);
            if (seller && seller->clientId == sellerClientId) {
                // The frame names the account_id of the first matching subscription on this
                // connection.
                const std::string frame =
                    wire::messageNewText({message.chatId.toStdString(), message.messageId.toStdString(),
                                          message.text.toStdString(), message.senderName.toStdString(),
                                          message.chatTitle.toStdString(), s.accountId.toStdString()});
                client.socket->sendTextMessage(QString::fromStdString(frame));
                ++reached;
                break;
            }
        }
    }
    return reached;
}

int Relay::sendRaw(const QString& text) {
    for (const Client& client : std::as_const(m_clients)) {
        client.socket->sendTextMessage(text);
    }
    // The text goes to every open connection, subscribed or not, and the count returned is the
    // number of connections written to.
    return int(m_clients.size());
}

quint16 Relay::stallingPort() {
    if (!m_stall) {
        // Created on the first call only; later calls return the same port.
        m_stall = new QTcpServer(this);
        connect(m_stall, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_stall->nextPendingConnection()) {
                // Read and forgotten: the upgrade request never gets its answer.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // Entries become null once their socket is deleted after disconnecting; pruning
                // them here stops the list from growing with closed connections.
                m_stalled.removeAll(nullptr);
                m_stalled.append(socket);
            }
        });
        // Port 0 lets the system choose a free port, which serverPort then reports.
        m_stall->listen(QHostAddress::LocalHost, 0);
    }
    return m_stall->serverPort();
}

int Relay::stalledConnections() const {
    // Counts only sockets that still exist and are connected; closed ones may still sit in the
    // list as null or unconnected entries.
    return int(std::count_if(m_stalled.begin(), m_stalled.end(), [](const QPointer<QTcpSocket>& s) {
        return s && s->state() == QAbstractSocket::ConnectedState;
    }));
}

void Relay::dropAll() {
    // m_clients is emptied before any socket is touched, so connectionCount and subscriptions
    // report nothing at once; the deletion itself waits for the event loop.
    const QList<Client> clients = std::exchange(m_clients, {});
    for (const Client& client : clients) {
        client.socket->disconnect(this);
        client.socket->abort();
        client.socket->deleteLater();
    }
}

QList<SandboxServer::RelaySubscription> Relay::subscriptions() const {
    QList<SandboxServer::RelaySubscription> out;
    for (const Client& client : m_clients) {
        for (const Subscription& s : client.subscriptions) {
            // A subscription whose token no longer resolves is still listed, with an empty seller
            // client id.
            const SandboxServer::Seller* seller = m_sellers.sellerForToken(s.accessToken);
            out.append(SandboxServer::RelaySubscription{s.accountId, s.accessToken,
                                                        seller ? seller->clientId : QString(),
                                                        client.socket->peerPort()});
        }
    }
    return out;
}

// Returns a pointer into m_clients, which stays usable only until m_clients changes.
Relay::Client* Relay::clientOf(QWebSocket* socket) {
    for (Client& client : m_clients) {
        if (client.socket == socket) {
            return &client;
        }
    }
    return nullptr;
}

void Relay::forget(QWebSocket* socket) {
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i].socket == socket) {
            m_clients.removeAt(i);
            break;
        }
    }
    // deleteLater is used because forget runs inside the socket's own disconnected signal.
    socket->deleteLater();
}

void Relay::send(QWebSocket* socket, const QJsonObject& frame) {
    // Compact JSON keeps each frame on a single line.
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

} // namespace sandbox
