#include "redis_bus.h"

#include "log.h"

#include <algorithm>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

namespace relay {

namespace asio = boost::asio;

// hiredis asks for read and write readiness through these hooks; the descriptor belongs to hiredis,
// so it is released, never closed, here.
struct RedisBus::Link {
    asio::posix::stream_descriptor fd;
    redisAsyncContext* ac;
    bool wantRead = false, wantWrite = false, readArmed = false, writeArmed = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    Link(asio::io_context& io, redisAsyncContext* context) : fd(io, context->c.fd), ac(context) {}

    void armRead() {
        if (readArmed || !wantRead)
            return;
        readArmed = true;
        fd.async_wait(asio::posix::stream_descriptor::wait_read,
                      [this, alive = alive](boost::system::error_code ec) {
                          if (!*alive)
                              return;
                          readArmed = false;
                          if (ec || !wantRead)
                              return;
                          redisAsyncHandleRead(ac);
                          if (*alive)
                              armRead();
                      });
    }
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
    static void cleanup(void* p) {
        Link* link = of(p);
        *link->alive = false;
        link->fd.release();
        // Called from inside hiredis, possibly within one of this link's handlers: freed later.
        asio::post(link->fd.get_executor(), [link] { delete link; });
    }
};

RedisBus::RedisBus(asio::io_context& io, Endpoint server, MessageHandler onMessage)
    : m_io(io), m_server(std::move(server)), m_onMessage(std::move(onMessage)), m_pubRetry(io),
      m_subRetry(io) {}

RedisBus::~RedisBus() {
    stop();
    *m_alive = false;
}

void RedisBus::start() {
    m_stopped = false;
    open(false);
    open(true);
}

void RedisBus::stop() {
    m_stopped = true;
    m_pubRetry.cancel();
    m_subRetry.cancel();
    if (m_pub)
        redisAsyncFree(m_pub);
    if (m_sub)
        redisAsyncFree(m_sub);
    m_pub = m_sub = nullptr;
    m_pubUp = m_subUp = false;
}

void RedisBus::open(bool subscriber) {
    if (m_stopped)
        return;
    redisAsyncContext* ac = redisAsyncConnect(m_server.host.c_str(), m_server.port);
    if (!ac || ac->err) {
        log::event("redis_connect_failed", {{"error", ac ? ac->errstr : "no memory"}});
        if (ac)
            redisAsyncFree(ac);
        lost(subscriber);
        return;
    }
    ac->data = this;
    auto* link = new Link(m_io, ac);
    ac->ev.data = link;
    ac->ev.addRead = Link::addRead;
    ac->ev.delRead = Link::delRead;
    ac->ev.addWrite = Link::addWrite;
    ac->ev.delWrite = Link::delWrite;
    ac->ev.cleanup = Link::cleanup;
    redisAsyncSetConnectCallback(ac, [](const redisAsyncContext* c, int status) {
        auto* bus = static_cast<RedisBus*>(c->data);
        const bool sub = c == bus->m_sub;
        if (status != REDIS_OK) {
            log::event("redis_connect_failed", {{"error", c->errstr}});
            (sub ? bus->m_sub : bus->m_pub) = nullptr; // hiredis frees it
            bus->lost(sub);
            return;
        }
        (sub ? bus->m_subUp : bus->m_pubUp) = true;
        (sub ? bus->m_subFailures : bus->m_pubFailures) = 0;
        log::event("redis_connected", {{"link", sub ? "subscribe" : "publish"}});
    });
    redisAsyncSetDisconnectCallback(ac, [](const redisAsyncContext* c, int) {
        auto* bus = static_cast<RedisBus*>(c->data);
        if (bus->m_stopped)
            return;
        const bool sub = c == bus->m_sub;
        (sub ? bus->m_sub : bus->m_pub) = nullptr;
        (sub ? bus->m_subUp : bus->m_pubUp) = false;
        log::event("redis_lost", {{"link", sub ? "subscribe" : "publish"}});
        bus->lost(sub);
    });
    (subscriber ? m_sub : m_pub) = ac;
    if (subscriber) {
        // Commands wait in hiredis's buffer until the connection is up.
        for (const std::string& channel : m_channels)
            redisAsyncCommand(ac, &RedisBus::onReply, this, "SUBSCRIBE %b", channel.data(), channel.size());
    }
}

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

bool RedisBus::publish(const std::string& channel, const std::string& message) {
    if (!m_pub || !m_pubUp)
        return false;
    return redisAsyncCommand(m_pub, nullptr, nullptr, "PUBLISH %b %b", channel.data(), channel.size(),
                             message.data(), message.size()) == REDIS_OK;
}

void RedisBus::subscribe(const std::string& channel) {
    if (!m_channels.insert(channel).second)
        return;
    if (m_sub)
        redisAsyncCommand(m_sub, &RedisBus::onReply, this, "SUBSCRIBE %b", channel.data(), channel.size());
}

void RedisBus::unsubscribe(const std::string& channel) {
    if (!m_channels.erase(channel))
        return;
    if (m_sub)
        redisAsyncCommand(m_sub, &RedisBus::onReply, this, "UNSUBSCRIBE %b", channel.data(), channel.size());
}

void RedisBus::onReply(redisAsyncContext*, void* r, void* privdata) {
    auto* reply = static_cast<redisReply*>(r);
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 3)
        return;
    const redisReply* kind = reply->element[0];
    if (kind->type != REDIS_REPLY_STRING || std::string_view(kind->str, kind->len) != "message")
        return;
    auto* bus = static_cast<RedisBus*>(privdata);
    const std::string channel(reply->element[1]->str, reply->element[1]->len);
    const std::string message(reply->element[2]->str, reply->element[2]->len);
    bus->m_onMessage(channel, message);
}

} // namespace relay
