#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <boost/json/object.hpp>

#include <chrono>
#include <optional>

// The token set of one personal authorization (authorization code or refresh).
struct OAuthToken {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> tokenType;
    std::optional<qint64> expiresIn; // seconds
    // The moment the answer was read plus the lifetime; absent without a lifetime.
    std::optional<std::chrono::system_clock::time_point> expiresAt;
    std::optional<QStringList> scope;

    // Throws Exception when access_token is not text, expires_in is not an integer or scope is
    // not text. A null member counts as missing.
    static OAuthToken fromJson(const boost::json::object& answer,
                               std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // "access_token", "refresh_token", "token_type", "expires_in", "expires_at" (local date and
    // time text or null), "scope" (joined with "," or null), in this order.
    boost::json::object toJson() const;
    // The same members for QML and the account registry.
    QVariantMap toVariantMap() const;
};
