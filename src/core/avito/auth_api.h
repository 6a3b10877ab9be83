#pragma once

#include <QByteArrayView>
#include <QString>

#include <boost/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

// The client-credentials token and the own profile, the two requests every other call
// relies on. All paths are below the configured API base address.
namespace avito {

QString apiUrl(const QString& path);
// A value placed as one path segment: percent-encoded, so an id cannot add segments or a query.
QString pathSegment(const QString& value);

inline constexpr const char* kClientScope = "messenger:read,messenger:write,items:info,stats:read,user:read";

// Raising forms, used by the screens: an answer other than 200 throws Exception with
// "Ошибка получения токена: <status> - <reason>" (or "...информации о пользователе..."),
// the reason in words: "Неверный Client ID или Client Secret" for refused credentials, else
// the peer's own message (http::readableError), never the raw body;
// a transport or decoding failure throws with its own text.
QCoro::Task<QString> getAccessToken(QString clientId, QString clientSecret);
QCoro::Task<boost::json::object> getUserInfo(QString token);

// The own profile of a profile answer body; throws Exception when it is not a JSON object.
boost::json::object profileFromAnswer(QByteArrayView body);

// The profile's id as text, for the messenger paths; empty when the profile has none.
QString userIdOf(const boost::json::object& profile);

} // namespace avito
