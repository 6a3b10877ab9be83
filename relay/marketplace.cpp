/*
 * Talks to the marketplace API over a small pool of kept-alive HTTP/1.1 connections, plain or TLS
 * as the base address says. Each typed call builds a target and body and goes through request,
 * then parses the JSON answer. request takes a connection from acquire, runs one exchange, and
 * hands it back to release. m_open counts busy and idle connections together, and callers waiting
 * for a free slot queue as timers that release wakes one at a time. m_alive is shared with
 * suspended coroutines so they can tell, on resuming, that the object is gone.
 */
#include "marketplace.h"

#include <algorithm>

#include "webhook_event.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/version.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <openssl/ssl.h>

#include <optional>

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

namespace {

// A body larger than this makes the read throw, so the request yields status 0 with the parser's
// error text.
constexpr std::size_t kMaxAnswer = 1024 * 1024;

// A member that is absent and one that is JSON null both count as missing.
const boost::json::value* member(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

// Ids may arrive as strings or as integers; 42 and "42" both give "42", so either form compares
// equal as text. Floats, objects and missing members give an empty string.
std::string idText(const boost::json::value* v) {
    if (!v)
        return {};
    if (v->is_string())
        return std::string(v->get_string());
    if (v->is_int64())
        return std::to_string(v->get_int64());
    if (v->is_uint64())
        return std::to_string(v->get_uint64());
    return {};
}

// A string member cut by cutUtf8 with a limit of 300; a missing or non-string member gives an
// empty string.
std::string textOf(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = member(o, key);
    return v && v->is_string() ? cutUtf8(v->get_string(), 300) : std::string();
}

// One request and answer on an open stream, under a single deadline that covers the write and both
// reads. answered turns true once the status line and headers are in, before the body. request
// uses it to tell a failure with no answer at all from one after the peer began answering. Any I/O
// error or time-out is thrown.
template <class Stream>
asio::awaitable<HttpAnswer> exchange(Stream& stream, beast::tcp_stream& tcp, beast::flat_buffer& buffer,
                                     http::request<http::string_body>& req, std::chrono::milliseconds timeout,
                                     bool& keepAlive, bool& answered) {
    HttpAnswer answer;
    tcp.expires_after(timeout);
    co_await http::async_write(stream, req, use_awaitable);
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxAnswer);
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
    answered = true;
    co_await http::async_read(stream, buffer, parser, use_awaitable);
    answer.status = static_cast<int>(parser.get().result_int());
    answer.body = std::move(parser.get().body());
    keepAlive = parser.get().keep_alive();
    co_return answer;
}

} // namespace

// Exactly one of plain and secure is set, by connect according to the base's scheme. tcp() reaches
// the underlying TCP stream either way, for deadlines and socket options. idleSince is stamped by
// release and compared with kIdleFor by acquire. The buffer lives with the connection, so bytes
// read past one answer remain for the next.
struct Marketplace::Connection {
    std::optional<beast::tcp_stream> plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;
    std::chrono::steady_clock::time_point idleSince{};
    beast::tcp_stream& tcp() { return secure ? beast::get_lowest_layer(*secure) : *plain; }
};

// The TLS context trusts the system's default certificate paths and requires a verifiable peer
// chain; the host name check is added per connection in connect.
Marketplace::Marketplace(asio::io_context& io, BaseUrl base, std::chrono::milliseconds timeout)
    : m_io(io), m_base(std::move(base)), m_timeout(timeout), m_tls(asio::ssl::context::tls_client) {
    m_tls.set_default_verify_paths();
    m_tls.set_verify_mode(asio::ssl::verify_peer);
}

// Clearing the shared flag tells coroutines suspended in request or acquire that the object is
// gone. Cancelling the queued timers wakes those waiting for a connection, so they return
// "stopped" without touching members.
Marketplace::~Marketplace() {
    *m_alive = false;
    for (auto& waiter : m_waiting)
        waiter->cancel();
}

asio::awaitable<HttpAnswer> Marketplace::get(std::string target, std::string token) {
    std::string none;
    HttpAnswer a = co_await request(false, std::move(target), std::move(token), std::move(none));
    co_return a;
}

asio::awaitable<HttpAnswer> Marketplace::post(std::string target, std::string token, std::string body) {
    HttpAnswer a = co_await request(true, std::move(target), std::move(token), std::move(body));
    co_return a;
}

// Resolves the base host, then connects under m_timeout. For TLS, the host is sent as SNI and
// checked against the certificate during the handshake, which runs under the same deadline. Any
// failure throws. The caller has already counted the connection in m_open; m_opened counts only
// successful connects.
asio::awaitable<std::unique_ptr<Marketplace::Connection>> Marketplace::connect() {
    auto c = std::make_unique<Connection>();
    asio::ip::tcp::resolver resolver(m_io);
    const std::string port = std::to_string(m_base.port);
    const auto endpoints = co_await resolver.async_resolve(m_base.host, port, use_awaitable);
    if (m_base.tls) {
        c->secure.emplace(m_io, m_tls);
        if (!SSL_set_tlsext_host_name(c->secure->native_handle(), m_base.host.c_str()))
            throw std::runtime_error("SNI");
        c->secure->set_verify_callback(asio::ssl::host_name_verification(m_base.host));
        c->tcp().expires_after(m_timeout);
        co_await c->tcp().async_connect(endpoints, use_awaitable);
        co_await c->secure->async_handshake(asio::ssl::stream_base::client, use_awaitable);
    } else {
        c->plain.emplace(m_io);
        c->tcp().expires_after(m_timeout);
        co_await c->tcp().async_connect(endpoints, use_awaitable);
    }
    boost::system::error_code ignored;
    // Each small request goes out at once instead of being held back to coalesce; a failure to set
    // this is ignored.
    c->tcp().socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    ++m_opened;
    co_return c;
}

// Idle connections are taken most recent first. If none fits and fewer than kMaxConnections are
// open, m_open is raised before connecting, so callers suspended during the connect cannot
// overshoot the limit. Otherwise the caller waits on a timer ending at one deadline, m_timeout
// from entry, and loops each time it is woken. E.g. with 64 busy and a 10 s timeout, a caller
// either gets a slot after some release or gets nothing after 10 s.
asio::awaitable<std::unique_ptr<Marketplace::Connection>> Marketplace::acquire(bool& reused,
                                                                               std::string& error) {
    // Copied so the flag outlives the object; every check after a suspension reads this copy,
    // never a member.
    const auto alive = m_alive;
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!m_idle.empty()) {
            std::unique_ptr<Connection> c = std::move(m_idle.back());
            m_idle.pop_back();
            if (now - c->idleSince < kIdleFor) {
                reused = true;
                co_return c;
            }
            --m_open; // stale: the peer may have closed it already
        }
        if (m_open < kMaxConnections) {
            ++m_open;
            reused = false;
            try {
                co_return co_await connect();
            } catch (const std::exception& e) {
                error = e.what();
            }
            // A failed connect gives back its reserved slot through release, which also wakes the
            // next waiter. This is skipped when the object is gone.
            if (*alive)
                release(nullptr, false);
            co_return nullptr;
        }
        if (now >= deadline) {
            error = "no connection to the marketplace free in time";
            co_return nullptr;
        }
        // Woken by a release, or at the deadline.
        auto waiter = std::make_shared<asio::steady_timer>(m_io, deadline);
        m_waiting.push_back(waiter);
        boost::system::error_code ec;
        co_await waiter->async_wait(asio::redirect_error(use_awaitable, ec));
        if (!*alive) {
            error = "stopped";
            co_return nullptr;
        }
        // A timer woken by release has already been popped. One that expired at the deadline is
        // still queued and must go here, or a later release would spend its wake-up on it.
        std::erase(m_waiting, waiter);
    }
}

// A reusable connection has its deadline cleared, so it is not timed out while idle, and it stays
// counted in m_open. Otherwise the connection is shut down and closed and the count drops; a null
// pointer only drops the count. Either way the longest-waiting caller is woken.
void Marketplace::release(std::unique_ptr<Connection> c, bool reusable) {
    if (c && reusable) {
        c->idleSince = std::chrono::steady_clock::now();
        c->tcp().expires_never();
        m_idle.push_back(std::move(c));
    } else {
        if (c) {
            boost::system::error_code ignored;
            c->tcp().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            c->tcp().socket().close(ignored);
        }
        --m_open;
    }
    if (!m_waiting.empty()) {
        m_waiting.front()->cancel();
        m_waiting.pop_front();
    }
}

// Control characters in the token are refused before anything is sent. Status 0 with an error text
// stands for every failure without an HTTP answer. Any HTTP status, errors included, is returned
// as is for the caller to judge.
asio::awaitable<HttpAnswer> Marketplace::request(bool post, std::string target, std::string token,
                                                 std::string body) {
    // Checked where the token enters too; here as well, as it ends up in a header line.
    if (std::any_of(token.begin(), token.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        co_return HttpAnswer{0, {}, "malformed token"};
    // The target is appended to the base's path prefix, and 11 means HTTP/1.1. E.g. prefix "/api"
    // and target "/core/v1/accounts/self" give "/api/core/v1/accounts/self".
    http::request<http::string_body> req{post ? http::verb::post : http::verb::get, m_base.prefix + target,
                                         11};
    req.set(http::field::host, m_base.host);
    req.set(http::field::user_agent, "quillo-relay");
    req.set(http::field::authorization, "Bearer " + token);
    req.set(http::field::accept, "application/json");
    req.keep_alive(true);
    if (post) {
        req.set(http::field::content_type, "application/json");
        req.body() = std::move(body);
    }
    req.prepare_payload();
    const auto alive = m_alive;
    HttpAnswer answer;
    // A kept connection the peer closed meanwhile fails before any answer: the request goes once
    // more, on a new connection (nothing of it was answered, so it was not carried out twice).
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reused = false;
        std::string error;
        std::unique_ptr<Connection> c = co_await acquire(reused, error);
        // Returns straight away if the object went away while acquire was suspended.
        if (!*alive)
            co_return HttpAnswer{0, {}, "stopped"};
        if (!c)
            co_return HttpAnswer{0, {}, error};
        bool keepAlive = false;
        bool answered = false;
        std::exception_ptr failure;
        try {
            if (c->secure)
                answer =
                    co_await exchange(*c->secure, c->tcp(), c->buffer, req, m_timeout, keepAlive, answered);
            else
                answer =
                    co_await exchange(*c->plain, c->tcp(), c->buffer, req, m_timeout, keepAlive, answered);
        } catch (const std::exception& e) {
            answer = HttpAnswer{0, {}, e.what()};
            failure = std::current_exception();
        }
        if (!*alive)
            co_return answer;
        // The connection goes back to the idle list only when the exchange succeeded and the
        // answer allowed keep-alive; otherwise it is closed and its slot freed.
        release(std::move(c), !failure && keepAlive);
        // A retry happens only when the exchange failed on a reused idle connection before any
        // headers arrived. A fresh connection's failure, or a failure after the answer began, is
        // returned as is.
        if (!failure || !reused || answered)
            co_return answer;
        // The idle ones waited as long or longer: the second try goes over a new connection.
        m_open -= m_idle.size();
        m_idle.clear();
    }
    co_return answer;
}

// Only a 200 whose JSON object has a string or integer id counts. A 200 with unparsable JSON or no
// such id becomes status 0, so status 200 always means userId is set.
asio::awaitable<Marketplace::Profile> Marketplace::ownProfile(std::string token) {
    Profile p;
    std::string target = "/core/v1/accounts/self";
    std::string none;
    const HttpAnswer a = co_await request(false, std::move(target), std::move(token), std::move(none));
    p.status = a.status;
    p.error = a.error;
    if (a.status != 200)
        co_return p;
    boost::system::error_code ec;
    const boost::json::value v = boost::json::parse(a.body, ec);
    if (!ec && v.is_object())
        p.userId = idText(member(v.get_object(), "id"));
    if (p.userId.empty()) {
        p.status = 0;
        p.error = "profile without id";
    }
    co_return p;
}

// Asks with a POST whose body is an empty JSON object. A 200 without an object holding a
// "subscriptions" array becomes status 0. Items that are not objects, or that lack a string "url",
// are skipped, so urls may be shorter than the list.
asio::awaitable<Marketplace::Subscriptions> Marketplace::webhooks(std::string token) {
    Subscriptions s;
    std::string target = "/messenger/v1/subscriptions";
    std::string empty = "{}";
    const HttpAnswer a = co_await request(true, std::move(target), std::move(token), std::move(empty));
    s.status = a.status;
    s.error = a.error;
    if (a.status != 200)
        co_return s;
    boost::system::error_code ec;
    const boost::json::value v = boost::json::parse(a.body, ec);
    const boost::json::value* list = !ec && v.is_object() ? member(v.get_object(), "subscriptions") : nullptr;
    if (!list || !list->is_array()) {
        s.status = 0;
        s.error = "subscriptions answer without a list";
        co_return s;
    }
    for (const boost::json::value& item : list->get_array()) {
        if (item.is_object()) {
            if (const boost::json::value* url = member(item.get_object(), "url"); url && url->is_string())
                s.urls.emplace_back(url->get_string());
        }
    }
    co_return s;
}

asio::awaitable<HttpAnswer> Marketplace::unregisterWebhook(std::string token, std::string url) {
    // The address goes out as a serialized JSON object {"url": ...}, so quotes or backslashes in
    // it are escaped; the raw answer is passed back.
    std::string body = boost::json::serialize(boost::json::object{{"url", url}});
    std::string target = "/messenger/v1/webhook/unsubscribe";
    HttpAnswer a = co_await request(true, std::move(target), std::move(token), std::move(body));
    co_return a;
}

asio::awaitable<HttpAnswer> Marketplace::registerWebhook(std::string token, std::string url) {
    std::string body = boost::json::serialize(boost::json::object{{"url", url}});
    std::string target = "/messenger/v3/webhook";
    HttpAnswer a = co_await request(true, std::move(target), std::move(token), std::move(body));
    co_return a;
}

asio::awaitable<Marketplace::ChatInfo> Marketplace::chat(std::string token, std::string userId,
                                                         std::string chatId, std::string authorId) {
    ChatInfo info;
    std::string target = "/messenger/v2/accounts/" + userId + "/chats/" + chatId;
    std::string none;
    // For any answer but 200, only the status is carried; ChatInfo keeps no error text. A 200 with
    // unparsable JSON becomes status 0.
    const HttpAnswer a = co_await request(false, std::move(target), std::move(token), std::move(none));
    info.status = a.status;
    if (a.status != 200)
        co_return info;
    boost::system::error_code ec;
    const boost::json::value v = boost::json::parse(a.body, ec);
    if (ec || !v.is_object()) {
        info.status = 0;
        co_return info;
    }
    const boost::json::object& chat = v.get_object();
    std::string otherName;
    // The author's name comes from the entry whose id matches authorId, the last one if repeated.
    // The other party's name comes from the first entry whose id differs from userId. E.g. users
    // [{id 7, "Ann"}, {id 9, "Bob"}] with userId 7 and authorId 9 give "Bob" for both.
    if (const boost::json::value* users = member(chat, "users"); users && users->is_array()) {
        for (const boost::json::value& u : users->get_array()) {
            if (!u.is_object())
                continue;
            const std::string id = idText(member(u.get_object(), "id"));
            const std::string name = textOf(u.get_object(), "name");
            if (!authorId.empty() && id == authorId)
                info.authorName = name;
            if (id != userId && otherName.empty())
                otherName = name;
        }
    }
    std::string listing;
    // The listing title sits at context.value.title; when present, it wins over the other party's
    // name as the chat title.
    if (const boost::json::value* context = member(chat, "context"); context && context->is_object()) {
        if (const boost::json::value* value = member(context->get_object(), "value");
            value && value->is_object())
            listing = textOf(value->get_object(), "title");
    }
    info.title = listing.empty() ? otherName : listing;
    // With no authorId given, the author is taken to be the other party. A given authorId that
    // matches no user leaves authorName empty.
    if (info.authorName.empty() && authorId.empty())
        info.authorName = otherName;
    co_return info;
}

} // namespace relay
