// A bounded load run of the push relay on loopback: Redis, two relay instances, N desktops on A
// (two per seller), and webhook deliveries POSTed to B at a fixed rate for a while. Reports the
// delivery latency (webhook POST sent -> frame read by the desktop) and A's memory per connection.
// Usage: bench_relay_load [--connections N] [--rate PER_SECOND] [--seconds S]
#include "relay_fixture.h"
#include "sandbox_server.h"
#include "webhook_path.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace relaytest;

namespace {

// Reads the VmRSS line of /proc/<pid>/status and returns its number in kB, or -1 when the file
// cannot be opened or has no such line. For "VmRSS:\t  12345 kB", mid(6) and trimmed give "12345
// kB", and the first space-split field gives 12345.
long rssKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The sandbox answers from a thread of its own, so its work does not delay the desktops' frames.
class SandboxThread {
public:
    // The thread is started before m_home moves to it, so the blocking call in run has an event
    // loop to execute in. The server is created and started on that thread, and run returns only
    // after that, so server() is set once the constructor returns.
    SandboxThread() {
        m_thread.start();
        m_home.moveToThread(&m_thread);
        run([this] {
            m_server = new SandboxServer();
            m_server->start();
        });
    }
    // The server is deleted on its own thread, where it was created, before that thread's loop is
    // quit and joined.
    ~SandboxThread() {
        run([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    // BlockingQueuedConnection makes the caller wait until f has run on the sandbox thread, so f
    // may capture the caller's locals by reference. Calling run from the sandbox thread itself
    // would deadlock.
    template <class F> void run(F f) { QMetaObject::invokeMethod(&m_home, f, Qt::BlockingQueuedConnection); }
    SandboxServer* server() { return m_server; }

private:
    QThread m_thread;
    // Receiver with no role but its thread affinity, which decides where the functions given to
    // run execute.
    QObject m_home;
    SandboxServer* m_server = nullptr;
};

} // namespace

int main(int argc, char* argv[]) {
    // The offscreen platform lets QGuiApplication start without a display, unless the environment
    // already chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption connectionsOpt("connections", "desktops on instance A", "N", "2000");
    const QCommandLineOption rateOpt("rate", "webhook deliveries a second to instance B", "R", "200");
    const QCommandLineOption secondsOpt("seconds", "how long deliveries go on", "S", "30");
    parser.addOptions({connectionsOpt, rateOpt, secondsOpt});
    parser.addHelpOption();
    parser.process(app);
    const int connections = parser.value(connectionsOpt).toInt();
    const int rate = parser.value(rateOpt).toInt();
    const int seconds = parser.value(secondsOpt).toInt();
    // Two desktops per seller: 2000 connections give 1000 sellers, and a single connection still
    // gets one seller.
    const int sellers = std::max(1, connections / 2);
    if (RedisProcess::binary().isEmpty()) {
        std::fprintf(stderr, "redis-server is not installed\n");
        // A distinct status, 77, so a missing Redis binary is told apart from a failed run.
        return 77;
    }
    // libsodium must be initialised before any of its functions are called, and a negative result
    // ends the run.
    if (sodium_init() < 0)
        return 1;

    SandboxThread sandbox;
    QString marketplace;
    QList<SandboxServer::Seller> added;
    QStringList chatIds;
    // Sellers are added on the sandbox thread. Each gets one chat, opened by a buyer message whose
    // chat_id is kept so deliveries name an existing chat. Index i lines up across added, chatIds,
    // and the later tokens and paths.
    sandbox.run([&] {
        SandboxServer* s = sandbox.server();
        marketplace = s->baseUrl();
        for (int i = 0; i < sellers; ++i) {
            SandboxServer::Seller seller;
            seller.clientId = QStringLiteral("load-%1").arg(i);
            seller.clientSecret = QStringLiteral("secret-%1").arg(i);
            seller.profile =
                QJsonObject{{"id", 70000000 + i}, {"name", QStringLiteral("Продавец %1").arg(i)}};
            s->addSeller(seller);
            s->setChatCount(seller.clientId, 1);
            chatIds.append(s->addBuyerMessage(seller.clientId, 0, "start").value("chat_id").toString());
            added.append(seller);
        }
    });

    RedisProcess redis;
    if (!redis.start()) {
        std::fprintf(stderr, "redis-server did not start\n");
        return 1;
    }
    const quint16 portA = freePort();
    const quint16 portB = freePort();
    // Both instances share the same Redis and marketplace and differ only in name and port. The
    // ten-minute idle timeout outlasts the subscribe wait plus the default 30 s of deliveries.
    const QMap<QString, QString> settings{{"public_base", QStringLiteral("http://127.0.0.1:%1").arg(portB)},
                                          {"redis", QStringLiteral("127.0.0.1:%1").arg(redis.port())},
                                          {"marketplace", marketplace},
                                          {"idle_timeout_ms", "600000"}};
    RelayProcess a, b;
    auto withName = [&](const char* name) {
        QMap<QString, QString> s = settings;
        s.insert("instance", name);
        return s;
    };
    if (!a.start(QStringLiteral(QUILLO_RELAY_BIN), portA, withName("a")) ||
        !b.start(QStringLiteral(QUILLO_RELAY_BIN), portB, withName("b"))) {
        std::fprintf(stderr, "quillo-relay did not start\n");
        return 1;
    }
    QNetworkAccessManager net;
    // Half a second for both relays to settle before A's idle memory is read as the baseline.
    QTest::qWait(500);
    const qint64 pidA = a.pid();
    const long rssBefore = rssKb(pidA);

    // Tokens, one per seller.
    QStringList tokens;
    for (const SandboxServer::Seller& s : added) {
        QUrlQuery form;
        form.addQueryItem("grant_type", "client_credentials");
        form.addQueryItem("client_id", s.clientId);
        form.addQueryItem("client_secret", s.clientSecret);
        const HttpResult r =
            http(net, "POST", marketplace + "/token", form.toString(QUrl::FullyEncoded).toUtf8(),
                 "application/x-www-form-urlencoded");
        // A failed token request leaves an empty token in that seller's slot, so the indices stay
        // aligned with added.
        tokens.append(QJsonDocument::fromJson(r.body).object().value("access_token").toString());
    }

    // The desktops: open and subscribe, a few hundred at a time.
    QHash<QString, qint64> sentAt; // message id -> ms
    std::vector<double> latencies;
    latencies.reserve(size_t(rate) * size_t(seconds) * 2 + 16);
    QElapsedTimer clock;
    clock.start();
    int subscribed = 0;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    for (int i = 0; i < connections; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QWebSocket* raw = socket.get();
        // With 2000 connections and 1000 sellers, desktops i and i+1000 share a seller, and so
        // share its account id and token.
        const int seller = i % sellers;
        QObject::connect(raw, &QWebSocket::connected, raw, [raw, seller, &tokens] {
            const QJsonObject frame{{"type", "subscribe"},
                                    {"event", "account_messages"},
                                    {"data", QJsonObject{{"account_id", QStringLiteral("acc-%1").arg(seller)},
                                                         {"access_token", tokens[seller]}}}};
            raw->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        });
        // Captures main's counters and tables by reference, which stay alive because the sockets
        // are cleared before main returns. Only frames whose message_id is in sentAt become
        // latency samples.
        QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [&](const QString& text) {
            const QJsonObject f = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString type = f.value("type").toString();
            if (type == "subscribed") {
                ++subscribed;
            } else if (type == "message_new") {
                const auto it = sentAt.constFind(f.value("data").toObject().value("message_id").toString());
                if (it != sentAt.constEnd())
                    latencies.push_back(double(clock.elapsed() - *it));
            }
        });
        raw->open(QUrl(a.wsUrl()));
        sockets.push_back(std::move(socket));
        // After every 200 opens, a 50 ms pause lets handshakes progress instead of queueing all
        // connections at once.
        if (i % 200 == 199)
            QTest::qWait(50);
    }
    QElapsedTimer waited;
    waited.start();
    // Waits up to two minutes for every "subscribed" frame; the run goes on with however many
    // arrived.
    while (subscribed < connections && waited.elapsed() < 120000)
        QTest::qWait(100);
    const double subscribeSeconds = waited.elapsed() / 1000.0;
    // One more second before A's memory is read again, so the RSS delta is taken after subscribing
    // settles.
    QTest::qWait(1000);
    const long rssAfter = rssKb(pidA);
    std::printf("subscribed %d/%d desktops (%d sellers) in %.1f s\n", subscribed, connections, sellers,
                subscribeSeconds);

    // Deliveries: `rate` a second to B, each to a random seller (both of its desktops are told).
    QList<QString> paths;
    const std::string secret = kSecret.toStdString();
    // Each path is derived from the shared secret and the seller's profile id, in the same order
    // as added.
    for (const SandboxServer::Seller& s : added)
        paths.append(QString::fromStdString(
            relay::webhookPath(secret, std::to_string(s.profile.value("id").toInteger()))));
    int sent = 0;
    int answered = 0;
    int failed = 0;
    const int total = rate * seconds;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    const qint64 start = clock.elapsed();
    QObject::connect(&pace, &QTimer::timeout, [&] {
        // The number owed is computed from elapsed time rather than from ticks, so a late tick
        // sends its backlog. At 1500 ms and rate 200, due is 300, capped at total.
        const qint64 due = std::min<qint64>(total, (clock.elapsed() - start) * rate / 1000);
        while (sent < due) {
            const int seller = int(QRandomGenerator::global()->bounded(sellers));
            // The same unique id is the webhook id, the message id echoed in the desktop frame,
            // and the key in sentAt.
            const QString id = QStringLiteral("load-%1").arg(sent);
            const qint64 uid = added[seller].profile.value("id").toInteger();
            const QJsonObject value{
                {"id", id},
                {"chat_id", chatIds[seller]},
                {"user_id", uid},
                {"author_id", 5},
                {"type", "text"},
                {"created", 1},
                {"content", QJsonObject{{"text", QStringLiteral("сообщение %1").arg(sent)}}}};
            const QByteArray body =
                QJsonDocument(QJsonObject{{"id", id},
                                          {"version", "v3.0.0"},
                                          {"timestamp", 1},
                                          {"payload", QJsonObject{{"type", "message"}, {"value", value}}}})
                    .toJson(QJsonDocument::Compact);
            QNetworkRequest request{QUrl(b.base() + paths[seller])};
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            // The send time is recorded just before the POST, so latency includes the webhook
            // request itself.
            sentAt.insert(id, clock.elapsed());
            QNetworkReply* reply = net.post(request, body);
            // Only status 200 counts as answered. Any other status, including a network error with
            // no status, counts as failed.
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &answered, &failed] {
                (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? answered
                                                                                           : failed)++;
                reply->deleteLater();
            });
            ++sent;
        }
        if (sent >= total)
            pace.stop();
    });
    pace.start(5);
    while (pace.isActive())
        QTest::qWait(50);
    // Two frames per delivery, one for each of the seller's two desktops.
    const qsizetype expected = qsizetype(sent) * 2;
    QElapsedTimer drain;
    drain.start();
    // Up to ten seconds for frames still in flight after the last delivery.
    while (qsizetype(latencies.size()) < expected && drain.elapsed() < 10000)
        QTest::qWait(50);

    std::sort(latencies.begin(), latencies.end());
    // Takes the sorted sample at floor(p * size), clamped to the last one. With 1000 samples, p99
    // is index 990, and with no samples the result is -1.
    auto pct = [&](double p) {
        return latencies.empty() ? -1.0
                                 : latencies[std::min(latencies.size() - 1, size_t(p * latencies.size()))];
    };
    std::printf("deliveries %d in %d s (%d/s): webhook answers 200: %d, other: %d\n", sent, seconds, rate,
                answered, failed);
    std::printf("frames received %zu of %lld expected\n", latencies.size(), static_cast<long long>(expected));
    std::printf("latency ms: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f\n", pct(0.5), pct(0.9), pct(0.99),
                latencies.empty() ? -1.0 : latencies.back());
    std::printf("instance A RSS: %ld kB idle, %ld kB with %d desktops: %.1f kB per connection\n", rssBefore,
                rssAfter, connections, connections ? double(rssAfter - rssBefore) / connections : 0.0);
    // Closes the desktops while the relays and Redis are still running.
    sockets.clear();
    // Succeeds only if at least 99% of the expected frames arrived. For example, 6000 deliveries
    // expect 12000 frames and need 11880.
    return latencies.size() >= size_t(expected) * 99 / 100 ? 0 : 1;
}
