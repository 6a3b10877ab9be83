#pragma once

#include "api_types.h"
#include "sandbox_server.h"

#include <QAbstractHttpServer>

#include <functional>
#include <memory>

class QTcpSocket;

namespace sandbox {

// What becomes of one request once the sandbox has decided.
struct Reply {
    ApiResponse response;
    int delayMs = 0;
    bool drop = false;  // abort the connection instead of answering
    bool stall = false; // answer nothing, keep the connection
    SandboxServer::BodyCut cut = SandboxServer::BodyCut::None;
    int cutAfter = 0;          // body bytes written before the cut
    qint64 oversizeBytes = 0;  // a generated body of this size replaces response.body
    bool declareLength = true; // of the generated body
};

// The wire: takes HTTP/1.1 requests apart and writes raw answers to the socket itself,
// so that any status and any bytes can go out, late or not at all. Connections stay
// open between requests (keep-alive) unless the client asks to close.
class HttpCore : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Dispatch = std::function<Reply(const SandboxServer::Request&)>;

    // Decides a WebSocket upgrade request; true leaves the socket to the WebSocket server
    // untouched, false answers 404 and closes. Without a check every upgrade is refused.
    using UpgradeCheck = std::function<bool(const SandboxServer::Request&)>;

    explicit HttpCore(Dispatch dispatch, QObject* parent = nullptr);
    void setUpgradeCheck(UpgradeCheck check) { m_upgradeCheck = std::move(check); }

    // Body bytes written by generated oversize answers since the start.
    qint64 oversizeBytesWritten() const { return *m_oversizeWritten; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void write(QTcpSocket* socket, const Reply& reply, bool headOnly, bool closeAfter);
    void stream(QTcpSocket* socket, qint64 size, bool closeAtEnd);

    Dispatch m_dispatch;
    UpgradeCheck m_upgradeCheck;
    // Shared with the streams, which may outlive nothing but are simpler this way.
    std::shared_ptr<qint64> m_oversizeWritten = std::make_shared<qint64>(0);
};

} // namespace sandbox
