#pragma once

#include "config.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The few marketplace requests the relay makes (one per subscription, one per user's webhook check,
// one per chat not yet cached), over kept-alive connections: a burst of subscriptions or chat
// look-ups would otherwise pay a connect (and a TLS handshake) each and leave thousands of sockets
// in TIME_WAIT.
namespace relay {

struct HttpAnswer {
    int status = 0;    // 0: no answer (connection failure, time-out)
    std::string body;  // at most 1 MB
    std::string error; // why there is no answer
};

class Marketplace {
public:
    Marketplace(boost::asio::io_context& io, BaseUrl base, std::chrono::milliseconds timeout);
    ~Marketplace();
    Marketplace(const Marketplace&) = delete;
    Marketplace& operator=(const Marketplace&) = delete;

    // Connections open to the marketplace at most (busy and idle); a request beyond waits for one.
    static constexpr std::size_t kMaxConnections = 64;
    // An idle connection is not used again after this long (peers close theirs after a while).
    static constexpr std::chrono::seconds kIdleFor{30};
    // Connections opened so far (for /metrics): stays small while they are kept alive.
    std::uint64_t connectionsOpened() const { return m_opened; }

    boost::asio::awaitable<HttpAnswer> get(std::string target, std::string token);
    boost::asio::awaitable<HttpAnswer> post(std::string target, std::string token, std::string body);

    // The token's user id (own profile). Gives the status: 200 with userId set, or what the peer said.
    struct Profile {
        int status = 0;
        std::string userId;
        std::string error;
    };
    boost::asio::awaitable<Profile> ownProfile(std::string token);

    // The account's webhook addresses; status 200 when read.
    struct Subscriptions {
        int status = 0;
        std::vector<std::string> urls;
        std::string error;
    };
    boost::asio::awaitable<Subscriptions> webhooks(std::string token);
    boost::asio::awaitable<HttpAnswer> registerWebhook(std::string token, std::string url);
    boost::asio::awaitable<HttpAnswer> unregisterWebhook(std::string token, std::string url);

    // A chat's title (its listing, else the other party's name) and the name of `authorId`.
    struct ChatInfo {
        int status = 0;
        std::string title;
        std::string authorName;
    };
    boost::asio::awaitable<ChatInfo> chat(std::string token, std::string userId, std::string chatId,
                                          std::string authorId);

private:
    struct Connection;
    boost::asio::awaitable<HttpAnswer> request(bool post, std::string target, std::string token,
                                               std::string body);
    // An idle connection, else a new one once the count allows; nothing when none came in time.
    boost::asio::awaitable<std::unique_ptr<Connection>> acquire(bool& reused, std::string& error);
    boost::asio::awaitable<std::unique_ptr<Connection>> connect();
    // Back to the idle list when it may carry another request; closed otherwise.
    void release(std::unique_ptr<Connection> connection, bool reusable);

    boost::asio::io_context& m_io;
    BaseUrl m_base;
    std::chrono::milliseconds m_timeout;
    boost::asio::ssl::context m_tls;
    std::vector<std::unique_ptr<Connection>> m_idle; // most recently used last
    std::size_t m_open = 0;                          // busy and idle
    std::uint64_t m_opened = 0;
    std::deque<std::shared_ptr<boost::asio::steady_timer>> m_waiting; // for a connection, in order
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace relay
