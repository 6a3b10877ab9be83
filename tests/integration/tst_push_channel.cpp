// The push channel against the sandbox relay over loopback, with every delay scaled down
// (QUILLO_TIME_SCALE=0.01: a 5 s reconnection step takes 50 ms).
#include "core/app_config.h"
#include "core/console.h"
#include "core/preferences_store.h"
#include "core/timing.h"
#include "notification_doubles.h"
#include "relay.h"
#include "sandbox_server.h"
#include "services/announcer.h"
#include "services/chat_events.h"
#include "services/notification_service.h"
#include "services/push_log.h"
#include "services/settings_service.h"
#include "services/websocket_service.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// Drives the push channel service end to end against a loopback sandbox server and its relay, with
// a message handler that diverts the push logging category into a per-test list so tests can
// assert on entries by level and text prefix. initTestCase scales delays, installs the handler,
// starts the server, points the app config at it and swaps the notification backend and sound
// player for recording doubles. init then resets the service, relay and recorded state, fetches a
// fresh token and builds a new Announcer before each test. Tests connect, have the relay send or
// broadcast frames, and call settle before checking records, signal spies, error callbacks and the
// frames the relay received. Data-driven tests build their rows through shownRow and quietRow,
// whose argument order must match the columns declared in the matching _data function.
struct LogEntry {
    QtMsgType type;
    QString text;
};

// Points at the test object's m_log while capture is installed. It is null before initTestCase and
// after cleanupTestCase, and then capture forwards every message.
QList<LogEntry>* g_log = nullptr;
// The handler that qInstallMessageHandler returned when capture replaced it. capture forwards
// other categories to it, and cleanupTestCase reinstalls it.
QtMessageHandler g_previous = nullptr;

// Records only messages whose category name is exactly the push category, and swallows them rather
// than forwarding them. context.category is checked before qstrcmp because it can be null. Every
// other message, and every message once g_log is null, goes to the previous handler if there was
// one.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_log && context.category && qstrcmp(context.category, "quillo.push") == 0) {
        g_log->append({type, text});
        return;
    }
    if (g_previous) {
        g_previous(type, context, text);
    }
}

// The client id the sandbox issues tokens for. The same text also serves as the account id in
// subscriptions and broadcasts.
const QString kSeller = QStringLiteral("demo_maria_client");
// The exact heartbeat text expected from the service. It is compared as a whole string against
// relay frames, so key order and spacing must match.
const QString kPing = QStringLiteral(R"({"type":"ping"})");

} // namespace

// Per-test state lives in these members and is reset in init. svc refers to the one global
// service, so anything left in it carries into the next test unless resetForTests runs.
class TestPushChannel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SandboxServer m_server;
    // Filled by the RecordingBackend and RecordingPlayer installed in initTestCase. Its shown and
    // sounds lists are cleared in init.
    NotificationRecord m_record;
    // Filled by capture. It is cleared in init, and also mid-test where only entries from a later
    // point should count.
    QList<LogEntry> m_log;
    QStringList m_console;
    QStringList m_errors;
    // Milliseconds on m_clock at each error callback, kept index for index with m_errors so gaps
    // between consecutive failures can be measured. Tests that replace onError stop adding to it.
    QList<qint64> m_errorTimes;
    int m_disconnects = 0;
    QElapsedTimer m_clock;
    QString m_token;
    // Numbers the settle frames so each carries a distinct chat id, and an entry left by an
    // earlier settle cannot satisfy a later one.
    int m_sentinels = 0;
    // A reference to the global service, not a per-test instance.
    WebSocketService& svc = globalWebSocketService();
    // What the channel hands on is shown (or not) by the announcer, as in the program.
    std::unique_ptr<Announcer> m_announcer;

    // Looks up the seller's secret by client id; if several sellers match, the last one wins, and
    // an unknown id leaves the secret empty. It then posts a client-credentials form to the token
    // endpoint and waits in a nested event loop until the reply finishes. Returns the access_token
    // field, or an empty string if the body is not a JSON object carrying it.
    QString issueToken(const QString& clientId) {
        QString secret;
        for (const auto& s : m_server.sellers()) {
            if (s.clientId == clientId) {
                secret = s.clientSecret;
            }
        }
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(m_server.baseUrl() + "/token"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply* reply =
            nam.post(request, "grant_type=client_credentials&client_id=" + QUrl::toPercentEncoding(clientId) +
                                  "&client_secret=" + QUrl::toPercentEncoding(secret));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // deleteLater only schedules the deletion, so readAll on the next line still reads from
        // the live reply.
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object().value("access_token").toString();
    }

    // True if any captured entry has exactly this level and starts with the prefix. Matching on a
    // prefix lets tests ignore a variable tail, such as an error reason.
    bool logged(QtMsgType type, const QString& prefix) const {
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const LogEntry& e) { return e.type == type && e.text.startsWith(prefix); });
    }

    // Parses every frame the relay received from the client and keeps the raw text of those whose
    // type field equals the argument. Frames that are not JSON objects yield an empty type.
    QStringList framesOfType(const QString& type) const {
        QStringList out;
        for (const auto& f : m_server.relayFrames()) {
            if (QJsonDocument::fromJson(f.text.toUtf8()).object().value("type").toString() == type) {
                out << f.text;
            }
        }
        return out;
    }

    // The relay is found as a child object of the server; the result is null if there is none.
    sandbox::Relay* relay() { return m_server.findChild<sandbox::Relay*>(); }

    // Counts the matches that logged only detects, for tests that expect an entry once per
    // attempt.
    int loggedCount(QtMsgType type, const QString& prefix) const {
        return int(std::count_if(m_log.begin(), m_log.end(), [&](const LogEntry& e) {
            return e.type == type && e.text.startsWith(prefix);
        }));
    }

    // A loopback port nobody listens on: the connection is refused.
    static quint16 closedPort() {
        QTcpServer probe;
        // Binding port 0 lets the OS choose a free port. Closing the probe releases it, so a later
        // connection to that port finds no listener.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    // Waits for the service to report connected and for the relay to count exactly one connection.
    // A test therefore starts with a single live channel rather than a leftover one.
    void connectNow() {
        svc.connect();
        QTRY_VERIFY(svc.isConnected());
        QTRY_COMPARE(m_server.relayConnectionCount(), 1);
    }

    // Replaces onConnected, so every connection, reconnections included, subscribes the seller
    // again with the current m_token.
    void subscribeOnConnect() {
        svc.onConnected = [this] { svc.subscribeToAccount(kSeller, m_token); };
    }

    // Frames are handled in arrival order: once a later frame is logged, the earlier is done.
    void settle() {
        // For example, the third call sends chat id sentinel-3 and waits for the read entry naming
        // sentinel-3. An entry from an earlier call cannot satisfy that wait.
        const QString id = QStringLiteral("sentinel-%1").arg(++m_sentinels);
        m_server.relaySendRaw(QStringLiteral(R"({"type":"message_read","data":{"chat_id":"%1"}})").arg(id));
        QTRY_VERIFY(
            logged(QtInfoMsg, QStringLiteral("👁️ Сообщение прочитано: chat=") + id));
    }

    // Connects first, then requires that relaySendRaw delivered the frame to exactly one
    // connection, then settles.
    void sendAndSettle(const QString& frame) {
        connectNow();
        QCOMPARE(m_server.relaySendRaw(frame), 1);
        settle();
    }

    // Checks the channel survived the frame: still connected, no disconnection callback, and still
    // one connection at the relay.
    void verifyStillConnected() {
        QVERIFY(svc.isConnected());
        QCOMPARE(m_disconnects, 0);
        QCOMPARE(m_server.relayConnectionCount(), 1);
    }

    // Arguments follow the framesShown_data columns: frame, expected title/body/payload, info
    // entry and announced. An empty announced means no announcement is expected.
    static void shownRow(const char* name, const QString& frame, const QStringList& shown,
                         const QString& entry, const QStringList& announced = {}) {
        QTest::newRow(name) << frame << shown << entry << announced;
    }

    // The level is stored as an int to match the int column. An empty error means the error
    // callback must not fire.
    static void quietRow(const char* name, const QString& frame, QtMsgType level, const QString& entry,
                         const QString& error = {}) {
        QTest::newRow(name) << frame << int(level) << entry << error;
    }

private Q_SLOTS:
    void initTestCase() {
        // When the variable is unset, the 0.01 scale is forced; otherwise the scale is left as it
        // is.
        if (qEnvironmentVariableIsEmpty("QUILLO_TIME_SCALE")) {
            timing::setScale(0.01);
        }
        // Started once for the whole case; every m_errorTimes value is measured from here.
        m_clock.start();
        g_log = &m_log;
        // Installed before the server starts, so push entries are captured from the very first
        // connection.
        g_previous = qInstallMessageHandler(capture);
        // The refusing relay makes Qt's HTTP server warn at every attempt; that is expected here.
        QLoggingCategory::setFilterRules(
            QStringLiteral("quillo.push.debug=true\nquillo.push.info=true\nqt.httpserver.warning=false"));
        // A zero result fails the whole case, since no test can run without the sandbox.
        QVERIFY(m_server.start() != 0);
        // Also set again in init, because some tests point the config at other addresses.
        AppConfig::instance().relayBase = m_server.baseUrl();
        // Preferences move to the temporary directory and are reset before the settings service
        // initializes, so settings start from an empty store.
        preferences::setLocation(m_dir.path());
        preferences::resetForTests();
        QCoro::waitFor(globalSettingsService().initialize());
        globalNotificationService().setBackend(std::make_unique<RecordingBackend>(m_record));
        globalNotificationService().setSoundPlayer(std::make_unique<RecordingPlayer>(m_record));
        // Collects printed lines so tokensNeverReachTheLog can also check console output for the
        // raw token.
        console::setSink([this](const QString& line) { m_console << line; });
    }

    // The service is reset before the handler is restored and g_log is cleared.
    void cleanupTestCase() {
        svc.resetForTests();
        console::setSink(nullptr);
        qInstallMessageHandler(g_previous);
        g_log = nullptr;
    }

    // The service is reset first. The relay is then made to answer pings and accept upgrades
    // again, its open connections are dropped, and its recorded frames are cleared.
    void init() {
        svc.resetForTests();
        AppConfig::instance().relayBase = m_server.baseUrl();
        relay()->setAnsweringPings(true);
        m_server.relaySetRefusing(false);
        m_server.relayDropAll();
        m_server.relayClearFrames();
        // Re-enabled every time, so a test that fails after switching notifications off cannot
        // silence the next one.
        QCoro::waitFor(globalSettingsService().setNotificationsEnabled(true));
        // A fresh token for each test, because relayAcceptsOnlyValidTokens expires the issued
        // tokens.
        m_token = issueToken(kSeller);
        QVERIFY(!m_token.isEmpty());
        m_record.shown.clear();
        m_record.sounds.clear();
        m_log.clear();
        m_console.clear();
        m_errors.clear();
        m_errorTimes.clear();
        m_disconnects = 0;
        // Reassigned in every init because several tests replace onError with their own callback.
        svc.onError = [this](const QString& e) {
            m_errors << e;
            m_errorTimes << m_clock.elapsed();
        };
        svc.onDisconnected = [this] { ++m_disconnects; };
        // Each test starts with nothing announced.
        m_announcer = std::make_unique<Announcer>(ChatEvents::instance(), svc, globalNotificationService(),
                                                  globalSettingsService());
    }

    // The rows show https mapping to wss and http to ws, a trailing slash not doubling, and /ws
    // being appended to the host and port.
    void channelAddress_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("channel");
        QTest::newRow("https") << "https://relay.quillo.app"
                               << "wss://relay.quillo.app/ws";
        QTest::newRow("trailing slash") << "https://relay.quillo.app/"
                                        << "wss://relay.quillo.app/ws";
        QTest::newRow("loopback http") << "http://127.0.0.1:8123"
                                       << "ws://127.0.0.1:8123/ws";
    }
    void channelAddress() {
        QFETCH(QString, base);
        QFETCH(QString, channel);
        QCOMPARE(WebSocketService::channelUrl(base).toString(), channel);
    }

    void subscribeBeforeTheConnectionIsSentOnConnection() {
        // Sent before any connection, so it is only warned about. The frame comparison below
        // expects a single subscribe frame, the one onConnected sends.
        svc.subscribeToAccount(kSeller, m_token);
        QVERIFY(logged(QtWarningMsg, QStringLiteral("⚠️ WebSocket не подключен")));
        subscribeOnConnect();
        connectNow();
        QTRY_COMPARE(m_server.relaySubscriptions().size(), 1);
        const auto sub = m_server.relaySubscriptions().first();
        // The relay knows the account by its client id, never by its name or secret.
        QCOMPARE(sub.accountId, kSeller);
        QCOMPARE(sub.sellerClientId, kSeller);
        // Exactly one subscribe reached the relay: the one sent after the handshake.
        const QString expected = QStringLiteral(
            R"({"type":"subscribe","event":"account_messages","data":{"account_id":"demo_maria_client","access_token":"%1"}})");
        // Compares exact JSON text, so field order and spacing in the service's output matter.
        QCOMPARE(framesOfType("subscribe"), QStringList{expected.arg(m_token)});
        // The debug copy of the outgoing frame shows *** where the token was.
        QVERIFY(
            logged(QtDebugMsg, QStringLiteral("📤 Отправлено WebSocket сообщение: ") + expected.arg("***")));
        // No captured entry may contain the raw token anywhere.
        for (const LogEntry& e : std::as_const(m_log)) {
            QVERIFY2(!e.text.contains(m_token), qPrintable(e.text));
        }
    }

    // An unknown client with a never-issued token gets an error callback beginning "subscribe
    // refused" and no subscription. After the tokens expire, broadcasts reach nobody, and
    // subscribing again with the old token fails a second time without closing the channel.
    void relayAcceptsOnlyValidTokens() {
        connectNow();
        svc.subscribeToAccount(QStringLiteral("unknown_client"), QStringLiteral("never-issued-token"));
        QTRY_COMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().startsWith("subscribe refused"), qPrintable(m_errors.first()));
        QVERIFY(m_server.relaySubscriptions().isEmpty());

        svc.subscribeToAccount(kSeller, m_token);
        QTRY_COMPARE(m_server.relaySubscriptions().size(), 1);
        m_server.expireTokens();
        // relayBroadcastNewMessage returns how many connections the message reached; 0 means no
        // subscription received it after the tokens expired.
        QCOMPARE(m_server.relayBroadcastNewMessage(kSeller, {"c", "m", "t", "s", "x"}), 0);
        svc.subscribeToAccount(kSeller, m_token);
        QTRY_COMPARE(m_errors.size(), 2);
        QVERIFY(svc.isConnected()); // an error frame does not end the channel
    }

    // Needs at least three pings within 10 s, with each gap between 0.7 and 2.5 heartbeat periods.
    // With a 300 ms scaled period, for example, gaps from 211 to 749 ms pass.
    void heartbeatWhileConnected() {
        connectNow();
        QTRY_VERIFY_WITH_TIMEOUT(framesOfType("ping").size() >= 3, 10000);
        QCOMPARE(framesOfType("ping").first(), kPing);
        QList<qint64> at;
        for (const auto& f : m_server.relayFrames()) {
            if (f.text == kPing) {
                at << f.receivedAtMs;
            }
        }
        const int period = timing::scaledMs(timing::kPushHeartbeat);
        for (int i = 1; i < at.size(); ++i) {
            const qint64 gap = at[i] - at[i - 1];
            QVERIFY2(gap > period * 0.7 && gap < period * 2.5, qPrintable(QString::number(gap)));
        }
        QTRY_VERIFY(logged(QtDebugMsg, QStringLiteral("🏓 Получен pong")));

        // Once the channel is down the heartbeat stops: no ping is even attempted.
        m_server.relaySetRefusing(true);
        m_server.relayDropAll();
        QTRY_VERIFY(!svc.isConnected());
        // Three quiet periods without a not-connected warning show the ping timer stopped, rather
        // than firing and failing its send.
        QTest::qWait(period * 3);
        QVERIFY(!logged(QtWarningMsg, QStringLiteral("⚠️ WebSocket не подключен")));
    }

    // With the relay refusing every upgrade, this waits up to 20 s for the critical give-up entry.
    void reconnectsAfterGrowingWaitsThenGivesUp() {
        m_server.relaySetRefusing(true);
        svc.connect();
        QTRY_VERIFY_WITH_TIMEOUT(logged(QtCriticalMsg, QStringLiteral("❌ Переподключение прекращено")),
                                 20000);
        // The first failure and five attempts, each reported once as an error and a disconnection.
        QCOMPARE(m_errors.size(), 6);
        QCOMPARE(m_disconnects, 6);
        for (const QString& e : std::as_const(m_errors)) {
            QVERIFY2(e.startsWith(QStringLiteral("WebSocket ошибка: ")), qPrintable(e));
        }
        QStringList announced;
        for (const LogEntry& e : std::as_const(m_log)) {
            if (e.type == QtInfoMsg && e.text.startsWith(QStringLiteral("🔄"))) {
                announced << e.text;
            }
        }
        QStringList expected;
        // Attempt n announces a wait of 5·n seconds: 5, 10, 15, 20 and 25 for attempts 1 to 5.
        for (int n = 1; n <= 5; ++n) {
            expected << QStringLiteral("🔄 Переподключение через %1 секунд (попытка %2/5)").arg(5 * n).arg(n);
        }
        QCOMPARE(announced, expected);
        // Attempt n comes n steps after the failure before it.
        const int step = timing::scaledMs(timing::kPushReconnectStep);
        for (int n = 1; n <= 5; ++n) {
            const qint64 gap = m_errorTimes[n] - m_errorTimes[n - 1];
            QVERIFY2(gap >= step * n - 5 && gap < step * n + 250,
                     qPrintable(QStringLiteral("attempt %1 after %2 ms").arg(n).arg(gap)));
        }
        // Six more steps pass with no new error, so no sixth quick attempt is made, and the
        // counter stays at 5.
        QTest::qWait(step * 6);
        QCOMPARE(m_errors.size(), 6);
        QCOMPARE(svc.reconnectAttempts(), 5);
    }

    // onError is replaced, so m_errorTimes stays empty here. The second error is the failure of
    // attempt 1, and lifting the refusal then lets attempt 2 connect. Once connected, the attempt
    // counter is back to zero.
    void successfulConnectionResetsTheCount() {
        m_server.relaySetRefusing(true);
        svc.onError = [this](const QString& e) {
            m_errors << e;
            if (m_errors.size() == 2) {
                m_server.relaySetRefusing(false); // attempt 2 will get through
            }
        };
        svc.connect();
        QTRY_VERIFY(svc.isConnected());
        QCOMPARE(m_errors.size(), 2);
        QVERIFY(logged(QtInfoMsg, QStringLiteral("🔄 Переподключение через 10 секунд (попытка 2/5)")));
        QCOMPARE(svc.reconnectAttempts(), 0);

        // Cleared so the attempt-1 entry checked below must come from after the drop, not from the
        // start of the test.
        m_log.clear();
        m_server.relayDropAll();
        // Three disconnections: the two failed attempts plus the drop.
        QTRY_COMPARE(m_disconnects, 3);
        QVERIFY(logged(QtInfoMsg, QStringLiteral("🔄 Переподключение через 5 секунд (попытка 1/5)")));
        QTRY_VERIFY(svc.isConnected());
        QCOMPARE(svc.reconnectAttempts(), 0);
    }

    // The expected titles show the sender joined to the chat title, and the name alone when the
    // two are equal. Missing or null fields take defaults, and numeric ids become text. announced
    // holds chat id then message id; the rows without a message_new that has both ids expect no
    // announcement.
    void framesShown_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QStringList>("shown"); // title, body, payload
        QTest::addColumn<QString>("entry");     // the info entry that follows
        QTest::addColumn<QStringList>("announced");

        shownRow(
            "notification",
            R"({"type":"notification","data":{"title":"Заказ","body":"Привет","chat_id":"c1","sender_name":"Иван"}})",
            {"Иван в Заказ", "Привет", "c1"}, "🔔 WebSocket уведомление: Заказ - Привет");
        shownRow("notification defaults", R"({"type":"notification","data":{}})", {" в Quillo", "", ""},
                 "🔔 WebSocket уведомление: Quillo - ");
        shownRow(
            "message_new",
            R"({"type":"message_new","data":{"chat_id":"u2i-1","message_id":"m1","text":"Есть?","sender_name":"Ольга","chat_title":"Велосипед"}})",
            {"Ольга в Велосипед", "Есть?", "u2i-1"}, "💬 Новое сообщение через WebSocket: Велосипед - Есть?",
            {"u2i-1", "m1"});
        shownRow("message_new defaults, numeric ids",
                 R"({"type":"message_new","data":{"chat_id":42,"message_id":7,"text":"Есть?"}})",
                 {" в ", "Есть?", "42"}, "💬 Новое сообщение через WebSocket:  - Есть?", {"42", "7"});
        shownRow(
            "sender named by the title once",
            R"({"type":"message_new","data":{"chat_id":"u2u-3","message_id":"m3","text":"Привет","sender_name":"Павел Д.","chat_title":"Павел Д."}})",
            {"Павел Д.", "Привет", "u2u-3"}, "💬 Новое сообщение через WebSocket: Павел Д. - Привет",
            {"u2u-3", "m3"});
        // Lists cannot place it, but it is shown as the relay asks.
        shownRow("message_new without a chat",
                 R"({"type":"message_new","data":{"message_id":"m9","text":"Без чата"}})",
                 {" в ", "Без чата", ""}, "💬 Новое сообщение через WebSocket:  - Без чата");
        shownRow(
            "null fields take the defaults",
            R"({"type":"notification","data":{"title":null,"body":"Ау","chat_id":null,"sender_name":null}})",
            {" в Quillo", "Ау", ""}, "🔔 WebSocket уведомление: Quillo - Ау");
    }
    // Each row expects exactly one popup with one sound, the row's info entry, at most one
    // announcement carrying chat and message id, no error callback, and the channel left intact.
    void framesShown() {
        QFETCH(QString, frame);
        QFETCH(QStringList, shown);
        QFETCH(QString, entry);
        QFETCH(QStringList, announced);

        // The spy is created before the frame is sent, so the announcement cannot be missed.
        QSignalSpy announcements(m_announcer.get(), &Announcer::announced);
        sendAndSettle(frame);
        QVERIFY2(logged(QtInfoMsg, entry), qPrintable(entry));
        QCOMPARE(m_record.shown.size(), 1);
        QCOMPARE(m_record.sounds.size(), 1);
        const auto& n = m_record.shown.first();
        QCOMPARE((QStringList{n.title, n.body, n.payload}), shown);
        QCOMPARE(announcements.size(), announced.isEmpty() ? 0 : 1);
        if (!announced.isEmpty()) {
            QCOMPARE(announcements.first(), (QVariantList{announced[0], announced[1]}));
        }
        QVERIFY(m_errors.isEmpty());
        verifyStillConnected();
    }

    // Frames that show nothing, bad ones among them: dropped with an entry, the channel kept.
    void framesNotShown_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("level"); // QtMsgType
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("error"); // handed to the error callback; empty: none

        // Matched as a prefix, since the text after it carries the reason.
        const QString bad = QStringLiteral("❌ Ошибка обработки WebSocket сообщения: ");
        quietRow("notification without data", R"({"type":"notification"})", QtDebugMsg,
                 R"(📥 Получено WebSocket сообщение: {"type":"notification"})");
        quietRow("message_read", R"({"type":"message_read","data":{"chat_id":5,"message_id":"m9"}})",
                 QtInfoMsg, "👁️ Сообщение прочитано: chat=5, message=m9");
        quietRow("error", R"({"type":"error","message":"boom"})", QtCriticalMsg, "❌ Ошибка от сервера: boom",
                 "boom");
        // The log shows null for the absent message, while the error callback receives a fallback
        // text instead.
        quietRow("error without message", R"({"type":"error"})", QtCriticalMsg, "❌ Ошибка от сервера: null",
                 "Неизвестная ошибка");
        quietRow("pong", R"({"type":"pong"})", QtDebugMsg, "🏓 Получен pong");
        quietRow("unknown type", R"({"type":"typing"})", QtWarningMsg,
                 "⚠️ Неизвестный тип сообщения: typing");
        // A frame with no type is logged as an unknown type with an empty name.
        quietRow("no type", R"({"data":{}})", QtWarningMsg,
                 "⚠️ Неизвестный тип сообщения: ");
        quietRow("not JSON", "hello", QtCriticalMsg, bad);
        quietRow("not an object", "[1,2]", QtCriticalMsg, bad);
        // A type or field of the wrong JSON kind counts as a processing failure, whereas the null
        // fields in framesShown_data take defaults.
        quietRow("numeric type", R"({"type":5})", QtCriticalMsg, bad);
        quietRow("title not text", R"({"type":"notification","data":{"title":5}})", QtCriticalMsg, bad);
        quietRow("text not text", R"({"type":"message_new","data":{"chat_id":"c","text":["x"]}})",
                 QtCriticalMsg, bad);
        quietRow("data not an object", R"({"type":"notification","data":"x"})", QtCriticalMsg, bad);
        // Nothing to show but an empty popup: skipped, and polling announces the message instead.
        const QString blank = QStringLiteral("🔕 Пустое уведомление не показываем: chat=");
        // No text, sender or title leaves nothing to show. The skip entry names the chat id, which
        // is numeric here.
        quietRow("message_new with nothing to show",
                 R"({"type":"message_new","data":{"chat_id":42,"message_id":7}})", QtDebugMsg, blank + "42");
        quietRow(
            "message_new with null fields",
            R"({"type":"message_new","data":{"chat_id":"c9","message_id":null,"text":null,"sender_name":null,"chat_title":null}})",
            QtDebugMsg, blank + "c9");
        // An empty-string title is treated as nothing to show, unlike a null title, which takes
        // the default in framesShown_data.
        quietRow("notification with an empty title and nothing else",
                 R"({"type":"notification","data":{"title":"","body":null,"chat_id":"c8"}})", QtDebugMsg,
                 blank + "c8");
    }
    // Each row expects no popup, sound or announcement, the row's entry at its level, an error
    // list that is empty or exactly the row's error, and a live channel.
    void framesNotShown() {
        QFETCH(QString, frame);
        QFETCH(int, level);
        QFETCH(QString, entry);
        QFETCH(QString, error);

        QSignalSpy announcements(m_announcer.get(), &Announcer::announced);
        sendAndSettle(frame);
        QVERIFY2(logged(QtMsgType(level), entry), qPrintable(entry));
        QVERIFY(m_record.shown.isEmpty());
        QVERIFY(m_record.sounds.isEmpty());
        QCOMPARE(announcements.size(), 0);
        QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error});
        verifyStillConnected();
    }

    // While notifications are off, the message is still handled and logged, but it produces no
    // popup, sound or announcement. After they are switched back on, the next broadcast is shown
    // and announced.
    void switchedOffNotificationsMeanSilence() {
        QSignalSpy announcements(m_announcer.get(), &Announcer::announced);
        subscribeOnConnect();
        connectNow();
        QTRY_COMPARE(m_server.relaySubscriptions().size(), 1);

        QCoro::waitFor(globalSettingsService().setNotificationsEnabled(false));
        QCOMPARE(
            m_server.relayBroadcastNewMessage(kSeller, {"u2i-7", "m-1", "Ещё продаёте?", "Пётр", "Диван"}),
            1);
        // A notification-type frame is sent as well, and it must stay silent too.
        m_server.relaySendRaw(R"({"type":"notification","data":{"title":"Диван","body":"Ау"}})");
        settle();
        QVERIFY(
            logged(QtInfoMsg, QStringLiteral("💬 Новое сообщение через WebSocket: Диван - Ещё продаёте?")));
        QVERIFY(m_record.shown.isEmpty());
        QVERIFY(m_record.sounds.isEmpty());
        QCOMPARE(announcements.size(), 0);

        QCoro::waitFor(globalSettingsService().setNotificationsEnabled(true));
        m_server.relayBroadcastNewMessage(kSeller, {"u2i-7", "m-2", "Торг уместен?", "Пётр", "Диван"});
        settle();
        QCOMPARE(m_record.shown.size(), 1);
        QCOMPARE(m_record.shown[0].title, QStringLiteral("Пётр в Диван"));
        QCOMPARE(m_record.shown[0].payload, QStringLiteral("u2i-7"));
        QCOMPARE(m_record.sounds.size(), 1);
        QCOMPARE(announcements.size(), 1);
        QCOMPARE(announcements[0], (QVariantList{"u2i-7", "m-2"}));
        // Another seller's message does not reach this subscription.
        QCOMPARE(m_server.relayBroadcastNewMessage("demo_alexey_client", {"c", "m", "t", "s", "x"}), 0);
    }

    // The relay echoes the token both in free text and in fields. Every received-frame entry and
    // the server-error entry must show *** in its place, and the error callback must get the
    // masked text.
    void tokensNeverReachTheLog() {
        subscribeOnConnect();
        connectNow();
        QTRY_COMPARE(m_server.relaySubscriptions().size(), 1);
        // A relay that echoes the token, in the masked field and elsewhere.
        m_server.relaySendRaw(
            QStringLiteral(R"({"type":"error","message":"token %1 rejected","data":{"access_token":"%1"}})")
                .arg(m_token));
        m_server.relaySendRaw(QStringLiteral(R"({"type":"ack","access_token":"%1"})").arg(m_token));
        settle();

        QVERIFY(logged(
            QtDebugMsg,
            QStringLiteral(
                R"(📥 Получено WebSocket сообщение: {"type":"error","message":"token *** rejected","data":{"access_token":"***"}})")));
        QVERIFY(logged(QtCriticalMsg, QStringLiteral("❌ Ошибка от сервера: token *** rejected")));
        QVERIFY(
            logged(QtDebugMsg,
                   QStringLiteral(R"(📥 Получено WebSocket сообщение: {"type":"ack","access_token":"***"})")));
        QCOMPARE(m_errors, QStringList{QStringLiteral("token *** rejected")});
        // Guards against a nearly empty log making the token scan below pass without checking
        // anything.
        QVERIFY(m_log.size() > 5);
        for (const LogEntry& e : std::as_const(m_log)) {
            QVERIFY2(!e.text.contains(m_token), qPrintable(e.text));
        }
        for (const QString& line : std::as_const(m_console)) {
            QVERIFY2(!line.contains(m_token), qPrintable(line));
        }
    }

    // However Qt orders its reports (a refused or unresolvable relay ends before it errs), each
    // failed attempt is reported once, with its reason, before the disconnection.
    void everyFailedAttemptIsReportedOnce_data() {
        QTest::addColumn<QString>("base"); // empty: the sandbox relay, refusing the upgrade
        QTest::addColumn<QString>("reason");
        // closedPort is evaluated when the row is built, so the port has already been released
        // before the test runs.
        QTest::newRow("refused port")
            << QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) << "Connection refused";
        QTest::newRow("unresolvable host") << "http://quillo-no-such-host.invalid"
                                           << "Host not found";
        // With an empty reason, contains always succeeds, so only the prefix and a non-empty tail
        // are checked for this row.
        QTest::newRow("refused handshake") << QString() << QString();
    }
    void everyFailedAttemptIsReportedOnce() {
        QFETCH(QString, base);
        QFETCH(QString, reason);
        // An empty base keeps the sandbox address and makes its relay refuse the upgrade; any
        // other base redirects the service.
        if (base.isEmpty()) {
            m_server.relaySetRefusing(true);
        } else {
            AppConfig::instance().relayBase = base;
        }
        svc.connect();
        // The first failure and two reconnection attempts.
        QTRY_VERIFY_WITH_TIMEOUT(m_disconnects >= 3, 10000);
        // Errors, critical error entries and disconnections must all be equal in number, one of
        // each per attempt.
        QCOMPARE(m_errors.size(), m_disconnects);
        QCOMPARE(loggedCount(QtCriticalMsg, QStringLiteral("❌ WebSocket ошибка: ")), m_disconnects);
        const QString prefix = QStringLiteral("WebSocket ошибка: ");
        for (const QString& e : std::as_const(m_errors)) {
            QVERIFY2(e.startsWith(prefix) && e.size() > prefix.size(), qPrintable(e));
            QVERIFY2(e.contains(reason), qPrintable(e));
        }
        QVERIFY(logged(QtInfoMsg, QStringLiteral("🔄 Переподключение через 10 секунд (попытка 2/5)")));
    }

    // The relay's stalling port accepts connections but never completes the handshake. The error
    // must arrive within -5 to +500 ms of the scaled handshake timeout; with the 0.01 scale, a 15
    // s limit would be 150 ms.
    void aStalledHandshakeIsGivenUp() {
        AppConfig::instance().relayBase = QStringLiteral("http://127.0.0.1:%1").arg(relay()->stallingPort());
        QElapsedTimer clock;
        clock.start();
        svc.connect();
        QTRY_COMPARE(relay()->stalledConnections(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 5000);
        const qint64 took = clock.elapsed();
        const int limit = timing::scaledMs(timing::kPushHandshakeTimeout);
        QVERIFY2(took >= limit - 5 && took < limit + 500, qPrintable(QString::number(took)));
        QCOMPARE(m_errors.first(), QStringLiteral("WebSocket ошибка: рукопожатие не завершилось за 15 с"));
        QCOMPARE(m_disconnects, 1);
        QVERIFY(!svc.isConnected());
        QVERIFY(logged(QtInfoMsg, QStringLiteral("🔄 Переподключение через 5 секунд (попытка 1/5)")));

        // The next attempt stalls too; the abandoned connection does not linger beside it.
        QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 2, 5000);
        // At most one stalled connection remains, so the timed-out one was closed when the next
        // attempt began.
        QTRY_VERIFY(relay()->stalledConnections() <= 1);
        // Pointing the config back at the sandbox lets a later attempt connect, after which the
        // attempt counter reads zero.
        AppConfig::instance().relayBase = m_server.baseUrl();
        QTRY_VERIFY_WITH_TIMEOUT(svc.isConnected(), 5000);
        QCOMPARE(svc.reconnectAttempts(), 0);
    }

    void anUnansweredPingClosesTheChannel() {
        QList<qint64> errorAt; // since the epoch, as the relay stamps frames
        // Stamps errors in epoch milliseconds so they can be compared with the relay's frame
        // stamps. It captures the local list, so it is cleared at the end of the test.
        svc.onError = [&](const QString& e) {
            m_errors << e;
            errorAt << QDateTime::currentMSecsSinceEpoch();
        };
        subscribeOnConnect();
        connectNow();
        QTRY_VERIFY(logged(QtDebugMsg, QStringLiteral("🏓 Получен pong")));
        QCOMPARE(m_errors.size(), 0);

        relay()->setAnsweringPings(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 5000);
        QCOMPARE(m_errors.first(), QStringLiteral("WebSocket ошибка: нет ответа на ping за 10 с"));
        QCOMPARE(m_disconnects, 1);
        // Picks the last ping sent at or before the error. The gap from it to the error must be
        // within -10 to +250 ms of the scaled pong timeout.
        qint64 lastPing = 0;
        for (const auto& f : m_server.relayFrames()) {
            if (f.text == kPing && f.receivedAtMs <= errorAt.first()) {
                lastPing = f.receivedAtMs;
            }
        }
        const int bound = timing::scaledMs(timing::kPushPongTimeout);
        const qint64 waited = errorAt.first() - lastPing;
        QVERIFY2(waited >= bound - 10 && waited < bound + 250, qPrintable(QString::number(waited)));

        // Reconnected after the first step; the half-open connection was closed, not left beside.
        relay()->setAnsweringPings(true);
        QTRY_VERIFY(svc.isConnected());
        QTRY_COMPARE(m_server.relayConnectionCount(), 1);
        QTRY_COMPARE(m_server.relaySubscriptions().size(), 1);
        // Three heartbeat periods with pongs answered and no new error show the reconnected
        // channel stays up.
        QTest::qWait(timing::scaledMs(timing::kPushHeartbeat) * 3);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(svc.isConnected());
        svc.onError = nullptr;
    }

    // Once the quick series fails, a slower retry follows. By the seventh error, two give-up
    // entries are expected.
    void afterTheQuickAttemptsItKeepsTryingSlowly() {
        m_server.relaySetRefusing(true);
        svc.connect();
        // Six failures end the quick attempts; the seventh comes after the slow wait.
        QTRY_VERIFY_WITH_TIMEOUT(m_errors.size() >= 7, 20000);
        const int slow = timing::scaledMs(timing::kPushSlowRetry);
        // Index 5 is the sixth failure and index 6 the seventh, so their gap is the slow wait.
        const qint64 gap = m_errorTimes[6] - m_errorTimes[5];
        QVERIFY2(gap >= slow - 5 && gap < slow + 500, qPrintable(QString::number(gap)));
        QCOMPARE(loggedCount(QtCriticalMsg, QStringLiteral("❌ Переподключение прекращено")), 2);
        QVERIFY(svc.isWaitingForSlowRetry());

        // A renewed subscription does not wait for the slow retry.
        m_server.relaySetRefusing(false);
        subscribeOnConnect();
        QElapsedTimer clock;
        clock.start();
        // A subscription made during the slow wait starts a connection at once. It must connect in
        // under half the slow wait, and that clears both the counter and the waiting state.
        svc.subscribeToAccount(kSeller, m_token);
        QTRY_VERIFY(svc.isConnected());
        QVERIFY2(clock.elapsed() < slow / 2, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(m_server.relaySubscriptions().size(), 1);
        QCOMPARE(svc.reconnectAttempts(), 0);
        QVERIFY(!svc.isWaitingForSlowRetry());
    }

    void notificationsNameTheirAccount_data() {
        // The second account's name; none: Мария is the only account.
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<QString>("mariaBody");
        QTest::addColumn<QString>("secondBody");
        QTest::newRow("one account: no label") << QString() << "Ещё продаёте?" << QString();
        QTest::newRow("two accounts: labelled") << "Алексей Петров"
                                                << "Мария Иванова: Ещё продаёте?"
                                                << "Алексей Петров: Торг?";
        // Two subscriptions at the relay, each message addressed to its own account.
        QTest::newRow("two accounts of one name") << "Мария Иванова"
                                                  << "Мария Иванова: Ещё продаёте?"
                                                  << "Мария Иванова: Торг?";
    }
    void notificationsNameTheirAccount() {
        QFETCH(QString, secondName);
        QFETCH(QString, mariaBody);
        QFETCH(QString, secondBody);
        // The rows show the body gaining a "label: " prefix only when two labels are set, even
        // when both labels are the same name.
        const bool several = !secondName.isEmpty();
        const QString alexey = QStringLiteral("demo_alexey_client");
        QHash<QString, QString> labels{{kSeller, QStringLiteral("Мария Иванова")}};
        if (several) {
            labels.insert(alexey, secondName);
        }
        svc.setAccountLabels(labels);
        const QString alexeyToken = issueToken(alexey);
        // Subscribes both accounts on each connection when there are two; captures copies of the
        // token and flag.
        svc.onConnected = [this, several, alexey, alexeyToken] {
            svc.subscribeToAccount(kSeller, m_token);
            if (several) {
                svc.subscribeToAccount(alexey, alexeyToken);
            }
        };
        connectNow();
        QTRY_COMPARE(m_server.relaySubscriptions().size(), several ? 2 : 1);

        QCOMPARE(
            m_server.relayBroadcastNewMessage(kSeller, {"u2i-7", "m-1", "Ещё продаёте?", "Пётр", "Диван"}),
            1);
        settle();
        QCOMPARE(m_record.shown.size(), 1);
        QCOMPARE(m_record.shown[0].title, QStringLiteral("Пётр в Диван"));
        QCOMPARE(m_record.shown[0].body, mariaBody);
        // The payload carries both the chat id and the account id of the subscription the message
        // came in on.
        NotificationService::TapTarget target = NotificationService::parsePayload(m_record.shown[0].payload);
        QCOMPARE(target.chatId, QStringLiteral("u2i-7"));
        QCOMPARE(target.accountId, kSeller);
        if (several) {
            QCOMPARE(m_server.relayBroadcastNewMessage(alexey, {"u2i-9", "m-2", "Торг?", "Ира", "Стул"}), 1);
            settle();
            QCOMPARE(m_record.shown.size(), 2);
            QCOMPARE(m_record.shown[1].body, secondBody);
            target = NotificationService::parsePayload(m_record.shown[1].payload);
            QCOMPARE(target.chatId, QStringLiteral("u2i-9"));
            QCOMPARE(target.accountId, alexey);
        }
    }

    // The last event id the relay sent for an account goes back with its next subscription, and
    // a message the relay sends again after a reconnection is shown once.
    void resumesAfterTheLastEventAndDropsRepeats() {
        svc.setAccountLabels({{kSeller, QStringLiteral("Мария Иванова")}});
        subscribeOnConnect();
        connectNow();
        QTRY_COMPARE(m_server.relaySubscriptions().size(), 1);
        QCOMPARE(framesOfType("subscribe").size(), 1);
        QVERIFY(!framesOfType("subscribe").first().contains("last_event_id"));

        QSignalSpy changes(&ChatEvents::instance(), &ChatEvents::chatChanged);
        const QString frame = QStringLiteral(
            R"({"type":"message_new","data":{"chat_id":"u2i-5","message_id":"m-%1","text":"Привет","account_id":"%2","event_id":"%3"}})");
        // The second and third frames share an event id. The read frame has its own, later, event
        // id.
        m_server.relaySendRaw(frame.arg(1).arg(kSeller, "1700000000000-0"));
        m_server.relaySendRaw(frame.arg(2).arg(kSeller, "1700000000001-0"));
        m_server.relaySendRaw(frame.arg(2).arg(kSeller, "1700000000001-0")); // resent
        m_server.relaySendRaw(
            QStringLiteral(
                R"({"type":"message_read","data":{"chat_id":"u2i-5","message_id":"m-2","account_id":"%1","event_id":"1700000000002-0"}})")
                .arg(kSeller));
        settle();
        // Handed on as it came; shown once.
        QCOMPARE(changes.size(), 3);
        QCOMPARE(m_record.shown.size(), 2);
        // The stored id is the read frame's, so read events advance it as well as new messages.
        QCOMPARE(svc.lastEventId(kSeller), QStringLiteral("1700000000002-0"));

        // Frames are cleared before the drop, so the only subscribe frame found afterwards is the
        // one sent on reconnection.
        m_server.relayClearFrames();
        m_server.relayDropAll();
        QTRY_VERIFY(m_disconnects == 1 && svc.isConnected());
        QTRY_COMPARE(framesOfType("subscribe").size(), 1);
        const QJsonObject data = QJsonDocument::fromJson(framesOfType("subscribe").first().toUtf8())
                                     .object()
                                     .value("data")
                                     .toObject();
        QCOMPARE(data.value("last_event_id").toString(), QStringLiteral("1700000000002-0"));
        QCOMPARE(data.value("account_id").toString(), kSeller);
    }

    // What a long run keeps adding stays within its bound.
    void announcedMessagesAndTokensStayBounded() {
        connectNow();
        // With kMaxAnnounced + 5 messages, the first five, c0 through c4, are evicted and c5
        // onward remain.
        const int total = int(Announcer::kMaxAnnounced) + 5;
        for (int i = 0; i < total; ++i) {
            m_server.relaySendRaw(
                QStringLiteral(
                    R"({"type":"message_new","data":{"chat_id":"c%1","message_id":"m%1","text":"Привет"}})")
                    .arg(i));
        }
        settle();
        QCOMPARE(m_record.shown.size(), total);
        QCOMPARE(m_announcer->announcedCount(), Announcer::kMaxAnnounced);
        QVERIFY(!m_announcer->wasAnnounced("c0", "m0")); // the oldest are forgotten
        QVERIFY(!m_announcer->wasAnnounced("c4", "m4"));
        QVERIFY(m_announcer->wasAnnounced("c5", "m5"));
        QVERIFY(m_announcer->wasAnnounced(QStringLiteral("c%1").arg(total - 1),
                                          QStringLiteral("m%1").arg(total - 1)));

        // A renewed token replaces the account's earlier one in the mask list.
        svc.subscribeToAccount(kSeller, QStringLiteral("first-token-aaaa"));
        svc.subscribeToAccount(kSeller, QStringLiteral("second-token-bbbb"));
        // The second token for the same account replaces the first, so only the second is still
        // masked.
        QCOMPARE(pushlog::secretCount(), 1);
        QCOMPARE(pushlog::redact("first-token-aaaa second-token-bbbb"),
                 QStringLiteral("first-token-aaaa ***"));
        // Many accounts: only the most recent are kept.
        const int owners = int(pushlog::kMaxSecrets) + 10;
        for (int i = 0; i < owners; ++i) {
            pushlog::rememberSecret(QStringLiteral("account-%1").arg(i),
                                    QStringLiteral("token-%1-xyz").arg(i));
        }
        QCOMPARE(pushlog::secretCount(), pushlog::kMaxSecrets);
        QCOMPARE(pushlog::redact("token-0-xyz"), QStringLiteral("token-0-xyz"));
        QCOMPARE(pushlog::redact(QStringLiteral("token-%1-xyz").arg(owners - 1)), pushlog::kMask);
    }
};

// Creates the application object and runs every private slot in declaration order. The moc include
// is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPushChannel)
#include "tst_push_channel.moc"
