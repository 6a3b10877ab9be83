#pragma once

#include "config.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <string>
#include <vector>

// The few marketplace requests the relay makes, each on a connection of its own (they are rare:
// one per subscription, one per user's webhook check, one per chat not yet cached).
namespace relay {

struct HttpAnswer {
    int status = 0;    // 0: no answer (connection failure, time-out)
    std::string body;  // at most 1 MB
    std::string error; // why there is no answer
};

class Marketplace {
public:
    Marketplace(boost::asio::io_context& io, BaseUrl base, std::chrono::milliseconds timeout);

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
    boost::asio::awaitable<HttpAnswer> request(bool post, std::string target, std::string token,
                                               std::string body);

    boost::asio::io_context& m_io;
    BaseUrl m_base;
    std::chrono::milliseconds m_timeout;
    boost::asio::ssl::context m_tls;
};

} // namespace relay
