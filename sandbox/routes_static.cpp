#include "avatar_image.h"
#include "chat_store.h"
#include "photo_image.h"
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

namespace {

// Whether the string opening at `quote` is followed by a colon.
bool isKey(const QByteArray& json, qsizetype quote) {
    for (qsizetype i = quote + 1; i < json.size(); ++i) {
        if (json[i] == '\\')
            ++i;
        else if (json[i] == '"')
            return i + 1 < json.size() && json[i + 1] == ':';
    }
    return false;
}

} // namespace

QByteArray withLocalAddresses(const QByteArray& compactJson, const QString& baseUrl) {
    static const QByteArray path = "\"/static/";
    qsizetype at = compactJson.indexOf(path);
    if (at < 0)
        return compactJson;
    const QByteArray base = baseUrl.toUtf8();
    QByteArray out;
    out.reserve(compactJson.size() + 16 * base.size());
    qsizetype from = 0;
    for (; at >= 0; at = compactJson.indexOf(path, at + 1)) {
        // A value's opening quote comes after one of these in compact JSON; a quote after a
        // backslash is inside a string, and one that closes a string is never followed by a
        // slash. After a comma it may open a key instead, which stays as it is.
        if (at == 0 || !QByteArrayView(":[,").contains(compactJson[at - 1]) ||
            (compactJson[at - 1] == ',' && isKey(compactJson, at)))
            continue;
        out += QByteArrayView(compactJson).sliced(from, at + 1 - from);
        out += base;
        from = at + 1;
    }
    out += QByteArrayView(compactJson).sliced(from);
    return out;
}

namespace {

ApiResponse cachedPng(QByteArray png) {
    ApiResponse answer{200, std::move(png), "image/png"};
    answer.extraHeaders.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
    return answer;
}

} // namespace

void addStaticRoutes(RouteTable& routes, const SellerRegistry& sellers, const ChatStore& chats) {
    // "<n>.png": n is a seller's or a buyer's id, whose name gives the letter; any other n
    // still gets a picture.
    routes.add("GET", "/static/avatar/:file", RouteTable::Access::Public,
               [&sellers, &chats](const ApiRequest& request, const SandboxServer::Seller*) {
                   static const QRegularExpression pattern(QStringLiteral("^(\\d{1,18})\\.png$"));
                   const QRegularExpressionMatch m = pattern.match(request.params.value("file"));
                   if (!m.hasMatch())
                       return jsonError(404, QStringLiteral("Not found"));
                   const qint64 number = m.captured(1).toLongLong();
                   const SandboxServer::Seller* owner = sellers.findById(number);
                   const QString name =
                       owner ? owner->profile.value("name").toString() : chats.buyerName(number);
                   return cachedPng(avatarPng(number, name));
               });
    // "/static/photo/<n>/<w>x<h>.png": listing and message pictures, in the sizes the
    // marketplace offers (up to 1280x960).
    routes.add("GET", "/static/photo/:n/:size", RouteTable::Access::Public,
               [](const ApiRequest& request, const SandboxServer::Seller*) {
                   static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})x(\\d{1,4})\\.png$"));
                   const QRegularExpressionMatch m = pattern.match(request.params.value("size"));
                   bool numbered = false;
                   const int number = request.params.value("n").toInt(&numbered);
                   const int width = m.captured(1).toInt();
                   const int height = m.captured(2).toInt();
                   if (!m.hasMatch() || !numbered || width < 1 || height < 1 || width > 1280 || height > 960)
                       return jsonError(404, QStringLiteral("Not found"));
                   return cachedPng(photoPng(number, width, height));
               });
}

} // namespace sandbox
