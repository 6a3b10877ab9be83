#pragma once

#include "purchase_log.h"
#include "route_table.h"
#include "seller_registry.h"

#include <QJsonValue>

#include <memory>

namespace sandbox {

class ChatStore;

// Each adds one area of the marketplace API to the table.
void addAuthRoutes(RouteTable& routes, SellerRegistry& sellers);  // POST /token
void addOAuthRoutes(RouteTable& routes, SellerRegistry& sellers); // authorization and redirect pages
void addUserRoutes(RouteTable& routes, const SellerRegistry& sellers,
                   std::shared_ptr<const PurchaseLog> purchases); // own profile, operations history
void addStaticRoutes(RouteTable& routes, const SellerRegistry& sellers,
                     const ChatStore& chats);                  // avatars, photos
void addMessengerRoutes(RouteTable& routes, ChatStore& chats); // chats, history, send, read
void addItemRoutes(RouteTable& routes,
                   std::shared_ptr<PurchaseLog> purchases); // listings, statistics, price, promotion, wallet

inline void addAllRoutes(RouteTable& routes, SellerRegistry& sellers, ChatStore& chats,
                         const std::shared_ptr<PurchaseLog>& purchases) {
    addAuthRoutes(routes, sellers);
    addOAuthRoutes(routes, sellers);
    addUserRoutes(routes, sellers, purchases);
    addStaticRoutes(routes, sellers, chats);
    addMessengerRoutes(routes, chats);
    addItemRoutes(routes, purchases);
}

// Fixture values that are paths of the sandbox's own files ("/static/...") become
// addresses on this server; everything else is returned unchanged.
QJsonValue withLocalAddresses(const QJsonValue& value, const QString& baseUrl);
// The same for a record already written as compact JSON (QJsonDocument::Compact): the
// bytes withLocalAddresses and then writing would give. A page of chats is thousands of
// values with a handful of addresses; walking the record reads and converts every value,
// while the text is searched in one pass.
QByteArray withLocalAddresses(const QByteArray& compactJson, const QString& baseUrl);

} // namespace sandbox
