#pragma once

#include <QString>
#include <QVariantMap>

#include <vector>

// Locations of the program and the screens they open, in registration order.
// A segment starting with ':' is a parameter; every other segment matches literally.
struct RouteMatch {
    bool found = false;
    QString pattern;  // e.g. "/item-stats/:itemId"
    QString screen;   // e.g. "ItemStatsScreen"
    QVariantMap args; // what the screen is given
};

class RouteTable {
public:
    struct Route {
        QString pattern;
        QString screen;
    };

    // Every screen the program knows and the view that shows it, relative to the "Quillo"
    // module; an empty view means the screen is not built yet (a placeholder page stands in).
    struct Screen {
        QString name;
        QString view;
    };

    static const std::vector<Route>& routes();
    static const std::vector<Screen>& screens();
    static QString viewFor(const QString& screen);
    static RouteMatch match(const QString& location);
    static QVariantMap itemRecord(const QString& segment);
};
