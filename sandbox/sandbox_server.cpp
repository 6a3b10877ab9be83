/*
 * Implements SandboxServer around a private Impl that holds the seller registry, chat store,
 * purchase log, route table, override table and request log. HttpCore hands each incoming request
 * to Impl::dispatch, which logs it, applies any matching override, and otherwise resolves the
 * route, checks the bearer token and runs the handler with an ApiRequest carrying the base URL.
 * Most public methods forward to these members or to the relay and webhooks children. The
 * constructor connects buyerMessageAdded to webhook delivery, and startScriptedBuyer drives
 * addBuyerMessage and relay announcements from a timer. baseUrl() stays empty until start()
 * succeeds.
 */
#include "sandbox_server.h"

#include "chat_fixtures.h"
#include "chat_store.h"
#include "fixtures.h"
#include "http_core.h"
#include "override_table.h"
#include "relay.h"
#include "route_table.h"
#include "routes.h"
#include "seller_registry.h"
#include "webhooks.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>

#include <QRegularExpression>
#include <memory>

using namespace sandbox;

namespace {
// Far more than any test asks for between two clearRequests().
constexpr qsizetype kMaxLoggedRequests = 4000;
} // namespace

struct SandboxServer::Impl {
    SellerRegistry sellers;
    ChatStore chats;
    // Shared with the route handlers that addAllRoutes registers, so purchases they record are
    // visible to purchases() here.
    std::shared_ptr<PurchaseLog> purchases = std::make_shared<PurchaseLog>();
    RouteTable routes;
    OverrideTable overrides;
    QList<Request> log;
    // 0 turns request logging off entirely: dispatch appends only while this is positive.
    qsizetype logLimit = kMaxLoggedRequests;
    HttpCore* http = nullptr; // owned by the SandboxServer as a child
    Relay* relay = nullptr;   // likewise
    // 0 until start() succeeds.
    quint16 port = 0;
    // Likewise a child.
    Webhooks* webhooks = nullptr;

    // Handed to every handler; before start() it is empty, so withLocalAddresses prepends nothing
    // and "/static/" addresses stay relative.
    QString baseUrl() const { return port ? QStringLiteral("http://127.0.0.1:%1").arg(port) : QString(); }
    const Seller* sellerByClientId(const QString& clientId) const;
    Reply dispatch(const Request& request);
    ApiResponse answer(const Request& request, const QString& path);
};

namespace {

// "/token/" is the same resource as "/token" (the marketplace's own examples use both).

QString normalizedPath(const QString& path) {
    // Only one trailing slash goes: "/token/" becomes "/token", "/a//" becomes "/a/", and "/"
    // stays as it is.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QString bearerToken(const QString& authorization) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*Bearer\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The scheme word matches in any case and surrounding whitespace is allowed; any other header,
    // or none, gives an empty token.
    return pattern.match(authorization).captured(1);
}

} // namespace

Reply SandboxServer::Impl::dispatch(const Request& request) {
    // A demo runs for hours: only the newest requests are kept, trimmed a block at a time.
    if (logLimit > 0) {
        // With the default 4000 the log grows to 5000, then 5000 - 4000 + 1 = 1001 oldest entries
        // go, leaving 3999 plus this one; so trimming happens once per 1000 requests, not on each.
        if (log.size() >= logLimit + logLimit / 4)
            log.remove(0, log.size() - logLimit + 1);
        log.append(request);
    }
    const QString path = normalizedPath(request.path);
    Reply reply;
    // Looked up by the normalized path and the query as sent, so an override set for "/token/"
    // matches a request for "/token".
    const auto canned = overrides.take(request.method, path, request.query);
    if (!canned) {
        reply.response = answer(request, path);
        return reply;
    }
    // Expiring before the route runs means this very request is refused with 401 if its route
    // needs a bearer token.
    if (canned->revoke == Override::Revoke::Before)
        sellers.expireTokens();
    std::optional<ApiResponse> carriedOut;
    // With act the handler runs here, so its side effects happen even when the canned answer
    // replaces its result.
    if (canned->act)
        carriedOut = answer(request, path);
    if (canned->revoke == Override::Revoke::After)
        sellers.expireTokens();
    reply.delayMs = canned->delayMs;
    reply.drop = canned->drop;
    reply.stall = canned->stall;
    reply.cut = canned->cut;
    reply.cutAfter = canned->cutAfter;
    reply.oversizeBytes = canned->oversizeBytes;
    reply.declareLength = canned->declareLength;
    // A canned answer is sent when it drops, pads, changes the status or gives a body; otherwise
    // the real one, reusing carriedOut so the handler never runs twice (a purchase is charged
    // once).
    if (canned->drop || canned->oversizeBytes > 0 || canned->status != 200 || !canned->body.isEmpty())
        reply.response = {canned->status, canned->body, canned->contentType};
    else
        reply.response = carriedOut ? *carriedOut : answer(request, path);
    // Canned headers are added to whichever answer was chosen.
    reply.response.extraHeaders += canned->headers;
    return reply;
}

ApiResponse SandboxServer::Impl::answer(const Request& request, const QString& path) {
    // HEAD is GET without the body (the wire drops it).
    const QByteArray method = request.method == QLatin1String("HEAD") ? "GET" : request.method.toLatin1();
    const RouteTable::Match match = routes.find(method, path);
    if (!match.route) {
        // 405 when some route has this path under another method, 404 when no route has it at all.
        return match.pathKnown ? jsonError(405, QStringLiteral("Method not allowed"))
                               : jsonError(404, QStringLiteral("Not found"));
    }
    const Seller* seller = nullptr;
    if (match.route->access == RouteTable::Access::Bearer) {
        // Request headers are stored with lower-cased names. Public routes skip this and get a
        // null seller.
        seller = sellers.sellerForToken(bearerToken(request.headers.value("authorization")));
        if (!seller)
            return jsonError(401, QStringLiteral("Unauthorized"));
    }
    // The handler sees the normalized path, not the percent-encoded one in the log.
    const ApiRequest api{method,          path,         match.params, QUrlQuery(request.query),
                         request.headers, request.body, baseUrl()};
    return match.route->handler(api, seller);
}

// The routes exist before HttpCore is created, so no request can arrive at an empty table; the raw
// Impl pointer in the callback stays valid because the destructor deletes HttpCore before d goes.
SandboxServer::SandboxServer(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    for (const Seller& seller : seedSellers())
        d->sellers.add(seller);
    addAllRoutes(d->routes, d->sellers, d->chats, d->purchases);
    d->http =
        new HttpCore([impl = d.get()](const Request& request) { return impl->dispatch(request); }, this);
    d->relay = new Relay(*d->http, d->sellers, this);
    d->webhooks = new Webhooks(this);
    d->webhooks->addRoutes(d->routes);
    // Connected with webhooks as context, so the connection ends when the webhooks object is
    // deleted; messages for unknown client ids are not delivered.
    connect(
        this, &SandboxServer::buyerMessageAdded, d->webhooks,
        [impl = d.get()](const QString& sellerClientId, const QString& chatId, const QJsonObject& message) {
            if (const Seller* seller = impl->sellerByClientId(sellerClientId))
                impl->webhooks->deliver(*seller, chatId, message);
        });
}

QStringList SandboxServer::webhookUrls(const QString& sellerClientId) const {
    return d->webhooks->urls(sellerClientId);
}

void SandboxServer::setWebhookUrls(const QString& sellerClientId, const QStringList& urls) {
    d->webhooks->setUrls(sellerClientId, urls);
}

QList<SandboxServer::WebhookDelivery> SandboxServer::webhookDeliveries() const {
    return d->webhooks->deliveries();
}

// The HTTP core is a child QObject and goes first, so no request reaches a dead Impl.
SandboxServer::~SandboxServer() {
    // Deleted by hand because member d is destroyed before the QObject base deletes its children;
    // without this the children would outlive Impl.
    delete d->webhooks;
    delete d->relay;
    delete d->http;
}

quint16 SandboxServer::start(quint16 port) {
    // Once listening, later calls give the first port whatever they ask for; a failed listen
    // leaves 0, so calling again retries.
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
    // A prefix ending in "*" is kept as given; an exact path is normalized the way dispatch
    // normalizes requests, so the two compare equal.
    d->overrides.set(method, path.endsWith(QLatin1Char('*')) ? path : normalizedPath(path), answer);
}

void SandboxServer::clearOverrides() {
    d->overrides.clear();
}

qint64 SandboxServer::oversizeBytesWritten() const {
    return d->http->oversizeBytesWritten();
}

QList<SandboxServer::Request> SandboxServer::requests() const {
    return d->log;
}

void SandboxServer::clearRequests() {
    d->log.clear();
}

void SandboxServer::setLogLimit(qsizetype newest) {
    // A negative count is treated as 0.
    d->logLimit = qMax<qsizetype>(0, newest);
    // Drops the oldest entries beyond the new limit at once, e.g. 4000 logged and a limit of 100
    // leaves the newest 100.
    d->log.remove(0, qMax<qsizetype>(0, d->log.size() - d->logLimit));
    d->relay->setFrameLimit(d->logLimit);
}

QList<QJsonObject> SandboxServer::purchases(const QString& sellerClientId) const {
    const Seller* seller = d->sellerByClientId(sellerClientId);
    // Purchases are keyed by the integer "id" in the seller's profile; an unknown client id gives
    // an empty list.
    return seller ? d->purchases->bySeller.value(seller->profile.value("id").toInteger())
                  : QList<QJsonObject>{};
}

void SandboxServer::expireTokens() {
    d->sellers.expireTokens();
}

void SandboxServer::setBuyerReadDelay(std::optional<std::chrono::milliseconds> delay) {
    // nullopt is passed on as -1.
    d->chats.setBuyerReadDelayMs(delay ? delay->count() : -1);
}

void SandboxServer::revokeRefreshTokens() {
    d->sellers.revokeRefreshTokens();
}

const SandboxServer::Seller& SandboxServer::demoApplication() const {
    // Ольга's credentials: not among the demo's two accounts, so the hub's add dialog, which
    // starts with the registration, adds a third seller.
    const Seller* owner = d->sellerByClientId(QStringLiteral("demo_image_client"));
    // Falls back to the first registered seller, so the registry must not be empty.
    return owner ? *owner : d->sellers.sellers().constFirst();
}

// The first seller with that exact client id, or null.
const SandboxServer::Seller* SandboxServer::Impl::sellerByClientId(const QString& clientId) const {
    for (const Seller& seller : sellers.sellers()) {
        if (seller.clientId == clientId)
            return &seller;
    }
    return nullptr;
}

int SandboxServer::chatCount(const QString& sellerClientId) {
    const Seller* seller = d->sellerByClientId(sellerClientId);
    // An unknown seller gives 0, the same as a seller without chats.
    return seller ? int(d->chats.chatsOf(*seller).size()) : 0;
}

void SandboxServer::setChatCount(const QString& sellerClientId, int count) {
    if (const Seller* seller = d->sellerByClientId(sellerClientId))
        d->chats.replace(*seller, generateChats(seller->profile, count, QDateTime::currentSecsSinceEpoch()));
}

QJsonObject SandboxServer::addBuyerMessage(const QString& sellerClientId, int chatIndex,
                                           const QString& text) {
    const Seller* seller = d->sellerByClientId(sellerClientId);
    if (!seller)
        return {};
    const QList<SandboxChat>& chats = d->chats.chatsOf(*seller);
    if (chatIndex < 0 || chatIndex >= chats.size())
        return {};
    // A copy: the chat moves within the list while the message is added.
    const QString chatId = chats[chatIndex].id;
    // The id overload looks the seller up again and adds the message.
    return addBuyerMessage(sellerClientId, chatId, text);
}

QJsonObject SandboxServer::addBuyerMessage(const QString& sellerClientId, const QString& chatId,
                                           const QString& text) {
    const Seller* seller = d->sellerByClientId(sellerClientId);
    SandboxChat* chat = seller ? d->chats.find(*seller, chatId) : nullptr;
    if (!chat)
        return {};
    QJsonObject message = d->chats.addMessage(*seller, *chat, true, text);
    // Emitted before "chat_id" is added, so listeners such as the webhooks receive the message as
    // stored.
    emit buyerMessageAdded(sellerClientId, chatId, message);
    message.insert("chat_id", chatId);
    return message;
}

int SandboxServer::relayBroadcastNewMessage(const QString& sellerClientId, const RelayMessage& message) {
    return d->relay->broadcastNewMessage(sellerClientId, message);
}

void SandboxServer::relaySetRefusing(bool refusing) {
    d->relay->setRefusing(refusing);
}

void SandboxServer::relayDropAll() {
    d->relay->dropAll();
}

int SandboxServer::relaySendRaw(const QString& text) {
    return d->relay->sendRaw(text);
}

QList<SandboxServer::RelaySubscription> SandboxServer::relaySubscriptions() const {
    return d->relay->subscriptions();
}

QList<SandboxServer::RelayFrame> SandboxServer::relayFrames() const {
    return d->relay->frames();
}

void SandboxServer::relayClearFrames() {
    d->relay->clearFrames();
}

int SandboxServer::relayConnectionCount() const {
    return d->relay->connectionCount();
}

int SandboxServer::relayAnnounceBuyerMessage(const QString& sellerClientId, const QString& chatId,
                                             const QJsonObject& message) {
    const Seller* seller = d->sellerByClientId(sellerClientId);
    const SandboxChat* chat = seller ? d->chats.find(*seller, chatId) : nullptr;
    if (!chat)
        return 0;
    const QString buyer = d->chats.buyerName(chat->buyerId);
    const QString listing = chat->context.value("value").toObject().value("title").toString();
    RelayMessage m;
    m.chatId = chatId;
    // Via QVariant so a numeric id and a string id both end up as text.
    m.messageId = message.value("id").toVariant().toString();
    m.text = message.value("content").toObject().value("text").toString();
    m.senderName = buyer;
    // A chat without a listing title is titled with the buyer's name.
    m.chatTitle = listing.isEmpty() ? buyer : listing;
    return relayBroadcastNewMessage(sellerClientId, m);
}

void SandboxServer::startScriptedBuyer(const QStringList& sellerClientIds, int minDelayMs, int maxDelayMs) {
    static const QStringList texts = {
        QStringLiteral("Здравствуйте! Ещё актуально?"),
        QStringLiteral("Добрый день, а торг возможен? 🙂"),
        QStringLiteral("Можно посмотреть сегодня вечером?"),
        QStringLiteral("Отправите Авито Доставкой?"),
        QStringLiteral("А какая минимальная цена?"),
        QStringLiteral("Спасибо, забираю! 👍"),
        QStringLiteral("Пришлите, пожалуйста, ещё фото"),
    };
    // Parented to this server; each call starts its own independent timer.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    auto next = [timer, minDelayMs, maxDelayMs] {
        // The delay is minDelayMs plus a random value in [0, max - min); e.g. 2000 and 5000 give
        // 2000 to 4999 ms, and max <= min gives exactly minDelayMs.
        timer->start(minDelayMs + int(QRandomGenerator::global()->bounded(qMax(1, maxDelayMs - minDelayMs))));
    };
    // Held in a shared_ptr so the non-mutable lambda can still count its ticks.
    auto written = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, sellerClientIds, next, written] {
        // Scheduled first, so the buyer keeps going even when this tick writes nothing.
        next();
        // Now and then every token runs out, as a day-old marketplace token does: the
        // client must renew its tokens and subscriptions to go on hearing the buyer.
        if (++*written % 8 == 0)
            expireTokens();
        if (sellerClientIds.isEmpty())
            return;
        auto* rng = QRandomGenerator::global();
        const QString seller = sellerClientIds.at(int(rng->bounded(int(sellerClientIds.size()))));
        const int chats = chatCount(seller);
        if (chats == 0)
            return;
        // Recent conversations are where buyers come back.
        const int index = int(rng->bounded(qMin(chats, 10)));
        const QJsonObject message =
            addBuyerMessage(seller, index, texts.at(int(rng->bounded(int(texts.size())))));
        if (!message.isEmpty())
            relayAnnounceBuyerMessage(seller, message.value("chat_id").toString(), message);
    });
    // Schedules the first tick.
    next();
}
