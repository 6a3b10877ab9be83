#include "http_core.h"

#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace sandbox {

namespace {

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
    const bool headOnly = r.method == QLatin1String("HEAD");
    const bool closeAfter =
        r.headers.value("connection").compare(QLatin1String("close"), Qt::CaseInsensitive) == 0;
    if (reply.delayMs <= 0) {
        write(socket, reply, headOnly, closeAfter);
        return true;
    }
    // The client may give up meanwhile; the library then deletes the socket.
    QTimer::singleShot(reply.delayMs, this,
                       [socket = QPointer<QTcpSocket>(socket), reply, headOnly, closeAfter] {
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
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    if (!r.contentType.isEmpty())
        head += "Content-Type: " + r.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    for (const auto& [name, value] : r.extraHeaders)
        head += name + ": " + value + "\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    if (!headOnly)
        socket->write(r.body);
    if (closeAfter)
        socket->disconnectFromHost();
}

} // namespace sandbox
