#pragma once

#include "route_table.h"
#include "seller_registry.h"

#include <QJsonValue>

namespace sandbox {

// Each adds one area of the marketplace API to the table.
void addAuthRoutes(RouteTable& routes, SellerRegistry& sellers);         // POST /token
void addUserRoutes(RouteTable& routes, const SellerRegistry& sellers);   // own profile
void addStaticRoutes(RouteTable& routes, const SellerRegistry& sellers); // avatars

inline void addAllRoutes(RouteTable& routes, SellerRegistry& sellers) {
    addAuthRoutes(routes, sellers);
    addUserRoutes(routes, sellers);
    addStaticRoutes(routes, sellers);
}

// Fixture values that are paths of the sandbox's own files ("/static/...") become
// addresses on this server; everything else is returned unchanged.
QJsonValue withLocalAddresses(const QJsonValue& value, const QString& baseUrl);

} // namespace sandbox
