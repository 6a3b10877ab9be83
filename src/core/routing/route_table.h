#pragma once

#include <QString>
#include <QUrlQuery>
#include <QVariantMap>

#include <vector>

// The matcher of the program's locations. Each feature adds its own screens and locations
// (features/*/routes.cpp); this table knows none of them. A segment starting with ':' is a
// parameter; every other segment matches literally. Locations match in the order added.
struct RouteMatch {
    bool found = false;
    QString pattern;  // e.g. "/item-stats/:itemId"
    QString screen;   // e.g. "ItemStatsScreen"
    QVariantMap args; // what the screen is given
};

class RouteTable {
public:
    // What a screen is given from its location's parameters and query; none gives the
    // account of "?account=<clientId>" when the query names one.
    using Args = QVariantMap (*)(const QVariantMap& params, const QUrlQuery& query);

    struct Route {
        QString pattern;
        QString screen;
        Args args = nullptr;
    };

    // A screen and the view that shows it, relative to the "Quillo" module.
    struct Screen {
        QString name;
        QString view;
    };

    // What one feature brings.
    struct Feature {
        std::vector<Screen> screens;
        std::vector<Route> routes;
    };

    // Adds a feature's screens and locations; a screen or location already known is kept.
    static void add(const Feature& feature);
    // Forgets every feature (tests that build their own table).
    static void clear();

    static const std::vector<Route>& routes();
    static const std::vector<Screen>& screens();
    static QString viewFor(const QString& screen);
    static RouteMatch match(const QString& location);

    // The account a one-account screen is given: "?account=<clientId>", decoded; an empty
    // map when the query names none.
    static QVariantMap accountArgs(const QUrlQuery& query);
};
