#pragma once

#include "server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace relay {

// One desktop's WebSocket. Reads its frames (ping, subscribe), writes frames in order, enforces the
// per-connection limits, and keeps its subscriptions: the label the desktop gave, the token's user
// and expiry, and the token itself in memory only, for the chat look-ups of that user's deliveries.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    struct Subscription {
        std::string accountId;
        std::string userId;
        std::string token;
        std::chrono::steady_clock::time_point expiresAt;
        // Resuming: the last event sent on this subscription, and whether the events it missed
        // are still being read (live deliveries pass it by meanwhile, so order holds).
        StreamId lastSent;
        bool catchingUp = true;
        std::uint64_t generation = 0; // tells a renewed subscription from the one it replaced
    };

    WsSession(Server& server, boost::beast::tcp_stream stream, std::uint64_t id);
    ~WsSession();

    void run(boost::beast::http::request<boost::beast::http::string_body> upgrade);
    void send(std::string frame);
    // A close frame with this code; the desktop reconnects (to another instance behind the balancer).
    void close(boost::beast::websocket::close_code code, std::string reason);
    // Closes the socket without a closing handshake (the process is ending).
    void abort();

    std::uint64_t id() const { return m_id; }
    // The subscriptions of a user that are still valid; expired ones are dropped and told.
    std::vector<const Subscription*> subscriptionsOf(const std::string& userId);
    // The marketplace refused this token: the subscription ends and the desktop is told.
    void tokenRefused(const std::string& userId, const std::string& token);
    std::size_t subscriptionCount() const { return m_subs.size(); }
    // Frames waiting, in bytes, and whether its current write has hung for a while: a burst
    // waits for a desktop that takes its frames rather than overrunning its outbox, but not for
    // one that has stopped.
    std::size_t queuedBytes() const { return m_outboxBytes; }
    bool stuck() const {
        return m_writing &&
               std::chrono::steady_clock::now() - m_writeStarted > std::chrono::milliseconds(100);
    }
    // The subscription of that label and generation, if it still stands.
    Subscription* subscription(const std::string& accountId, std::uint64_t generation);
    // Every subscription of a user, expired or not (for the feed's bookkeeping).
    std::vector<Subscription*> allOf(const std::string& userId);

private:
    boost::asio::awaitable<void> main(boost::beast::http::request<boost::beast::http::string_body> upgrade);
    boost::asio::awaitable<void> writer();
    boost::asio::awaitable<void> closer();
    boost::asio::awaitable<void> subscribe(std::string accountId, std::string token, std::string lastEventId);
    void onFrame(const std::string& text);
    bool allowFrame();
    void armIdle();
    void drop(std::size_t index);
    // A desktop that does not take its frames: cut off at once, its slot freed.
    void cutOff(const char* reason);

    Server& m_server;
    boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
    std::uint64_t m_id;
    std::deque<std::string> m_outbox;
    std::size_t m_outboxBytes = 0;
    std::chrono::steady_clock::time_point m_writeStarted{};
    boost::asio::steady_timer m_writeDeadline;
    bool m_writing = false;
    bool m_open = false;
    bool m_closing = false;
    boost::asio::steady_timer m_idle;
    double m_allowance = 0;
    std::chrono::steady_clock::time_point m_lastFrame;
    std::vector<Subscription> m_subs;
    int m_pendingSubscribes = 0;
    boost::beast::websocket::close_reason m_closeReason;
};

} // namespace relay
