#pragma once

#include "config.h"
#include "marketplace.h"
#include "redis_bus.h"
#include "webhook_event.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/status.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace relay {

class WsSession;

// Counters for /metrics (Prometheus text); gauges are read when asked.
struct Metrics {
    std::uint64_t webhooksStored = 0;
    std::uint64_t webhooksNotStored = 0; // answered 503: Redis did not take the event
    std::uint64_t webhooksIgnored = 0;
    std::uint64_t webhooksRepeated = 0; // kept before: the marketplace delivered it again
    std::uint64_t eventsDelivered = 0;  // events sent (each to one or more subscriptions)
    std::uint64_t framesSent = 0;
    std::uint64_t eventsResent = 0; // sent to a desktop resuming after its last id
    std::uint64_t resumeGaps = 0;   // a desktop's last id older than the stream keeps: some may be lost
    std::uint64_t lateEvents = 0;   // sent more than 5 s after they were kept
    std::uint64_t slowClients = 0;
    std::uint64_t subscribeRefused = 0;
    std::uint64_t forgedEvents = 0; // stream entries without a valid signature: never delivered
    // Kept-to-sent latency in ms, cumulative buckets as Prometheus has them.
    static constexpr double kBuckets[] = {5, 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000};
    std::uint64_t latency[std::size(kBuckets) + 1] = {};
    double latencySum = 0;
    std::uint64_t latencyCount = 0;
    void observe(double ms);
};

// One relay instance: the WebSocket endpoint for desktops, the webhook endpoint for the marketplace,
// /healthz for the load balancer, and the message bus that joins it to the other instances.
// Everything runs on one event loop thread; nothing here is locked.
class Server {
public:
    Server(boost::asio::io_context& io, Config config);
    ~Server();

    // Binds the listening socket; false (and a log line) when it cannot.
    bool start();
    // Fails /healthz at once and keeps serving for the drain time; then stops accepting, tells
    // every desktop to go elsewhere (close frame "going away") and ends the loop once they have
    // gone or the grace time is over.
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
    // Sends a new subscription what its desktop missed after `after` (or, without it, nothing
    // old), then lets live deliveries reach it.
    void catchUp(std::shared_ptr<WsSession> session, std::string accountId, std::string userId,
                 std::uint64_t generation, std::optional<StreamId> after);

    Metrics& metrics() { return m_metrics; }
    // Tokens the marketplace refused lately (kept as keyed hashes, never as they are).
    bool recentlyRefused(const std::string& token);
    void rememberRefused(const std::string& token);

    enum class Instant { On, Foreign, Failed };
    boost::asio::awaitable<Instant> ensureWebhook(std::string userId, std::string token);
    std::string webhookUrl(const std::string& userId) const;
    // An address this relay registered under a previous secret or public base.
    bool isOwnOldAddress(const std::string& url, const std::string& userId) const;
    std::optional<std::string> userOfPath(const std::string& path) const;
    // Written by an instance that holds the secret (a previous one counts while it rotates).
    bool signedByUs(const StreamEntry& entry);

private:
    boost::asio::awaitable<void> accept();
    boost::asio::awaitable<void> serveHttp(boost::asio::ip::tcp::socket socket);
    // The status the marketplace gets: 200 once the event is in Redis (or is nothing to keep).
    boost::asio::awaitable<boost::beast::http::status> onWebhook(std::string userId, std::string body);
    void onBusMessage(const std::string& channel, const std::string& message);
    // One subscription of one session: whom a queued event goes to.
    struct Target {
        std::weak_ptr<WsSession> session;
        std::string accountId;
        std::uint64_t generation = 0;
    };
    struct Queued {
        WebhookEvent event;
        StreamId id;                 // zero: not stored (Redis was down), sent without an id
        std::vector<Target> targets; // fixed when queued: who was not still catching up then
    };
    // Per user this instance serves: its sessions, how far the live reads of its stream have
    // come, and the events waiting to go out, one at a time, so none overtakes another.
    struct Feed {
        std::unordered_set<WsSession*> sessions;
        std::optional<StreamId> cursor; // unknown until a subscription has caught up
        bool reading = false;
        bool readAgain = false;
        bool pumping = false;
        std::deque<Queued> queue;
    };
    void wake(const std::string& userId);
    boost::asio::awaitable<void> readLive(std::string userId);
    boost::asio::awaitable<void> catchUpTask(std::weak_ptr<WsSession> session, std::string accountId,
                                             std::string userId, std::uint64_t generation,
                                             std::optional<StreamId> after);
    void enqueue(const std::string& userId, Queued item);
    boost::asio::awaitable<void> pump(std::string userId);
    boost::asio::awaitable<void> send(const std::string& userId, Queued& item);
    // Live targets: every subscription of the user that is not catching up.
    std::vector<Target> liveTargets(Feed& feed, const std::string& userId);
    std::string healthText() const;
    std::string metricsText() const;
    boost::asio::awaitable<void> serveMetrics();
    boost::asio::awaitable<void> serveMetricsRequest(boost::asio::ip::tcp::socket socket);
    void maybeFinish();
    void closeAll();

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
    bool m_draining = false;   // /healthz fails, the rest goes on
    bool m_closingAll = false; // the drain time is over: desktops are told to go
    boost::asio::steady_timer m_drainTimer;
    std::unordered_set<WsSession*> m_sessions;
    // Plain HTTP connections open (not yet upgraded), oldest first: at the cap the oldest is
    // closed for the newcomer, so idle ones cannot keep desktops or /healthz out.
    std::list<boost::asio::ip::tcp::socket*> m_httpSockets;
    std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point> m_refused;
    Metrics m_metrics;
    boost::asio::ip::tcp::acceptor m_metricsAcceptor;
    unsigned char m_refusedKey[16] = {};
    std::unordered_map<std::string, Feed> m_feeds;
    std::unordered_map<std::string, WebhookState> m_webhooks;
    std::unordered_map<std::string, ChatInfo> m_chats; // "<user>/<chat>"
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace relay
