#pragma once

#include "api_types.h"
#include "sandbox_server.h"

#include <QAbstractHttpServer>

#include <functional>

class QTcpSocket;

namespace sandbox {

// What becomes of one request once the sandbox has decided.
struct Reply {
    ApiResponse response;
    int delayMs = 0;
    bool drop = false; // abort the connection instead of answering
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

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    static void write(QTcpSocket* socket, const Reply& reply, bool headOnly, bool closeAfter);

    Dispatch m_dispatch;
    UpgradeCheck m_upgradeCheck;
};

} // namespace sandbox
