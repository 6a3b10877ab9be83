/*
 * Runs one desktop's WebSocket connection after the HTTP upgrade. It completes the handshake,
 * reads text frames under a frame budget and an idle timer, and answers pings or starts
 * subscriptions. A subscription is checked with the marketplace profile call, registered with the
 * Server through watchUser, catchUp and ensureWebhook, and then confirmed. Outgoing frames pass
 * through a byte-capped outbox that one writer coroutine drains. The flags m_open, m_closing and
 * m_writing are shared by the reader, the writer, the timers and outside callers, and they decide
 * which path may still act.
 */
#include "ws_session.h"

#include "log.h"
#include "wire/frames.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::use_awaitable;

namespace {

// read_message_max: a message larger than this fails the read, which ends the read loop and the
// connection.
constexpr std::size_t kMaxFrameBytes = 16 * 1024;
// subscriptionsOf drops subscriptions older than this and sends the desktop an error for each.
constexpr auto kTokenLifetime = std::chrono::hours(24);

std::string msText(std::chrono::steady_clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

} // namespace

// The budget starts full at twice the per-second rate, so a new connection may send a burst: at 5
// frames per second, 10 frames at once.
WsSession::WsSession(Server& server, beast::tcp_stream stream, std::uint64_t id)
    : m_server(server), m_ws(std::move(stream)), m_id(id), m_writeDeadline(server.io()), m_idle(server.io()),
      m_allowance(2.0 * server.config().maxFramesPerSecond), m_lastFrame(std::chrono::steady_clock::now()) {}

// unwatchUser is called once per subscription, and then the session leaves the Server's set. This
// runs when the last shared owner lets go.
WsSession::~WsSession() {
    for (const Subscription& s : m_subs)
        m_server.unwatchUser(this, s.userId);
    m_server.detach(this);
}

void WsSession::run(beast::http::request<beast::http::string_body> upgrade) {
    m_server.attach(this);
    auto self = shared_from_this();
    asio::co_spawn(m_server.io(), main(std::move(upgrade)), [self](std::exception_ptr) {});
}

asio::awaitable<void> WsSession::main(beast::http::request<beast::http::string_body> upgrade) {
    auto self = shared_from_this();
    // The TCP timeout bounds only the handshake. It is switched off afterwards, because a timeout
    // on the stream would cut a long-lived, quiet connection.
    beast::get_lowest_layer(m_ws).expires_after(std::chrono::seconds(10));
    boost::system::error_code ec;
    co_await m_ws.async_accept(upgrade, asio::redirect_error(use_awaitable, ec));
    if (ec)
        co_return;
    beast::get_lowest_layer(m_ws).expires_never();
    // The protocol's own pings keep the desktop's connection alive; the library's timeouts only
    // guard the closing handshake here.
    websocket::stream_base::timeout opts =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    opts.idle_timeout = websocket::stream_base::none();
    m_ws.set_option(opts);
    m_ws.read_message_max(kMaxFrameBytes);
    // Pings, pongs and close frames cost as much to answer as any other: they count alike.
    m_ws.control_callback([weak = weak_from_this()](websocket::frame_type kind, beast::string_view) {
        auto self = weak.lock();
        if (self && kind != websocket::frame_type::close)
            self->allowFrame();
    });
    // This is set only after the handshake; before it, send() drops every frame.
    m_open = true;
    log::event("ws_open", {{"conn", std::to_string(m_id)}});
    armIdle();
    beast::flat_buffer buffer;
    for (;;) {
        co_await m_ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
        if (ec)
            break;
        // A binary frame starts a close, but the loop keeps reading, because the closing handshake
        // completes through async_read. The loop ends with that read's error once the close is
        // done.
        if (!m_ws.got_text()) {
            // The protocol is text only.
            buffer.clear();
            log::event("binary_frame", {{"conn", std::to_string(m_id)}});
            close(websocket::close_code::unknown_data, "text frames only");
            continue;
        }
        const std::string text = beast::buffers_to_string(buffer.data());
        buffer.clear();
        // The idle timer restarts before the budget check, so frames refused for rate still count
        // as activity.
        armIdle();
        if (!allowFrame())
            continue;
        onFrame(text);
    }
    m_open = false;
    m_idle.cancel();
    m_writeDeadline.cancel();
    log::event("ws_closed", {{"conn", std::to_string(m_id)}, {"reason", ec.message()}});
}

// A token bucket: the time since the last frame refills the budget at the configured rate, up to
// twice that rate, and each frame spends one. At rate 5 with 0.4 left, a frame 0.2 s later finds
// 1.4, passes, and leaves 0.4.
bool WsSession::allowFrame() {
    const auto now = std::chrono::steady_clock::now();
    const double rate = m_server.config().maxFramesPerSecond;
    m_allowance =
        std::min(2.0 * rate, m_allowance + rate * std::chrono::duration<double>(now - m_lastFrame).count());
    m_lastFrame = now;
    if (m_allowance >= 1.0) {
        m_allowance -= 1.0;
        return true;
    }
    // Because of m_closing, the error and the close go out only once, however many frames follow.
    if (!m_closing) {
        log::event("limit_frames", {{"conn", std::to_string(m_id)}});
        // The error is queued first, and close() waits for the running writer, so the desktop
        // reads the reason before the close frame.
        send(wire::errorText("Слишком много сообщений: не больше " + std::to_string(int(rate)) +
                             " в секунду"));
        close(websocket::close_code::policy_error, "rate");
    }
    return false;
}

void WsSession::armIdle() {
    m_idle.expires_after(m_server.config().idleTimeout);
    // expires_after cancels the previous wait, so only the latest arming can close the connection;
    // a cancelled handler sees an error and returns.
    m_idle.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || !self->m_open)
            return;
        log::event("idle_close", {{"conn", std::to_string(self->m_id)}});
        self->close(websocket::close_code::normal, "idle");
    });
}

void WsSession::onFrame(const std::string& text) {
    wire::ClientFrame frame = wire::readClientFrame(text);
    switch (frame.kind) {
    case wire::ClientFrame::Kind::Ping:
        send(wire::pongText());
        return;
    case wire::ClientFrame::Kind::Subscribe: {
        // Subscribing runs in its own coroutine, so frames keep being read while the marketplace
        // answers, and several subscribes may be pending at once.
        auto self = shared_from_this();
        asio::co_spawn(
            m_server.io(),
            subscribe(std::move(frame.accountId), std::move(frame.accessToken), std::move(frame.lastEventId)),
            [self](std::exception_ptr) {});
        return;
    }
    case wire::ClientFrame::Kind::Other:
        send(wire::errorText("Неизвестный тип сообщения: " + frame.type));
        return;
    case wire::ClientFrame::Kind::Malformed:
        send(wire::errorText("Неверное сообщение: " + frame.problem));
        return;
    }
}

asio::awaitable<void> WsSession::subscribe(std::string accountId, std::string token,
                                           std::string lastEventId) {
    auto self = shared_from_this();
    // Example with a limit of 3, 2 subscriptions and 1 pending: a new label is refused because 2 +
    // 1 ≥ 3, while a renewal of a known label still passes until 3 are pending.
    const int limit = m_server.config().maxSubscriptions;
    const bool known = std::any_of(m_subs.begin(), m_subs.end(),
                                   [&](const Subscription& s) { return s.accountId == accountId; });
    // Renewals of a known label count too while they are pending: each one asks the marketplace.
    if ((!known && int(m_subs.size()) + m_pendingSubscribes >= limit) || m_pendingSubscribes >= limit) {
        log::event("limit_subscriptions", {{"conn", std::to_string(m_id)}});
        send(wire::errorText("Слишком много подписок на одном соединении: не больше " + std::to_string(limit),
                             accountId));
        co_return;
    }
    if (m_server.recentlyRefused(token)) {
        log::event("subscribe_refused", {{"conn", std::to_string(m_id)}, {"status", "remembered"}});
        send(wire::errorText("Подписка отклонена: маркетплейс не принял токен аккаунта", accountId));
        co_return;
    }
    // The count stays raised across the await, so subscribes started in the meantime include this
    // one in the limit.
    ++m_pendingSubscribes;
    const auto started = std::chrono::steady_clock::now();
    std::string profileToken = token;
    const Marketplace::Profile profile = co_await m_server.marketplace().ownProfile(std::move(profileToken));
    --m_pendingSubscribes;
    // A refusal is remembered and counted even if the connection closed meanwhile, so later
    // attempts with the same token skip the marketplace.
    if (profile.status == 401 || profile.status == 403) {
        m_server.rememberRefused(token);
        ++m_server.metrics().subscribeRefused;
    }
    if (!m_open)
        co_return;
    if (profile.status == 401 || profile.status == 403) {
        log::event("subscribe_refused",
                   {{"conn", std::to_string(m_id)}, {"status", std::to_string(profile.status)}});
        send(wire::errorText("Подписка отклонена: маркетплейс не принял токен аккаунта", accountId));
        co_return;
    }
    if (profile.status != 200) {
        log::event("subscribe_failed", {{"conn", std::to_string(m_id)},
                                        {"status", std::to_string(profile.status)},
                                        {"error", profile.error}});
        send(wire::errorText("Подписка не удалась: маркетплейс не ответил", accountId));
        co_return;
    }
    // The same label again (a renewed token) replaces the earlier subscription.
    const auto old = std::find_if(m_subs.begin(), m_subs.end(),
                                  [&](const Subscription& s) { return s.accountId == accountId; });
    // drop() may unwatch the user if this was its only subscription for that user; watchUser below
    // adds it back.
    if (old != m_subs.end())
        drop(std::size_t(old - m_subs.begin()));
    // One counter serves every session on the loop thread. A renewed label gets a new generation,
    // so subscription(accountId, generation) no longer finds the subscription it replaced.
    static std::uint64_t generations = 0;
    const std::uint64_t generation = ++generations;
    m_subs.push_back({accountId,
                      profile.userId,
                      token,
                      std::chrono::steady_clock::now() + kTokenLifetime,
                      {},
                      true,
                      generation});
    m_server.watchUser(this, profile.userId);
    // An id the relay did not write is taken as none: the desktop then gets what comes next.
    m_server.catchUp(shared_from_this(), accountId, profile.userId, generation, StreamId::parse(lastEventId));
    log::event("subscribed", {{"conn", std::to_string(m_id)},
                              {"user", profile.userId},
                              {"ms", msText(std::chrono::steady_clock::now() - started)}});

    std::string hookUser = profile.userId;
    std::string hookToken = token;
    token.clear();
    const Server::Instant instant =
        co_await m_server.ensureWebhook(std::move(hookUser), std::move(hookToken));
    if (!m_open)
        co_return;
    // Foreign and Failed add an explanation first. The subscribed frame follows in every case,
    // with instant delivery marked on only for On.
    if (instant == Server::Instant::Foreign) {
        send(wire::errorText("Мгновенная доставка для аккаунта выключена: у аккаунта уже есть адрес "
                             "уведомлений (webhook) другого приложения, новые сообщения придут при проверке",
                             accountId));
    } else if (instant == Server::Instant::Failed) {
        send(wire::errorText("Мгновенная доставка для аккаунта пока выключена: маркетплейс не принял адрес "
                             "уведомлений, новые сообщения придут при проверке",
                             accountId));
    }
    send(wire::subscribedText(accountId, instant == Server::Instant::On));
}

// The user id is copied because erase destroys the element. The Server is told to unwatch only
// when no other subscription of this session names that user.
void WsSession::drop(std::size_t index) {
    const std::string userId = m_subs[index].userId;
    m_subs.erase(m_subs.begin() + std::ptrdiff_t(index));
    const bool stillWatched =
        std::any_of(m_subs.begin(), m_subs.end(), [&](const Subscription& s) { return s.userId == userId; });
    if (!stillWatched)
        m_server.unwatchUser(this, userId);
}

// Expired subscriptions of the user are dropped first, each with an error frame. The returned
// pointers stay valid only until m_subs next changes.
std::vector<const WsSession::Subscription*> WsSession::subscriptionsOf(const std::string& userId) {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < m_subs.size();) {
        // i is not advanced after drop(), because erase moved the next subscription into slot i.
        if (m_subs[i].userId == userId && m_subs[i].expiresAt <= now) {
            send(wire::errorText("Подписка на аккаунт закончилась: токен старше суток", m_subs[i].accountId));
            drop(i);
        } else {
            ++i;
        }
    }
    std::vector<const Subscription*> out;
    for (const Subscription& s : m_subs) {
        if (s.userId == userId)
            out.push_back(&s);
    }
    return out;
}

WsSession::Subscription* WsSession::subscription(const std::string& accountId, std::uint64_t generation) {
    for (Subscription& s : m_subs) {
        if (s.accountId == accountId && s.generation == generation)
            return &s;
    }
    return nullptr;
}

std::vector<WsSession::Subscription*> WsSession::allOf(const std::string& userId) {
    std::vector<Subscription*> out;
    for (Subscription& s : m_subs) {
        if (s.userId == userId)
            out.push_back(&s);
    }
    return out;
}

void WsSession::tokenRefused(const std::string& userId, const std::string& token) {
    for (std::size_t i = 0; i < m_subs.size(); ++i) {
        if (m_subs[i].userId == userId && m_subs[i].token == token) {
            send(wire::errorText("Подписка на аккаунт закончилась: маркетплейс больше не принимает токен",
                                 m_subs[i].accountId));
            drop(i);
            return;
        }
    }
}

// Frames are dropped silently once the connection is closed or closing. Past the byte cap the
// client is cut off: with a cap of 1,048,576, 1,000,000 bytes queued and a 100,000-byte frame, the
// total of 1,100,000 exceeds it.
void WsSession::send(std::string frame) {
    if (!m_open || m_closing)
        return;
    if (m_outboxBytes + frame.size() > m_server.config().maxOutboxBytes) {
        cutOff("outbox");
        return;
    }
    m_outboxBytes += frame.size();
    m_outbox.push_back(std::move(frame));
    if (!m_writing) {
        m_writing = true;
        auto self = shared_from_this();
        asio::co_spawn(m_server.io(), writer(), [self](std::exception_ptr) {});
    }
}

// Keeps only the frame in flight, then resets the socket. abort() clears m_open, so the writer
// stops after that write and the read loop ends with an error.
void WsSession::cutOff(const char* reason) {
    ++m_server.metrics().slowClients;
    log::event("slow_client", {{"conn", std::to_string(m_id)},
                               {"reason", reason},
                               {"queued_bytes", std::to_string(m_outboxBytes)}});
    // The frame being written stays until its write has ended (with an error, as the socket goes).
    while (m_outbox.size() > (m_writing ? 1u : 0u))
        m_outbox.pop_back();
    m_outboxBytes = 0;
    // No closing handshake: it would wait behind the frames the desktop does not take. A reset
    // frees the socket's buffers now rather than after the kernel's own give-up time.
    boost::system::error_code ec;
    auto& socket = beast::get_lowest_layer(m_ws).socket();
    socket.set_option(asio::socket_base::linger(true, 0), ec);
    abort();
}

// Each frame gets its own deadline. If the deadline fires while the write is still running, the
// client is cut off as stalled.
asio::awaitable<void> WsSession::writer() {
    auto self = shared_from_this();
    boost::system::error_code ec;
    while (!m_outbox.empty() && m_open) {
        m_ws.text(true);
        const std::string& front = m_outbox.front();
        m_writeStarted = std::chrono::steady_clock::now();
        m_writeDeadline.expires_after(m_server.config().writeTimeout);
        m_writeDeadline.async_wait([weak = weak_from_this()](boost::system::error_code e) {
            auto s = weak.lock();
            if (!e && s && s->m_writing)
                s->cutOff("write_timeout");
        });
        co_await m_ws.async_write(asio::buffer(front), asio::redirect_error(use_awaitable, ec));
        m_writeDeadline.cancel();
        if (ec)
            break;
        // min() covers the case where cutOff zeroed the count while this frame was in flight; 0
        // minus 500 would wrap around.
        m_outboxBytes -= std::min(m_outboxBytes, m_outbox.front().size());
        m_outbox.pop_front();
    }
    m_writing = false;
    // A failed write discards the rest of the queue and closes the TCP socket, which also ends the
    // read loop.
    if (ec) {
        m_outbox.clear();
        m_outboxBytes = 0;
        beast::get_lowest_layer(m_ws).close();
        co_return;
    }
    // A close() requested during writing happens here, after the queue has drained.
    if (m_closing && m_open)
        co_await closer();
}

// Acts once per connection. While frames are being written, the close frame waits behind them.
void WsSession::close(websocket::close_code code, std::string reason) {
    if (!m_open || m_closing)
        return;
    m_closing = true;
    m_closeReason = websocket::close_reason(code, reason);
    // With frames queued, writer() closes after them (an error telling why goes first).
    if (m_writing)
        return;
    auto self = shared_from_this();
    asio::co_spawn(m_server.io(), closer(), [self](std::exception_ptr) {});
}

void WsSession::abort() {
    m_open = false;
    m_idle.cancel();
    boost::system::error_code ec;
    beast::get_lowest_layer(m_ws).socket().close(ec);
}

asio::awaitable<void> WsSession::closer() {
    auto self = shared_from_this();
    boost::system::error_code ec;
    // The closing handshake gets 5 s on the TCP stream's timer before the socket is given up.
    beast::get_lowest_layer(m_ws).expires_after(std::chrono::seconds(5));
    co_await m_ws.async_close(m_closeReason, asio::redirect_error(use_awaitable, ec));
}

} // namespace relay
