/*
 * Keeps each seller's webhook addresses keyed by client id, serves the Bearer routes that list,
 * replace and remove them, and posts buyer messages out. deliver builds one v3 envelope from a
 * stored message, serializes it once and posts it to every address; each reply's finish appends
 * the address, HTTP status and send time to a capped log.
 */
#include "webhooks.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>

namespace sandbox {

namespace {

// Far more than any test or demo run asks for.
constexpr qsizetype kMaxLoggedDeliveries = 2000;

QString urlOf(const ApiRequest& request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Invalid JSON or a missing url gives an empty string, which isHttpUrl rejects.
    return body.value("url").toString().trimmed();
}

bool isHttpUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

Webhooks::Webhooks(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

void Webhooks::addRoutes(RouteTable& routes) {
    routes.add("POST", "/messenger/v1/subscriptions", RouteTable::Access::Bearer,
               [this](const ApiRequest&, const SandboxServer::Seller* seller) {
                   QJsonArray list;
                   for (const QString& url : m_urls.value(seller->clientId))
                       list.append(QJsonObject{{"url", url}, {"version", "3"}});
                   return jsonAnswer(QJsonObject{{"subscriptions", list}});
               });
    // Like the marketplace: one address per account, a new one takes the old one's place.
    routes.add("POST", "/messenger/v3/webhook", RouteTable::Access::Bearer,
               [this](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   const QString url = urlOf(request);
                   if (!isHttpUrl(url))
                       return jsonError(400, QStringLiteral("url is required"));
                   // The list is replaced, not appended to, dropping any addresses set through
                   // setUrls.
                   m_urls[seller->clientId] = QStringList{url};
                   return jsonAnswer(QJsonObject{{"ok", true}});
               });
    routes.add("POST", "/messenger/v1/webhook/unsubscribe", RouteTable::Access::Bearer,
               [this](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   // Removes every equal entry; an unknown address still answers ok.
                   m_urls[seller->clientId].removeAll(urlOf(request));
                   return jsonAnswer(QJsonObject{{"ok", true}});
               });
}

void Webhooks::setUrls(const QString& sellerClientId, const QStringList& urls) {
    // Stored as given, without the checks the route applies, so a seller can hold several
    // addresses.
    m_urls[sellerClientId] = urls;
}

int Webhooks::deliver(const SandboxServer::Seller& seller, const QString& chatId,
                      const QJsonObject& message) {
    const QStringList urls = m_urls.value(seller.clientId);
    if (urls.isEmpty())
        return 0;
    // Falls back to the current time when the message has no integer created; published_at below
    // shows the same second in UTC.
    const qint64 created = message.value("created").toInteger(QDateTime::currentSecsSinceEpoch());
    QJsonObject value{{"id", message.value("id")},
                      {"chat_id", chatId},
                      {"user_id", seller.profile.value("id")},
                      {"author_id", message.value("author_id")},
                      {"created", created},
                      {"type", message.value("type")},
                      {"chat_type", "u2i"},
                      {"content", message.value("content")},
                      {"published_at", QDateTime::fromSecsSinceEpoch(created, Qt::UTC).toString(Qt::ISODate)},
                      {"read", message.value("read")}};
    // One fresh id for this call, shared by every address it goes to.
    const QJsonObject delivery{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                               {"version", "v3.0.0"},
                               {"timestamp", QDateTime::currentSecsSinceEpoch()},
                               {"payload", QJsonObject{{"type", "message"}, {"value", value}}}};
    const QByteArray body = QJsonDocument(delivery).toJson(QJsonDocument::Compact);
    for (const QString& url : urls) {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The marketplace gives a webhook 2 s.
        request.setTransferTimeout(2000);
        const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
        QNetworkReply* reply = m_network->post(request, body);
        // The status is read when the reply finishes, without blocking deliver; a reply with no
        // HTTP answer, such as a timeout, logs 0.
        connect(reply, &QNetworkReply::finished, this, [this, reply, url, sentAt] {
            reply->deleteLater();
            // At 2000 entries the oldest 500 are dropped in one go, so the log never exceeds 2000.
            if (m_deliveries.size() >= kMaxLoggedDeliveries)
                m_deliveries.remove(0, kMaxLoggedDeliveries / 4);
            m_deliveries.append(
                {url, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), sentAt});
        });
    }
    // Counts addresses posted to, not deliveries that succeeded.
    return int(urls.size());
}

} // namespace sandbox
