#pragma once

#include "config.h"
#include "marketplace.h"
#include "redis_bus.h"
#include "webhook_event.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace relay {

class WsSession;

// One relay instance: the WebSocket endpoint for desktops, the webhook endpoint for the marketplace,
// /healthz for the load balancer, and the message bus that joins it to the other instances.
// Everything runs on one event loop thread; nothing here is locked.
class Server {
public:
    Server(boost::asio::io_context& io, Config config);
    ~Server();

    // Binds the listening socket; false (and a log line) when it cannot.
    bool start();
    // Stops accepting, tells every desktop to go elsewhere (close frame "going away") and ends the
    // loop once they have gone or the grace time is over.
    void shutdown();
    // After the loop has stopped: drops every connection still open, so their handlers finish
    // while this object lives (run the loop once more afterwards).
    void abortAll();
    std::uint16_t port() const { return m_port; }

    // Used by the sessions.
    const Config& config() const { return m_config; }
    Marketplace& marketplace() { return m_market; }
    boost::asio::io_context& io() { return m_io; }
    void attach(WsSession* session);
    void detach(WsSession* session);
    void watchUser(WsSession* session, const std::string& userId);
    void unwatchUser(WsSession* session, const std::string& userId);

    enum class Instant { On, Foreign, Failed };
    boost::asio::awaitable<Instant> ensureWebhook(std::string userId, std::string token);
    std::string webhookUrl(const std::string& userId) const;

private:
    boost::asio::awaitable<void> accept();
    boost::asio::awaitable<void> serveHttp(boost::asio::ip::tcp::socket socket);
    void onWebhook(const std::string& userId, const std::string& body);
    void onBusMessage(const std::string& channel, const std::string& message);
    boost::asio::awaitable<void> deliver(WebhookEvent event);
    std::string healthText() const;
    void maybeFinish();

    struct WebhookState {
        Instant status = Instant::Failed;
        std::chrono::steady_clock::time_point checkedAt{};
        bool known = false;
        bool pending = false;
        std::vector<std::shared_ptr<boost::asio::steady_timer>> waiters;
    };
    struct ChatInfo {
        std::string title;
        std::string senderName;
        std::chrono::steady_clock::time_point fetchedAt;
    };

    boost::asio::io_context& m_io;
    Config m_config;
    Marketplace m_market;
    RedisBus m_bus;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_grace;
    std::uint16_t m_port = 0;
    bool m_draining = false;
    std::unordered_set<WsSession*> m_sessions;
    std::unordered_set<boost::asio::ip::tcp::socket*> m_httpSockets; // plain HTTP connections open
    std::unordered_map<std::string, std::unordered_set<WsSession*>> m_byUser;
    std::unordered_map<std::string, WebhookState> m_webhooks;
    std::unordered_map<std::string, ChatInfo> m_chats; // "<user>/<chat>"
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The bus channel of one user's deliveries.
std::string userChannel(const std::string& userId);

} // namespace relay
