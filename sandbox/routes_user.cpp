/*
 * Registers the two bearer-authenticated account routes: the profile of the seller whose token was
 * presented, with its "/static/" addresses made absolute against the request's base URL, and a
 * wallet history for a time window. The history merges the operations from walletOperations with
 * the purchases recorded for that seller in the shared PurchaseLog, then orders the whole list by
 * "updatedAt". The handler keeps its own reference to the PurchaseLog, so the log outlives the
 * server's other members for as long as the route table holds the handler.
 */
#include "routes.h"
#include "wallet_history.h"

#include <QJsonArray>

#include <algorithm>

namespace sandbox {

namespace {

// A missing or non-string field gives an invalid QDateTime, which the caller turns into a 400.
QDateTime timeField(const QJsonObject& body, const char* key) {
    return QDateTime::fromString(body.value(QLatin1String(key)).toString(), Qt::ISODateWithMs);
}

} // namespace

void addUserRoutes(RouteTable& routes, const SellerRegistry&, std::shared_ptr<const PurchaseLog> purchases) {
    routes.add("GET", "/core/v1/accounts/self", RouteTable::Access::Bearer,
               [](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   // seller is never null here: answer() refuses a Bearer route with 401 before
                   // the handler is called.
                   return jsonAnswer(withLocalAddresses(seller->profile, request.baseUrl).toObject());
               });

    // The peer's bounds: a window of at most a week, at most a year back.
    routes.add("POST", "/core/v1/accounts/operations_history", RouteTable::Access::Bearer,
               [purchases](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   QJsonParseError error{};
                   const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
                   if (error.error != QJsonParseError::NoError || !doc.isObject())
                       return jsonError(400, QStringLiteral("Некорректное тело запроса"));
                   const QDateTime from = timeField(doc.object(), "dateTimeFrom");
                   const QDateTime to = timeField(doc.object(), "dateTimeTo");
                   if (!from.isValid() || !to.isValid() || to < from)
                       return jsonError(400, QStringLiteral("Некорректный период"));
                   // Measured in seconds: a window of exactly 604800 s passes, one second more is
                   // refused.
                   if (from.secsTo(to) > 7LL * 24 * 3600)
                       return jsonError(400, QStringLiteral("Период не должен превышать одну неделю"));
                   const QDateTime now = QDateTime::currentDateTimeUtc();
                   // Only the start is checked against now; a `to` in the future is accepted.
                   if (from < now.addYears(-1))
                       return jsonError(400, QStringLiteral("Нельзя запросить операции старше одного года"));
                   const qint64 sellerId = seller->profile.value("id").toInteger();
                   QList<QJsonObject> operations = walletOperations(sellerId, from, to, now);
                   // Purchases made here join the generated history in time order.
                   for (const QJsonObject& op : purchases->bySeller.value(sellerId)) {
                       const QDateTime at =
                           QDateTime::fromString(op.value("updatedAt").toString(), Qt::ISODateWithMs);
                       // The bounds are half-open: a purchase stamped exactly at dateTimeFrom is
                       // left out, one exactly at dateTimeTo is kept.
                       if (at > from && at <= to)
                           operations.append(op);
                   }
                   // Stable, so on equal timestamps the generated operations stay ahead of the
                   // purchases appended after them; each comparison parses both timestamps again.
                   std::stable_sort(
                       operations.begin(), operations.end(), [](const QJsonObject& a, const QJsonObject& b) {
                           return QDateTime::fromString(a.value("updatedAt").toString(), Qt::ISODateWithMs) <
                                  QDateTime::fromString(b.value("updatedAt").toString(), Qt::ISODateWithMs);
                       });
                   QJsonArray list;
                   for (const QJsonObject& op : operations)
                       list.append(op);
                   return jsonAnswer(QJsonObject{{"result", QJsonObject{{"operations", list}}}});
               });
}

} // namespace sandbox
