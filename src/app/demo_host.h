#pragma once

#include "sandbox_server.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <memory>

struct AppConfig;

// The demo's sandbox answers from a thread of its own: building a seller's chats on first
// use, or a page of them, would otherwise freeze the window. Its servers (HTTP and the push
// relay) are created, used and destroyed on that thread; the interface only reads what
// start() copied out.
class DemoSandbox {
public:
    ~DemoSandbox();

    // Listens on loopback and starts the scripted buyer; false when it could not listen.
    bool start();

    QString baseUrl() const { return m_baseUrl; }
    const QList<SandboxServer::Seller>& sellers() const { return m_sellers; }
    const SandboxServer::Seller& demoApplication() const { return m_demoApplication; }

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_home; // lives on the thread: where calls to the server run
    std::unique_ptr<SandboxServer> m_server;
    QString m_baseUrl;
    QList<SandboxServer::Seller> m_sellers;
    SandboxServer::Seller m_demoApplication;
};

namespace demo {

// Starts the sandbox and points the configuration at it (the relay too, unless one was named);
// the hub gets two of its sellers when it has no accounts yet. tourAccount is the seller whose
// chats a tour opens. Nothing when the sandbox could not start (said on the console).
std::unique_ptr<DemoSandbox> start(AppConfig& config, bool relayNamed, QVariantMap& tourAccount);

} // namespace demo
