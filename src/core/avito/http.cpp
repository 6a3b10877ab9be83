#include "http.h"

#include "transfer.h"

#include "auth_events.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/network.h"
#include "core/timing.h"

#include <QIODevice>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <boost/json.hpp>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace http {

namespace {

constexpr qint64 kReadAheadBytes = 1024 * 1024;

struct LaterDeleter {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// When a connection closes before the answer, Qt rewinds the body and sends the request
// again, for a POST too; this body cannot be rewound once read.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(ReadOnly | Unbuffered); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override {
        if (m_consumed && pos != m_offset)
            return false;
        if (pos < 0 || pos > m_data.size() || !QIODevice::seek(pos))
            return false;
        m_offset = pos;
        return true;
    }
    bool reset() override { return seek(0); }
    bool atEnd() const override { return m_offset >= m_data.size(); }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = qMin(max, m_data.size() - m_offset);
        if (n <= 0)
            return 0;
        std::memcpy(out, m_data.constData() + m_offset, size_t(n));
        m_offset += n;
        m_consumed = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
    bool m_consumed = false;
};

// Methods that may change something on the peer, which must not be carried out twice:
// everything but the safe reads (PUT and DELETE included: the network layer cannot know
// what a peer makes of them, and the caller alone decides whether to ask again).
bool sendOnce(const QByteArray& method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// Failures of the transfer itself, as opposed to the HTTP statuses Qt also reports as
// errors (ContentNotFoundError for 404 and so on).
bool transferBroke(QNetworkReply::NetworkError e) {
    if (e == QNetworkReply::NoError)
        return false;
    const int code = int(e);
    return code < 200 || e == QNetworkReply::ContentReSendError || e == QNetworkReply::ProtocolUnknownError ||
           e == QNetworkReply::ProtocolFailure;
}

// Failures that leave no doubt: nothing of the request reached the peer.
bool neverConnected(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

QString timeoutText() {
    return QStringLiteral("Сервер не ответил за %1 с")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(timing::kRequestTimeout).count());
}

QString tooLargeText() {
    return QStringLiteral("Ответ сервера больше %1 МБ").arg(kMaxAnswerBytes / (1024 * 1024));
}

QString brokenText(const QNetworkReply& reply) {
    // Qt has no words of its own for this one ("Unknown error").
    if (reply.error() == QNetworkReply::ContentReSendError)
        return QStringLiteral("Соединение разорвано до ответа сервера");
    return reply.errorString();
}

// One exchange on the wire: no retrying of any kind here.
QCoro::Task<Response> exchange(const QByteArray& method, const QString& url, const Headers& headers,
                               const QByteArray& body, Transfer* transfer) {
    QNetworkRequest request{QUrl(url)};
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    // Redirects would carry the bearer token elsewhere; the marketplace does not use them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // A request that must go out once also gets a connection of its own: a kept-alive one
    // may have been closed by the peer already, and that would fail it for nothing.
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> ownManager;
    QNetworkReply* sent = nullptr;
    const bool once = sendOnce(method);
    if (once) {
        ownManager.reset(new QNetworkAccessManager());
        ownManager->setTransferTimeout(0);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        QIODevice* upload = oneShotBody(body);
        sent = ownManager->sendCustomRequest(request, method, upload);
        upload->setParent(sent);
    } else {
        sent = networkManager().sendCustomRequest(request, method, body);
    }
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(sent);
    // Qt's network thread reads no further ahead than this, so a huge answer stays in the
    // socket until this thread has looked at what came and refused it.
    reply->setReadBufferSize(kReadAheadBytes);

    struct Progress {
        QByteArray body;
        bool requestSent = false;
        bool timedOut = false;
        bool tooLarge = false;
        bool cancelled = false;
    } p;
    // Receiver of every connection below: they end with this frame.
    QObject guard;
    const auto refuseIfTooLarge = [&](qint64 size) {
        if (size <= kMaxAnswerBytes)
            return false;
        p.tooLarge = true;
        p.body.clear();
        reply->abort();
        return true;
    };
    const auto take = [&] {
        if (p.tooLarge || p.timedOut || !reply->isOpen())
            return;
        p.body += reply->readAll();
        refuseIfTooLarge(p.body.size());
    };
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &guard, [&] { p.requestSent = true; });
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &guard, [&](qint64 sentBytes, qint64) {
        if (sentBytes > 0)
            p.requestSent = true;
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &guard, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            refuseIfTooLarge(length.toLongLong());
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &guard, take);
    if (transfer) {
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, transfer, &Transfer::progress);
        const auto stop = [&] {
            p.cancelled = true;
            reply->abort();
        };
        if (transfer->cancelled())
            stop();
        else
            QObject::connect(transfer, &Transfer::cancelRequested, &guard, stop);
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &guard, [&] {
        p.timedOut = true;
        reply->abort();
    });
    deadline.start(requestTimeout());

    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    deadline.stop();
    take();

    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    // Qt reports the sending of a body; a request without one may have gone out unreported,
    // unless its connection was never made.
    const bool sentOut = p.requestSent || status != 0 || (!once && !neverConnected(reply->error()));
    if (p.cancelled)
        throw TransportError(QStringLiteral("Отправка отменена"), sentOut, status);
    if (p.timedOut)
        throw TransportError(timeoutText(), sentOut, status);
    if (p.tooLarge)
        throw TransportError(tooLargeText(), sentOut, status);
    // A status line alone is no answer: a body cut off by a reset is a broken connection,
    // not a malformed document.
    if (status == 0 || transferBroke(reply->error()))
        throw TransportError(brokenText(*reply), sentOut, status);
    // Qt takes a connection closed in the middle of a body for its end, even when the
    // head promised more (it strips the length itself when it inflates a body).
    const QVariant promised = reply->header(QNetworkRequest::ContentLengthHeader);
    if (method != "HEAD" && promised.isValid() && p.body.size() < promised.toLongLong())
        throw TransportError(QStringLiteral("Соединение закрыто до конца ответа"), sentOut, status);

    Response r{status, std::move(p.body), {}};
    for (const auto& [name, value] : reply->rawHeaderPairs())
        r.headers.append({name, value});
    co_return r;
}

} // namespace

std::chrono::milliseconds requestTimeout() {
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented builds run several times slower: at a test's time scale an answer that is
    // merely slow there would otherwise end as a timeout.
    constexpr std::chrono::milliseconds floor = timing::kRequestTimeoutFloor * 8;
#else
    constexpr std::chrono::milliseconds floor = timing::kRequestTimeoutFloor;
#endif
    return std::max(timing::scaled(timing::kRequestTimeout), floor);
}

QIODevice* oneShotBody(QByteArray data, QObject* parent) {
    auto* body = new OneShotBody(std::move(data));
    body->setParent(parent);
    return body;
}

QByteArray Response::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace {

QCoro::Task<Response> sendWatched(QByteArray method, QString url, Headers headers, QByteArray body,
                                  Transfer* transfer) {
    for (int retry = 0;; ++retry) {
        Response r = co_await exchange(method, url, headers, body, transfer);
        if (r.status == 401 || r.status == 403) {
            // Whoever holds this token renews it before its next use.
            for (const auto& [name, value] : headers) {
                if (name.compare("Authorization", Qt::CaseInsensitive) == 0 && value.startsWith("Bearer "))
                    AuthEvents::instance().reportRefused(QString::fromUtf8(value.mid(7)));
            }
        }
        if (r.status != 429 || retry >= kRateLimitRetries)
            co_return r;
        const std::chrono::seconds wait =
            retryAfter(r.header("Retry-After"), QDateTime::currentDateTimeUtc())
                .value_or(std::chrono::duration_cast<std::chrono::seconds>(timing::kRateLimitDefaultWait));
        // Waiting longer than this helps nobody; the caller reports the refusal.
        if (wait > timing::kRateLimitMaxWait)
            co_return r;
        if (wait.count() > 0) {
            const int seconds = int(wait.count());
            console::line(QStringLiteral("⏳ ") + RateLimitNotifier::text(seconds));
            emit RateLimitNotifier::instance().rateLimited(seconds);
            co_await QCoro::sleepFor(timing::scaled(wait));
        }
    }
}

} // namespace

void Transfer::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelRequested();
}

QCoro::Task<Response> send(QByteArray method, QString url, Headers headers, QByteArray body) {
    return sendWatched(std::move(method), std::move(url), std::move(headers), std::move(body), nullptr);
}

QCoro::Task<Response> postWatched(QString url, Headers headers, QByteArray body, Transfer* transfer) {
    return sendWatched("POST", std::move(url), std::move(headers), std::move(body), transfer);
}

std::pair<QByteArray, QByteArray> multipartFile(const QByteArray& field, const QString& fileName,
                                                const QByteArray& contentType, const QByteArray& data) {
    // A boundary that cannot occur in the file: random, and checked against it.
    QByteArray boundary;
    do {
        boundary = "quillo-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    } while (data.contains(boundary));
    QString name = fileName;
    name.replace(QLatin1Char('"'), QLatin1Char('_'))
        .replace(QLatin1Char('\r'), QLatin1Char('_'))
        .replace(QLatin1Char('\n'), QLatin1Char('_'));
    QByteArray body = "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + field + "\"; filename=\"" + name.toUtf8() + "\"\r\n";
    body += "Content-Type: " + contentType + "\r\n\r\n";
    body += data;
    body += "\r\n--" + boundary + "--\r\n";
    return {body, "multipart/form-data; boundary=" + boundary};
}

QCoro::Task<Response> writeOnce(QByteArray method, QString url, Headers headers, QByteArray body) {
    Response r;
    try {
        r = co_await send(std::move(method), std::move(url), std::move(headers), std::move(body));
    } catch (const TransportError& e) {
        // The status line had come: the peer decided, only the rest of its answer was lost.
        if (e.status() >= 200 && e.status() < 500) {
            r.status = e.status();
            co_return r;
        }
        if (e.requestSent())
            throw OutcomeUnknown(e.message());
        throw;
    }
    if (r.status >= 500)
        throw OutcomeUnknown(readableError(r.status, r.body));
    co_return r;
}

QCoro::Task<Response> get(QString url, Headers headers) {
    return send("GET", std::move(url), std::move(headers));
}

QCoro::Task<Response> post(QString url, Headers headers, QByteArray body) {
    return send("POST", std::move(url), std::move(headers), std::move(body));
}

void raiseFor(const Response& r) {
    if (r.status >= 200 && r.status < 300)
        return;
    if (refusesToken(r.status))
        throw Refused(readableError(r.status, r.body), r.status);
    throw Exception(readableError(r.status, r.body));
}

QByteArray formEncode(const QList<std::pair<QString, QString>>& pairs) {
    QByteArray out;
    for (const auto& [name, value] : pairs) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

Headers bearer(const QString& token) {
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

std::optional<std::chrono::seconds> retryAfter(QByteArrayView value, const QDateTime& now) {
    const QString text = QString::fromLatin1(value).simplified();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qlonglong seconds = text.toLongLong(&isNumber);
    if (isNumber)
        return seconds >= 0 ? std::optional(std::chrono::seconds(seconds)) : std::nullopt;

    // The three date forms HTTP allows, all in GMT. The day's name is left out: it says
    // nothing the date does not, and a two-digit year would make Qt find it wrong.
    QString date = text;
    if (date.endsWith(QLatin1String(" GMT")))
        date.chop(4);
    const qsizetype comma = date.indexOf(QLatin1Char(','));
    date = comma >= 0 ? date.mid(comma + 1).trimmed() : date.section(QLatin1Char(' '), 1);
    QDateTime when;
    for (const char* format : {"dd MMM yyyy HH:mm:ss", "dd-MMM-yy HH:mm:ss", "MMM d HH:mm:ss yyyy"}) {
        when = QLocale::c().toDateTime(date, QLatin1String(format));
        if (when.isValid())
            break;
    }
    if (!when.isValid())
        return std::nullopt;
    when = QDateTime(when.date(), when.time(), Qt::UTC);
    // A two-digit year names the century that puts the date nearest to now.
    while (when.date().year() < now.date().year() - 50)
        when = when.addYears(100);
    const qint64 left = now.secsTo(when);
    return std::chrono::seconds(qMax<qint64>(0, left));
}

namespace {

QString jsonText(const boost::json::value* v) {
    if (!v || !v->is_string())
        return {};
    const boost::json::string& s = v->get_string();
    return QString::fromUtf8(s.data(), qsizetype(s.size())).trimmed();
}

// "Validation error (message.text: must not be empty)"
QString withFields(QString message, const boost::json::value* fields) {
    if (!fields || !fields->is_object())
        return message;
    QStringList parts;
    for (const auto& [key, problem] : fields->get_object()) {
        const QString text = jsonText(&problem);
        if (!text.isEmpty())
            parts << QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(": ") + text;
    }
    return parts.isEmpty() ? message
                           : message + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + ')';
}

QString peerMessage(QByteArrayView body) {
    boost::system::error_code ec;
    const boost::json::value answer =
        boost::json::parse(std::string_view(body.data(), size_t(body.size())), ec);
    if (ec || !answer.is_object())
        return {};
    const boost::json::object& o = answer.get_object();
    if (const auto* error = o.if_contains("error")) {
        if (error->is_object()) {
            const QString message = jsonText(error->get_object().if_contains("message"));
            if (!message.isEmpty())
                return withFields(message, error->get_object().if_contains("fields"));
        }
        // The OAuth form: {"error":"invalid_client","error_description":"..."}.
        const QString description = jsonText(o.if_contains("error_description"));
        if (!description.isEmpty())
            return description;
        const QString code = jsonText(error);
        if (!code.isEmpty())
            return code;
    }
    return withFields(jsonText(o.if_contains("message")), o.if_contains("fields"));
}

} // namespace

QString readableError(int status, QByteArrayView body) {
    QString message = peerMessage(body);
    if (!message.isEmpty())
        return console::cut(message, 500);
    // A short line of plain text ("Too Many Requests") says more than the status alone;
    // markup and JSON do not.
    const QString text = QString::fromUtf8(body).trimmed();
    const bool plain = !text.isEmpty() && text.size() <= 200 && !text.contains(QLatin1Char('\n')) &&
                       !text.startsWith(QLatin1Char('<')) && !text.startsWith(QLatin1Char('{')) &&
                       !text.startsWith(QLatin1Char('[')) && !text.contains(QChar::ReplacementCharacter);
    return plain ? QStringLiteral("Ошибка %1: %2").arg(status).arg(text)
                 : QStringLiteral("Ошибка %1").arg(status);
}

bool caughtTransportError() {
    try {
        throw;
    } catch (const TransportError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace http
