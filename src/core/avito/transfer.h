#pragma once

#include "http.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <utility>

// Uploads: a request whose body is watched as it goes out and that can be stopped.
namespace http {

// Watches one request's body going out and can stop the request. It must outlive the
// request it is given to. A stopped request fails with TransportError (cancelled() true).
class Transfer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool cancelled() const { return m_cancelled; }

Q_SIGNALS:
    // Bytes of the body sent so far, of total.
    void progress(qint64 sent, qint64 total);
    void cancelRequested();

private:
    bool m_cancelled = false;
};

// A POST as post() sends it, its upload watched and stoppable through transfer.
QCoro::Task<Response> postWatched(QString url, Headers headers, QByteArray body, Transfer* transfer);

// A multipart/form-data body with one file part; gives the body and its Content-Type value.
std::pair<QByteArray, QByteArray> multipartFile(const QByteArray& field, const QString& fileName,
                                                const QByteArray& contentType, const QByteArray& data);

} // namespace http
