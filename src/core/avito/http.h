#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <utility>

// One request on the process-wide network manager. The reply is released on every path.
namespace http {

struct Response {
    int status = 0;
    QByteArray body;
    QString bodyText() const { return QString::fromUtf8(body); }
};

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Gives the status and the whole body for any HTTP answer (2xx or not); throws Exception
// when no answer came (connection refused, dropped, TLS failure...).
QCoro::Task<Response> send(QByteArray method, QString url, Headers headers = {}, QByteArray body = {});

QCoro::Task<Response> get(QString url, Headers headers = {});
QCoro::Task<Response> post(QString url, Headers headers, QByteArray body);

// "application/x-www-form-urlencoded" body: every name and value percent-encoded.
QByteArray formEncode(const QList<std::pair<QString, QString>>& pairs);

Headers bearer(const QString& token);

} // namespace http
