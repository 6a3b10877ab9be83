#include "avatar_image.h"
#include "routes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace sandbox {

QJsonValue withLocalAddresses(const QJsonValue& value, const QString& baseUrl) {
    if (value.isString() && value.toString().startsWith(QLatin1String("/static/")))
        return baseUrl + value.toString();
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            *it = withLocalAddresses(*it, baseUrl);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = withLocalAddresses(*it, baseUrl);
        return array;
    }
    return value;
}

void addStaticRoutes(RouteTable& routes, const SellerRegistry& sellers) {
    // "<n>.png": n is a seller id, whose name gives the letter; any other n still gets a
    // picture, so fixtures for buyers can use the same route.
    routes.add("GET", "/static/avatar/:file", RouteTable::Access::Public,
               [&sellers](const ApiRequest& request, const SandboxServer::Seller*) {
                   static const QRegularExpression pattern(QStringLiteral("^(\\d{1,18})\\.png$"));
                   const QRegularExpressionMatch m = pattern.match(request.params.value("file"));
                   if (!m.hasMatch())
                       return jsonError(404, QStringLiteral("Not found"));
                   const qint64 number = m.captured(1).toLongLong();
                   const SandboxServer::Seller* owner = sellers.findById(number);
                   const QString name = owner ? owner->profile.value("name").toString() : QString();
                   ApiResponse answer{200, avatarPng(number, name), "image/png"};
                   answer.extraHeaders.append(
                       qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
                   return answer;
               });
}

} // namespace sandbox
