/*
 * Serves the relay's HTTP side: an accept loop spawns one coroutine per connection, which answers
 * /healthz, takes webhook posts and hands /ws upgrades to a WsSession. A webhook event is appended
 * to the user's Redis stream through RedisBus; the wake-up that follows on the user channel starts
 * readLive, which reads the stream from the feed's cursor for live subscriptions, while
 * catchUpTask replays from a resuming desktop's last id before marking its subscription live.
 * Every item reaches desktops through one pump coroutine per user, which sends items one at a
 * time, looks chat titles up with a cache and slows down when outboxes fill. A second listener
 * serves metrics. Shutdown fails health first, then closes the sessions, then stops the loop.
 */
#include "server.h"

#include "log.h"
#include "webhook_path.h"
#include "wire/frames.h"
#include "ws_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/json/serialize.hpp>

#include <array>
#include <cstring>

#include <sodium.h>

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

// How long a webhook check stays trusted: an own registration 10 minutes, a foreign one 1 minute.
// A failed check is never trusted and is always asked again.
constexpr auto kOursFresh = std::chrono::minutes(10);
constexpr auto kForeignFresh = std::chrono::minutes(1);
constexpr auto kChatFresh = std::chrono::minutes(10);
// When the chat cache reaches this size it is cleared whole, not trimmed.
constexpr std::size_t kMaxCachedChats = 20'000;
// A look-up that failed is not repeated for every message of a burst.
constexpr auto kChatMissFresh = std::chrono::seconds(30);
// Entries read from a stream at a time.
constexpr std::size_t kReadBatch = 200;

// Session numbers start at 1 and grow by one per accepted upgrade.
std::uint64_t g_nextSession = 1;

// What makes two deliveries the same event: its kind and the message it is about.
std::string onceName(const WebhookEvent& event) {
    // For example, a read mark on message "m7" gives "r:m7", and any other kind gives "n:m7".
    return (event.kind == WebhookEvent::Kind::Read ? "r:" : "n:") + event.messageId;
}

// prepare_payload sets Content-Length from the body, which keep-alive connections need.
http::response<http::string_body> answer(http::status status, std::string body, unsigned version,
                                         bool keepAlive, const char* type = "application/json") {
    http::response<http::string_body> res{status, version};
    res.set(http::field::server, "quillo-relay");
    res.set(http::field::content_type, type);
    res.keep_alive(keepAlive);
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

} // namespace

Server::Server(asio::io_context& io, Config config)
    : m_io(io), m_config(std::move(config)), m_market(io, m_config.marketplace, m_config.marketplaceTimeout),
      m_bus(io, m_config, [this](const std::string& c, const std::string& m) { onBusMessage(c, m); }),
      m_acceptor(io), m_grace(io), m_drainTimer(io), m_metricsAcceptor(io) {
    // Refused tokens are remembered by a hash under this random key, so the map holds no raw
    // tokens.
    randombytes_buf(m_refusedKey, sizeof m_refusedKey);
    // Wake-ups published while the subscription was down were lost: every stream is read again.
    m_bus.onResubscribed = [this] {
        // wake() passes over feeds without a cursor; their catching-up subscriptions read the
        // stream themselves.
        for (auto& entry : m_feeds)
            wake(entry.first);
    };
}

// Coroutines, timers and posted handlers hold copies of this flag and stop once it is cleared.
Server::~Server() {
    *m_alive = false;
}

namespace {
// Takes the first 8 bytes of libsodium's keyed short hash as the map key.
std::uint64_t tokenHash(const unsigned char* key, const std::string& token) {
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), key);
    std::uint64_t h = 0;
    std::memcpy(&h, out, sizeof h);
    return h;
}
} // namespace

// True only while the remembered expiry lies ahead; expired entries stay until a clean-up removes
// them.
bool Server::recentlyRefused(const std::string& token) {
    const auto it = m_refused.find(tokenHash(m_refusedKey, token));
    return it != m_refused.end() && std::chrono::steady_clock::now() < it->second;
}

// A zero memory turns this off. At 100,000 entries the expired ones go first, and if the map is
// still full it is cleared, so it never grows past that.
void Server::rememberRefused(const std::string& token) {
    if (m_config.refusedTokenMemory.count() == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (m_refused.size() >= 100'000)
        std::erase_if(m_refused, [now](const auto& e) { return e.second <= now; });
    if (m_refused.size() >= 100'000)
        m_refused.clear();
    m_refused[tokenHash(m_refusedKey, token)] = now + m_config.refusedTokenMemory;
}

bool Server::start() {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(m_config.listen.host, ec);
    if (ec) {
        log::event("listen_failed", {{"error", "listen address is not an IP address"}});
        return false;
    }
    const tcp::endpoint endpoint(address, m_config.listen.port);
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        log::event("listen_failed", {{"error", ec.message()}});
        return false;
    }
    // Read back from the socket, so a configured port of 0 reports the port actually bound.
    m_port = m_acceptor.local_endpoint().port();
    // The metrics listener is optional, but if one is configured and fails, start fails too.
    if (m_config.metricsListen) {
        const auto metricsAddress = asio::ip::make_address(m_config.metricsListen->host, ec);
        const tcp::endpoint metricsEndpoint(metricsAddress, m_config.metricsListen->port);
        if (!ec)
            m_metricsAcceptor.open(metricsEndpoint.protocol(), ec);
        if (!ec)
            m_metricsAcceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            m_metricsAcceptor.bind(metricsEndpoint, ec);
        if (!ec)
            m_metricsAcceptor.listen(64, ec);
        if (ec) {
            log::event("listen_failed", {{"what", "metrics"}, {"error", ec.message()}});
            return false;
        }
        asio::co_spawn(m_io, serveMetrics(), asio::detached);
    }
    // Reached only once both listeners are up, so a listen failure returns before the bus starts.
    m_bus.start();
    asio::co_spawn(m_io, accept(), asio::detached);
    log::event("listening", {{"address", m_config.listen.host + ":" + std::to_string(m_port)},
                             {"public_base", m_config.publicBase.text},
                             {"marketplace", m_config.marketplace.text}});
    return true;
}

// Ends when closeAll or abortAll closes the acceptor; other accept errors pause 50 ms and retry.
asio::awaitable<void> Server::accept() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await m_acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec) {
            if (!m_acceptor.is_open())
                co_return;
            // Out of descriptors and the like: a moment's pause rather than a busy loop.
            asio::steady_timer pause(m_io, std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        asio::co_spawn(m_io, serveHttp(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> Server::serveHttp(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    // At the cap, the oldest connection still in a request (the front of the list) is closed to
    // make room.
    if (int(m_httpSockets.size()) >= m_config.maxPendingConnections) {
        log::event("pending_evicted");
        boost::system::error_code ignored;
        m_httpSockets.front()->close(ignored);
        m_httpSockets.pop_front();
    }
    // Known while open, so the end of the process can close it and the cap can evict it.
    m_httpSockets.push_back(&stream.socket());
    // Removes the socket on every exit of the coroutine. After an upgrade it was removed already,
    // and removing it again changes nothing.
    struct Registration {
        std::list<tcp::socket*>& list;
        tcp::socket* socket;
        ~Registration() { list.remove(socket); }
    } registration{m_httpSockets, &stream.socket()};
    for (;;) {
        boost::system::error_code ec;
        // Each request gets a fresh deadline, which also covers the write of its answer.
        stream.expires_after(m_config.requestTimeout);
        http::request_parser<http::string_body> parser;
        // 8 KiB of headers; the body limit is the largest webhook accepted.
        parser.header_limit(8 * 1024);
        parser.body_limit(m_config.maxWebhookBody);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (ec == http::error::header_limit) {
            // Answered as HTTP/1.1, since the request was never fully parsed.
            auto res = answer(http::status::request_header_fields_too_large, "{}", 11, false);
            co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
            co_return;
        }
        if (ec == http::error::body_limit) {
            log::event("webhook_too_large");
            auto res = answer(http::status::payload_too_large, "{}", 11, false);
            co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
            // The sender may still be writing the body: read a bounded amount of it before closing,
            // or the kernel answers the unread bytes with a reset that swallows the 413.
            stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            stream.expires_after(std::chrono::seconds(2));
            std::array<char, 16 * 1024> sink;
            // Reads until the sender closes, an error or the 2 s deadline, or until four times the
            // body limit has been drained.
            for (std::size_t drained = 0; drained < 4 * m_config.maxWebhookBody && !ec;) {
                drained += co_await stream.async_read_some(asio::buffer(sink),
                                                           asio::redirect_error(use_awaitable, ec));
            }
            co_return;
        }
        if (ec)
            co_return;
        http::request<http::string_body> req = parser.release();
        const std::string_view target = req.target();
        // The query is cut off: "/ws?x=1" routes as "/ws".
        const std::string path(target.substr(0, target.find('?')));
        const unsigned version = req.version();
        const bool keepAlive = req.keep_alive();

        if (beast::websocket::is_upgrade(req)) {
            if (path != "/ws") {
                auto res = answer(http::status::not_found, "{}", version, false);
                co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
                co_return;
            }
            // Upgrades are refused while draining or at the connection cap; plain requests are
            // still served.
            if (m_draining || int(m_sessions.size()) >= m_config.maxConnections) {
                log::event("ws_refused", {{"reason", m_draining ? "draining" : "connections"}});
                auto res = answer(http::status::service_unavailable, "{}", version, false);
                co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
                co_return;
            }
            // The request deadline stops applying once the session has the stream. Leaving the
            // pending list exempts the socket from eviction and from abortAll's socket close.
            stream.expires_never();
            m_httpSockets.remove(&stream.socket());
            if (m_config.socketSendBuffer > 0)
                stream.socket().set_option(asio::socket_base::send_buffer_size(m_config.socketSendBuffer),
                                           ec);
            auto session = std::make_shared<WsSession>(*this, std::move(stream), g_nextSession++);
            session->run(std::move(req));
            co_return;
        }

        http::response<http::string_body> res;
        // 503 while draining or while the bus is unhealthy; the body says which.
        if (path == "/healthz" && (req.method() == http::verb::get || req.method() == http::verb::head)) {
            const bool healthy = !m_draining && m_bus.healthy();
            res = answer(healthy ? http::status::ok : http::status::service_unavailable, healthText(),
                         version, keepAlive);
        } else if (auto user = userOfPath(path); user && req.method() == http::verb::post) {
            // Answered once the event is kept: a 200 means it reaches the desktops (within the
            // streams' retention), anything else has the marketplace deliver it again.
            const http::status status = co_await onWebhook(*user, std::move(req.body()));
            // Only a 200 carries a body of {"ok":true}.
            res = status == http::status::ok ? answer(status, "{\"ok\":true}", version, keepAlive)
                                             : answer(status, "{}", version, keepAlive);
        } else {
            res = answer(http::status::not_found, "{}", version, keepAlive);
        }
        co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
        // Keep-alive connections loop for the next request; the parser and deadline start fresh.
        if (ec || !keepAlive)
            co_return;
    }
}

// Buckets are cumulative: a 30 ms value increments every bucket whose bound is at least 30, and
// the extra last slot (+Inf) counts every value.
void Metrics::observe(double ms) {
    for (std::size_t i = 0; i < std::size(kBuckets); ++i) {
        if (ms <= kBuckets[i])
            ++latency[i];
    }
    ++latency[std::size(kBuckets)];
    latencySum += ms;
    ++latencyCount;
}

asio::awaitable<void> Server::serveMetrics() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await m_metricsAcceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec) {
            if (!m_metricsAcceptor.is_open())
                co_return;
            continue;
        }
        // One short request per connection; scrapers are few and internal.
        asio::co_spawn(m_io, serveMetricsRequest(std::move(socket)), asio::detached);
    }
}

// One request, with a 5 s deadline, and no keep-alive.
asio::awaitable<void> Server::serveMetricsRequest(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    boost::system::error_code ec;
    stream.expires_after(std::chrono::seconds(5));
    co_await http::async_read(stream, buffer, req, asio::redirect_error(use_awaitable, ec));
    if (ec)
        co_return;
    // The whole target is compared, so "/metrics?x=1" gets 404.
    const bool ok = req.target() == "/metrics" && req.method() == http::verb::get;
    auto res = ok ? answer(http::status::ok, metricsText(), req.version(), false, "text/plain; version=0.0.4")
                  : answer(http::status::not_found, "{}", req.version(), false);
    co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
}

// Writes the Prometheus text format. The subscription gauge is summed over the open sessions when
// scraped.
std::string Server::metricsText() const {
    std::size_t subscriptions = 0;
    for (const WsSession* s : m_sessions)
        subscriptions += s->subscriptionCount();
    std::string out;
    auto metric = [&out](const char* name, const char* type, const char* help, const std::string& value) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name +
               " " + value + "\n";
    };
    auto n = [](auto v) { return std::to_string(v); };
    metric("quillo_relay_connections", "gauge", "Desktop WebSocket connections open.", n(m_sessions.size()));
    metric("quillo_relay_pending_connections", "gauge", "Connections that have not finished a request.",
           n(m_httpSockets.size()));
    metric("quillo_relay_subscriptions", "gauge", "Account subscriptions on open connections.",
           n(subscriptions));
    metric("quillo_relay_users", "gauge", "Users this instance serves.", n(m_feeds.size()));
    metric("quillo_relay_redis_up", "gauge", "1 while both Redis links answer in time.",
           m_bus.healthy() ? "1" : "0");
    metric("quillo_relay_draining", "gauge", "1 once SIGTERM came.", m_draining ? "1" : "0");
    out += "# HELP quillo_relay_webhooks_total Webhook deliveries by what became of them.\n"
           "# TYPE quillo_relay_webhooks_total counter\n";
    out += "quillo_relay_webhooks_total{result=\"stored\"} " + n(m_metrics.webhooksStored) + "\n";
    out += "quillo_relay_webhooks_total{result=\"not_stored\"} " + n(m_metrics.webhooksNotStored) + "\n";
    out += "quillo_relay_webhooks_total{result=\"ignored\"} " + n(m_metrics.webhooksIgnored) + "\n";
    out += "quillo_relay_webhooks_total{result=\"repeated\"} " + n(m_metrics.webhooksRepeated) + "\n";
    metric("quillo_relay_events_delivered_total", "counter", "Events sent to desktops.",
           n(m_metrics.eventsDelivered));
    metric("quillo_relay_frames_sent_total", "counter", "Event frames queued to desktops.",
           n(m_metrics.framesSent));
    metric("quillo_relay_events_resent_total", "counter",
           "Events sent to desktops resuming after their last id.", n(m_metrics.eventsResent));
    metric("quillo_relay_resume_gaps_total", "counter",
           "Resumptions from an id older than the stream keeps (events may have been lost).",
           n(m_metrics.resumeGaps));
    metric("quillo_relay_late_events_total", "counter", "Events sent more than 5 s after they were kept.",
           n(m_metrics.lateEvents));
    metric("quillo_relay_slow_clients_total", "counter", "Desktops cut off for not taking their frames.",
           n(m_metrics.slowClients));
    metric("quillo_relay_forged_events_total", "counter",
           "Stream entries without a valid signature (dropped).", n(m_metrics.forgedEvents));
    metric("quillo_relay_marketplace_connections_total", "counter",
           "Connections opened to the marketplace (requests share kept-alive ones).",
           n(m_market.connectionsOpened()));
    metric("quillo_relay_subscribe_refused_total", "counter", "Subscriptions the marketplace refused.",
           n(m_metrics.subscribeRefused));
    out += "# HELP quillo_relay_delivery_latency_ms From the event kept in Redis to its frame queued.\n"
           "# TYPE quillo_relay_delivery_latency_ms histogram\n";
    for (std::size_t i = 0; i < std::size(Metrics::kBuckets); ++i) {
        char le[32];
        // %g prints bounds without trailing zeros: 2.5 as "2.5", 100 as "100".
        std::snprintf(le, sizeof le, "%g", Metrics::kBuckets[i]);
        out += std::string("quillo_relay_delivery_latency_ms_bucket{le=\"") + le + "\"} " +
               n(m_metrics.latency[i]) + "\n";
    }
    out += "quillo_relay_delivery_latency_ms_bucket{le=\"+Inf\"} " +
           n(m_metrics.latency[std::size(Metrics::kBuckets)]) + "\n";
    char sum[64];
    std::snprintf(sum, sizeof sum, "%.3f", m_metrics.latencySum);
    out += std::string("quillo_relay_delivery_latency_ms_sum ") + sum + "\n";
    out += "quillo_relay_delivery_latency_ms_count " + n(m_metrics.latencyCount) + "\n";
    return out;
}

std::string Server::healthText() const {
    // Public: the state only; the counts are on the metrics address.
    const char* status = m_draining ? "draining" : (m_bus.healthy() ? "ok" : "redis_down");
    return boost::json::serialize(boost::json::object{{"status", status}, {"instance", m_config.instance}});
}

void Server::attach(WsSession* session) {
    m_sessions.insert(session);
}

void Server::detach(WsSession* session) {
    // When the last session leaves during closeAll, maybeFinish ends the process loop.
    m_sessions.erase(session);
    maybeFinish();
}

void Server::watchUser(WsSession* session, const std::string& userId) {
    // The subscript creates the feed for a first watcher, whose arrival also subscribes the
    // channel.
    Feed& feed = m_feeds[userId];
    if (feed.sessions.empty())
        m_bus.subscribe(userChannel(userId));
    feed.sessions.insert(session);
}

void Server::unwatchUser(WsSession* session, const std::string& userId) {
    const auto it = m_feeds.find(userId);
    if (it == m_feeds.end())
        return;
    it->second.sessions.erase(session);
    // The last watcher's departure removes the feed and the channel subscription together.
    if (it->second.sessions.empty()) {
        // A read or a send still running finds the feed gone and stops.
        m_feeds.erase(it);
        m_bus.unsubscribe(userChannel(userId));
    }
}

std::string Server::webhookUrl(const std::string& userId) const {
    return m_config.publicBase.text + webhookPath(m_config.secret, userId);
}

bool Server::signedByUs(const StreamEntry& entry) {
    // The length check comes first, and sodium_memcmp then compares in constant time. The current
    // secret and every previous one are tried.
    auto matches = [&](const std::string& secret) {
        const std::string expected = eventSignature(secret, entry.event);
        return entry.signature.size() == expected.size() &&
               sodium_memcmp(entry.signature.data(), expected.data(), expected.size()) == 0;
    };
    if (matches(m_config.secret) ||
        std::any_of(m_config.previousSecrets.begin(), m_config.previousSecrets.end(), matches))
        return true;
    ++m_metrics.forgedEvents;
    log::event("event_forged", {{"id", entry.id.text()}});
    return false;
}

// Tries every combination of current and previous base with current and previous secret. The
// caller has already skipped the exact current address.
bool Server::isOwnOldAddress(const std::string& url, const std::string& userId) const {
    std::vector<const std::string*> bases{&m_config.publicBase.text};
    for (const BaseUrl& b : m_config.previousPublicBases)
        bases.push_back(&b.text);
    std::vector<const std::string*> secrets{&m_config.secret};
    for (const std::string& s : m_config.previousSecrets)
        secrets.push_back(&s);
    for (const std::string* base : bases) {
        for (const std::string* secret : secrets) {
            if (url == *base + webhookPath(*secret, userId))
                return true;
        }
    }
    return false;
}

std::optional<std::string> Server::userOfPath(const std::string& path) const {
    // Deliveries to an address made with a previous secret still count while it is replaced.
    if (auto user = userOfWebhookPath(m_config.secret, path))
        return user;
    // Previous secrets are tried in their configured order; the first that decodes the path gives
    // the user.
    for (const std::string& old : m_config.previousSecrets) {
        if (auto user = userOfWebhookPath(old, path))
            return user;
    }
    return std::nullopt;
}

// Runs at most one marketplace check per user at a time: later callers wait on a timer that never
// expires and is cancelled when the answer is in. The map entry is looked up again after each
// suspension instead of holding the reference across it.
asio::awaitable<Server::Instant> Server::ensureWebhook(std::string userId, std::string token) {
    const auto now = std::chrono::steady_clock::now();
    {
        WebhookState& state = m_webhooks[userId];
        if (state.known && !state.pending) {
            const auto age = now - state.checkedAt;
            if ((state.status == Instant::On && age < kOursFresh) ||
                (state.status == Instant::Foreign && age < kForeignFresh))
                co_return state.status;
        }
        if (state.pending) {
            // Someone is already asking the marketplace about this user: wait for that answer.
            auto waiter = std::make_shared<asio::steady_timer>(m_io, asio::steady_timer::time_point::max());
            state.waiters.push_back(waiter);
            boost::system::error_code ec;
            co_await waiter->async_wait(asio::redirect_error(use_awaitable, ec));
            // The cancel wakes the waiter with an error, which is ignored, and the status is then
            // read fresh from the map.
            co_return m_webhooks[userId].status;
        }
        state.pending = true;
    }
    const std::string url = webhookUrl(userId);
    std::string listToken = token;
    const Marketplace::Subscriptions existing = co_await m_market.webhooks(std::move(listToken));
    Instant result = Instant::Failed;
    if (existing.status == 200) {
        const bool ours = std::find(existing.urls.begin(), existing.urls.end(), url) != existing.urls.end();
        std::vector<std::string> oldOurs; // this relay's own, under a secret or base it had before
        bool foreign = false;
        for (const std::string& u : existing.urls) {
            // Empty addresses are skipped; every other address is either an old own one or
            // foreign.
            if (u.empty() || u == url)
                continue;
            if (isOwnOldAddress(u, userId))
                oldOurs.push_back(u);
            else
                foreign = true;
        }
        // An existing current address wins: the result is On even with foreign addresses present,
        // and old own addresses are then left in place.
        if (ours) {
            result = Instant::On;
        } else if (foreign) {
            // Registering would replace another application's address: never done.
            result = Instant::Foreign;
            log::event("webhook_foreign", {{"user", userId}});
        } else {
            std::string registerToken = token;
            std::string registerUrl = url;
            const HttpAnswer registered =
                co_await m_market.registerWebhook(std::move(registerToken), std::move(registerUrl));
            if (registered.status == 200 || registered.status == 201) {
                result = Instant::On;
                log::event(oldOurs.empty() ? "webhook_registered" : "webhook_rotated", {{"user", userId}});
                // The address it replaces goes, so the marketplace does not deliver twice.
                for (const std::string& old : oldOurs)
                    co_await m_market.unregisterWebhook(std::string(token), std::string(old));
            } else {
                log::event("webhook_register_failed", {{"user", userId},
                                                       {"status", std::to_string(registered.status)},
                                                       {"error", registered.error}});
            }
        }
    } else {
        log::event(
            "webhook_list_failed",
            {{"user", userId}, {"status", std::to_string(existing.status)}, {"error", existing.error}});
    }
    // Written on every path. A Failed result is known, but it is never fresh, so the next call
    // asks again.
    WebhookState& state = m_webhooks[userId];
    state.status = result;
    state.known = true;
    state.pending = false;
    state.checkedAt = std::chrono::steady_clock::now();
    for (auto& waiter : state.waiters)
        waiter->cancel();
    state.waiters.clear();
    co_return result;
}

asio::awaitable<http::status> Server::onWebhook(std::string userId, std::string body) {
    // An unreadable or irrelevant body still gets 200, so the marketplace does not deliver it
    // again.
    std::optional<WebhookEvent> event = readWebhook(body, userId);
    if (!event) {
        log::event("webhook_ignored", {{"user", userId}, {"bytes", std::to_string(body.size())}});
        ++m_metrics.webhooksIgnored;
        co_return http::status::ok;
    }
    // The account holder's own messages (sent from any device) are not news to them.
    if (event->kind == WebhookEvent::Kind::NewMessage && event->authorId == event->userId) {
        ++m_metrics.webhooksIgnored;
        co_return http::status::ok;
    }
    // Copied before the suspension, so the check after it does not read a destroyed Server.
    const auto alive = m_alive;
    const std::string encoded = encodeEvent(*event);
    const std::string once = onceName(*event);
    const std::optional<StreamId> id =
        co_await awaitCallback<std::optional<StreamId>>([this, &userId, &once, &encoded](auto done) {
            m_bus.append(userId, once, encoded, eventSignature(m_config.secret, encoded), std::move(done));
        });
    if (!*alive)
        co_return http::status::service_unavailable;
    if (!id) {
        // Not kept: the marketplace is asked to deliver it again, and meanwhile this instance's
        // own desktops are told (a repeat is dropped by message id on their side).
        log::event("webhook_not_stored", {{"user", userId}});
        ++m_metrics.webhooksNotStored;
        if (m_feeds.count(userId)) {
            Feed& feed = m_feeds[userId];
            // A zero id: send() then skips its lastSent check. Catching-up subscriptions are
            // targeted too, since nothing will replay this event from the stream.
            Queued item{std::move(*event), {}, {}};
            for (WsSession* s : feed.sessions) {
                for (WsSession::Subscription* sub : s->allOf(userId))
                    item.targets.push_back({s->weak_from_this(), sub->accountId, sub->generation});
            }
            enqueue(userId, std::move(item));
        }
        // 503 asks the marketplace to deliver the event again.
        co_return http::status::service_unavailable;
    }
    // The script that kept it also woke the instances serving the user.
    if (id->isZero()) {
        // Kept before (the marketplace did not see that answer): nothing new for the desktops.
        ++m_metrics.webhooksRepeated;
        log::event("webhook_repeated", {{"user", userId}});
    } else {
        ++m_metrics.webhooksStored;
    }
    co_return http::status::ok;
}

void Server::onBusMessage(const std::string& channel, const std::string& message) {
    // The channel name for an empty user id: for example, the prefix followed by "42" wakes user
    // "42". The health channel and any other channel do not match and are ignored.
    static const std::string prefix = userChannel("");
    if (channel.rfind(prefix, 0) != 0)
        return;
    (void)message; // the stream is read from this instance's own position, not from the id
    wake(channel.substr(prefix.size()));
}

// One reader per feed: a wake-up that arrives during a read only sets readAgain, and readLive then
// makes another round.
void Server::wake(const std::string& userId) {
    const auto it = m_feeds.find(userId);
    // Without a position nobody here is live yet; the catching-up subscriptions read the stream.
    if (it == m_feeds.end() || !it->second.cursor)
        return;
    if (it->second.reading) {
        it->second.readAgain = true;
        return;
    }
    it->second.reading = true;
    asio::co_spawn(m_io, readLive(userId), asio::detached);
}

std::vector<Server::Target> Server::liveTargets(Feed& feed, const std::string& userId) {
    std::vector<Target> out;
    for (WsSession* s : feed.sessions) {
        for (WsSession::Subscription* sub : s->allOf(userId)) {
            // Subscriptions still catching up are left out; their own replay reaches them.
            if (!sub->catchingUp)
                out.push_back({s->weak_from_this(), sub->accountId, sub->generation});
        }
    }
    return out;
}

asio::awaitable<void> Server::readLive(std::string userId) {
    const auto alive = m_alive;
    for (;;) {
        auto it = m_feeds.find(userId);
        if (it == m_feeds.end() || !it->second.cursor)
            co_return;
        // Cleared before the read, so a wake-up that arrives during it forces another round.
        it->second.readAgain = false;
        const StreamId from = *it->second.cursor;
        const auto entries = co_await awaitCallback<std::optional<std::vector<StreamEntry>>>(
            [this, &userId, from](auto done) { m_bus.readAfter(userId, from, kReadBatch, std::move(done)); });
        if (!*alive)
            co_return;
        // Looked up again after the suspension, because the feed may have been erased meanwhile.
        it = m_feeds.find(userId);
        if (it == m_feeds.end())
            co_return;
        Feed& feed = it->second;
        if (!entries) {
            // Redis is away; the wake-up after it is back reads again.
            feed.reading = false;
            co_return;
        }
        for (const StreamEntry& entry : *entries) {
            // The cursor passes every entry, forged or undecodable ones included, so none is read
            // twice.
            if (feed.cursor && entry.id > *feed.cursor)
                feed.cursor = entry.id;
            if (!signedByUs(entry))
                continue;
            std::optional<WebhookEvent> event = decodeEvent(entry.event);
            if (!event || event->userId != userId)
                continue;
            // Targets are taken when the entry is read, not when it is sent.
            enqueue(userId, {std::move(*event), entry.id, liveTargets(feed, userId)});
        }
        // A full batch may hide more: with kReadBatch at 200, a batch of 200 reads again from the
        // new cursor.
        if (entries->size() < kReadBatch && !feed.readAgain) {
            feed.reading = false;
            co_return;
        }
    }
}

void Server::catchUp(std::shared_ptr<WsSession> session, std::string accountId, std::string userId,
                     std::uint64_t generation, std::optional<StreamId> after) {
    asio::co_spawn(m_io, catchUpTask(session, std::move(accountId), std::move(userId), generation, after),
                   asio::detached);
}

asio::awaitable<void> Server::catchUpTask(std::weak_ptr<WsSession> weak, std::string accountId,
                                          std::string userId, std::uint64_t generation,
                                          std::optional<StreamId> after) {
    const auto alive = m_alive;
    // Checked after every suspension. It gives null once the session, the server or this exact
    // subscription (account and generation) is gone, which ends the task.
    auto subscription = [&]() -> WsSession::Subscription* {
        auto s = weak.lock();
        return s && *alive ? s->subscription(accountId, generation) : nullptr;
    };
    // While Redis is away the subscription waits; it is caught up once Redis answers again.
    auto pause = [this]() -> asio::awaitable<void> {
        asio::steady_timer t(m_io, m_config.redisTimeout);
        boost::system::error_code ec;
        co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
    };
    std::optional<StreamId> top;
    // Until Redis answers, lastId is asked again after every time-out.
    while (!top) {
        top = co_await awaitCallback<std::optional<StreamId>>(
            [this, &userId](auto done) { m_bus.lastId(userId, std::move(done)); });
        if (!subscription())
            co_return;
        if (!top)
            co_await pause();
    }
    // An id past the stream's end (written before Redis lost the stream) counts as its end.
    StreamId position = after && *after < *top ? *after : *top;
    if (after && *after < *top) {
        const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        // Older than the retention: what came right after it may be trimmed already.
        if (double(after->ms) < double(nowMs) - double(m_config.streamRetention.count())) {
            ++m_metrics.resumeGaps;
            log::event("resume_gap", {{"user", userId}});
        }
    }
    // Raising lastSent to the position keeps live or queued items at or before it from being sent
    // again (see send()).
    if (WsSession::Subscription* sub = subscription(); sub && sub->lastSent < position)
        sub->lastSent = position;
    std::size_t missed = 0;
    // Read on until a short batch: events added meanwhile are this subscription's too, as live
    // reads pass it by until it is caught up.
    bool more = position < *top;
    while (more) {
        const auto entries = co_await awaitCallback<std::optional<std::vector<StreamEntry>>>(
            [this, &userId, position](auto done) {
                m_bus.readAfter(userId, position, kReadBatch, std::move(done));
            });
        if (!subscription())
            co_return;
        if (!entries) {
            co_await pause();
            continue;
        }
        for (const StreamEntry& entry : *entries) {
            // Advanced even for skipped entries, so the next read starts after them.
            position = entry.id;
            if (!signedByUs(entry))
                continue;
            std::optional<WebhookEvent> event = decodeEvent(entry.event);
            if (!event || event->userId != userId)
                continue;
            ++missed;
            ++m_metrics.eventsResent;
            // Targets only this subscription.
            enqueue(userId, {std::move(*event), entry.id, {Target{weak, accountId, generation}}});
        }
        more = entries->size() == kReadBatch;
    }
    WsSession::Subscription* sub = subscription();
    if (!sub)
        co_return;
    // From here on, live reads include this subscription. If the feed had no cursor it takes this
    // position, and wake() reads whatever was added after the last replay batch; anything older
    // reaching it is held back by lastSent.
    sub->catchingUp = false;
    if (after)
        log::event("resumed", {{"user", userId}, {"missed", std::to_string(missed)}});
    const auto it = m_feeds.find(userId);
    if (it == m_feeds.end())
        co_return;
    if (!it->second.cursor)
        it->second.cursor = position;
    wake(userId);
}

// Items without targets are dropped. At most one pump runs per feed, started by the first item.
void Server::enqueue(const std::string& userId, Queued item) {
    const auto it = m_feeds.find(userId);
    if (it == m_feeds.end() || item.targets.empty())
        return;
    it->second.queue.push_back(std::move(item));
    if (!it->second.pumping) {
        it->second.pumping = true;
        asio::co_spawn(m_io, pump(userId), asio::detached);
    }
}

asio::awaitable<void> Server::pump(std::string userId) {
    const auto alive = m_alive;
    for (;;) {
        auto it = m_feeds.find(userId);
        if (it == m_feeds.end())
            co_return;
        if (it->second.queue.empty()) {
            it->second.pumping = false;
            co_return;
        }
        // Taken off the queue before the suspension, so items enqueued meanwhile line up behind
        // it.
        Queued item = std::move(it->second.queue.front());
        it->second.queue.pop_front();
        // One at a time: a read mark waits for the chat look-up of the message before it.
        co_await send(userId, item);
        if (!*alive)
            co_return;
        // A burst goes no faster than the desktops that take it: the writers get their turn after
        // each event, and while a desktop that is taking frames has half its outbox queued the
        // rest waits. One that has stopped is not waited for; its bound or its write time-out
        // ends it.
        co_await asio::post(m_io, use_awaitable);
        // At most 500 pauses of 2 ms, so about a second per event. Stuck sessions do not count as
        // full.
        for (int round = 0; round < 500 && *alive; ++round) {
            it = m_feeds.find(userId);
            if (it == m_feeds.end())
                co_return;
            const auto& sessions = it->second.sessions;
            const bool full = std::any_of(sessions.begin(), sessions.end(), [&](WsSession* s) {
                return !s->stuck() && s->queuedBytes() > m_config.maxOutboxBytes / 2;
            });
            if (!full)
                break;
            asio::steady_timer pause(m_io, std::chrono::milliseconds(2));
            boost::system::error_code ec;
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
        }
        if (!*alive)
            co_return;
    }
}

asio::awaitable<void> Server::send(const std::string& userId, Queued& item) {
    const auto alive = m_alive;
    const WebhookEvent& event = item.event;
    // Who still wants it: the subscription still stands and has not had it (or anything later).
    auto recipients = [&] {
        std::vector<std::pair<std::shared_ptr<WsSession>, WsSession::Subscription*>> out;
        for (const Target& t : item.targets) {
            auto s = t.session.lock();
            if (!s)
                continue;
            WsSession::Subscription* sub = s->subscription(t.accountId, t.generation);
            // An unstored item (zero id) skips the check. A stored one reaches a subscription only
            // if its id is above lastSent, so an id that arrives both from a live read and from a
            // replay is sent once.
            if (!sub || (!item.id.isZero() && !(sub->lastSent < item.id)))
                continue;
            if (sub->expiresAt <= std::chrono::steady_clock::now()) {
                s->subscriptionsOf(userId); // drops it and tells the desktop
                continue;
            }
            out.emplace_back(std::move(s), sub);
        }
        return out;
    };
    // Unstored events go out with an empty id.
    const std::string eventId = item.id.isZero() ? std::string() : item.id.text();
    // The latency runs from the stream id's milliseconds to now: id time 1000 and now 1300 record
    // 300 ms. Clock skew between hosts is clamped at 0.
    auto account = [&](std::size_t sent) {
        if (sent == 0)
            return;
        ++m_metrics.eventsDelivered;
        m_metrics.framesSent += sent;
        if (item.id.isZero())
            return;
        const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const double ms = std::max<double>(0, double(nowMs) - double(item.id.ms));
        m_metrics.observe(ms);
        if (ms > 5000)
            ++m_metrics.lateEvents;
    };
    // Read marks need no chat look-up and go out at once.
    if (event.kind == WebhookEvent::Kind::Read) {
        std::size_t sent = 0;
        for (auto& [s, sub] : recipients()) {
            s->send(wire::messageReadText({event.chatId, event.messageId, sub->accountId, eventId}));
            if (!item.id.isZero())
                sub->lastSent = item.id;
            ++sent;
        }
        account(sent);
        log::event("delivered", {{"user", userId}, {"kind", "read"}, {"frames", std::to_string(sent)}});
        co_return;
    }
    // Checked before the look-up to spare it when nobody wants the event. The recipients are
    // computed again afterwards, since the look-up suspends.
    if (recipients().empty())
        co_return;

    const std::string key = userId + "/" + event.chatId;
    auto cached = m_chats.find(key);
    const auto now = std::chrono::steady_clock::now();
    // A hit stays fresh for 10 minutes, a remembered miss (empty title) for 30 seconds.
    const bool fresh =
        cached != m_chats.end() &&
        now - cached->second.fetchedAt < (cached->second.title.empty() ? kChatMissFresh : kChatFresh);
    ChatInfo info;
    if (fresh) {
        info = cached->second;
    } else {
        // Ask with a subscriber's token; one the marketplace refuses ends that subscription.
        // The user's events go out one at a time, so a burst into one chat asks once.
        bool found = false;
        // Up to three tries. A 401 or 403 drops that subscriber's subscription, and the next try
        // takes another subscriber's token; any other failure stops the tries.
        for (int attempt = 0; attempt < 3 && !found; ++attempt) {
            const auto it = m_feeds.find(userId);
            if (it == m_feeds.end())
                co_return;
            std::shared_ptr<WsSession> holder;
            std::string token;
            for (WsSession* s : it->second.sessions) {
                const auto subs = s->subscriptionsOf(userId);
                if (!subs.empty()) {
                    holder = s->shared_from_this();
                    token = subs.front()->token;
                    break;
                }
            }
            // No subscriber holds a token: the event goes out without a title or sender.
            if (!holder)
                break;
            const Marketplace::ChatInfo chat =
                co_await m_market.chat(std::string(token), std::string(userId), std::string(event.chatId),
                                       std::string(event.authorId));
            if (!*alive)
                co_return;
            if (chat.status == 200) {
                info = {chat.title, chat.authorName, std::chrono::steady_clock::now()};
                found = true;
            } else if (chat.status == 401 || chat.status == 403) {
                holder->tokenRefused(userId, token);
            } else {
                log::event("chat_lookup_failed", {{"user", userId}, {"status", std::to_string(chat.status)}});
                break;
            }
        }
        if (m_chats.size() >= kMaxCachedChats)
            m_chats.clear();
        // A miss is remembered briefly (empty title) so the rest of a burst does not ask again.
        m_chats[key] = found ? info : ChatInfo{{}, {}, std::chrono::steady_clock::now()};
    }
    // A fixed default title stands in when none is known.
    wire::NewMessage m{event.chatId,
                       event.messageId,
                       event.text,
                       info.senderName,
                       info.title.empty() ? std::string("Новое сообщение") : info.title,
                       {},
                       eventId};
    std::size_t sent = 0;
    for (auto& [s, sub] : recipients()) {
        m.accountId = sub->accountId;
        s->send(wire::messageNewText(m));
        if (!item.id.isZero())
            sub->lastSent = item.id;
        ++sent;
    }
    account(sent);
    log::event("delivered", {{"user", userId}, {"frames", std::to_string(sent)}});
}

void Server::shutdown() {
    // Repeated calls do nothing: the drain timer is armed only once.
    if (m_draining)
        return;
    // First /healthz fails, so the balancer takes this instance out; webhooks (and the desktops
    // still here) are served meanwhile. Only then do the desktops go, told "going away".
    m_draining = true;
    log::event("draining", {{"connections", std::to_string(m_sessions.size())},
                            {"ms", std::to_string(m_config.drain.count())}});
    m_drainTimer.expires_after(m_config.drain);
    m_drainTimer.async_wait([this, alive = m_alive](boost::system::error_code e) {
        if (e || !*alive)
            return;
        closeAll();
    });
}

// Closes both acceptors and every session. The grace timer bounds the wait for sessions to finish,
// and maybeFinish ends it early if none remain.
void Server::closeAll() {
    m_closingAll = true;
    log::event("shutting_down", {{"connections", std::to_string(m_sessions.size())}});
    boost::system::error_code ec;
    m_acceptor.close(ec);
    m_metricsAcceptor.close(ec);
    // Copied first: closing a session may detach it, which erases from m_sessions during the loop.
    const std::vector<WsSession*> sessions(m_sessions.begin(), m_sessions.end());
    for (WsSession* s : sessions)
        s->close(beast::websocket::close_code::going_away, "shutdown");
    m_grace.expires_after(m_config.shutdownGrace);
    m_grace.async_wait([this, alive = m_alive](boost::system::error_code e) {
        if (e || !*alive)
            return;
        log::event("shutdown_grace_over", {{"connections", std::to_string(m_sessions.size())}});
        m_bus.stop();
        m_io.stop();
    });
    maybeFinish();
}

// Stops everything at once, with no drain and no grace: timers cancelled, bus stopped, sessions
// aborted and pending HTTP sockets closed.
void Server::abortAll() {
    boost::system::error_code ec;
    m_acceptor.close(ec);
    m_metricsAcceptor.close(ec);
    m_grace.cancel();
    m_drainTimer.cancel();
    m_bus.stop();
    const std::vector<WsSession*> sessions(m_sessions.begin(), m_sessions.end());
    for (WsSession* s : sessions)
        s->abort();
    for (tcp::socket* socket : m_httpSockets)
        socket->close(ec);
}

void Server::maybeFinish() {
    // Only after closeAll, and only once no session is left.
    if (!m_closingAll || !m_sessions.empty())
        return;
    // Posted: the last session may be in its destructor.
    asio::post(m_io, [this, alive = m_alive] {
        if (!*alive)
            return;
        log::event("stopped");
        m_grace.cancel();
        m_bus.stop();
        m_io.stop();
    });
}

} // namespace relay
