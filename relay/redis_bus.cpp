/*
 * Drives two hiredis asynchronous connections from a Boost.Asio io_context: a command link, whose
 * send times are kept in a deque to spot late replies, and a subscribe link that holds the
 * channels in m_channels. Link turns hiredis's read and write readiness requests into
 * stream_descriptor waits. open() builds a connection, wires those hooks and its callbacks, and
 * queues AUTH and SUBSCRIBE ahead of anything else; a failed or lost link goes through lost(),
 * which reopens it after a growing wait. heartbeat() runs every half time-out: it publishes on a
 * private channel and drops a link whose commands or heartbeats are overdue. Command completions
 * and the drops that replies trigger are posted to the loop behind a shared alive flag.
 */
#include "redis_bus.h"

#include "log.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

namespace relay {

namespace asio = boost::asio;

// hiredis asks for read and write readiness through these hooks; the descriptor belongs to hiredis,
// so it is released, never closed, here.
struct RedisBus::Link {
    // Wraps hiredis's own socket descriptor, which cleanup() releases without closing, since
    // hiredis closes it.
    asio::posix::stream_descriptor fd;
    redisAsyncContext* ac;
    // The want flags mirror hiredis's add and del requests; an armed flag means an async_wait is
    // outstanding, so there is at most one wait per direction at a time.
    bool wantRead = false, wantWrite = false, readArmed = false, writeArmed = false;
    // Each handler captures a copy of this flag. cleanup() clears it, so a wait that completes
    // after cleanup returns without touching the Link.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    Link(asio::io_context& io, redisAsyncContext* context) : fd(io, context->c.fd), ac(context) {}

    // Starts a read wait only when hiredis wants reads and none is pending. delRead only clears
    // wantRead: a wait already posted still completes, and its handler then returns without
    // reading.
    void armRead() {
        if (readArmed || !wantRead)
            return;
        readArmed = true;
        fd.async_wait(asio::posix::stream_descriptor::wait_read,
                      [this, alive = alive](boost::system::error_code ec) {
                          // Checked before any member is touched, because cleanup may already have
                          // run and scheduled the Link's deletion.
                          if (!*alive)
                              return;
                          readArmed = false;
                          if (ec || !wantRead)
                              return;
                          redisAsyncHandleRead(ac);
                          // redisAsyncHandleRead can free the context, and cleanup runs inside it,
                          // so alive is checked again before the wait is re-armed.
                          if (*alive)
                              armRead();
                      });
    }
    // Same scheme as armRead, for write readiness and redisAsyncHandleWrite.
    void armWrite() {
        if (writeArmed || !wantWrite)
            return;
        writeArmed = true;
        fd.async_wait(asio::posix::stream_descriptor::wait_write,
                      [this, alive = alive](boost::system::error_code ec) {
                          if (!*alive)
                              return;
                          writeArmed = false;
                          if (ec || !wantWrite)
                              return;
                          redisAsyncHandleWrite(ac);
                          if (*alive)
                              armWrite();
                      });
    }

    // The pointer hiredis passes to every hook is ev.data, which open() sets to this Link.
    static Link* of(void* p) { return static_cast<Link*>(p); }
    static void addRead(void* p) {
        of(p)->wantRead = true;
        of(p)->armRead();
    }
    static void delRead(void* p) { of(p)->wantRead = false; }
    static void addWrite(void* p) {
        of(p)->wantWrite = true;
        of(p)->armWrite();
    }
    static void delWrite(void* p) { of(p)->wantWrite = false; }
    // hiredis calls this while freeing the context, which can happen inside a handler of this very
    // Link, for example from redisAsyncHandleRead.
    static void cleanup(void* p) {
        Link* link = of(p);
        *link->alive = false;
        // Gives the descriptor up without closing it, and cancels nothing hiredis still owns.
        link->fd.release();
        // Called from inside hiredis, possibly within one of this link's handlers: freed later.
        asio::post(link->fd.get_executor(), [link] { delete link; });
    }
};

namespace {

// Distinct prefixes keep a user's stream, kept markers and wake-up channel apart: userStream,
// keptKey and userChannel append the user id to them.
const std::string kStreamPrefix = "quillo:relay:stream:";
const std::string kChannelPrefix = "quillo:relay:user:";
const std::string kKeptPrefix = "quillo:relay:kept:";

// Deep-copies a hiredis reply tree into RedisReply, recursing into arrays. Nil and any unlisted
// type leave the default Nil with empty fields. Strings are copied by length, so embedded zero
// bytes survive.
RedisReply convert(const redisReply* r) {
    RedisReply out;
    switch (r->type) {
    case REDIS_REPLY_STATUS:
        out.type = RedisReply::Type::Status;
        out.str.assign(r->str, r->len);
        break;
    case REDIS_REPLY_ERROR:
        out.type = RedisReply::Type::Error;
        out.str.assign(r->str, r->len);
        break;
    case REDIS_REPLY_INTEGER:
        out.type = RedisReply::Type::Integer;
        out.integer = r->integer;
        break;
    case REDIS_REPLY_STRING:
        out.type = RedisReply::Type::String;
        out.str.assign(r->str, r->len);
        break;
    case REDIS_REPLY_ARRAY:
        out.type = RedisReply::Type::Array;
        out.elements.reserve(r->elements);
        for (std::size_t i = 0; i < r->elements; ++i)
            out.elements.push_back(convert(r->element[i]));
        break;
    default:
        break;
    }
    return out;
}

// XRANGE's answer: [[id, [field, value, ...]], ...]; the event is the value of field "e".
std::optional<std::vector<StreamEntry>> entriesOf(const RedisReply& reply) {
    // Any malformed item makes the whole answer nothing, never a partial list. An empty array
    // gives an empty vector.
    if (reply.type != RedisReply::Type::Array)
        return std::nullopt;
    std::vector<StreamEntry> out;
    for (const RedisReply& item : reply.elements) {
        if (item.type != RedisReply::Type::Array || item.elements.size() != 2)
            return std::nullopt;
        const std::optional<StreamId> id = StreamId::parse(item.elements[0].str);
        if (!id)
            return std::nullopt;
        StreamEntry entry{*id, {}};
        const auto& fields = item.elements[1].elements;
        // Fields come as name/value pairs. An odd trailing name is ignored, names other than "e"
        // and "s" are skipped, a repeated name keeps its last value, and a missing one stays
        // empty.
        for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
            if (fields[i].str == "e")
                entry.event = fields[i + 1].str;
            else if (fields[i].str == "s")
                entry.signature = fields[i + 1].str;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace

std::string userStream(const std::string& userId) {
    return kStreamPrefix + userId;
}

// For example, user "42" and once "n:m7" give the kept prefix followed by "42:n:m7".
std::string keptKey(const std::string& userId, const std::string& once) {
    return kKeptPrefix + userId + ":" + once;
}

std::string userChannel(const std::string& userId) {
    return kChannelPrefix + userId;
}

// Allocated once per command and owned through hiredis's privdata until onCommandReply takes it
// into a unique_ptr. The alive copy lets a reply that arrives after the bus is gone be ignored.
struct RedisBus::Pending {
    RedisBus* bus;
    std::shared_ptr<bool> alive;
    CommandDone done;
};

RedisBus::RedisBus(asio::io_context& io, const Config& config, MessageHandler onMessage)
    : m_io(io), m_config(config), m_onMessage(std::move(onMessage)), m_pubRetry(io), m_subRetry(io),
      m_healthTimer(io) {
    // Each instance hears its own heartbeat only: a random name, not the instance's (two
    // instances may be given the same).
    std::random_device random;
    // Two random_device draws written as decimal and concatenated; the result is only compared in
    // onReply, never parsed.
    m_healthChannel = "quillo:relay:health:" + std::to_string(random()) + std::to_string(random());
}

// stop() frees both contexts while the bus is intact; only then is alive cleared, so posted
// handlers and pending timers do nothing.
RedisBus::~RedisBus() {
    stop();
    *m_alive = false;
}

// The health channel goes into m_channels before open(true), so it is part of the first SUBSCRIBE
// batch. heartbeat() then starts the health timer loop.
void RedisBus::start() {
    m_stopped = false;
    m_channels.insert(m_healthChannel);
    open(false);
    open(true);
    heartbeat();
}

// m_stopped is set first, so disconnect callbacks fired by the frees return early and lost()
// schedules nothing. The pointers are cleared before redisAsyncFree for the same reason.
void RedisBus::stop() {
    m_stopped = true;
    m_pubRetry.cancel();
    m_subRetry.cancel();
    m_healthTimer.cancel();
    redisAsyncContext* pub = m_pub;
    redisAsyncContext* sub = m_sub;
    m_pub = m_sub = nullptr;
    m_pubUp = m_subUp = false;
    if (pub)
        redisAsyncFree(pub);
    if (sub)
        redisAsyncFree(sub);
}

// With a 2 s time-out, the bus is unhealthy if any command has waited more than 2 s, if no
// heartbeat has arrived since the subscribe link came up, or if the last heartbeat is older than 4
// s.
bool RedisBus::healthy() const {
    if (!m_pubUp || !m_subUp)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (!m_inflight.empty() && now - m_inflight.front() > m_config.redisTimeout)
        return false;
    // The heartbeat goes out every half time-out; a link is healthy once one has come through
    // since it (re)connected, and stays so while they keep coming.
    if (m_heartbeatSeen < m_subSince)
        return false;
    return now - m_heartbeatSeen <= 2 * m_config.redisTimeout;
}

// Checks both links first and only then publishes, so a link that is dropped here gets no
// heartbeat this round.
void RedisBus::heartbeat() {
    if (m_stopped)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Only the oldest send time needs checking: replies come in order, so every later command is
    // younger.
    if (m_pub && !m_inflight.empty() && now - m_inflight.front() > m_config.redisTimeout)
        drop(false, "timeout");
    // Taking the later of the last heartbeat and the connect time gives a freshly connected link
    // two time-outs before its first heartbeat must arrive.
    if (m_sub && m_subUp && now - std::max(m_heartbeatSeen, m_subSince) > 2 * m_config.redisTimeout)
        drop(true, "heartbeat");
    if (m_pub && m_pubUp) {
        // The reply is ignored: the heartbeat counts only when it comes back as a message on the
        // subscribe link (see onReply).
        command({"PUBLISH", m_healthChannel, "1"}, [](std::optional<RedisReply>) {});
    }
    // With a 2 s time-out, the next round runs 1 s later.
    m_healthTimer.expires_after(m_config.redisTimeout / 2);
    m_healthTimer.async_wait([this, alive = m_alive](boost::system::error_code ec) {
        if (ec || !*alive)
            return;
        heartbeat();
    });
}

void RedisBus::drop(bool subscriber, const char* why) {
    // A reference to the member, so assigning nullptr clears m_sub or m_pub itself.
    redisAsyncContext*& ac = subscriber ? m_sub : m_pub;
    if (!ac)
        return;
    log::event("redis_unhealthy", {{"link", subscriber ? "subscribe" : "command"}, {"reason", why}});
    // Forgotten before it is freed, so its disconnect callback (if any) leaves the state alone;
    // freeing answers every pending command with nothing.
    redisAsyncContext* old = ac;
    ac = nullptr;
    (subscriber ? m_subUp : m_pubUp) = false;
    if (subscriber)
        m_subWasLost = true;
    // The null replies this free produces pop m_inflight through onCommandReply; the clear after
    // it removes whatever remains.
    redisAsyncFree(old);
    if (!subscriber)
        m_inflight.clear();
    // Schedules the reconnect with the usual back-off.
    lost(subscriber);
}

std::optional<Endpoint> RedisBus::primary() const {
    if (m_config.redisSentinels.empty())
        return m_config.redis;
    // Asked at every connection, the first sentinel that answers naming it: after a failover the
    // sentinels name the promoted replica. Blocking, but only while a link is down and at most
    // 100 ms a sentinel (they sit on the private network and answer within a millisecond).
    const timeval wait{0, 100'000};
    // Sentinels are asked in their configured order. A connect failure, an error or an unusable
    // answer moves on to the next one.
    for (const Endpoint& sentinel : m_config.redisSentinels) {
        redisContext* c = redisConnectWithTimeout(sentinel.host.c_str(), sentinel.port, wait);
        if (!c || c->err) {
            if (c)
                redisFree(c);
            continue;
        }
        redisSetTimeout(c, wait);
        auto* reply = static_cast<redisReply*>(
            redisCommand(c, "SENTINEL get-master-addr-by-name %s", m_config.redisMasterName.c_str()));
        std::optional<Endpoint> found;
        // Only a two-element array of strings (host, port) is accepted.
        if (reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 2 &&
            reply->element[0]->type == REDIS_REPLY_STRING && reply->element[1]->type == REDIS_REPLY_STRING) {
            // A non-numeric port parses as 0 and, like one above 65535, is rejected, so the next
            // sentinel is asked.
            const long port = std::strtol(reply->element[1]->str, nullptr, 10);
            if (port > 0 && port < 65536)
                found = Endpoint{std::string(reply->element[0]->str, reply->element[0]->len),
                                 static_cast<std::uint16_t>(port)};
        }
        if (reply)
            freeReplyObject(reply);
        redisFree(c);
        if (found)
            return found;
    }
    log::event("redis_sentinels_unanswered", {{"master", m_config.redisMasterName}});
    // No sentinel answered: open() treats this as a failed attempt and backs off.
    return std::nullopt;
}

// Returns at once when stopped. Any failure before the context exists goes through lost(), which
// tries again later.
void RedisBus::open(bool subscriber) {
    if (m_stopped)
        return;
    // May block for up to 100 ms per sentinel (see primary()).
    const std::optional<Endpoint> to = primary();
    if (!to) {
        lost(subscriber);
        return;
    }
    redisAsyncContext* ac = redisAsyncConnect(to->host.c_str(), to->port);
    if (!ac || ac->err) {
        log::event("redis_connect_failed", {{"error", ac ? ac->errstr : "no memory"}});
        if (ac)
            redisAsyncFree(ac);
        lost(subscriber);
        return;
    }
    // The connect and disconnect callbacks recover the bus from c->data.
    ac->data = this;
    // The Link lives as long as the context: hiredis calls cleanup when freeing the context, and
    // cleanup deletes the Link on the loop.
    auto* link = new Link(m_io, ac);
    ac->ev.data = link;
    ac->ev.addRead = Link::addRead;
    ac->ev.delRead = Link::delRead;
    ac->ev.addWrite = Link::addWrite;
    ac->ev.delWrite = Link::delWrite;
    ac->ev.cleanup = Link::cleanup;
    // Runs once the connection is up or has failed. The link is identified by comparing with
    // m_sub, which the assignment below sets before the loop can run this callback.
    redisAsyncSetConnectCallback(ac, [](const redisAsyncContext* c, int status) {
        auto* bus = static_cast<RedisBus*>(c->data);
        const bool sub = c == bus->m_sub;
        if (status != REDIS_OK) {
            log::event("redis_connect_failed", {{"error", c->errstr}});
            (sub ? bus->m_sub : bus->m_pub) = nullptr; // hiredis frees it
            // Commands queued on a failed command link are answered with nothing, so their send
            // times go.
            if (!sub)
                bus->m_inflight.clear();
            bus->lost(sub);
            return;
        }
        (sub ? bus->m_subUp : bus->m_pubUp) = true;
        (sub ? bus->m_subFailures : bus->m_pubFailures) = 0;
        if (sub) {
            bus->m_subSince = std::chrono::steady_clock::now();
            // Not on the first connect: m_subWasLost is set only by a loss (drop or disconnect).
            if (bus->m_subWasLost && bus->onResubscribed) {
                // After the SUBSCRIBE commands queued before it: posted.
                asio::post(bus->m_io, [bus, alive = bus->m_alive] {
                    if (*alive && bus->onResubscribed)
                        bus->onResubscribed();
                });
            }
            bus->m_subWasLost = false;
        }
        log::event("redis_connected", {{"link", sub ? "subscribe" : "command"}});
    });
    // Runs when hiredis sees the connection close, including after a free.
    redisAsyncSetDisconnectCallback(ac, [](const redisAsyncContext* c, int) {
        auto* bus = static_cast<RedisBus*>(c->data);
        if (bus->m_stopped)
            return;
        const bool sub = c == bus->m_sub;
        // A context that drop() or stop() already forgot is ignored. This is why those functions
        // clear the pointer before freeing.
        if (c != bus->m_sub && c != bus->m_pub)
            return;
        (sub ? bus->m_sub : bus->m_pub) = nullptr;
        (sub ? bus->m_subUp : bus->m_pubUp) = false;
        if (sub)
            bus->m_subWasLost = true;
        else
            bus->m_inflight.clear();
        log::event("redis_lost", {{"link", sub ? "subscribe" : "command"}});
        bus->lost(sub);
    });
    (subscriber ? m_sub : m_pub) = ac;
    // Sent with the user name only when one is configured, otherwise with the password alone.
    if (!m_config.redisPassword.empty()) {
        // Ahead of everything else on the link.
        std::vector<std::string> args{"AUTH"};
        if (!m_config.redisUser.empty())
            args.push_back(m_config.redisUser);
        args.push_back(m_config.redisPassword);
        // argv and lengths point into args, which outlives the call.
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const std::string& a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        redisAsyncCommandArgv(ac, &RedisBus::onAuthReply, this, int(argv.size()), argv.data(),
                              lengths.data());
    }
    // Every channel in m_channels is subscribed on each new subscribe link, so a reconnect
    // restores them all.
    if (subscriber) {
        // Commands wait in hiredis's buffer until the connection is up.
        for (const std::string& channel : m_channels)
            redisAsyncCommand(ac, &RedisBus::onReply, this, "SUBSCRIBE %b", channel.data(), channel.size());
    }
}

// The wait doubles from 250 ms per failure, up to 5 s: failures 0, 1, 2, 3 and 4 wait 250, 500,
// 1000, 2000 and 4000 ms, and 5 or more wait 5000 ms. The connect callback resets the count.
void RedisBus::lost(bool subscriber) {
    if (m_stopped)
        return;
    asio::steady_timer& timer = subscriber ? m_subRetry : m_pubRetry;
    int& failures = subscriber ? m_subFailures : m_pubFailures;
    const int wait = std::min(5000, 250 << std::min(failures, 5));
    ++failures;
    timer.expires_after(std::chrono::milliseconds(wait));
    timer.async_wait([this, subscriber, alive = m_alive](boost::system::error_code ec) {
        if (ec || !*alive)
            return;
        open(subscriber);
    });
}

void RedisBus::command(std::vector<std::string> args, CommandDone done) {
    // Posts done(nothing), so done is never run inline. It captures done by reference and moves it
    // out, so it is called at most once and only while done still holds the callback.
    auto fail = [this, &done] { asio::post(m_io, [done = std::move(done)] { done(std::nullopt); }); };
    if (!m_pub || !m_pubUp) {
        fail();
        return;
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    // A fresh Pending holds the callback until hiredis answers.
    auto* pending = new Pending{this, m_alive, std::move(done)};
    if (redisAsyncCommandArgv(m_pub, &RedisBus::onCommandReply, pending, int(argv.size()), argv.data(),
                              lengths.data()) != REDIS_OK) {
        // When queuing fails hiredis will never call back, so the callback is moved out again, the
        // Pending freed and the failure posted.
        done = std::move(pending->done);
        delete pending;
        fail();
        return;
    }
    // Recorded only for a queued command; onCommandReply pops one entry per reply.
    m_inflight.push_back(std::chrono::steady_clock::now());
}

void RedisBus::onCommandReply(redisAsyncContext*, void* r, void* privdata) {
    // Freed on every path, including a bus that no longer exists.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(privdata));
    if (!*pending->alive)
        return;
    RedisBus* bus = pending->bus;
    // Replies come in the order the commands went out; a dropped link answers all of them.
    if (!bus->m_inflight.empty())
        bus->m_inflight.pop_front();
    std::optional<RedisReply> reply;
    // A null reply, from a freed or failed link, reaches done as nothing.
    if (r)
        reply = convert(static_cast<redisReply*>(r));
    if (reply && reply->type == RedisReply::Type::Error && reply->str.find("READONLY") != std::string::npos) {
        // A primary demoted by a failover while this link stayed up: ask the sentinels again.
        asio::post(bus->m_io, [bus, alive = bus->m_alive] {
            if (*alive && bus->m_pub)
                bus->drop(false, "readonly");
        });
    }
    // Never inside hiredis: the caller may issue commands or drop the link.
    asio::post(bus->m_io, [done = std::move(pending->done), reply = std::move(reply)]() mutable {
        done(std::move(reply));
    });
}

// Success and null replies need nothing: only an error reply drops the link.
void RedisBus::onAuthReply(redisAsyncContext* ac, void* r, void* privdata) {
    auto* reply = static_cast<redisReply*>(r);
    if (!reply || reply->type != REDIS_REPLY_ERROR)
        return;
    auto* bus = static_cast<RedisBus*>(privdata);
    log::event("redis_auth_failed", {{"error", std::string(reply->str, reply->len)}});
    // Not from inside hiredis: the link is dropped (and tried again later) on the loop.
    asio::post(bus->m_io, [bus, ac, alive = bus->m_alive] {
        if (!*alive)
            return;
        // Compared when the posted handler runs, because the link may have been replaced
        // meanwhile.
        if (ac == bus->m_pub)
            bus->drop(false, "auth");
        else if (ac == bus->m_sub)
            bus->drop(true, "auth");
    });
}

void RedisBus::append(const std::string& userId, const std::string& once, const std::string& event,
                      const std::string& signature, std::function<void(std::optional<StreamId>)> done) {
    // The marketplace delivers again whatever it did not see answered 200, also when Redis took the
    // event and only the answer was late: the name of an event kept is remembered as long as the
    // stream keeps events, and a repeat adds nothing. One trim strategy per XADD: the age there,
    // the length in the XTRIM after it; the key itself goes once its newest entry is older than
    // the retention.
    // The wake-up goes from the script too: one round trip per event, and no write whose
    // wake-up was lost with the link.
    static const std::string kScript =
        "if redis.call('EXISTS', KEYS[2]) == 1 then\n"
        "  redis.call('PUBLISH', ARGV[6], '0-0')\n"
        "  return 0\n"
        "end\n"
        "local id = redis.call('XADD', KEYS[1], 'MINID', '~', ARGV[1], '*', 'e', ARGV[4], 's', ARGV[5])\n"
        "redis.call('XTRIM', KEYS[1], 'MAXLEN', '~', ARGV[2])\n"
        "redis.call('PEXPIRE', KEYS[1], ARGV[3])\n"
        "redis.call('SET', KEYS[2], '1', 'PX', ARGV[3])\n"
        "redis.call('PUBLISH', ARGV[6], id)\n"
        "return id\n";
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The MINID bound for the XADD: events older than the retention may be trimmed. It is clamped
    // at 0, so a retention longer than the clock's current milliseconds trims nothing by age.
    const long long oldest = std::max<long long>(0, now - m_config.streamRetention.count());
    // Two keys (stream, kept marker), then ARGV 1 to 6: oldest id time, maximum length, retention
    // in ms (for PEXPIRE and SET PX), event, signature, channel.
    command({"EVAL", kScript, "2", userStream(userId), keptKey(userId, once), std::to_string(oldest),
             std::to_string(m_config.streamMaxLength), std::to_string(m_config.streamRetention.count()),
             event, signature, userChannel(userId)},
            [userId, done = std::move(done)](std::optional<RedisReply> reply) {
                // The script's integer 0 means the event was kept before; done then gets the zero
                // id.
                if (reply && reply->type == RedisReply::Type::Integer) {
                    done(StreamId{}); // kept before
                    return;
                }
                const std::optional<StreamId> id = reply && reply->type == RedisReply::Type::String
                                                       ? StreamId::parse(reply->str)
                                                       : std::nullopt;
                // A zero id from a string reply is treated as a failure, so the zero id always
                // means a repeat.
                if (!id || id->isZero()) {
                    log::event("redis_append_failed",
                               {{"user", userId}, {"error", reply ? reply->str : "link down"}});
                    done(std::nullopt);
                    return;
                }
                done(id);
            });
}

void RedisBus::readAfter(const std::string& userId, StreamId after, std::size_t count,
                         std::function<void(std::optional<std::vector<StreamEntry>>)> done) {
    // The "(" makes the start exclusive, so the entry with id `after` itself is not read again.
    command({"XRANGE", userStream(userId), "(" + after.text(), "+", "COUNT", std::to_string(count)},
            [done = std::move(done)](std::optional<RedisReply> reply) {
                done(reply ? entriesOf(*reply) : std::nullopt);
            });
}

void RedisBus::lastId(const std::string& userId, std::function<void(std::optional<StreamId>)> done) {
    // XREVRANGE with COUNT 1 returns only the newest entry. An empty stream gives the zero id, and
    // a failed or malformed answer gives nothing.
    command({"XREVRANGE", userStream(userId), "+", "-", "COUNT", "1"},
            [done = std::move(done)](std::optional<RedisReply> reply) {
                const auto entries = reply ? entriesOf(*reply) : std::nullopt;
                if (!entries)
                    done(std::nullopt);
                else
                    done(entries->empty() ? StreamId{} : entries->front().id);
            });
}

void RedisBus::publish(const std::string& channel, const std::string& message) {
    // The callback only logs a missing or error reply; nothing is retried.
    command({"PUBLISH", channel, message}, [channel](std::optional<RedisReply> reply) {
        if (!reply || reply->type == RedisReply::Type::Error)
            log::event("redis_publish_failed", {{"error", reply ? reply->str : "link down"}});
    });
}

void RedisBus::subscribe(const std::string& channel) {
    // A channel already in the set sends nothing twice. While m_sub is null, the next open(true)
    // subscribes the channel from the set.
    if (!m_channels.insert(channel).second)
        return;
    if (m_sub)
        redisAsyncCommand(m_sub, &RedisBus::onReply, this, "SUBSCRIBE %b", channel.data(), channel.size());
}

void RedisBus::unsubscribe(const std::string& channel) {
    // An unknown channel sends nothing. The channel leaves the set even when the link is down, so
    // a reconnect does not subscribe it again.
    if (!m_channels.erase(channel))
        return;
    if (m_sub)
        redisAsyncCommand(m_sub, &RedisBus::onReply, this, "UNSUBSCRIBE %b", channel.data(), channel.size());
}

void RedisBus::onReply(redisAsyncContext*, void* r, void* privdata) {
    auto* reply = static_cast<redisReply*>(r);
    // Subscribe confirmations and messages are both three-element arrays: kind, channel, payload
    // or count.
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 3)
        return;
    const redisReply* kind = reply->element[0];
    if (kind->type != REDIS_REPLY_STRING)
        return;
    auto* bus = static_cast<RedisBus*>(privdata);
    const std::string_view what(kind->str, kind->len);
    const std::string channel(reply->element[1]->str, reply->element[1]->len);
    // Each confirmation of the health channel, on the first connect or a reconnect, publishes a
    // heartbeat at once.
    if (what == "subscribe" && channel == bus->m_healthChannel) {
        // Subscribed (again): the first heartbeat need not wait for the timer.
        asio::post(bus->m_io, [bus, alive = bus->m_alive] {
            if (*alive && bus->m_pub && bus->m_pubUp)
                bus->command({"PUBLISH", bus->m_healthChannel, "1"}, [](std::optional<RedisReply>) {});
        });
        return;
    }
    if (what != "message")
        return;
    // Heartbeats only update the time that healthy() and heartbeat() compare with.
    if (channel == bus->m_healthChannel) {
        bus->m_heartbeatSeen = std::chrono::steady_clock::now();
        return;
    }
    const std::string message(reply->element[2]->str, reply->element[2]->len);
    // Called directly inside hiredis's reply callback.
    bus->m_onMessage(channel, message);
}

} // namespace relay
