/*
 * Keeps two process-wide lists, screens and routes, which features fill through add and which
 * match walks in the order added. match strips the fragment and query from a location, splits its
 * path and each pattern on '/', and returns the first route whose segments all agree, turning its
 * ':name' parameters and the query into the screen's arguments. clear empties both lists, so a
 * later add starts over.
 */
#include "route_table.h"

#include <QStringList>
#include <QUrl>

namespace {
std::vector<RouteTable::Route>& routeList() {
    static std::vector<RouteTable::Route> list;
    return list;
}
std::vector<RouteTable::Screen>& screenList() {
    static std::vector<RouteTable::Screen> list;
    return list;
}
} // namespace

void RouteTable::add(const Feature& feature) {
    for (const Screen& s : feature.screens) {
        // A screen is added only when viewFor finds no view under its name, so the first feature
        // to bring a name keeps it.
        if (viewFor(s.name).isEmpty())
            screenList().push_back(s);
    }
    for (const Route& r : feature.routes) {
        // Routes are told apart by pattern text alone; a later route with a known pattern but
        // another screen is dropped.
        const bool known = std::any_of(routeList().cbegin(), routeList().cend(),
                                       [&](const Route& k) { return k.pattern == r.pattern; });
        if (!known)
            routeList().push_back(r);
    }
}

void RouteTable::clear() {
    routeList().clear();
    screenList().clear();
}

const std::vector<RouteTable::Route>& RouteTable::routes() {
    return routeList();
}

const std::vector<RouteTable::Screen>& RouteTable::screens() {
    return screenList();
}

QString RouteTable::viewFor(const QString& screen) {
    for (const Screen& s : screens()) {
        if (s.name == screen) {
            return s.view;
        }
    }
    return {};
}

QVariantMap RouteTable::accountArgs(const QUrlQuery& query) {
    if (!query.hasQueryItem(QStringLiteral("account")))
        return {};
    return {{QStringLiteral("account"), query.queryItemValue(QStringLiteral("account"), QUrl::FullyDecoded)}};
}

namespace {
// Splits "/a/b" into {"a","b"}; the leading slash is required.
bool splitPath(const QString& path, QStringList& out) {
    if (!path.startsWith(QLatin1Char('/'))) {
        return false;
    }
    // Empty segments stay: "/" gives one empty segment and "/a/" gives {"a", ""}.
    out = path.mid(1).split(QLatin1Char('/'));
    return true;
}

} // namespace

RouteMatch RouteTable::match(const QString& location) {
    // The query and fragment never take part in matching.
    QString path = location;
    QUrlQuery query;
    // The fragment is cut before looking for '?', so a '?' inside the fragment never starts a
    // query.
    const qsizetype fragment = path.indexOf(QLatin1Char('#'));
    if (fragment >= 0) {
        path.truncate(fragment);
    }
    const qsizetype cut = path.indexOf(QLatin1Char('?'));
    if (cut >= 0) {
        query.setQuery(path.mid(cut + 1));
        path.truncate(cut);
    }
    QStringList segments;
    // A location without a leading slash matches nothing and gives a RouteMatch with found false.
    if (!splitPath(path, segments)) {
        return {};
    }
    for (const Route& route : routes()) {
        QStringList parts;
        splitPath(route.pattern, parts);
        // Segment counts must agree, so "/item-stats/42/x" never matches "/item-stats/:itemId".
        if (parts.size() != segments.size()) {
            continue;
        }
        QVariantMap params;
        bool ok = true;
        for (qsizetype i = 0; i < parts.size() && ok; ++i) {
            if (parts[i].startsWith(QLatin1Char(':'))) {
                // A parameter matches one non-empty segment.
                ok = !segments[i].isEmpty();
                params.insert(parts[i].mid(1), segments[i]);
            } else {
                ok = parts[i] == segments[i];
            }
        }
        if (ok) {
            // E.g. "/item-stats/42?account=7" against "/item-stats/:itemId" gives params {itemId:
            // "42"} and, with no args function, the arguments {account: "7"}.
            return {true, route.pattern, route.screen,
                    route.args ? route.args(params, query) : accountArgs(query)};
        }
    }
    return {};
}
