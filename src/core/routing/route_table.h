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

    static const std::vector<Route>& routes();
    static RouteMatch match(const QString& location);
    static QVariantMap itemRecord(const QString& segment);
};
