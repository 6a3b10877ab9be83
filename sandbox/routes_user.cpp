#include "routes.h"
#include "wallet_history.h"

#include <QJsonArray>

namespace sandbox {

namespace {

QDateTime timeField(const QJsonObject& body, const char* key) {
    return QDateTime::fromString(body.value(QLatin1String(key)).toString(), Qt::ISODateWithMs);
}

} // namespace

void addUserRoutes(RouteTable& routes, const SellerRegistry&) {
    routes.add("GET", "/core/v1/accounts/self", RouteTable::Access::Bearer,
               [](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   return jsonAnswer(withLocalAddresses(seller->profile, request.baseUrl).toObject());
               });

    // The peer's bounds: a window of at most a week, at most a year back.
    routes.add("POST", "/core/v1/accounts/operations_history", RouteTable::Access::Bearer,
               [](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   QJsonParseError error{};
                   const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
                   if (error.error != QJsonParseError::NoError || !doc.isObject())
                       return jsonError(400, QStringLiteral("Некорректное тело запроса"));
                   const QDateTime from = timeField(doc.object(), "dateTimeFrom");
                   const QDateTime to = timeField(doc.object(), "dateTimeTo");
                   if (!from.isValid() || !to.isValid() || to < from)
                       return jsonError(400, QStringLiteral("Некорректный период"));
                   if (from.secsTo(to) > 7LL * 24 * 3600)
                       return jsonError(400, QStringLiteral("Период не должен превышать одну неделю"));
                   const QDateTime now = QDateTime::currentDateTimeUtc();
                   if (from < now.addYears(-1))
                       return jsonError(400, QStringLiteral("Нельзя запросить операции старше одного года"));
                   QJsonArray list;
                   for (const QJsonObject& op :
                        walletOperations(seller->profile.value("id").toInteger(), from, to, now))
                       list.append(op);
                   return jsonAnswer(QJsonObject{{"result", QJsonObject{{"operations", list}}}});
               });
}

} // namespace sandbox
