#pragma once

#include "config.h"
#include "stream_id.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct redisAsyncContext;

namespace relay {

struct RedisReply {
    enum class Type { Nil, Status, Error, Integer, String, Array };
    Type type = Type::Nil;
    std::string str;
    long long integer = 0;
    std::vector<RedisReply> elements;
};

// One entry of a user's stream: its id and the event as the bus encodes it.
struct StreamEntry {
    StreamId id;
    std::string event;
    std::string signature; // field "s": the HMAC the writing instance put beside the event
};

// The relay's instances share deliveries over Redis, through hiredis driven by the relay's own
// event loop. Each user has a stream (the durable, bounded record of their events, read by id) and
// a pub/sub channel that only wakes the instances serving that user. Two connections: one for
// commands, one subscribed to the channels of the users this instance serves. Each comes back by
// itself after a loss and subscribes its channels again. Both are watched: a command not answered
// within the time-out, or the link's own heartbeat not coming back through pub/sub, drops the link
// and makes it unhealthy until it is back.
class RedisBus {
public:
    using MessageHandler = std::function<void(const std::string& channel, const std::string& message)>;
    // Nothing when the link failed, was dropped or timed out.
    using CommandDone = std::function<void(std::optional<RedisReply>)>;

    RedisBus(boost::asio::io_context& io, const Config& config, MessageHandler onMessage);
    ~RedisBus();
    RedisBus(const RedisBus&) = delete;
    RedisBus& operator=(const RedisBus&) = delete;

    void start();
    void stop();
    // Called once the subscriptions are back after a loss: wake-ups sent meanwhile were missed.
    std::function<void()> onResubscribed;

    // Runs a command on the command link; `done` is always called, later, on the event loop.
    void command(std::vector<std::string> args, CommandDone done);

    // Appends an event (and its signature) to the user's stream, bounded in length and age; its
    // id once Redis has it. `once` names the event (kind and message id): an event of that name
    // kept within the retention is not kept again, and the id given is zero. The check and the
    // write are one script, so a repeat racing the first write on another instance cannot slip in;
    // the same script publishes the user's wake-up.
    void append(const std::string& userId, const std::string& once, const std::string& event,
                const std::string& signature, std::function<void(std::optional<StreamId>)> done);
    // Up to `count` entries after `after`, oldest first.
    void readAfter(const std::string& userId, StreamId after, std::size_t count,
                   std::function<void(std::optional<std::vector<StreamEntry>>)> done);
    // The newest entry's id (zero for an empty stream).
    void lastId(const std::string& userId, std::function<void(std::optional<StreamId>)> done);
    // A wake-up for the instances serving the user; the reply is read and a failure logged.
    void publish(const std::string& channel, const std::string& message);

    void subscribe(const std::string& channel);
    void unsubscribe(const std::string& channel);
    bool connected() const { return m_pubUp && m_subUp; }
    // Connected, every command answered in time and the heartbeat seen recently.
    bool healthy() const;

private:
    struct Link;
    struct Pending;
    // Where the primary is: the configured address, or what the sentinels say.
    std::optional<Endpoint> primary() const;
    void open(bool subscriber);
    void lost(bool subscriber);
    void drop(bool subscriber, const char* why);
    void heartbeat();
    static void onReply(redisAsyncContext* ac, void* reply, void* privdata);
    static void onCommandReply(redisAsyncContext* ac, void* reply, void* privdata);
    static void onAuthReply(redisAsyncContext* ac, void* reply, void* privdata);

    boost::asio::io_context& m_io;
    const Config& m_config;
    MessageHandler m_onMessage;
    std::string m_healthChannel;
    redisAsyncContext* m_pub = nullptr;
    redisAsyncContext* m_sub = nullptr;
    bool m_pubUp = false;
    bool m_subUp = false;
    bool m_stopped = false;
    bool m_subWasLost = false;
    int m_pubFailures = 0; // attempts since the link was last up: the wait grows to 5 s
    int m_subFailures = 0;
    std::deque<std::chrono::steady_clock::time_point> m_inflight; // send times, oldest first
    std::chrono::steady_clock::time_point m_heartbeatSeen{};
    std::chrono::steady_clock::time_point m_subSince{};
    std::set<std::string> m_channels;
    boost::asio::steady_timer m_pubRetry;
    boost::asio::steady_timer m_subRetry;
    boost::asio::steady_timer m_healthTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Turns a call that takes a completion callback into an awaitable: `start(callback)`.
template <class T, class Start> boost::asio::awaitable<T> awaitCallback(Start start) {
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(T)>(
        [start = std::move(start)](auto handler) mutable {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            start([shared](T value) { (*shared)(std::move(value)); });
        },
        boost::asio::use_awaitable);
}

// The stream and the wake-up channel of one user.
std::string userStream(const std::string& userId);
// Marks an event of the user as kept, for the retention: what makes a repeated delivery a no-op.
std::string keptKey(const std::string& userId, const std::string& once);
std::string userChannel(const std::string& userId);

} // namespace relay
