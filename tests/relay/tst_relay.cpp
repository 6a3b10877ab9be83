// quillo-relay end to end: a real redis-server, two relay instances (A and B) and the sandbox as
// the marketplace. The sandbox is told (as a load balancer would route it) to deliver webhooks to
// B, while the desktops sit on A.
#include "relay_fixture.h"
#include "sandbox_server.h"
#include "webhook_path.h"

#include <sodium.h>

#include <QRegularExpression>
#include <QUrlQuery>

using namespace relaytest;

// One instance of this class holds every fixture the slots share: the sandbox marketplace, one
// redis-server, relay instances A and B and a single network manager. QtTest runs the private
// slots in declaration order, and later slots build on what earlier ones left behind: tokens the
// sandbox expired, webhooks already registered for a seller, a Redis that was restarted, and
// finally A stopped. Sellers are addressed by index, and the tests take care to give fresh webhook
// state to the ones that need it.
class TestRelay : public QObject {
    Q_OBJECT

private:
    SandboxServer m_sandbox;
    RedisProcess m_redis;
    RelayProcess m_a;
    RelayProcess m_b;
    // A single manager for every HTTP call in the class. Each call to http() blocks on its own
    // reply, so the calls never overlap.
    QNetworkAccessManager m_net;
    // Ports are chosen in initTestCase before either relay starts, because settings() writes B's
    // port into every instance's public base.
    quint16 m_portA = 0;
    quint16 m_portB = 0;
    // A fixed port for A's metrics listener only; every other instance gets a fresh one, so
    // metricsOfA() always reads instance A.
    quint16 m_metricsA = 0;
    // cleanupTestCase checks that none of these appear in either relay's log, so every token a
    // slot asks for must pass through token().
    QStringList m_tokens; // every token issued in this run

    // Indexes into the sandbox's seller list. After initTestCase that list holds seven entries,
    // and the two added there come last.
    const SandboxServer::Seller& seller(int i) const { return m_sandbox.sellers().at(i); }
    // The seller's numeric profile id written in decimal. Webhook paths and the Redis stream and
    // channel keys use it in this form.
    QString userId(int i) const { return QString::number(seller(i).profile.value("id").toInteger()); }

    // Fetches a fresh token from the sandbox with a client-credentials grant, posted as a form. If
    // the reply carries no access_token, the result is an empty string, and it is still recorded.
    QString token(int i) {
        QUrlQuery form;
        form.addQueryItem("grant_type", "client_credentials");
        form.addQueryItem("client_id", seller(i).clientId);
        form.addQueryItem("client_secret", seller(i).clientSecret);
        const HttpResult r =
            http(m_net, "POST", m_sandbox.baseUrl() + "/token", form.toString(QUrl::FullyEncoded).toUtf8(),
                 "application/x-www-form-urlencoded");
        const QString t = QJsonDocument::fromJson(r.body).object().value("access_token").toString();
        m_tokens.append(t);
        return t;
    }

    // The relay's settings as lower-case keys. RelayProcess::start upper-cases each key and
    // prefixes it with QUILLO_RELAY_. The public base is always B's address, whichever instance is
    // started, so webhooks registered by A point at B; this is how the test plays the load
    // balancer. The small limits are the bounds the later slots check: three subscriptions, 5
    // frames per second, 4 s idle, 3 s drain, a 256 KiB outbox and a cap of 20 pending
    // connections.
    QMap<QString, QString> settings(const QString& instance) const {
        return {{"instance", instance},
                {"public_base", QStringLiteral("http://127.0.0.1:%1").arg(m_portB)},
                {"redis", QStringLiteral("127.0.0.1:%1").arg(m_redis.port())},
                {"marketplace", m_sandbox.baseUrl()},
                {"max_subscriptions", "3"},
                {"max_frames_per_second", "5"},
                {"idle_timeout_ms", "4000"},
                {"shutdown_grace_ms", "3000"},
                {"redis_timeout_ms", "1000"},
                {"max_outbox_bytes", "262144"},
                {"write_timeout_ms", "1000"},
                {"max_pending_connections", "20"},
                {"request_timeout_ms", "1500"},
                {"drain_ms", "3000"},
                {"previous_secrets", kOldSecret},
                {"previous_public_bases", kOldBase},
                {"metrics_listen",
                 QStringLiteral("127.0.0.1:%1").arg(instance == "a" ? m_metricsA : freePort())}};
    }

    bool startRelay(RelayProcess& relay, quint16 port, const QString& instance) {
        return startRelay(relay, port, settings(instance));
    }
    // RelayProcess::start only waits for the "listening on port" line. The slots show /healthz
    // answering 200 only while Redis can be reached, so polling it here also waits for the Redis
    // connection. The result is false if neither happens within about 5 s.
    bool startRelay(RelayProcess& relay, quint16 port, const QMap<QString, QString>& conf) {
        if (!relay.start(QStringLiteral(QUILLO_RELAY_BIN), port, conf))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (http(m_net, "GET", relay.base() + "/healthz").status == 200)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // A client on `relay` subscribed for seller i; fails the test unless the relay accepted it.
    std::unique_ptr<Client> subscribed(RelayProcess& relay, int i, const QString& label,
                                       bool* instant = nullptr) {
        // The result is null, not a failed check: callers QVERIFY it. A time-out in waitFor gives
        // an empty object, whose account_id reads as an empty string, so it never equals a
        // non-empty label.
        auto client = std::make_unique<Client>();
        if (!client->open(relay.wsUrl()))
            return nullptr;
        client->subscribe(label, token(i));
        const QJsonObject answer = client->waitFor("subscribed");
        if (answer.value("data").toObject().value("account_id").toString() != label)
            return nullptr;
        // The instant flag is written only when the subscription was accepted. webhookRotation
        // relies on this: it starts the flag at the opposite of what it expects.
        if (instant)
            *instant = answer.value("data").toObject().value("instant").toBool();
        return client;
    }

    // Passed to every instance as the previous secret and the previous public base.
    // webhookRotation registers webhooks under them to play registrations made before a rotation.
    static inline const QString kOldSecret = QStringLiteral("old-secret-0123456789abcdef-0123456789");
    static inline const QString kOldBase = QStringLiteral("http://old-relay.example");
    // The same path function the relay uses. Judging by the cases in healthAndUnknownPaths, it
    // takes the form /webhook/<user id>/<64 hex characters>, derived from the secret. Two
    // different secrets therefore give two paths for one user.
    QString pathOf(const QString& secret, int i) const {
        return QString::fromStdString(relay::webhookPath(secret.toStdString(), userId(i).toStdString()));
    }
    // Metrics live only on the separate metrics listener; the public port answers 404 for
    // /metrics.
    HttpResult metricsOfA() {
        return http(m_net, "GET", QStringLiteral("http://127.0.0.1:%1/metrics").arg(m_metricsA));
    }
    // Reads one unlabelled sample from the Prometheus text format. The space after the name keeps
    // both labelled series (name{...}) and longer names that share the prefix from matching. For
    // example, "quillo_relay_connections 3" gives 3, while "quillo_relay_connections_total 5" is
    // skipped. The result is -1 when the name is absent.
    static qint64 metricValue(const QByteArray& text, const QByteArray& name) {
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith(name + ' '))
                return line.mid(name.size() + 1).toLongLong();
        }
        return -1;
    }

    // The first URL the sandbox holds for the seller, or empty when none is registered. Callers
    // check for empty before posting to it.
    QString webhookOf(int i) const {
        const QStringList urls = m_sandbox.webhookUrls(seller(i).clientId);
        return urls.isEmpty() ? QString() : urls.first();
    }

    // A marketplace delivery of one message record.
    static QByteArray delivery(const QJsonObject& value) {
        // A delivery envelope in compact JSON with a fixed delivery id and timestamp. Only the
        // message record inside it changes from call to call.
        return QJsonDocument(QJsonObject{{"id", "d1"},
                                         {"version", "v3.0.0"},
                                         {"timestamp", 1},
                                         {"payload", QJsonObject{{"type", "message"}, {"value", value}}}})
            .toJson(QJsonDocument::Compact);
    }
    // A buyer's message of seller i into `chat`, or (read) the read mark of it.
    QByteArray buyerMessage(int i, const QString& chat, const QString& id, const QString& text,
                            bool read = false) const {
        // author_id 1 differs from the seller's user_id, so the relay treats the record as the
        // buyer's and announces it. Compare the "own" record in webhookOnBReachesClientOnA, which
        // is dropped. With read set, the read field carries a timestamp instead of null, and the
        // relay answers with message_read instead of message_new.
        return delivery(QJsonObject{{"id", id},
                                    {"chat_id", chat},
                                    {"user_id", seller(i).profile.value("id").toInteger()},
                                    {"author_id", 1},
                                    {"type", "text"},
                                    {"created", 1},
                                    {"read", read ? QJsonValue(1700000000) : QJsonValue(QJsonValue::Null)},
                                    {"content", QJsonObject{{"text", text}}}});
    }
    static QString eventIdOf(const QJsonObject& frame) {
        // Empty when the frame carries no event id, including the empty object a timed-out waitFor
        // returns.
        return frame.value("data").toObject().value("event_id").toString();
    }
    // Stream ids as numbers, to compare their order.
    static QPair<qint64, qint64> idOrder(const QString& id) {
        // Redis stream ids have the form "<ms>-<seq>". Splitting them into a pair of numbers
        // orders them the way the stream does: "999-0" comes before "1000-0", which comparing the
        // strings would get wrong. Anything else becomes (-1,-1), which sorts before every real
        // id; that is why the resume slot checks first > 0.
        const QStringList parts = id.split('-');
        return parts.size() == 2 ? qMakePair(parts[0].toLongLong(), parts[1].toLongLong())
                                 : qMakePair(-1LL, -1LL);
    }
    bool healthy(RelayProcess& relay) { return http(m_net, "GET", relay.base() + "/healthz").status == 200; }

private slots:
    // Order matters. Redis must be up before either relay, because startRelay waits for /healthz.
    // B's port and A's metrics port must be chosen before A starts, because settings("a") embeds
    // both.
    void initTestCase() {
        if (RedisProcess::binary().isEmpty())
            QSKIP("redis-server is not installed");
        // The sandbox reports 0 when it could not start.
        QVERIFY(m_sandbox.start() != 0);
        // Sellers of their own for the tests that need a fresh webhook state (5 and 6).
        for (int n : {1, 2}) {
            SandboxServer::Seller extra;
            // The two extra sellers get profile ids 10000101 and 10000102, and client ids of their
            // own. No webhook is registered for them until a slot subscribes.
            extra.clientId = QStringLiteral("relay_extra_%1_client").arg(n);
            extra.clientSecret = QStringLiteral("relay_extra_%1_secret").arg(n);
            extra.profile = QJsonObject{{"id", 10000100 + n}, {"name", QStringLiteral("Продавец %1").arg(n)}};
            m_sandbox.addSeller(extra);
        }
        QCOMPARE(m_sandbox.sellers().size(), 7);
        // sodium_init returns 0, or 1 if it was already initialised, and -1 on failure; hence >=
        // 0.
        QVERIFY(sodium_init() >= 0);
        QVERIFY(m_redis.start());
        m_portA = freePort();
        m_metricsA = freePort();
        m_portB = freePort();
        QVERIFY(startRelay(m_a, m_portA, "a"));
        QVERIFY(startRelay(m_b, m_portB, "b"));
    }

    void healthAndUnknownPaths() {
        const HttpResult health = http(m_net, "GET", m_a.base() + "/healthz");
        QCOMPARE(health.status, 200);
        QCOMPARE(QJsonDocument::fromJson(health.body).object().value("status").toString(),
                 QStringLiteral("ok"));
        // Counts are for the operators' metrics address only.
        QVERIFY(!health.body.contains("connections"));
        // The public port does not expose metrics; only the listener at m_metricsA does, as read
        // just below.
        QCOMPARE(http(m_net, "GET", m_a.base() + "/metrics").status, 404);
        const HttpResult metrics = metricsOfA();
        QCOMPARE(metrics.status, 200);
        // 1 while A holds a working Redis connection.
        QCOMPARE(metricValue(metrics.body, "quillo_relay_redis_up"), 1);
        QVERIFY(metricValue(metrics.body, "quillo_relay_connections") >= 0);
        // The +Inf bucket of the latency histogram is checked only for presence, so it can pass
        // before any delivery has been made.
        QVERIFY(metrics.body.contains("quillo_relay_delivery_latency_ms_bucket{le=\"+Inf\"}"));

        // A well-formed webhook prefix for seller 0. Appending 64 'a' characters gives a path of
        // the right shape that does not match the secret-derived one.
        const QString valid = m_a.base() + "/webhook/" + userId(0) + "/";
        const QString hex64 = QString(64, QLatin1Char('a'));
        struct Case {
            QByteArray method;
            QString url;
            int status;
        };
        // Every malformed case gets the same 404 as a path that does not exist at all, so a wrong
        // HMAC is answered no differently from an unknown path.
        const QList<Case> cases = {
            {"POST", m_a.base() + "/nothing", 404},
            {"POST", m_a.base() + "/webhook", 404},
            {"POST", valid + hex64, 404},                        // wrong HMAC
            {"POST", m_a.base() + "/webhook/abc/" + hex64, 404}, // not a user id
            {"GET", m_a.base() + "/ws", 404},                    // not an upgrade
        };
        for (const Case& c : cases)
            QCOMPARE(http(m_net, c.method, c.url, "{}").status, c.status);
    }

    void refusedTokens_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("made up") << "made up";
        QTest::newRow("expired") << "expired";
    }
    void refusedTokens() {
        // "expired" takes a real token first (token() also records it) and then has the sandbox
        // expire the tokens; "made up" was never issued.
        QFETCH(QString, kind);
        QString bad = QStringLiteral("not-a-token-5f3a9c2e");
        if (kind == "expired") {
            bad = token(0);
            m_sandbox.expireTokens();
        }
        Client client;
        QVERIFY(client.open(m_a.wsUrl()));
        // Cleared after the socket opens, so only requests caused by the three subscribe attempts
        // below are counted.
        m_sandbox.clearRequests();
        // Asked again, the relay remembers the refusal instead of asking the marketplace.
        for (int attempt = 0; attempt < 3; ++attempt) {
            client.subscribe("acc-bad", bad);
            const QJsonObject error = client.waitFor("error");
            QCOMPARE(error.value("account_id").toString(), QStringLiteral("acc-bad"));
            QVERIFY(error.value("message").toString().contains(QStringLiteral("отклонена")));
        }
        // Counts sandbox requests that presented this exact bearer token. One request for three
        // attempts shows the relay kept the refusal instead of asking the sandbox again.
        int asked = 0;
        for (const SandboxServer::Request& r : m_sandbox.requests())
            asked += r.headers.value("authorization") == "Bearer " + bad ? 1 : 0;
        QCOMPARE(asked, 1);
        // Gives a late "subscribed" frame time to arrive before checking that none came.
        QTest::qWait(200);
        QCOMPARE(client.framesOf("subscribed"), 0);
        // The token never reaches a log line.
        QVERIFY(!m_a.log().contains(bad.toUtf8()));
        // Ping still answered: the connection stays.
        client.send({{"type", "ping"}});
        QVERIFY(!client.waitFor("pong").isEmpty());
    }

    void webhookOnBReachesClientOnA() {
        bool instant = false;
        // instant is true once the relay has a webhook of its own registered for the seller;
        // foreignWebhookLeftAlone shows the false case.
        auto client = subscribed(m_a, 0, "label-0", &instant);
        QVERIFY(client);
        QVERIFY(instant);
        // Registered on the marketplace under B's public address and the user's own path.
        const QString url = webhookOf(0);
        // B's base, because every instance's public base is B.
        QVERIFY(url.startsWith(m_b.base() + "/webhook/" + userId(0) + "/"));
        QVERIFY(QRegularExpression("/[0-9a-f]{64}$").match(url).hasMatch());

        // Timed from the sandbox storing the message to the frame on A. That path runs from the
        // sandbox's webhook to B, through Redis, to A and on to the desktop, and must take under a
        // second.
        QElapsedTimer t;
        t.start();
        const QJsonObject stored = m_sandbox.addBuyerMessage(
            seller(0).clientId, 0, QStringLiteral("Ещё актуально? 🙂"));
        const QJsonObject frame = client->waitFor("message_new");
        const qint64 ms = t.elapsed();
        QVERIFY2(!frame.isEmpty(), "no message_new");
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        const QJsonObject data = frame.value("data").toObject();
        QCOMPARE(data.value("text").toString(), QStringLiteral("Ещё актуально? 🙂"));
        QCOMPARE(data.value("chat_id").toString(), stored.value("chat_id").toString());
        // toVariant().toString() compares the stored id whether the sandbox keeps it as a number
        // or as a string.
        QCOMPARE(data.value("message_id").toString(), stored.value("id").toVariant().toString());
        QCOMPARE(data.value("account_id").toString(), QStringLiteral("label-0"));
        QVERIFY(!data.value("chat_title").toString().isEmpty());
        QVERIFY(!data.value("sender_name").toString().isEmpty());
        // B answered the marketplace.
        QTRY_VERIFY(!m_sandbox.webhookDeliveries().isEmpty());
        QCOMPARE(m_sandbox.webhookDeliveries().last().status, 200);

        // The account holder's own message is not announced; a read mark is.
        const QString chat = stored.value("chat_id").toString();
        auto delivery = [&](const QJsonObject& value) {
            return QJsonDocument(QJsonObject{{"id", "d1"},
                                             {"version", "v3.0.0"},
                                             {"timestamp", 1},
                                             {"payload", QJsonObject{{"type", "message"}, {"value", value}}}})
                .toJson(QJsonDocument::Compact);
        };
        const qint64 uid = seller(0).profile.value("id").toInteger();
        // author_id equals user_id: the account holder wrote this message, so the relay must not
        // send message_new for it.
        QJsonObject own{{"id", "own-1"},
                        {"chat_id", chat},
                        {"user_id", uid},
                        {"author_id", uid},
                        {"type", "text"},
                        {"created", 1},
                        {"read", QJsonValue::Null},
                        {"content", QJsonObject{{"text", "мой ответ"}}}};
        // Posted straight to the registered URL, without going through the sandbox's own delivery.
        QCOMPARE(http(m_net, "POST", url, delivery(own)).status, 200);
        // Built from the own record but with a new id, a buyer author and a read timestamp, so it
        // counts as a read mark.
        QJsonObject read = own;
        read["id"] = "in-7";
        read["author_id"] = 1;
        read["read"] = 1700000000;
        QCOMPARE(http(m_net, "POST", url, delivery(read)).status, 200);
        const QJsonObject readFrame = client->waitFor("message_read");
        QCOMPARE(readFrame.value("data").toObject().value("message_id").toString(), QStringLiteral("in-7"));
        // Still one message_new: neither the own message nor the read mark added one.
        QCOMPARE(client->framesOf("message_new"), 1);

        // A body over the bound is refused without reaching anyone; the marketplace's own probe passes.
        QCOMPARE(http(m_net, "POST", url, QByteArray(70 * 1024, 'x')).status, 413);
        QCOMPARE(http(m_net, "POST", url, "{}").status, 200);
        // Waits before counting, so a frame sent late would show up.
        QTest::qWait(200);
        QCOMPARE(client->framesOf("message_new"), 1);
    }

    // A desktop away while messages came, and Redis restarted meanwhile: on its return it names
    // the last event it saw and gets the rest, in the order the relay acknowledged them.
    void resumeAcrossReconnectAndRedisRestart() {
        // Seller 2 is used here and again in redisFaults.
        const int i = 2;
        auto first = subscribed(m_a, i, "resume");
        QVERIFY(first);
        const QString url = webhookOf(i);
        QVERIFY(!url.isEmpty());
        QCOMPARE(http(m_net, "POST", url, buyerMessage(i, "resume-chat", "r-1", "первое")).status, 200);
        const QJsonObject seen = first->waitFor("message_new");
        // The event id of the one message this desktop saw; the returning client resumes from it.
        const QString lastSeen = eventIdOf(seen);
        QVERIFY2(idOrder(lastSeen).first > 0, qPrintable(lastSeen));
        // Destroys the first client, so no desktop is subscribed on A while the next three
        // messages are acknowledged.
        first.reset();

        const QStringList missed{"второе", "третье", "четвёртое"};
        for (int k = 0; k < missed.size(); ++k) {
            const QString id = QStringLiteral("r-%1").arg(k + 2);
            QCOMPARE(http(m_net, "POST", url, buyerMessage(i, "resume-chat", id, missed[k])).status, 200);
        }
        // Same port and same data folder. The append-only file is written before each answer, so
        // events Redis acknowledged survive the restart.
        QVERIFY(m_redis.restart());
        // Both instances must reconnect to Redis before the desktop returns.
        QTRY_VERIFY_WITH_TIMEOUT(healthy(m_a) && healthy(m_b), 10000);

        Client back;
        QVERIFY(back.open(m_a.wsUrl()));
        back.subscribe("resume", token(i), lastSeen);
        QVERIFY(!back.waitFor("subscribed").isEmpty());
        QString previous = lastSeen;
        for (const QString& text : missed) {
            const QJsonObject frame = back.waitFor("message_new");
            QCOMPARE(frame.value("data").toObject().value("text").toString(), text);
            // Each replayed event id must be strictly after the one before it, starting from
            // lastSeen.
            QVERIFY(idOrder(previous) < idOrder(eventIdOf(frame)));
            previous = eventIdOf(frame);
        }
        // A desktop that names no event gets nothing old; both get what comes next, once.
        Client fresh;
        QVERIFY(fresh.open(m_a.wsUrl()));
        fresh.subscribe("fresh", token(i));
        QVERIFY(!fresh.waitFor("subscribed").isEmpty());
        QCOMPARE(http(m_net, "POST", url, buyerMessage(i, "resume-chat", "r-5", "пятое")).status, 200);
        for (Client* c : {&back, &fresh}) {
            const QJsonObject frame = c->waitFor("message_new");
            QCOMPARE(frame.value("data").toObject().value("text").toString(), QStringLiteral("пятое"));
        }
        QTest::qWait(200);
        // back got 3 replayed messages plus the new one; fresh only got the new one.
        QCOMPARE(back.framesOf("message_new"), 4);
        QCOMPARE(fresh.framesOf("message_new"), 1);
    }

    // A burst into a chat the relay has not looked up yet: one look-up, the messages in order,
    // and each read mark after the message it marks, whatever chat it is in.
    void readNeverOvertakesItsMessage() {
        // Seller 3 is shared with marketplaceRequestsShareAConnection and
        // forgedEventsAreNotDelivered; each of them uses its own chat names.
        const int i = 3;
        auto client = subscribed(m_a, i, "order");
        QVERIFY(client);
        const QString url = webhookOf(i);
        QVERIFY(!url.isEmpty());
        // Every GET under the accounts path is delayed 300 ms, so the chat look-up is still in
        // flight while the whole burst arrives. Without the delay the ordering would not be
        // tested.
        SandboxServer::Override slow;
        slow.delayMs = 300;
        m_sandbox.setOverride("GET", "/messenger/v2/accounts/*", slow);
        // Cleared so the look-up count below only sees this burst.
        m_sandbox.clearRequests();
        struct Step {
            QString chat;
            QString id;
            bool read;
        };
        QList<Step> steps;
        // 20 messages b-0 to b-19 into one chat, then the read mark of the last one, then a
        // message and its read mark in a second chat.
        for (int k = 0; k < 20; ++k)
            steps.append({"burst-chat", QStringLiteral("b-%1").arg(k), false});
        steps.append({"burst-chat", "b-19", true});
        steps.append({"other-chat", "o-1", false});
        steps.append({"other-chat", "o-1", true});
        for (const Step& step : steps)
            QCOMPARE(http(m_net, "POST", url, buyerMessage(i, step.chat, step.id, step.id, step.read)).status,
                     200);
        // Two read frames means both chats have been fully delivered. The delay is removed only
        // afterwards, so later slots are not slowed.
        QTRY_VERIFY_WITH_TIMEOUT(client->framesOf("message_read") == 2, 10000);
        m_sandbox.clearOverrides();

        // "message_" is 8 characters, so mid(8) turns message_new into "new" and message_read into
        // "read".
        QStringList order; // "new:<id>" / "read:<id>" as they arrived
        for (const QJsonObject& f : client->frames()) {
            const QString type = f.value("type").toString();
            if (type == "message_new" || type == "message_read")
                order.append(type.mid(8) + ":" + f.value("data").toObject().value("message_id").toString());
        }
        QStringList expected;
        for (const Step& step : steps)
            expected.append((step.read ? "read:" : "new:") + step.id);
        // The frames must come in exactly the posting order: no read mark overtakes its message,
        // even while a look-up is pending.
        QCOMPARE(order, expected);
        int lookups = 0;
        for (const SandboxServer::Request& r : m_sandbox.requests())
            lookups += r.path.endsWith("/chats/burst-chat") ? 1 : 0;
        // One look-up for the 21 events in burst-chat.
        QCOMPARE(lookups, 1);
    }

    // Look-ups of many chats and a second subscription: each request of A reaches the marketplace
    // over the connection the ones before it used (the sandbox tells connections apart by the
    // client's port).
    void marketplaceRequestsShareAConnection() {
        const int i = 3;
        auto client = subscribed(m_a, i, "pooled");
        QVERIFY(client);
        const QString url = webhookOf(i);
        QVERIFY(!url.isEmpty());
        // Cleared after the first subscription, so its own account request is not counted; the
        // second subscription's is.
        m_sandbox.clearRequests();
        const int chats = 12;
        // Twelve chats the relay has not seen. The chat id is also the message id, and each chat
        // needs its own look-up.
        for (int k = 0; k < chats; ++k) {
            const QString chat = QStringLiteral("pool-chat-%1").arg(k);
            QCOMPARE(http(m_net, "POST", url, buyerMessage(i, chat, chat, "привет")).status, 200);
        }
        QTRY_COMPARE_WITH_TIMEOUT(client->framesOf("message_new"), qsizetype(chats), 10000);
        // A second label for the same seller makes the relay ask for /core/v1/accounts/self once
        // more; that request is the "+ 1" below.
        auto second = subscribed(m_a, i, "pooled-2");
        QVERIFY(second);
        int asked = 0;
        QSet<quint16> connections;
        for (const SandboxServer::Request& r : m_sandbox.requests()) {
            if (r.path.contains("/chats/pool-chat-") || r.path == "/core/v1/accounts/self") {
                ++asked;
                connections.insert(r.peerPort);
            }
        }
        QCOMPARE(asked, chats + 1);
        // All 13 requests came from one client port, so A reused a single connection to the
        // marketplace.
        QCOMPARE(connections.size(), 1);
    }

    // The marketplace delivers a message again (it saw no 200): the desktop is told once. "late":
    // Redis stalls past the time-out while it holds the first write, so B answers 503 and Redis
    // keeps the event all the same once it runs again.
    void repeatedDeliveryReachesTheDesktopOnce_data() {
        QTest::addColumn<bool>("late");
        QTest::newRow("repeat") << false;
        QTest::newRow("retry after a late 503") << true;
    }
    void repeatedDeliveryReachesTheDesktopOnce() {
        QFETCH(bool, late);
        // Seller 5 is one of the extra sellers, so no earlier slot has written anything for it.
        const int i = 5;
        auto client = subscribed(m_a, i, "once");
        QVERIFY(client);
        const QString url = webhookOf(i);
        QVERIFY(!url.isEmpty());
        // Separate message ids per row, so the second row cannot take the first row's event for a
        // repeat.
        const QString id = late ? QStringLiteral("late-1") : QStringLiteral("repeat-1");
        const QByteArray body = buyerMessage(i, "once-chat", id, "один раз");
        if (late) {
            // SIGSTOP while the webhook is posted: B waits past redis_timeout_ms (1000) and
            // answers 503. The write it sent still sits on the paused Redis's socket, and Redis
            // applies it once SIGCONT resumes it.
            m_redis.pause(true);
            const int status = http(m_net, "POST", url, body).status;
            m_redis.pause(false);
            QCOMPARE(status, 503);
            QTRY_VERIFY_WITH_TIMEOUT(healthy(m_a) && healthy(m_b), 10000);
        } else {
            QCOMPARE(http(m_net, "POST", url, body).status, 200);
        }
        // The marketplace's repeat of the same body. It is acknowledged but must not reach the
        // desktop a second time.
        QCOMPARE(http(m_net, "POST", url, body).status, 200);
        // A later message marks the end: everything before it has gone out.
        const QString after = id + "-after";
        // A message posted after the repeat. Once it has arrived, anything from the repeat would
        // already have arrived too, so counting the first id afterwards is final.
        QCOMPARE(http(m_net, "POST", url, buyerMessage(i, "once-chat", after, "потом")).status, 200);
        auto count = [&](const QString& messageId) {
            int n = 0;
            for (const QJsonObject& f : client->frames()) {
                // The comparison adds 1 or 0 to n for each frame.
                n += f.value("type").toString() == "message_new" &&
                     f.value("data").toObject().value("message_id").toString() == messageId;
            }
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(count(after), 1, 10000);
        QCOMPARE(count(id), 1);
    }

    // Redis behind Sentinel (a primary, a replica, three sentinels): the relay asks the sentinels
    // for the primary, follows the failover when the primary dies, and what it acknowledged
    // before is still there for a desktop that resumes.
    void followsASentinelFailover() {
        // A separate primary and replica, on their own ports and data folders, so the shared
        // m_redis is left untouched.
        RedisProcess primary, replica;
        QVERIFY(primary.start());
        replica.setExtraArguments({"--replicaof", "127.0.0.1", QString::number(primary.port())});
        QVERIFY(replica.start());
        // Waits on the text until it contains the full "master_link_status:up" or the time is up;
        // then the shorter substring is checked.
        QTRY_VERIFY_WITH_TIMEOUT(redisAsk(replica.port(), {"INFO", "replication"}, "master_link_status:up")
                                     .contains("link_status:up"),
                                 10000);
        // Three sentinels, each with a quorum of two and a one-second down-after, so two of them
        // agreeing starts a failover.
        SentinelProcess sentinels[3];
        QStringList addresses;
        for (SentinelProcess& s : sentinels) {
            QVERIFY(s.start("quillo-test", primary.port()));
            addresses.append(QStringLiteral("127.0.0.1:%1").arg(s.port()));
        }
        // A failover needs the sentinels to know the replica and each other (they learn both
        // through the primary within seconds).
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(std::begin(sentinels), std::end(sentinels),
                                             [](const SentinelProcess& s) {
                                                 const QByteArray master =
                                                     redisAsk(s.port(), {"SENTINEL", "MASTER", "quillo-test"},
                                                              "quorum");
                                                 // The SENTINEL MASTER reply is a RESP array of bulk
                                                 // strings, so a field and its value appear as name,
                                                 // CRLF, "$1", CRLF, value. These matches require one
                                                 // known replica and two other sentinels.
                                                 return master.contains("num-slaves\r\n$1\r\n1") &&
                                                        master.contains("num-other-sentinels\r\n$1\r\n2");
                                             }),
                                 25000);
        QMap<QString, QString> conf = settings("s");
        // Port 1 on loopback: the relay only reaches health if it takes the primary from the
        // sentinels instead.
        conf.insert("redis", "127.0.0.1:1"); // not asked: the sentinels name the primary
        conf.insert("redis_sentinels", addresses.join(','));
        conf.insert("redis_master_name", "quillo-test");
        conf.remove("metrics_listen");
        conf.insert("idle_timeout_ms", "60000"); // the test's desktop sends no pings
        RelayProcess relay;
        QVERIFY(startRelay(relay, freePort(), conf));

        // The other extra seller; its webhook is registered by this relay with B's public base.
        const int i = 6;
        auto client = subscribed(relay, i, "failover");
        QVERIFY(client);
        // The registered webhook would go to B, which uses the shared Redis. Building the path
        // from the same secret posts the message to this relay itself.
        const QString url = relay.base() + pathOf(kSecret, i);
        const QStringList before{"до-1", "до-2", "до-3"};
        QString firstId;
        for (const QString& text : before) {
            QCOMPARE(http(m_net, "POST", url, buyerMessage(i, "failover-chat", text, text)).status, 200);
            const QJsonObject frame = client->waitFor("message_new");
            QCOMPARE(frame.value("data").toObject().value("text").toString(), text);
            if (firstId.isEmpty())
                firstId = eventIdOf(frame);
        }
        // On the replica before the primary dies: replication is asynchronous, and what a primary
        // acknowledged in its last moment may go with it (as Redis documents).
        QVERIFY(redisAsk(primary.port(), {"WAIT", "1", "2000"}, ":1").contains(":1"));
        // SIGKILL on the primary. The relay's /healthz must first fail, then recover within 20 s
        // once the sentinels have promoted the replica.
        primary.killHard();
        QTRY_VERIFY_WITH_TIMEOUT(!healthy(relay), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(healthy(relay), 20000);

        QCOMPARE(http(m_net, "POST", url, buyerMessage(i, "failover-chat", "после", "после")).status, 200);
        QCOMPARE(client->waitFor("message_new").value("data").toObject().value("text").toString(),
                 QStringLiteral("после"));
        Client back;
        QVERIFY(back.open(relay.wsUrl()));
        // Resuming from the first event's id, the desktop gets the two events after it plus the
        // one written after the failover; the first event itself is not replayed.
        back.subscribe("failover-back", token(i), firstId);
        QVERIFY(!back.waitFor("subscribed").isEmpty());
        for (const QString& text : {before[1], before[2], QStringLiteral("после")})
            QCOMPARE(back.waitFor("message_new").value("data").toObject().value("text").toString(), text);
    }

    // A backlog of 1,500 frames (as after a stall): a desktop that reads takes them all, in order,
    // and stays; one that stopped reading is cut off within the bound.
    void backlogKeepsReadersAndCutsTheStalled() {
        // Two desktops for seller 0 on A: a Client that reads everything, and a raw socket that
        // stops reading.
        const int i = 0;
        auto fast = subscribed(m_a, i, "fast");
        QVERIFY(fast);
        StalledReader stalled;
        QVERIFY(stalled.connect(m_portA));
        // The same subscribe frame Client::subscribe sends, written by hand over the raw socket.
        const QJsonObject subscribe{
            {"type", "subscribe"},
            {"event", "account_messages"},
            {"data", QJsonObject{{"account_id", "stalled"}, {"access_token", token(i)}}}};
        QVERIFY(stalled.sendText(QJsonDocument(subscribe).toJson(QJsonDocument::Compact)));
        // After this point the stalled reader never reads again; only cutOff() looks at its
        // socket.
        const QByteArray answer = stalled.readUntil("\"subscribed\"");
        QVERIFY(answer.contains("\"subscribed\""));
        // Taken with the stalled reader connected, so the count after the cut must be one lower.
        const qint64 connectionsBefore = metricValue(metricsOfA().body, "quillo_relay_connections");

        // 1,500 events of about 300 characters each come to well over the 256 KiB
        // max_outbox_bytes, so the outbox of a desktop that does not read must overflow.
        const int total = 1500;
        const QByteArray stream = "quillo:relay:stream:" + userId(i).toUtf8();
        QList<QByteArrayList> commands;
        for (int k = 0; k < total; ++k) {
            const QJsonObject event{{"kind", "new"},
                                    {"user_id", userId(i)},
                                    {"chat_id", "backlog-chat"},
                                    {"message_id", QStringLiteral("bl-%1").arg(k)},
                                    {"author_id", "1"},
                                    {"text", QString(300, QLatin1Char('x'))}};
            const QByteArray encoded = QJsonDocument(event).toJson(QJsonDocument::Compact);
            // Signed with the shared secret, so A takes these events as the relay's own;
            // forgedEventsAreNotDelivered shows what happens without this.
            const QByteArray signature = QByteArray::fromStdString(
                relay::eventSignature(kSecret.toStdString(), encoded.toStdString()));
            // "*" lets Redis assign each id, so the events get increasing stream ids in the order
            // they were written.
            commands.append({"XADD", stream, "*", "e", encoded, "s", signature});
        }
        // The publish on the user's channel is what tells A to read the stream. The pipeline's
        // 1,501 non-error replies are the 1,500 ids plus the subscriber count.
        commands.append({"PUBLISH", "quillo:relay:user:" + userId(i).toUtf8(), "1"});
        QElapsedTimer since;
        since.start();
        QCOMPARE(redisPipeline(m_redis.port(), commands), total + 1);
        QTRY_VERIFY_WITH_TIMEOUT(stalled.cutOff(), 5000);
        // The cut must come within 3 s of the pipeline, with write_timeout_ms at 1000.
        QVERIFY2(since.elapsed() < 3000, qPrintable(QString::number(since.elapsed())));
        QTRY_VERIFY(m_a.log().contains("event=slow_client"));
        // Its slot is free: one connection fewer than with it.
        QTRY_COMPARE(metricValue(metricsOfA().body, "quillo_relay_connections"), connectionsBefore - 1);
        QVERIFY(metricValue(metricsOfA().body, "quillo_relay_slow_clients_total") >= 1);

        // The reading desktop gets all 1,500 events, in order, and is still connected.
        QTRY_COMPARE_WITH_TIMEOUT(fast->framesOf("message_new"), total, 10000);
        QVERIFY(!fast->disconnected());
        int k = 0;
        for (const QJsonObject& f : fast->frames()) {
            if (f.value("type").toString() == "message_new")
                QCOMPARE(f.value("data").toObject().value("message_id").toString(),
                         QStringLiteral("bl-%1").arg(k++));
        }
    }

    // Whoever can write to Redis but lacks the secret cannot make a desktop show a message.
    void forgedEventsAreNotDelivered() {
        const int i = 3;
        auto client = subscribed(m_a, i, "forged");
        QVERIFY(client);
        // The counter before this slot, since earlier slots may already have raised it.
        const qint64 before = metricValue(metricsOfA().body, "quillo_relay_forged_events_total");
        const QByteArray forged = QJsonDocument(QJsonObject{{"kind", "new"},
                                                            {"user_id", userId(i)},
                                                            {"chat_id", "forged-chat"},
                                                            {"message_id", "x-1"},
                                                            {"author_id", "1"},
                                                            {"text", "подделка"}})
                                      .toJson(QJsonDocument::Compact);
        const QByteArray stream = "quillo:relay:stream:" + userId(i).toUtf8();
        const QByteArray otherKey = QByteArray::fromStdString(
            relay::eventSignature("another-secret-0123456789abcdef-0123", forged.toStdString()));
        // Two events for the same stream: one without a signature and one signed with a different
        // secret. The publish makes A read them. Redis accepts all three commands.
        QCOMPARE(redisPipeline(m_redis.port(), {{"XADD", stream, "*", "e", forged},
                                                {"XADD", stream, "*", "e", forged, "s", otherKey},
                                                {"PUBLISH", "quillo:relay:user:" + userId(i).toUtf8(), "1"}}),
                 3);
        // A genuine message through the webhook, written to the stream after the two forged
        // events, so by the time it arrives A has already handled them.
        QCOMPARE(http(m_net, "POST", webhookOf(i), buyerMessage(i, "forged-chat", "x-2", "настоящее")).status,
                 200);
        const QJsonObject frame = client->waitFor("message_new");
        QCOMPARE(frame.value("data").toObject().value("text").toString(), QStringLiteral("настоящее"));
        QCOMPARE(client->framesOf("message_new"), 1);
        // Each of the two forged events adds one to the counter.
        QCOMPARE(metricValue(metricsOfA().body, "quillo_relay_forged_events_total"), before + 2);
    }

    void framesThatClose_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        // WebSocket close codes: 1003 for data the endpoint does not accept, 1008 for a policy
        // violation.
        QTest::newRow("binary frame") << "binary" << 1003;
        QTest::newRow("a flood of pings (control frames)") << "pings" << 1008;
    }
    void framesThatClose() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        Client client;
        QVERIFY(client.open(m_a.wsUrl()));
        if (kind == "binary") {
            client.socket().sendBinaryMessage("\x01\x02");
        } else {
            // Forty WebSocket control pings, unlike the JSON pings in limits(); they are still
            // counted against the frame rate.
            for (int n = 0; n < 40; ++n)
                client.socket().ping();
        }
        QTRY_VERIFY_WITH_TIMEOUT(client.disconnected(), 5000);
        QCOMPARE(client.closeCode(), code);
    }

    // Connections that never finish a request: past the cap the oldest makes room, and each is
    // closed after the request time; an oversized header is answered 431.
    void unfinishedRequestsAreBounded() {
        // Thirty raw connections that never send a byte, against max_pending_connections 20.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int n = 0; n < 30; ++n) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, m_portA);
            QVERIFY(idle.back()->waitForConnected(2000));
        }
        QElapsedTimer since;
        since.start();
        // Still answered while 30 idle connections exist: each new connection makes room by
        // closing the oldest pending one.
        QCOMPARE(http(m_net, "GET", m_a.base() + "/healthz").status, 200);
        Client desktop;
        QVERIFY(desktop.open(m_a.wsUrl()));
        // Counts the idle sockets the relay has closed.
        auto closed = [&] {
            return std::count_if(idle.begin(), idle.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::UnconnectedState;
            });
        };
        // Thirty idle connections plus the health request and the upgrade already exceed the cap
        // of 20 by at least 10, so at least 10 close within a second.
        QTRY_VERIFY_WITH_TIMEOUT(closed() >= 10, 1000);
        // The rest close when request_timeout_ms (1500) runs out. That is why closing all 30 takes
        // at least a second.
        QTRY_VERIFY_WITH_TIMEOUT(closed() == 30, 5000);
        QVERIFY2(since.elapsed() >= 1000, qPrintable(QString::number(since.elapsed())));
        // The upgraded WebSocket no longer counts as an unfinished request and stays open.
        QVERIFY(!desktop.disconnected());

        QTcpSocket big;
        big.connectToHost(QHostAddress::LocalHost, m_portA);
        QVERIFY(big.waitForConnected(2000));
        // A 10,000-byte header line in an otherwise complete request.
        big.write("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(10000, 'a') + "\r\n\r\n");
        QVERIFY(big.waitForReadyRead(3000));
        QVERIFY2(big.readAll().startsWith("HTTP/1.1 431"), "no 431");
    }

    // Redis faults: /healthz says so, a webhook is answered 200 only when kept (the marketplace
    // delivers a refused one again), and after recovery every acknowledged event arrives once.
    void redisFaults_data() {
        QTest::addColumn<QString>("fault");
        // With "pubsub" only the subscriber connections are dropped, so /healthz stays 200 and
        // webhooks are still accepted.
        QTest::addColumn<bool>("down"); // /healthz 503 and webhooks refused while it lasts
        QTest::newRow("killed") << "killed" << true;
        QTest::newRow("stopped (hung)") << "stopped" << true;
        QTest::newRow("subscribe link killed") << "pubsub" << false;
    }
    void redisFaults() {
        QFETCH(QString, fault);
        QFETCH(bool, down);
        // Seller 2 again, with a chat and message ids of each row's own.
        const int i = 2;
        auto client = subscribed(m_a, i, "fault-" + fault);
        QVERIFY(client);
        const QString url = webhookOf(i);
        const QString chat = "fault-chat-" + fault;
        // killed is SIGKILL; stopped is SIGSTOP, so Redis holds its connections without answering;
        // pubsub uses CLIENT KILL TYPE pubsub, which answers with an integer count.
        if (fault == "killed")
            m_redis.killHard();
        else if (fault == "stopped")
            m_redis.pause(true);
        else
            QCOMPARE(redisPipeline(m_redis.port(), {{"CLIENT", "KILL", "TYPE", "pubsub"}}), 1);

        QStringList acknowledged;
        if (down) {
            // Both instances must report the outage within 3 s, given redis_timeout_ms 1000.
            QTRY_VERIFY_WITH_TIMEOUT(!healthy(m_a) && !healthy(m_b), 3000);
            QCOMPARE(http(m_net, "POST", url, buyerMessage(i, chat, "f-1-" + fault, "первое")).status, 503);
        } else {
            QCOMPARE(http(m_net, "POST", url, buyerMessage(i, chat, "f-1-" + fault, "первое")).status, 200);
            acknowledged << "первое";
        }
        // start() reuses the port and data folder, so what the append-only file holds is back
        // after the restart.
        if (fault == "killed")
            QVERIFY(m_redis.start());
        else if (fault == "stopped")
            m_redis.pause(false);
        QTRY_VERIFY_WITH_TIMEOUT(healthy(m_a) && healthy(m_b), 10000);
        if (down) {
            // The marketplace's second try.
            QCOMPARE(http(m_net, "POST", url, buyerMessage(i, chat, "f-1-" + fault, "первое")).status, 200);
            acknowledged << "первое";
        }
        QCOMPARE(http(m_net, "POST", url, buyerMessage(i, chat, "f-2-" + fault, "второе")).status, 200);
        acknowledged << "второе";
        // At least once, in order: a write a hung Redis held past its 503 may still be kept when
        // it wakes; the marketplace's second try then adds nothing to the stream, but the desktop
        // may still see the message twice (say, from the 503's own delivery) and drops the repeated
        // message id. Nothing acknowledged is missing and nothing else is repeated.
        const auto delivered = [&] {
            QStringList texts;
            QStringList ids;
            for (const QJsonObject& f : client->frames()) {
                const QJsonObject data = f.value("data").toObject();
                if (f.value("type").toString() != "message_new")
                    continue;
                const QString id = data.value("message_id").toString();
                if (ids.contains(id)) {
                    if (id != "f-1-" + fault)
                        return QStringList{"repeated " + id};
                    continue;
                }
                ids << id;
                texts << data.value("text").toString();
            }
            return texts;
        };
        // First waits for as many distinct messages as were acknowledged, then waits 200 ms so any
        // extra frame shows up before the exact comparison.
        QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), acknowledged.size(), 5000);
        QTest::qWait(200);
        QCOMPARE(delivered(), acknowledged);
    }

    void redisPassword_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("healthy");
        QTest::newRow("password from a file") << "file" << true;
        QTest::newRow("password from the environment") << "environment" << true;
        QTest::newRow("ACL user and password") << "user" << true;
        QTest::newRow("no password") << "none" << false;
        QTest::newRow("wrong password") << "wrong" << false;
    }
    void redisPassword() {
        QFETCH(QString, how);
        QFETCH(bool, healthy);
        RedisProcess locked;
        // A default password plus a Redis ACL user "relay" with its own password, enabled and
        // allowed all keys, all channels and all commands.
        locked.setExtraArguments(
            {"--requirepass", "s3cret-pass", "--user", "relay", "on", ">relay-pass", "~*", "&*", "+@all"});
        QVERIFY(locked.start());
        QTemporaryDir dir;
        // The shared settings, pointed at this locked Redis instead of the shared one.
        QMap<QString, QString> s = settings("locked");
        s["redis"] = QStringLiteral("127.0.0.1:%1").arg(locked.port());
        s.remove("metrics_listen");
        if (how == "file") {
            QFile file(dir.filePath("redis-password"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("s3cret-pass\n");
            file.close();
            s["redis_password_file"] = file.fileName();
        } else if (how == "environment") {
            s["redis_password"] = "s3cret-pass";
        } else if (how == "user") {
            s["redis_user"] = "relay";
            s["redis_password"] = "relay-pass";
        } else if (how == "wrong") {
            s["redis_password"] = "not-it";
        }
        RelayProcess relay;
        // start() is used instead of startRelay because it does not wait for /healthz, so the
        // unhealthy rows can start too.
        QVERIFY(relay.start(QStringLiteral(QUILLO_RELAY_BIN), freePort(), s));
        if (healthy) {
            QTRY_VERIFY_WITH_TIMEOUT(this->healthy(relay), 5000);
        } else {
            // Given time to connect and fail: never reported healthy.
            for (int n = 0; n < 10; ++n) {
                QVERIFY(!this->healthy(relay));
                QTest::qWait(100);
            }
            // The "none" row is excused from the auth-failure event.
            QVERIFY(relay.log().contains("event=redis_auth_failed") || how == "none");
        }
        // Neither password may appear in the log in any row.
        QVERIFY(!relay.log().contains("s3cret-pass") && !relay.log().contains("relay-pass"));
    }

    // What the relay finds registered for an account, and what it leaves there.
    void webhookRotation_data() {
        QTest::addColumn<QString>("existing"); // "", "ours", "old base", "old secret", "foreign"
        QTest::addColumn<bool>("instant");
        QTest::newRow("none: registered") << "" << true;
        QTest::newRow("ours: kept") << "ours" << true;
        QTest::newRow("ours under an old address: re-registered") << "old base" << true;
        QTest::newRow("ours under an old secret: re-registered") << "old secret" << true;
        QTest::newRow("foreign: never replaced") << "foreign" << false;
    }
    void webhookRotation() {
        QFETCH(QString, existing);
        QFETCH(bool, instant);
        // Seller 1; foreignWebhookLeftAlone sets the same seller's webhooks again afterwards.
        const int i = 1;
        // The URL the relay registers now: B's base plus the path derived from the current secret.
        const QString current = m_b.base() + pathOf(kSecret, i);
        // The prior registrations: the current URL, the current path under the previous base, the
        // previous secret's path under B, and someone else's URL.
        const QMap<QString, QString> before{{"ours", current},
                                            {"old base", kOldBase + pathOf(kSecret, i)},
                                            {"old secret", m_b.base() + pathOf(kOldSecret, i)},
                                            {"foreign", "https://crm.example.com/avito-hook"}};
        const QStringList initial = existing.isEmpty() ? QStringList() : QStringList{before[existing]};
        m_sandbox.setWebhookUrls(seller(i).clientId, initial);
        m_sandbox.clearRequests();
        // A fresh instance: nothing of this account is remembered from an earlier row.
        RelayProcess fresh;
        QMap<QString, QString> s = settings("rotation");
        s.remove("metrics_listen");
        QVERIFY(fresh.start(QStringLiteral(QUILLO_RELAY_BIN), freePort(), s));
        // Starts at the opposite of the expected value, so the comparison below can only pass if
        // subscribed() actually wrote it.
        bool on = !instant;
        QTRY_VERIFY_WITH_TIMEOUT(healthy(fresh), 5000);
        auto client = subscribed(fresh, i, "rotation", &on);
        QVERIFY(client);
        QCOMPARE(on, instant);
        const QStringList after = m_sandbox.webhookUrls(seller(i).clientId);
        // Where instant holds, only the current URL remains; a foreign registration is left
        // exactly as it was.
        QCOMPARE(after, instant ? QStringList{current} : initial);
        int registrations = 0;
        for (const SandboxServer::Request& r : m_sandbox.requests())
            registrations += r.path == "/messenger/v3/webhook" ? 1 : 0;
        // One register request when nothing was there or the registration was under an old base or
        // an old secret; none when the current URL is already registered or a foreign one is.
        QCOMPARE(registrations, existing.isEmpty() || existing.startsWith("old") ? 1 : 0);
        // Until the marketplace has moved over, deliveries to the old secret's path still count.
        if (existing == "old secret")
            QCOMPARE(
                http(m_net, "POST", before[existing], buyerMessage(i, "rot-chat", "rot-1", "старый адрес"))
                    .status,
                200);
    }

    // On A, whose instances are not reset, unlike webhookRotation's fresh relay.
    void foreignWebhookLeftAlone() {
        const QStringList foreign{QStringLiteral("https://crm.example.com/avito-hook")};
        m_sandbox.setWebhookUrls(seller(1).clientId, foreign);
        bool instant = true;
        Client client;
        QVERIFY(client.open(m_a.wsUrl()));
        client.subscribe("label-1", token(1));
        const QJsonObject error = client.waitFor("error");
        QCOMPARE(error.value("account_id").toString(), QStringLiteral("label-1"));
        QVERIFY(error.value("message").toString().contains(QStringLiteral("webhook")));
        // The relay sends an error mentioning the webhook and then still subscribes, without
        // instant delivery.
        const QJsonObject answer = client.waitFor("subscribed");
        // Defaults to true, so a frame without the field fails the check.
        instant = answer.value("data").toObject().value("instant").toBool(true);
        QVERIFY(!instant);
        QCOMPARE(m_sandbox.webhookUrls(seller(1).clientId), foreign);
        // No register request was made for this seller.
        for (const SandboxServer::Request& r : m_sandbox.requests())
            QVERIFY(!(r.path == "/messenger/v3/webhook" && r.body.contains("crm.example.com")));
    }

    void limits() {
        // Subscriptions per connection (3 here): a fourth label is refused, a known one renewed.
        Client client;
        QVERIFY(client.open(m_a.wsUrl()));
        const QString t = token(0);
        // Three labels on one connection fill max_subscriptions.
        for (int i = 0; i < 3; ++i) {
            client.subscribe(QStringLiteral("l%1").arg(i), t);
            QVERIFY(!client.waitFor("subscribed").isEmpty());
        }
        client.subscribe("l3", t);
        const QJsonObject refused = client.waitFor("error");
        QCOMPARE(refused.value("account_id").toString(), QStringLiteral("l3"));
        // Renewing a label the connection already holds does not count against the limit.
        client.subscribe("l1", t);
        QVERIFY(!client.waitFor("subscribed").isEmpty());

        // Frames per second (5, burst 10): a flood is told and closed.
        Client flood;
        QVERIFY(flood.open(m_a.wsUrl()));
        // Forty JSON pings at once, well over 5 per second.
        for (int i = 0; i < 40; ++i)
            flood.send({{"type", "ping"}});
        QVERIFY(flood.waitFor("error").value("message").toString().contains(QStringLiteral("Слишком много")));
        QTRY_VERIFY_WITH_TIMEOUT(flood.disconnected(), 5000);
        // At most the burst of 10 and one more pong are answered before the connection is closed.
        QVERIFY(flood.framesOf("pong") <= 11);

        // Idle (4 s here): a connection that never pings is closed; one that pings stays.
        Client quiet;
        Client talking;
        QVERIFY(quiet.open(m_a.wsUrl()));
        QVERIFY(talking.open(m_a.wsUrl()));
        QElapsedTimer since;
        since.start();
        // talking pings every 500 ms (2 per second, under the limit) while quiet sends nothing;
        // the loop stops at 6 s or when quiet is closed.
        while (since.elapsed() < 6000 && !quiet.disconnected()) {
            talking.send({{"type", "ping"}});
            QTest::qWait(500);
        }
        QVERIFY(quiet.disconnected());
        // The idle timeout is 4 s; the bound leaves half a second of slack.
        QVERIFY(since.elapsed() >= 3500);
        QVERIFY(!talking.disconnected());
    }

    // Last: it stops instance A.
    void shutdownMovesClientsToTheOtherInstance() {
        // Seller 0 on A. After A stops, the same label is subscribed on B.
        auto onA = subscribed(m_a, 0, "moving");
        QVERIFY(onA);
        QElapsedTimer since;
        since.start();
        m_a.terminate();
        // Drain (3 s here): /healthz fails first, webhooks and desktops are still served. A
        // webhook Redis did not confirm in time is answered 503 and sent again, as the
        // marketplace does (a loaded machine's disk may hold one write past the time-out).
        QTRY_COMPARE_WITH_TIMEOUT(http(m_net, "GET", m_a.base() + "/healthz").status, 503, 500);
        // Posted straight to A (webhooks are registered under B's base), to show A still accepts
        // deliveries while draining.
        const QString onAUrl = m_a.base() + pathOf(kSecret, 0);
        int drained = 0;
        // Up to three tries, stopping at the first 200.
        for (int attempt = 0; attempt < 3 && drained != 200; ++attempt)
            drained =
                http(m_net, "POST", onAUrl, buyerMessage(0, "drain-chat", "dr-1", "во время слива")).status;
        QVERIFY2(drained == 200, m_a.log().right(1500).constData());
        QCOMPARE(onA->waitFor("message_new").value("data").toObject().value("text").toString(),
                 QStringLiteral("во время слива"));
        // Still connected after the delivery; the close only comes when the drain ends.
        QVERIFY(!onA->disconnected());
        QTRY_VERIFY_WITH_TIMEOUT(onA->disconnected(), 5000);
        // drain_ms is 3000; 2900 leaves room for timer granularity.
        QVERIFY2(since.elapsed() >= 2900, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(onA->closeCode(), 1001); // going away
        QVERIFY(m_a.waitStopped(5000));
        // A graceful stop exits with code 0.
        QCOMPARE(m_a.exitCode(), 0);
        QVERIFY(m_a.log().contains("event=shutting_down"));

        // The desktop reconnects; the balancer sends it to B, where deliveries still arrive.
        auto onB = subscribed(m_b, 0, "moving");
        QVERIFY(onB);
        // Stored by the sandbox, which delivers it to B's registered webhook. B now serves the
        // desktop itself.
        m_sandbox.addBuyerMessage(seller(0).clientId, 1, QStringLiteral("после переключения"));
        const QJsonObject frame = onB->waitFor("message_new");
        QCOMPARE(frame.value("data").toObject().value("text").toString(),
                 QStringLiteral("после переключения"));
    }

    void cleanupTestCase() {
        // No token issued in this run reaches either instance's log.
        const QByteArray logs = m_a.log() + m_b.log();
        // Shows the logs really were captured, so the check that no token appears in them compares
        // something.
        QVERIFY(logs.contains("event=subscribed"));
        // More than five tokens, so the check covers tokens from several slots.
        QVERIFY(m_tokens.size() > 5);
        for (const QString& t : std::as_const(m_tokens))
            QVERIFY(!t.isEmpty() && !logs.contains(t.toUtf8()));
    }
};

QTEST_MAIN(TestRelay)
#include "tst_relay.moc"
