#pragma once

#include "config.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>

struct redisAsyncContext;

namespace relay {

// Redis pub/sub between the relay's instances, over hiredis driven by the relay's own event loop.
// Two connections: one subscribed to the channels of the users this instance serves, one to
// publish. Each comes back by itself after a loss and subscribes its channels again.
class RedisBus {
public:
    using MessageHandler = std::function<void(const std::string& channel, const std::string& message)>;

    RedisBus(boost::asio::io_context& io, Endpoint server, MessageHandler onMessage);
    ~RedisBus();
    RedisBus(const RedisBus&) = delete;
    RedisBus& operator=(const RedisBus&) = delete;

    void start();
    void stop();
    // False when the publishing connection is down (the message is then not sent).
    bool publish(const std::string& channel, const std::string& message);
    void subscribe(const std::string& channel);
    void unsubscribe(const std::string& channel);
    bool connected() const { return m_pubUp && m_subUp; }

private:
    struct Link;
    void open(bool subscriber);
    void lost(bool subscriber);
    static void onReply(redisAsyncContext* ac, void* reply, void* privdata);

    boost::asio::io_context& m_io;
    Endpoint m_server;
    MessageHandler m_onMessage;
    redisAsyncContext* m_pub = nullptr;
    redisAsyncContext* m_sub = nullptr;
    bool m_pubUp = false;
    bool m_subUp = false;
    bool m_stopped = false;
    int m_pubFailures = 0; // attempts since the link was last up: the wait grows to 5 s
    int m_subFailures = 0;
    std::set<std::string> m_channels;
    boost::asio::steady_timer m_pubRetry;
    boost::asio::steady_timer m_subRetry;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace relay
