#pragma once

#include "core/exception.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;
class QObject;

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <utility>

// One request to the marketplace. The reply is released on every path.
//
// Every request is bounded: it fails after timing::kRequestTimeout, and an answer larger
// than kMaxAnswerBytes is refused while it arrives. A 429 answer is asked again after the
// wait its Retry-After names (at most kRateLimitRetries times, never waiting longer than
// timing::kRateLimitMaxWait), and each wait is announced on RateLimitNotifier.
namespace http {

// Nothing the marketplace sends comes near this; a larger answer is a fault, not data.
inline constexpr qint64 kMaxAnswerBytes = 32LL * 1024 * 1024;
// How many times a request refused with 429 is sent again.
inline constexpr int kRateLimitRetries = 3;

using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct Response {
    int status = 0;
    QByteArray body;
    Headers headers; // as received
    QString bodyText() const { return QString::fromUtf8(body); }
    // The first header of that name (any case); empty when absent.
    QByteArray header(QByteArrayView name) const;
};

// No complete answer came: the connection was refused, reset or closed before the answer
// ended, the request timed out, or the answer was too large.
class TransportError : public Exception {
public:
    TransportError(QString message, bool requestSent, int status)
        : Exception(std::move(message)), m_requestSent(requestSent), m_status(status) {}

    // Whether the request may have reached the peer: false only when it certainly did not
    // (no connection was made, or a body never started to go out). A POST that failed
    // with this set may have been carried out.
    bool requestSent() const { return m_requestSent; }
    // The answer's status when its status line had arrived before the failure, else 0.
    int status() const { return m_status; }

private:
    bool m_requestSent = false;
    int m_status = 0;
};

// The marketplace refused the request's bearer token (401 or 403): it did not act on the
// request, so the request may be made again with a renewed token.
class Refused : public Exception {
public:
    Refused(QString message, int status) : Exception(std::move(message)), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status = 0;
};

// A write went out and no clear answer came (a time-out, a broken connection, a 5xx): the
// peer may have carried it out. Such a write is settled by reading back, never sent again
// on its own.
class OutcomeUnknown : public Exception {
public:
    using Exception::Exception;
};

// Inside a catch block: whether what was caught is a TransportError (no answer came at all,
// so the screens say "Нет сети"). A plain function: coroutines must not rethrow themselves
// (GCC 12 frees the exception twice).
bool caughtTransportError();

// Whether an answer refuses the bearer token it was asked with.
inline bool refusesToken(int status) {
    return status == 401 || status == 403;
}

// Throws the error an answer other than 2xx stands for: Refused for 401/403, Exception with
// the peer's readable message otherwise. Does nothing for a 2xx answer.
void raiseFor(const Response& r);

// The bound of one exchange: timing::kRequestTimeout, scaled, never below
// timing::kRequestTimeoutFloor.
std::chrono::milliseconds requestTimeout();

// Gives the status and the whole body for any complete HTTP answer (2xx or not); throws
// TransportError when none came. A request that changes something (any method but GET,
// HEAD and OPTIONS) goes out on a connection of its own and is never sent a second time by
// the network layer: when its connection breaks, it fails.
QCoro::Task<Response> send(QByteArray method, QString url, Headers headers = {}, QByteArray body = {});

// A write that must not happen twice: the answer when it is complete and below 500 (2xx, or a
// refusal the caller reads with raiseFor); throws OutcomeUnknown when the request may have
// been carried out without a clear answer, TransportError when it certainly never went out.
QCoro::Task<Response> writeOnce(QByteArray method, QString url, Headers headers, QByteArray body);

QCoro::Task<Response> get(QString url, Headers headers = {});
QCoro::Task<Response> post(QString url, Headers headers, QByteArray body);

// "application/x-www-form-urlencoded" body: every name and value percent-encoded.
QByteArray formEncode(const QList<std::pair<QString, QString>>& pairs);

Headers bearer(const QString& token);

// A request body that can go out only once: once read it cannot be rewound, so when the
// connection breaks before the answer Qt fails the request (ContentReSendError) instead of
// sending it again. The request must carry a Content-Length. send() uses it for every request that changes
// something.
QIODevice* oneShotBody(QByteArray data, QObject* parent = nullptr);

// The wait a Retry-After value asks for: delta-seconds, or an HTTP-date (IMF-fixdate,
// RFC 850 or asctime form) measured from now, 0 when that date has passed. Nothing when
// the value is empty or unreadable.
std::optional<std::chrono::seconds> retryAfter(QByteArrayView value, const QDateTime& now);

// What a user should read for an answer other than 2xx: the peer's own message from
// {"error":{"code":N,"message":"..."}} or {"code":N,"message":"..."} (with the fields a
// validation error names), else a short plain-text body, else "Ошибка <status>".
QString readableError(int status, QByteArrayView body);

} // namespace http
