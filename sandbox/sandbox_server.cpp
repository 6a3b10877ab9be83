#include "sandbox_server.h"

#include "fixtures.h"
#include "http_core.h"
#include "override_table.h"
#include "route_table.h"
#include "routes.h"
#include "seller_registry.h"

#include <QRegularExpression>

using namespace sandbox;

struct SandboxServer::Impl {
    SellerRegistry sellers;
    RouteTable routes;
    OverrideTable overrides;
    QList<Request> log;
    HttpCore* http = nullptr; // owned by the SandboxServer as a child
    quint16 port = 0;

    QString baseUrl() const { return port ? QStringLiteral("http://127.0.0.1:%1").arg(port) : QString(); }
    Reply dispatch(const Request& request);
    ApiResponse answer(const Request& request, const QString& path);
};

namespace {

// "/token/" is the same resource as "/token" (the marketplace's own examples use both).
QString normalizedPath(const QString& path) {
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QString bearerToken(const QString& authorization) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*Bearer\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(authorization).captured(1);
}

} // namespace

Reply SandboxServer::Impl::dispatch(const Request& request) {
    log.append(request);
    const QString path = normalizedPath(request.path);
    Reply reply;
    if (const auto canned = overrides.take(request.method, path)) {
        reply.delayMs = canned->delayMs;
        reply.drop = canned->drop;
        if (canned->drop || canned->status != 200 || !canned->body.isEmpty()) {
            reply.response = {canned->status, canned->body, canned->contentType};
            return reply;
        }
    }
    reply.response = answer(request, path);
    return reply;
}

ApiResponse SandboxServer::Impl::answer(const Request& request, const QString& path) {
    // HEAD is GET without the body (the wire drops it).
    const QByteArray method = request.method == QLatin1String("HEAD") ? "GET" : request.method.toLatin1();
    const RouteTable::Match match = routes.find(method, path);
    if (!match.route) {
        return match.pathKnown ? jsonError(405, QStringLiteral("Method not allowed"))
                               : jsonError(404, QStringLiteral("Not found"));
    }
    const Seller* seller = nullptr;
    if (match.route->access == RouteTable::Access::Bearer) {
        seller = sellers.sellerForToken(bearerToken(request.headers.value("authorization")));
        if (!seller)
            return jsonError(401, QStringLiteral("Unauthorized"));
    }
    const ApiRequest api{method,          path,         match.params, QUrlQuery(request.query),
                         request.headers, request.body, baseUrl()};
    return match.route->handler(api, seller);
}

SandboxServer::SandboxServer(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    for (const Seller& seller : seedSellers())
        d->sellers.add(seller);
    addAllRoutes(d->routes, d->sellers);
    d->http =
        new HttpCore([impl = d.get()](const Request& request) { return impl->dispatch(request); }, this);
}

// The HTTP core is a child QObject and goes first, so no request reaches a dead Impl.
SandboxServer::~SandboxServer() {
    delete d->http;
}

quint16 SandboxServer::start(quint16 port) {
    if (d->port)
        return d->port;
    d->port = d->http->listen(QHostAddress::LocalHost, port);
    return d->port;
}

quint16 SandboxServer::port() const {
    return d->port;
}

QString SandboxServer::baseUrl() const {
    return d->baseUrl();
}

const QList<SandboxServer::Seller>& SandboxServer::sellers() const {
    return d->sellers.sellers();
}

void SandboxServer::addSeller(const Seller& seller) {
    d->sellers.add(seller);
}

void SandboxServer::setOverride(const QString& method, const QString& path, const Override& answer) {
    d->overrides.set(method, path.endsWith(QLatin1Char('*')) ? path : normalizedPath(path), answer);
}

void SandboxServer::clearOverrides() {
    d->overrides.clear();
}

QList<SandboxServer::Request> SandboxServer::requests() const {
    return d->log;
}

void SandboxServer::clearRequests() {
    d->log.clear();
}

void SandboxServer::expireTokens() {
    d->sellers.expireTokens();
}
