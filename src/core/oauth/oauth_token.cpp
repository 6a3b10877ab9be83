/*
 * Converts token answers to and from OAuthToken. fromJson requires a string access_token, treats
 * missing and null members alike, accepts expires_in as any whole number and derives expiresAt
 * from the given now. toJson and toVariantMap write every field, with absent ones as null,
 * expires_at as local date text and scope joined by commas.
 */
#include "oauth_token.h"

#include "core/accounts/account_record.h"
#include "core/exception.h"
#include "core/json/json_util.h"

#include <cmath>

namespace {

// The member, unless it is missing or null.
const boost::json::value* present(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = o.if_contains(key);
    // Null counts as absent, so "refresh_token": null yields no refresh token rather than an
    // error.
    return v && !v->is_null() ? v : nullptr;
}

std::optional<QString> optionalString(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = present(o, key);
    // A present value of another kind, such as a number, is also taken as absent here, whereas
    // expires_in and scope of the wrong kind throw.
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return json::toQString(v->get_string());
}

boost::json::value textOrNull(const std::optional<QString>& text) {
    if (!text) {
        return nullptr;
    }
    return json::toJson(*text);
}

} // namespace

OAuthToken OAuthToken::fromJson(const boost::json::object& answer,
                                std::chrono::system_clock::time_point now) {
    OAuthToken token;
    const boost::json::value* access = present(answer, "access_token");
    if (!access || !access->is_string()) {
        throw Exception(QStringLiteral("В ответе нет access_token"));
    }
    token.accessToken = json::toQString(access->get_string());
    token.refreshToken = optionalString(answer, "refresh_token");
    token.tokenType = optionalString(answer, "token_type");
    if (const boost::json::value* lifetime = present(answer, "expires_in")) {
        if (lifetime->is_int64()) {
            token.expiresIn = lifetime->get_int64();
        } else if (lifetime->is_uint64() && lifetime->get_uint64() <= uint64_t(INT64_MAX)) {
            token.expiresIn = qint64(lifetime->get_uint64());
        } else if (lifetime->is_double() && std::isfinite(lifetime->get_double()) &&
                   std::trunc(lifetime->get_double()) == lifetime->get_double() &&
                   std::fabs(lifetime->get_double()) < 1e15) {
            // The published schema calls it a number; 86400.0 is still a whole lifetime.
            token.expiresIn = qint64(lifetime->get_double());
        } else {
            throw Exception(QStringLiteral("Поле expires_in не является целым числом"));
        }
        // With expires_in 3600 and now at 12:00:00, expiresAt is 13:00:00.
        token.expiresAt = now + std::chrono::seconds(*token.expiresIn);
    }
    if (const boost::json::value* scope = present(answer, "scope")) {
        if (!scope->is_string()) {
            throw Exception(QStringLiteral("Поле scope не является строкой"));
        }
        // "a,b" becomes ["a","b"]; an empty string gives one empty entry, since split keeps empty
        // parts by default.
        token.scope = json::toQString(scope->get_string()).split(QLatin1Char(','));
    }
    return token;
}

boost::json::object OAuthToken::toJson() const {
    boost::json::object o;
    o["access_token"] = json::toJson(accessToken);
    // Each absent optional becomes JSON null, so every key is always present in the output.
    o["refresh_token"] = textOrNull(refreshToken);
    o["token_type"] = textOrNull(tokenType);
    o["expires_in"] = expiresIn ? boost::json::value(*expiresIn) : boost::json::value(nullptr);
    // expires_at is written only for output: fromJson never reads it and recomputes expiresAt from
    // expires_in and its now.
    o["expires_at"] =
        textOrNull(expiresAt ? std::optional<QString>(localDateTimeText(*expiresAt)) : std::nullopt);
    o["scope"] = textOrNull(scope ? std::optional<QString>(scope->join(QLatin1Char(','))) : std::nullopt);
    return o;
}

QVariantMap OAuthToken::toVariantMap() const {
    auto textOrNullVariant = [](const std::optional<QString>& text) {
        // An absent value becomes a variant holding nullptr, so the key stays in the map marked as
        // null instead of being dropped.
        return text ? QVariant(*text) : QVariant::fromValue(nullptr);
    };
    return {
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), textOrNullVariant(refreshToken)},
        {QStringLiteral("token_type"), textOrNullVariant(tokenType)},
        {QStringLiteral("expires_in"), expiresIn ? QVariant(*expiresIn) : QVariant::fromValue(nullptr)},
        {QStringLiteral("expires_at"),
         textOrNullVariant(expiresAt ? std::optional<QString>(localDateTimeText(*expiresAt)) : std::nullopt)},
        {QStringLiteral("scope"),
         textOrNullVariant(scope ? std::optional<QString>(scope->join(QLatin1Char(','))) : std::nullopt)},
    };
}
