#include "route_table.h"

#include <QRegularExpression>
#include <QStringList>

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
        {QStringLiteral("/messages"), QStringLiteral("MessagesScreen")},
        {QStringLiteral("/analytics"), QStringLiteral("AnalyticsScreen")},
        {QStringLiteral("/create-item"), QStringLiteral("CreateItemScreen")},
        {QStringLiteral("/item-stats/:itemId"), QStringLiteral("ItemStatsScreen")},
        {QStringLiteral("/promotion/:itemId"), QStringLiteral("PromotionScreen")},
    };
    return table;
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

QVariantMap argsFor(const QString& pattern, const QVariantMap& params) {
    if (pattern == QLatin1String("/chats")) {
        return {{QStringLiteral("accountName"), QStringLiteral("Все чаты")},
                {QStringLiteral("clientId"), QString()},
                {QStringLiteral("clientSecret"), QString()}};
    }
    if (pattern == QLatin1String("/chat/:chatId")) {
        return {{QStringLiteral("chatId"), params.value(QStringLiteral("chatId"))},
                {QStringLiteral("clientId"), QString()},
                {QStringLiteral("clientSecret"), QString()}};
    }
    if (pattern.endsWith(QLatin1String("/:itemId"))) {
        return {{QStringLiteral("item"),
                 RouteTable::itemRecord(params.value(QStringLiteral("itemId")).toString())}};
    }
    return {};
}
} // namespace

RouteMatch RouteTable::match(const QString& location) {
    // The query and fragment never take part in matching.
    QString path = location;
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) {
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
            return {true, route.pattern, route.screen, argsFor(route.pattern, params)};
        }
    }
    return {};
}
