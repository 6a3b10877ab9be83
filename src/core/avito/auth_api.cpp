/*
 * Issues the token and profile requests against the configured API base and turns any answer other
 * than 200 into an exception with readable text. reasonOf takes the peer's message from
 * http::readableError without the bare status prefix, and failureText joins it to the label and
 * status. getAccessToken replaces any reason mentioning the client credentials with one fixed
 * message; getUserInfo throws http::Refused for a refused token, so the caller can renew it and
 * retry.
 */
#include "auth_api.h"

#include "core/app_config.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "http.h"

#include <QUrl>

namespace avito {

QString apiUrl(const QString& path) {
    // apiBase has had its trailing slashes stripped, so path is expected to begin with "/".
    return AppConfig::instance().apiBase + path;
}

QString pathSegment(const QString& value) {
    // Only unreserved characters stay as they are: "a/b?c" becomes "a%2Fb%3Fc".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

namespace {

QCoro::Task<http::Response> requestToken(const QString& clientId, const QString& clientSecret) {
    // Form-encoded, so a secret holding "&" or "=" cannot change the request.
    const QByteArray body =
        http::formEncode({{QStringLiteral("grant_type"), QStringLiteral("client_credentials")},
                          {QStringLiteral("client_id"), clientId},
                          {QStringLiteral("client_secret"), clientSecret},
                          {QStringLiteral("scope"), QString::fromLatin1(kClientScope)}});
    return http::post(apiUrl(QStringLiteral("/token")),
                      {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
}

QString tokenFrom(const http::Response& r) {
    const boost::json::object o = json::decodeObject(r.body);
    const std::optional<QString> token = json::stringAt(o, "access_token");
    if (!token) {
        throw Exception(QStringLiteral("В ответе нет access_token"));
    }
    return *token;
}

// Why the peer refused, in its own words (never its raw body); "" when it gave none.
QString reasonOf(const http::Response& r) {
    const QString text = http::readableError(r.status, r.body);
    const QString bare = QStringLiteral("Ошибка %1").arg(r.status);
    // The bare status text means the peer gave no words of its own.
    if (text == bare)
        return {};
    // A text starting with the status and ": " loses that prefix, keeping only the reason; any
    // other text is kept whole.
    return text.startsWith(bare + QStringLiteral(": ")) ? text.mid(bare.size() + 2) : text;
}

// "<what>: <status> - <reason>", or "<what>: <status>" without one.
QString failureText(const QString& what, int status, const QString& reason) {
    // ("X", 500, "") gives "X: 500"; ("X", 401, "bad") gives "X: 401 - bad".
    return reason.isEmpty() ? QStringLiteral("%1: %2").arg(what).arg(status)
                            : QStringLiteral("%1: %2 - %3").arg(what).arg(status).arg(reason);
}

QCoro::Task<http::Response> requestProfile(const QString& token) {
    return http::get(apiUrl(QStringLiteral("/core/v1/accounts/self")), http::bearer(token));
}

} // namespace

QCoro::Task<QString> getAccessToken(QString clientId, QString clientSecret) {
    const http::Response r = co_await requestToken(clientId, clientSecret);
    if (r.status != 200) {
        // The peer's answer in words, never its raw body: the seller reads this in the dialog.
        QString reason = reasonOf(r);
        // The match ignores case, so "Invalid_Client" is replaced as well.
        if (reason.contains(QLatin1String("client_id"), Qt::CaseInsensitive) ||
            reason.contains(QLatin1String("client_secret"), Qt::CaseInsensitive) ||
            reason.contains(QLatin1String("invalid_client"), Qt::CaseInsensitive))
            reason = QStringLiteral("Неверный Client ID или Client Secret");
        throw Exception(failureText(QStringLiteral("Ошибка получения токена"), r.status, reason));
    }
    co_return tokenFrom(r);
}

QCoro::Task<boost::json::object> getUserInfo(QString token) {
    const http::Response r = co_await requestProfile(token);
    if (r.status != 200) {
        const QString text =
            failureText(QStringLiteral("Ошибка получения информации о пользователе"), r.status, reasonOf(r));
        // A refused token: the work that asked is done again with a renewed one.
        if (http::refusesToken(r.status))
            throw http::Refused(text, r.status);
        throw Exception(text);
    }
    // A body that is not a JSON object throws from decodeObject here, even though the status was
    // 200.
    co_return profileFromAnswer(r.body);
}

boost::json::object profileFromAnswer(QByteArrayView body) {
    return json::decodeObject(body);
}

QString userIdOf(const boost::json::object& profile) {
    return json::idTextAt(profile, "id").value_or(QString());
}

} // namespace avito
