#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace sandbox {

// One request as the routes see it: the wire details already taken apart.
struct ApiRequest {
    QByteArray method;              // "GET", "POST", ...
    QString path;                   // percent-encoded, without a trailing slash
    QHash<QString, QString> params; // decoded values of the route's ":name" segments
    QUrlQuery query;
    QMap<QString, QString> headers; // lower-cased names
    QByteArray body;
    QString baseUrl; // the server's own "http://127.0.0.1:<port>", for addresses in answers

    QString header(const QString& lowerName) const { return headers.value(lowerName); }
};

struct ApiResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
};

inline ApiResponse jsonAnswer(const QJsonObject& object, int status = 200) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// The marketplace's usual error shape: {"error":{"code":N,"message":"..."}}.
inline ApiResponse jsonError(int status, const QString& message) {
    return jsonAnswer(QJsonObject{{"error", QJsonObject{{"code", status}, {"message", message}}}}, status);
}

} // namespace sandbox
