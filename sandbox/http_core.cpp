#include "http_core.h"

#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace sandbox {

namespace {

constexpr int kCutPauseMs = 100;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// Closes with a reset (RST) rather than the orderly end abort() gives when nothing is
// left unread: what a crashed peer or a middlebox does.
void resetConnection(QTcpSocket* socket) {
    const qintptr fd = socket->socketDescriptor();
    if (fd >= 0) {
        linger l{};
        l.l_onoff = 1;
        l.l_linger = 0;
#ifdef Q_OS_WIN
        ::setsockopt(SOCKET(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
#else
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
#endif
    }
    socket->abort();
}

QString methodName(QHttpServerRequest::Method method) {
    const char* key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QString::fromLatin1(key).toUpper() : QStringLiteral("UNKNOWN");
}

SandboxServer::Request toRequest(const QHttpServerRequest& request, const QTcpSocket* socket) {
    SandboxServer::Request r;
    r.method = methodName(request.method());
    r.path = request.url().path(QUrl::FullyEncoded);
    r.query = request.url().query(QUrl::FullyEncoded);
    for (const auto& [name, value] : request.headers()) {
        const QString key = QString::fromLatin1(name).toLower();
        const QString text = QString::fromUtf8(value);
        // Repeated headers fold into one, as HTTP allows.
        r.headers.insert(key,
                         r.headers.contains(key) ? r.headers.value(key) + QLatin1String(", ") + text : text);
    }
    r.body = request.body();
    r.peerPort = socket->peerPort();
    return r;
}

} // namespace

HttpCore::HttpCore(Dispatch dispatch, QObject* parent)
    : QAbstractHttpServer(parent), m_dispatch(std::move(dispatch)) {}

bool HttpCore::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const SandboxServer::Request r = toRequest(request, socket);
    // Qt 6.4 hands an upgrade to its WebSocket server only when this returns true, and the
    // handshake breaks if anything was written here first.
    if (r.headers.value("upgrade").compare(QLatin1String("websocket"), Qt::CaseInsensitive) == 0)
        return m_upgradeCheck && m_upgradeCheck(r);
    const Reply reply = m_dispatch(r);
    // Taken, and never answered: the client's time limit is what ends it.
    if (reply.stall)
        return true;
    const bool headOnly = r.method == QLatin1String("HEAD");
    const bool closeAfter =
        r.headers.value("connection").compare(QLatin1String("close"), Qt::CaseInsensitive) == 0;
    if (reply.delayMs <= 0) {
        write(socket, reply, headOnly, closeAfter);
        return true;
    }
    // The client may give up meanwhile; the library then deletes the socket.
    QTimer::singleShot(reply.delayMs, this,
                       [this, socket = QPointer<QTcpSocket>(socket), reply, headOnly, closeAfter] {
                           if (socket && socket->state() == QAbstractSocket::ConnectedState)
                               write(socket, reply, headOnly, closeAfter);
                       });
    return true;
}

void HttpCore::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // handleRequest answers everything; this is only for completeness.
    write(socket, {jsonError(404, QStringLiteral("Not found"))},
          request.method() == QHttpServerRequest::Method::Head, false);
}

void HttpCore::write(QTcpSocket* socket, const Reply& reply, bool headOnly, bool closeAfter) {
    if (reply.drop) {
        socket->abort();
        return;
    }
    const ApiResponse& r = reply.response;
    const bool generated = reply.oversizeBytes > 0;
    const bool declared = !generated || reply.declareLength;
    const bool close = closeAfter || !declared;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    if (!r.contentType.isEmpty())
        head += "Content-Type: " + r.contentType + "\r\n";
    if (declared)
        head +=
            "Content-Length: " + QByteArray::number(generated ? reply.oversizeBytes : r.body.size()) + "\r\n";
    for (const auto& [name, value] : r.extraHeaders)
        head += name + ": " + value + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    if (headOnly) {
        if (close)
            socket->disconnectFromHost();
        return;
    }
    if (generated) {
        stream(socket, reply.oversizeBytes, close);
        return;
    }
    if (reply.cut != SandboxServer::BodyCut::None) {
        socket->write(r.body.left(qMax(0, reply.cutAfter)));
        // The client gets to read what came before the break (a reset would discard it).
        QTimer::singleShot(kCutPauseMs, socket, [socket, reset = reply.cut == SandboxServer::BodyCut::Reset] {
            if (reset)
                resetConnection(socket);
            else
                socket->disconnectFromHost();
        });
        return;
    }
    socket->write(r.body);
    // Out now rather than when the event loop next looks at the socket: requests waiting on
    // other connections are handled first, and their answers would all leave together.
    socket->flush();
    if (close)
        socket->disconnectFromHost();
}

void HttpCore::stream(QTcpSocket* socket, qint64 size, bool closeAtEnd) {
    // Written as the client takes it, so even a body of hundreds of megabytes costs the
    // sandbox one chunk of memory; a client that stops reading stops the stream.
    static const QByteArray prefix = "{\"chats\":[],\"pad\":\"";
    static const QByteArray suffix = "\"}";
    static constexpr qint64 kChunk = 256 * 1024;
    size = qMax<qint64>(size, prefix.size() + suffix.size());
    auto sent = std::make_shared<qint64>(0);
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto pump = [socket, size, sent, connection, closeAtEnd, total = m_oversizeWritten] {
        while (*sent < size && socket->bytesToWrite() < kChunk &&
               socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 from = *sent;
            QByteArray piece(qMin(kChunk, size - from), 'a');
            for (qint64 i = from; i < qMin<qint64>(prefix.size(), from + piece.size()); ++i)
                piece[i - from] = prefix[i];
            for (qint64 i = qMax(from, size - suffix.size()); i < from + piece.size(); ++i)
                piece[i - from] = suffix[i - (size - suffix.size())];
            socket->write(piece);
            *sent += piece.size();
            *total += piece.size();
        }
        if (*sent >= size) {
            QObject::disconnect(*connection);
            if (closeAtEnd)
                socket->disconnectFromHost();
        }
    };
    *connection = connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

} // namespace sandbox
