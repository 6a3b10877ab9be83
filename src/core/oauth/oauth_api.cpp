/*
 * Builds the personal authorization's address and the two token request bodies, sends them to the
 * token endpoint, and reads back what a user pastes. Both encoders share percentEncode and differ
 * only in which punctuation stays and how a space is written; pairs joins name=value pairs with
 * either one. exchangeCode and refresh each build a body and hand it to requestToken, which checks
 * the secret, posts, and turns a non-200 answer into an OAuthException whose text refusalStatus
 * can later parse back into a status.
 */
#include "oauth_api.h"

#include "core/app_config.h"
#include "core/avito/http.h"
#include "core/exception.h"
#include "core/json/json_util.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace oauth {

namespace {

// A locale-free ASCII test; UTF-8 bytes of 0x80 and above fall outside these ranges whether char
// is signed or not.
bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Works on UTF-8 bytes, so "é" (C3 A9) becomes "%C3%A9"; the reserve covers the worst case of
// every byte escaped.
QByteArray percentEncode(const QString& text, QByteArrayView keep, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isAlnum(c) || keep.contains(c)) {
            out += c;
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            // Casting to unsigned char keeps byte >> 4 within 0–15 for bytes at or above 0x80,
            // which as a signed char would be negative.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// Pairs keep list order and names and values are encoded separately, so an "&" or "=" inside a
// value is escaped and cannot split a pair.
QByteArray pairs(const QList<std::pair<QString, QString>>& list, QByteArray (*encode)(const QString&)) {
    QByteArray out;
    for (const auto& [name, value] : list) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += encode(name) + '=' + encode(value);
    }
    return out;
}

QCoro::Task<OAuthToken> requestToken(Registration registration, QByteArray body, QString refusalPrefix) {
    // Checked before any request, so a missing secret never reaches the network.
    if (registration.clientSecret.isEmpty()) {
        throw OAuthException(QStringLiteral("Не задан секрет приложения (QUILLO_CLIENT_SECRET или "
                                            "--client-secret)"));
    }
    QString url = AppConfig::instance().apiBase + QStringLiteral("/token");
    http::Headers headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    const http::Response r = co_await http::post(std::move(url), std::move(headers), std::move(body));
    if (r.status != 200) {
        // The "<prefix><status> - <body>" shape is what refusalStatus matches; changing one means
        // changing the other.
        throw OAuthException(QStringLiteral("%1%2 - %3").arg(refusalPrefix).arg(r.status).arg(r.bodyText()));
    }
    // A 200 answer that is not a JSON object, or lacks access_token, still throws, from decoding
    // or from fromJson.
    co_return OAuthToken::fromJson(json::decodeObject(r.body));
}

} // namespace

Registration Registration::fromConfig() {
    const AppConfig& config = AppConfig::instance();
    // Aggregate order follows the struct: clientId, clientSecret, redirectUri, authUrl.
    return {config.clientId, config.clientSecret, config.redirectUri, config.authUrl};
}

// Built once on first use; authorizationUrl joins these with commas, so the order here is the
// order sent.
const QStringList& scopes() {
    static const QStringList list = {
        QStringLiteral("messenger:read"),
        QStringLiteral("messenger:write"),
        QStringLiteral("items:info"),
        QStringLiteral("stats:read"),
        QStringLiteral("user:read"),
        QStringLiteral("ah:access"),
        QStringLiteral("cpa-auction:bids"),
        QStringLiteral("autoload:reports"),
        QStringLiteral("items:apply_vas"),
        QStringLiteral("job:applications"),
        QStringLiteral("job:cv"),
        QStringLiteral("job:vacancy"),
        QStringLiteral("job:write"),
        QStringLiteral("short_term_rent:read"),
        QStringLiteral("short_term_rent:write"),
        QStringLiteral("user_balance:read"),
        QStringLiteral("user_operations:read"),
    };
    return list;
}

QByteArray formComponent(const QString& text) {
    // A space becomes "+" here, while uriComponent writes it as "%20".
    return percentEncode(text, "-._~", true);
}

QByteArray uriComponent(const QString& text) {
    return percentEncode(text, "-_.!~*'()", false);
}

QString generateState() {
    std::array<quint32, 8> words{};
    // Eight 32-bit words give 32 bytes; Base64 of 32 bytes is 44 characters ending in one "=".
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
    // The URL alphabet uses "-" and "_" instead of "+" and "/"; the "=" pad becomes "%3D" once
    // formComponent puts it in the address.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString authorizationUrl(const Registration& registration, const QStringList& scopes, const QString& state) {
    const QByteArray query = pairs({{QStringLiteral("response_type"), QStringLiteral("code")},
                                    {QStringLiteral("client_id"), registration.clientId},
                                    {QStringLiteral("redirect_uri"), registration.redirectUri},
                                    {QStringLiteral("scope"), scopes.join(QLatin1Char(','))},
                                    {QStringLiteral("state"), state}},
                                   &formComponent);
    // After encoding the query is pure ASCII, so fromLatin1 loses nothing.
    return registration.authUrl + QLatin1Char('?') + QString::fromLatin1(query);
}

QByteArray exchangeBody(const Registration& registration, const QString& code) {
    return pairs({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                  {QStringLiteral("client_id"), registration.clientId},
                  {QStringLiteral("client_secret"), registration.clientSecret},
                  {QStringLiteral("code"), code},
                  {QStringLiteral("redirect_uri"), registration.redirectUri}},
                 &uriComponent);
}

QByteArray refreshBody(const Registration& registration, const QString& refreshToken) {
    return pairs({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                  {QStringLiteral("client_id"), registration.clientId},
                  {QStringLiteral("client_secret"), registration.clientSecret},
                  {QStringLiteral("refresh_token"), refreshToken}},
                 &uriComponent);
}

QCoro::Task<OAuthToken> exchangeCode(Registration registration, QString code) {
    QByteArray body = exchangeBody(registration, code);
    QString prefix = QStringLiteral("Ошибка получения токена: ");
    OAuthToken token = co_await requestToken(std::move(registration), std::move(body), std::move(prefix));
    co_return token;
}

QCoro::Task<OAuthToken> refresh(Registration registration, QString refreshToken) {
    QByteArray body = refreshBody(registration, refreshToken);
    QString prefix = QStringLiteral("Ошибка обновления токена: ");
    OAuthToken token = co_await requestToken(std::move(registration), std::move(body), std::move(prefix));
    co_return token;
}

int refusalStatus(const QString& message) {
    static const QRegularExpression pattern(
        QStringLiteral("^Ошибка (?:получения|обновления) токена: (\\d{3}) - "));
    // "Ошибка обновления токена: 401 - {...}" gives 401. The pattern is anchored at the start, so
    // it matches message() text, not displayText() with its "OAuthException: " prefix; transport
    // and decoding errors give 0.
    const QRegularExpressionMatch m = pattern.match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

PastedCode readPasted(const QString& trimmedText) {
    // StrictMode marks malformed text invalid, so it falls through to being taken as a bare code.
    const QUrl url(trimmedText, QUrl::StrictMode);
    const bool isAddress = url.isValid() && !url.host().isEmpty() &&
                           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    if (!isAddress) {
        // Anything that is not an http or https address with a host is returned unchanged as the
        // code, with no state.
        return {trimmedText, false, std::nullopt};
    }
    const QUrlQuery query(url);
    PastedCode pasted;
    pasted.fromAddress = true;
    // A missing code item yields an empty code, while fromAddress stays true.
    pasted.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // Checking presence separately keeps an absent state (nullopt) apart from an empty "state="
    // (empty string).
    if (query.hasQueryItem(QStringLiteral("state"))) {
        pasted.state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }
    return pasted;
}

} // namespace oauth
