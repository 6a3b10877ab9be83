#include "http.h"

#include "auth_events.h"
#include "core/exception.h"
#include "core/network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace http {

namespace {
struct LaterDeleter {
    void operator()(QNetworkReply* r) const { r->deleteLater(); }
};
} // namespace

QCoro::Task<Response> send(QByteArray method, QString url, Headers headers, QByteArray body) {
    QNetworkRequest request{QUrl(url)};
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // Redirects would carry the bearer token elsewhere; the marketplace does not use them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        networkManager().sendCustomRequest(request, method, body));
    co_await qCoro(reply.get()).waitForFinished();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw Exception(reply->errorString());
    }
    const int code = status.toInt();
    if (code == 401 || code == 403) {
        const QByteArray auth = request.rawHeader("Authorization");
        if (auth.startsWith("Bearer ")) {
            AuthEvents::instance().reportRefused(QString::fromUtf8(auth.mid(7)));
        }
    }
    co_return Response{code, reply->readAll()};
}

QCoro::Task<Response> get(QString url, Headers headers) {
    return send("GET", std::move(url), std::move(headers));
}

QCoro::Task<Response> post(QString url, Headers headers, QByteArray body) {
    return send("POST", std::move(url), std::move(headers), std::move(body));
}

QByteArray formEncode(const QList<std::pair<QString, QString>>& pairs) {
    QByteArray out;
    for (const auto& [name, value] : pairs) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

Headers bearer(const QString& token) {
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

} // namespace http
