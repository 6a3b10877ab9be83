#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <boost/json/object.hpp>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

// One saved seller account. Boost.JSON's object keeps insertion order and replaces a
// value in place, which is what the stored form promises: a new record's keys come in
// the order below, and the personal-authorization keys are appended the first time
// they are set (use insert_or_assign / operator[] for both).
using AccountRecord = boost::json::object;

namespace accountKey {
inline constexpr std::string_view clientId = "clientId";
inline constexpr std::string_view clientSecret = "clientSecret";
inline constexpr std::string_view accessToken = "accessToken";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view id = "id";
inline constexpr std::string_view email = "email";
inline constexpr std::string_view phone = "phone";
inline constexpr std::string_view avatar = "avatar"; // string or null
inline constexpr std::string_view authType = "authType";
inline constexpr std::string_view isAuthorized = "isAuthorized"; // bool
inline constexpr std::string_view lastActive = "lastActive";
// Personal authorization, appended on first use.
inline constexpr std::string_view oauthAccessToken = "oauthAccessToken";
inline constexpr std::string_view oauthRefreshToken = "oauthRefreshToken";     // string or null
inline constexpr std::string_view oauthTokenExpiresAt = "oauthTokenExpiresAt"; // string or null
inline constexpr std::string_view canSendMessages = "canSendMessages";         // bool
} // namespace accountKey

// Local time as "2025-03-01T14:05:09.123" or, when the microseconds are not zero,
// "2025-03-01T14:05:09.123456"; no zone designator.
QString localDateTimeText(std::chrono::system_clock::time_point when);
QString nowLocalDateTimeText();

// The stored form of the list: a compact JSON array of the records in list order, keys
// in record order, non-ASCII text written as UTF-8 rather than escaped.
QByteArray encodeAccounts(const std::vector<AccountRecord>& accounts);

// Throws Exception unless json is a JSON array whose every element is an object.
std::vector<AccountRecord> decodeAccounts(QByteArrayView json);

// Typed readers: a missing key or a value of another type reads as the empty answer.
QString textOf(const AccountRecord& record, std::string_view key);
bool isTrue(const AccountRecord& record, std::string_view key);
std::optional<QString> optionalText(const AccountRecord& record, std::string_view key);
