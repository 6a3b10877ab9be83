#include "route_table.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

const std::vector<RouteTable::Route>& RouteTable::routes() {
    static const std::vector<Route> table = {
        {QStringLiteral("/splash"), QStringLiteral("SplashScreen")},
        {QStringLiteral("/onboarding"), QStringLiteral("OnboardingScreen")},
        {QStringLiteral("/accounts"), QStringLiteral("AccountsScreen")},
        {QStringLiteral("/settings"), QStringLiteral("SettingsScreen")},
        {QStringLiteral("/chats"), QStringLiteral("ChatListScreen")},
        {QStringLiteral("/chat/:chatId"), QStringLiteral("ChatScreen")},
        {QStringLiteral("/profile"), QStringLiteral("UserProfileScreen")},
        {QStringLiteral("/items"), QStringLiteral("ItemsScreen")},
        // The buyers' messages are the one inbox of every account, as the hub shows it.
        {QStringLiteral("/messages"), QStringLiteral("AllChatsScreen")},
        {QStringLiteral("/analytics"), QStringLiteral("AnalyticsScreen")},
        {QStringLiteral("/create-item"), QStringLiteral("CreateItemScreen")},
        {QStringLiteral("/item-stats/:itemId"), QStringLiteral("ItemStatsScreen")},
        {QStringLiteral("/promotion/:itemId"), QStringLiteral("PromotionScreen")},
        {QStringLiteral("/statistics"), QStringLiteral("StatisticsScreen")},
        {QStringLiteral("/all-chats"), QStringLiteral("AllChatsScreen")},
    };
    return table;
}

const std::vector<RouteTable::Screen>& RouteTable::screens() {
    static const std::vector<Screen> table = {
        {QStringLiteral("SplashScreen"), QStringLiteral("features/shell/SplashScreen.qml")},
        {QStringLiteral("OnboardingScreen"), QStringLiteral("features/shell/OnboardingScreen.qml")},
        {QStringLiteral("AccountsScreen"), QStringLiteral("features/accounts/AccountsScreen.qml")},
        {QStringLiteral("ChatListScreen"), QStringLiteral("features/chats/ChatListScreen.qml")},
        {QStringLiteral("ChatScreen"), QStringLiteral("features/chats/ChatScreen.qml")},
        {QStringLiteral("SettingsScreen"), QStringLiteral("features/settings/SettingsScreen.qml")},
        {QStringLiteral("OAuthScreen"), QStringLiteral("features/oauth/OAuthScreen.qml")},
        {QStringLiteral("StatisticsScreen"), QStringLiteral("features/reports/StatisticsScreen.qml")},
        {QStringLiteral("UserProfileScreen"), QStringLiteral("features/reports/UserProfileScreen.qml")},
        {QStringLiteral("ItemsScreen"), QStringLiteral("features/listings/ItemsScreen.qml")},
        {QStringLiteral("AnalyticsScreen"), QStringLiteral("features/reports/AnalyticsScreen.qml")},
        {QStringLiteral("CreateItemScreen"), QStringLiteral("features/listings/CreateItemScreen.qml")},
        {QStringLiteral("ItemStatsScreen"), QStringLiteral("features/listings/ItemStatsScreen.qml")},
        {QStringLiteral("PromotionScreen"), QStringLiteral("features/listings/PromotionScreen.qml")},
        {QStringLiteral("AllChatsScreen"), QStringLiteral("features/inbox/AllChatsScreen.qml")},
    };
    return table;
}

QString RouteTable::viewFor(const QString& screen) {
    for (const Screen& s : screens()) {
        if (s.name == screen) {
            return s.view;
        }
    }
    return {};
}

QVariantMap RouteTable::itemRecord(const QString& segment) {
    bool ok = false;
    const qlonglong id = segment.toLongLong(&ok, 10);
    // QVariantMap is ordered by key, and "id" < "title" keeps the record's order.
    return {{QStringLiteral("id"), ok ? id : 0LL}, {QStringLiteral("title"), QStringLiteral("Объявление")}};
}

namespace {
// Splits "/a/b" into {"a","b"}; the leading slash is required.
bool splitPath(const QString& path, QStringList& out) {
    if (!path.startsWith(QLatin1Char('/'))) {
        return false;
    }
    out = path.mid(1).split(QLatin1Char('/'));
    return true;
}

// Screens that show one account take it from "?account=<clientId>". The chat list and the
// chat keep their bare locations' meaning (no account: nothing can be fetched); the other
// one-account screens fall back to the first stored account, which they look up themselves.
QVariantMap argsFor(const QString& pattern, const QVariantMap& params, const QUrlQuery& query) {
    const bool hasAccount = query.hasQueryItem(QStringLiteral("account"));
    const QString account = query.queryItemValue(QStringLiteral("account"), QUrl::FullyDecoded);
    if (pattern == QLatin1String("/chats")) {
        if (hasAccount) {
            return {{QStringLiteral("account"), account}};
        }
        return {{QStringLiteral("accountName"), QStringLiteral("Все чаты")},
                {QStringLiteral("account"), QString()}};
    }
    if (pattern == QLatin1String("/chat/:chatId")) {
        return {{QStringLiteral("chatId"), params.value(QStringLiteral("chatId"))},
                {QStringLiteral("account"), account}};
    }
    QVariantMap args;
    if (pattern.endsWith(QLatin1String("/:itemId"))) {
        args.insert(QStringLiteral("item"),
                    RouteTable::itemRecord(params.value(QStringLiteral("itemId")).toString()));
    }
    if (hasAccount) {
        args.insert(QStringLiteral("account"), account);
    }
    return args;
}
} // namespace

RouteMatch RouteTable::match(const QString& location) {
    // The query and fragment never take part in matching.
    QString path = location;
    QUrlQuery query;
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
    if (!splitPath(path, segments)) {
        return {};
    }
    for (const Route& route : routes()) {
        QStringList parts;
        splitPath(route.pattern, parts);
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
            return {true, route.pattern, route.screen, argsFor(route.pattern, params, query)};
        }
    }
    return {};
}
