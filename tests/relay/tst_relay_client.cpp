// The desktop's own push channel against a real quillo-relay (with Redis and the sandbox as the
// marketplace): alerts arrive through the relay, and the settings screen's relay view shows, per
// account, whether instant delivery is on, from the relay's answers.
#include "core/app_config.h"
#include "core/preferences_store.h"
#include "core/timing.h"
#include "features/settings/relay_status.h"
#include "notification_doubles.h"
#include "relay_fixture.h"
#include "sandbox_server.h"
#include "services/announcer.h"
#include "services/chat_events.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "services/websocket_service.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <qcoro/qcorotask.h>

using namespace relaytest;

// The fixture owns a marketplace sandbox, a Redis server and two relay processes. The Announcer
// ties chat events from the shared WebSocket service to the notification service, so every alert
// the desktop would show is appended to m_record.shown instead.
class TestRelayClient : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SandboxServer m_sandbox;
    RedisProcess m_redis;
    RelayProcess m_relay;
    // This is a second relay instance, listening on m_hooksPort. Both relays get a public_base on
    // that port, so webhooks registered through either one land here. It must pass them over Redis
    // to whichever instance the desktop is connected to.
    RelayProcess m_hooks;
    // The port is chosen at construction, before either relay starts, because both relays'
    // public_base is built from it.
    quint16 m_hooksPort = freePort();
    QNetworkAccessManager m_net;
    NotificationRecord m_record;
    // This is a reference to the process-wide service, not a fresh one, so each test calls
    // resetForTests() before configuring it.
    WebSocketService& svc = globalWebSocketService();
    Announcer m_announcer{ChatEvents::instance(), svc, globalNotificationService(), globalSettingsService()};

    const SandboxServer::Seller& seller(int i) const { return m_sandbox.sellers().at(i); }
    // Runs a client-credentials grant for seller i against the sandbox's /token. If the reply is
    // not a JSON object, or has no access_token string, the result is an empty string.
    QString token(int i) {
        QUrlQuery form;
        form.addQueryItem("grant_type", "client_credentials");
        form.addQueryItem("client_id", seller(i).clientId);
        form.addQueryItem("client_secret", seller(i).clientSecret);
        const HttpResult r =
            http(m_net, "POST", m_sandbox.baseUrl() + "/token", form.toString(QUrl::FullyEncoded).toUtf8(),
                 "application/x-www-form-urlencoded");
        return QJsonDocument::fromJson(r.body).object().value("access_token").toString();
    }
    // Does a linear search of the status view's accounts by their "name" field. It returns an
    // empty map when no entry matches, so "on" reads as false and "text" as empty until the relay
    // has answered for that account.
    static QVariantMap entryOf(const RelayStatus& status, const QString& name) {
        for (const QVariant& v : status.accounts()) {
            if (v.toMap().value("name").toString() == name)
                return v.toMap();
        }
        return {};
    }

    // Launches the relay with Redis, the sandbox as marketplace, a 1000 ms Redis timeout and a 300
    // ms drain. It then polls /healthz every 20 ms for up to 5 s. It returns false if the process
    // fails to start or never answers 200 in time.
    bool startRelay(RelayProcess& relay, quint16 port) {
        if (!relay.start(QStringLiteral(QUILLO_RELAY_BIN), port,
                         {{"public_base", QStringLiteral("http://127.0.0.1:%1").arg(m_hooksPort)},
                          {"redis", QStringLiteral("127.0.0.1:%1").arg(m_redis.port())},
                          {"marketplace", m_sandbox.baseUrl()},
                          {"redis_timeout_ms", "1000"},
                          {"drain_ms", "300"}}))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (http(m_net, "GET", relay.base() + "/healthz").status == 200)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        if (RedisProcess::binary().isEmpty())
            QSKIP("redis-server is not installed");
        // Sets a 0.01 timing scale only when the environment does not already choose one.
        if (qEnvironmentVariableIsEmpty("QUILLO_TIME_SCALE"))
            timing::setScale(0.01);
        // start() yields 0 on failure. Sandbox and Redis must both be up before either relay,
        // because the relay configuration names their URL and port.
        QVERIFY(m_sandbox.start() != 0);
        QVERIFY(m_redis.start());
        // The desktop's instance, and one the marketplace's webhooks reach (as a balancer may route).
        QVERIFY(startRelay(m_relay, freePort()));
        QVERIFY(startRelay(m_hooks, m_hooksPort));
        // The preferences location and reset come before the settings service initializes, so it
        // reads from the temporary directory.
        preferences::setLocation(m_dir.path());
        preferences::resetForTests();
        QCoro::waitFor(globalSettingsService().initialize());
        QCoro::waitFor(globalSettingsService().setNotificationsEnabled(true));
        globalNotificationService().setBackend(std::make_unique<RecordingBackend>(m_record));
        globalNotificationService().setSoundPlayer(std::make_unique<RecordingPlayer>(m_record));
        // The client is pointed at m_relay, not m_hooks. So the desktop and the marketplace's
        // webhooks reach different instances, and every alert has to cross the Redis bus.
        AppConfig::instance().relayBase = m_relay.base();
    }

    // Drops the shared service's connection and subscriptions, so nothing outlives the relay
    // processes.
    void cleanupTestCase() { svc.resetForTests(); }

    // The desktop's instance restarts while buyers write: the desktop comes back, names the last
    // event it saw, and every alert is shown, once.
    void rollingRestartMissesNoAlert() {
        svc.resetForTests();
        svc.setAccountLabels({{seller(0).clientId, QStringLiteral("Мария")}});
        // The callback subscribes again on each connection, so after the relay restarts the
        // account is resubscribed without the test doing it.
        svc.onConnected = [&] { svc.subscribeToAccount(seller(0).clientId, token(0)); };
        svc.connect();
        // Waits until the relay has reported instant delivery for the account before a buyer
        // writes.
        QTRY_VERIFY_WITH_TIMEOUT(svc.instantDelivery().value(seller(0).clientId).on, 5000);
        m_record.shown.clear();
        m_sandbox.addBuyerMessage(seller(0).clientId, 0, QStringLiteral("до перезапуска"));
        QTRY_COMPARE_WITH_TIMEOUT(m_record.shown.size(), 1, 3000);
        // The first alert carried an event id. The service keeps it, to name it when it subscribes
        // again.
        QVERIFY(!svc.lastEventId(seller(0).clientId).isEmpty());

        // The restarted relay reuses this port, so AppConfig's relayBase still points at it.
        const quint16 port = m_relay.port();
        m_relay.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(!svc.isConnected(), 5000);
        QVERIFY(m_relay.waitStopped(5000));
        // Records the delivery count as a baseline, so only the three messages written during the
        // outage are checked below.
        const qsizetype delivered = m_sandbox.webhookDeliveries().size();
        const QStringList during{"во время перезапуска 1", "во время перезапуска 2",
                                 "во время перезапуска 3"};
        for (int k = 0; k < during.size(); ++k)
            m_sandbox.addBuyerMessage(seller(0).clientId, 5 + k, during[k]);
        // All three webhooks land on m_hooks and are accepted with 200 while the desktop's
        // instance is down. None is shown yet.
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.webhookDeliveries().size(), delivered + during.size(), 5000);
        for (qsizetype k = delivered; k < m_sandbox.webhookDeliveries().size(); ++k)
            QCOMPARE(m_sandbox.webhookDeliveries()[k].status, 200);
        QCOMPARE(m_record.shown.size(), 1);

        QVERIFY(startRelay(m_relay, port));
        // After the restart the service reconnects and resubscribes with its last event id. The
        // three missed events must then be replayed.
        QTRY_VERIFY_WITH_TIMEOUT(m_record.shown.size() == 1 + during.size(), 10000);
        QStringList bodies;
        for (qsizetype k = 1; k < m_record.shown.size(); ++k)
            bodies << m_record.shown[k].body;
        // The replay order is not asserted, so the bodies are sorted before comparing against the
        // sorted list in during.
        bodies.sort();
        QCOMPARE(bodies, during);
        // A further 200 ms wait catches any duplicate delivery arriving after the replay.
        QTest::qWait(200);
        QCOMPARE(m_record.shown.size(), 1 + during.size());
    }

    void instantDeliveryShownAndAlertsArrive() {
        svc.resetForTests();
        // Seller 1 keeps a webhook pointing elsewhere, so the relay is expected to refuse instant
        // delivery for that account.
        m_sandbox.setWebhookUrls(seller(1).clientId, {QStringLiteral("https://crm.example.com/hook")});
        const QString t0 = token(0);
        const QString t1 = token(1);
        // Subscribed by client id; the view shows the names the monitor labels them with.
        svc.setAccountLabels(
            {{seller(0).clientId, QStringLiteral("Мария")}, {seller(1).clientId, QStringLiteral("Алексей")}});
        svc.onConnected = [&] {
            svc.subscribeToAccount(seller(0).clientId, t0);
            svc.subscribeToAccount(seller(1).clientId, t1);
        };
        RelayStatus status;
        // RelayStatus takes its address from AppConfig's relayBase, which initTestCase set to
        // m_relay.
        QCOMPARE(status.address(), m_relay.base());
        svc.connect();
        QTRY_VERIFY_WITH_TIMEOUT(svc.instantDelivery().size() == 2, 5000);
        QVERIFY(status.connected());

        const QVariantMap on = entryOf(status, QStringLiteral("Мария"));
        QCOMPARE(on.value("on").toBool(), true);
        QCOMPARE(on.value("text").toString(), QStringLiteral("Мгновенная доставка включена"));
        // The other account keeps its foreign webhook: off, with the relay's reason.
        QTRY_VERIFY(!entryOf(status, QStringLiteral("Алексей")).value("text").toString().isEmpty());
        const QVariantMap off = entryOf(status, QStringLiteral("Алексей"));
        QCOMPARE(off.value("on").toBool(), false);
        QVERIFY2(off.value("text").toString().contains(QStringLiteral("webhook")),
                 qPrintable(off.value("text").toString()));

        // A buyer writes: the marketplace's webhook reaches the relay, the relay the desktop.
        m_record.shown.clear();
        QElapsedTimer t;
        t.start();
        m_sandbox.addBuyerMessage(seller(0).clientId, 0, QStringLiteral("Через relay"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_record.shown.isEmpty(), 2000);
        // The time from the buyer's message to the shown alert must stay under one second.
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(m_record.shown.first().body.contains(QStringLiteral("Через relay")));

        // The relay goes away: nothing is known to be instant any more.
        QSignalSpy changed(&status, &RelayStatus::changed);
        m_relay.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(svc.instantDelivery().isEmpty(), 5000);
        QVERIFY(status.accounts().isEmpty());
        QVERIFY(!changed.isEmpty());
    }
};

QTEST_MAIN(TestRelayClient)
#include "tst_relay_client.moc"
