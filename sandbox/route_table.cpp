/*
 * Matches a request's method and path against routes in the order they were added. The first route
 * whose segments and method both fit wins, and its ":name" values come back percent-decoded. A
 * path that fits only under other methods is reported through pathKnown, so callers can tell a
 * wrong method from an unknown path.
 */
#include "route_table.h"

#include <QUrl>

namespace sandbox {

namespace {

QStringList splitPath(const QString& path) {
    // Empty parts are dropped, so "/token/", "//token" and "/token" all split to ["token"].
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Fills params on success. Segments stay percent-encoded until here, so an encoded
// "/" inside a chat id cannot split it.
bool matches(const QStringList& pattern, const QStringList& segments, QHash<QString, QString>& params) {
    if (pattern.size() != segments.size())
        return false;
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QString& p = pattern[i];
        if (p.startsWith(QLatin1Char(':'))) {
            found.insert(p.mid(1), QUrl::fromPercentEncoding(segments[i].toUtf8()));
        } else if (p != QUrl::fromPercentEncoding(segments[i].toUtf8())) {
            return false;
        }
    }
    // params is written only on a full match, so a route that fails leaves the caller's hash
    // untouched.
    params = std::move(found);
    return true;
}

} // namespace

void RouteTable::add(const QByteArray& method, const QString& pattern, Access access, Handler handler) {
    m_routes.append({method, splitPath(pattern), access, std::move(handler)});
}

RouteTable::Match RouteTable::find(const QByteArray& method, const QString& encodedPath) const {
    const QStringList segments = splitPath(encodedPath);
    Match result;
    for (const Route& route : m_routes) {
        QHash<QString, QString> params;
        if (!matches(route.segments, segments, params))
            continue;
        if (route.method != method) {
            result.pathKnown = true;
            continue;
        }
        result.route = &route;
        result.params = std::move(params);
        return result;
    }
    return result;
}

} // namespace sandbox
