#include "marketplace.h"

#include <algorithm>

#include "webhook_event.h"

#include <boost/asio/ip/tcp.hpp>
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

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

namespace {

constexpr std::size_t kMaxAnswer = 1024 * 1024;

const boost::json::value* member(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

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

std::string textOf(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = member(o, key);
    return v && v->is_string() ? cutUtf8(v->get_string(), 300) : std::string();
}

template <class Stream>
asio::awaitable<HttpAnswer> exchange(Stream& stream, beast::tcp_stream& tcp,
                                     http::request<http::string_body>& req,
                                     std::chrono::milliseconds timeout) {
    HttpAnswer answer;
    tcp.expires_after(timeout);
    co_await http::async_write(stream, req, use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxAnswer);
    co_await http::async_read(stream, buffer, parser, use_awaitable);
    answer.status = static_cast<int>(parser.get().result_int());
    answer.body = std::move(parser.get().body());
    co_return answer;
}

} // namespace

Marketplace::Marketplace(asio::io_context& io, BaseUrl base, std::chrono::milliseconds timeout)
    : m_io(io), m_base(std::move(base)), m_timeout(timeout), m_tls(asio::ssl::context::tls_client) {
    m_tls.set_default_verify_paths();
    m_tls.set_verify_mode(asio::ssl::verify_peer);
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

asio::awaitable<HttpAnswer> Marketplace::request(bool post, std::string target, std::string token,
                                                 std::string body) {
    // Checked where the token enters too; here as well, as it ends up in a header line.
    if (std::any_of(token.begin(), token.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        co_return HttpAnswer{0, {}, "malformed token"};
    http::request<http::string_body> req{post ? http::verb::post : http::verb::get, m_base.prefix + target,
                                         11};
    req.set(http::field::host, m_base.host);
    req.set(http::field::user_agent, "quillo-relay");
    req.set(http::field::authorization, "Bearer " + token);
    req.set(http::field::accept, "application/json");
    if (post) {
        req.set(http::field::content_type, "application/json");
        req.body() = std::move(body);
    }
    req.prepare_payload();
    HttpAnswer answer;
    try {
        asio::ip::tcp::resolver resolver(m_io);
        const std::string port = std::to_string(m_base.port);
        const auto endpoints = co_await resolver.async_resolve(m_base.host, port, use_awaitable);
        if (m_base.tls) {
            beast::ssl_stream<beast::tcp_stream> stream(m_io, m_tls);
            if (!SSL_set_tlsext_host_name(stream.native_handle(), m_base.host.c_str()))
                throw std::runtime_error("SNI");
            stream.set_verify_callback(asio::ssl::host_name_verification(m_base.host));
            beast::get_lowest_layer(stream).expires_after(m_timeout);
            co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_awaitable);
            co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);
            answer = co_await exchange(stream, beast::get_lowest_layer(stream), req, m_timeout);
        } else {
            beast::tcp_stream stream(m_io);
            stream.expires_after(m_timeout);
            co_await stream.async_connect(endpoints, use_awaitable);
            answer = co_await exchange(stream, stream, req, m_timeout);
            beast::error_code ignored;
            stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        }
    } catch (const std::exception& e) {
        answer.status = 0;
        answer.error = e.what();
    }
    co_return answer;
}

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
    if (const boost::json::value* context = member(chat, "context"); context && context->is_object()) {
        if (const boost::json::value* value = member(context->get_object(), "value");
            value && value->is_object())
            listing = textOf(value->get_object(), "title");
    }
    info.title = listing.empty() ? otherName : listing;
    if (info.authorName.empty() && authorId.empty())
        info.authorName = otherName;
    co_return info;
}

} // namespace relay
