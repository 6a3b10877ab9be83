// The relay's pure parts: webhook paths, webhook bodies, the bus form, client frames, configuration.
#include "config.h"
#include "stream_id.h"
#include "webhook_event.h"
#include "webhook_path.h"
#include "wire/frames.h"

#include <QTemporaryDir>
#include <QTest>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <sodium.h>

#include <fstream>

using relay::WebhookEvent;

// moc cannot read the raw string literals below (their braces); it is shown the slots alone.
#ifdef Q_MOC_RUN
class TestRelayParts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void webhookPaths();
    void webhookBodies_data();
    void webhookBodies();
    void longTextsCutOnCharacters();
    void clientFrames_data();
    void clientFrames();
    void resumeIds();
    void serverFramesAreTheClientsShapes();
    void configuration();
};
#else

namespace {
// The first 32 characters of this secret also open every secret in configuration(). The check
// there, that an error never contains "0123456789abcdef", therefore covers all of them.
const std::string kSecret = "0123456789abcdef0123456789abcdef-secret";

// Wraps a message value in the webhook envelope. The payload type defaults to "message", and any
// other type is expected to yield no event.
std::string delivery(const std::string& value, const std::string& type = "message") {
    return R"({"id":"x","version":"v3.0.0","timestamp":1,"payload":{"type":")" + type + R"(","value":)" +
           value + "}}";
}
} // namespace

class TestRelayParts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void webhookPaths() {
        // The path is "/webhook/<user>/" followed by a 64-character MAC computed with the secret
        // over the user id.
        const std::string path = relay::webhookPath(kSecret, "94235311");
        QVERIFY(path.rfind("/webhook/94235311/", 0) == 0);
        QCOMPARE(path.size(), std::string("/webhook/94235311/").size() + 64);
        QCOMPARE(relay::userOfWebhookPath(kSecret, path).value_or(""), std::string("94235311"));
        // Another user's id with this user's MAC, another secret, a changed digit, extra segments.
        std::string swapped = path;
        // "/webhook/" is 9 characters and the id is 8, so this swaps in a neighbouring user's id
        // while keeping this user's MAC.
        swapped.replace(9, 8, "94235312");
        std::string flipped = path;
        // Changes only the MAC's last character.
        flipped.back() = flipped.back() == '0' ? '1' : '0';
        // A trailing slash, a MAC one character short, a missing MAC and an unrelated path must
        // all be refused.
        for (const std::string& bad : {swapped, flipped, path + "/", path.substr(0, path.size() - 1),
                                       std::string("/webhook/94235311"), std::string("/ws")})
            QVERIFY2(!relay::userOfWebhookPath(kSecret, bad), bad.c_str());
        // A path made with one secret does not verify under another, and the two secrets give
        // different paths for the same user.
        QVERIFY(!relay::userOfWebhookPath(kSecret + "x", path));
        QVERIFY(relay::webhookPath(kSecret, "1") != relay::webhookPath(kSecret + "x", "1"));
    }

    void webhookBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("read");
        // Each row pushes false into the "read" column through the row helper below.
        QTest::addColumn<QString>("kind"); // "new", "read" or "none"
        QTest::addColumn<QString>("text");
        // base leaves the object open and ends with the 14-character "type":"text", field. The
        // rows using substr(0, size - 14) drop that field and put their own type in its place.
        const std::string base =
            R"({"id":"m1","chat_id":"c1","user_id":42,"author_id":7,"created":1,"type":"text",)";
        auto row = [](const char* name, const std::string& body, const char* kind, const char* text) {
            QTest::newRow(name) << QByteArray::fromStdString(body) << false << kind
                                << QString::fromUtf8(text);
        };
        // A null "read" still counts as a new message.
        row("text", delivery(base + R"("content":{"text":"Привет"},"read":null})"), "new", "Привет");
        row("picture", delivery(base.substr(0, base.size() - 14) + R"("type":"image","content":{}})"), "new",
            "Фото");
        // Announced as the desktop's polling announces the same message.
        row("missed call",
            delivery(base.substr(0, base.size() - 14) +
                     R"("type":"call","content":{"call":{"status":"missed"}}})"),
            "new", "Пропущенный звонок");
        row("listing",
            delivery(
                base.substr(0, base.size() - 14) +
                R"("type":"item","content":{"item":{"title":"Велосипед","price_string":"15 000 ₽"}}})"),
            "new", "Велосипед • 15 000 ₽");
        // A numeric "read" turns the event into a read mark, which carries no text.
        row("read mark", delivery(base + R"("content":{"text":"x"},"read":1700000000})"), "read", "");
        // The user id 43 does not match the "42" passed to readWebhook, so no event is made.
        row("another user", delivery(R"({"id":"m1","chat_id":"c1","user_id":43,"content":{"text":"x"}})"),
            "none", "");
        // A user id given as text, and a numeric message id, are both accepted.
        row("user id as text", delivery(R"({"id":5,"chat_id":"c1","user_id":"42","content":{"text":"x"}})"),
            "new", "x");
        // Without a chat_id there is no event.
        row("no chat", delivery(R"({"id":"m1","user_id":42,"content":{"text":"x"}})"), "none", "");
        row("other payload", delivery(base + R"("content":{"text":"x"}})", "typing"), "none", "");
        // An empty object, truncated JSON and a top-level array all give no event rather than an
        // error.
        row("probe", "{}", "none", "");
        row("not json", "{\"payload\":", "none", "");
        row("array", "[1,2]", "none", "");
    }
    void webhookBodies() {
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        // The second argument is the user the webhook path resolved to. The event's userId must
        // echo it.
        const auto event = relay::readWebhook(body.toStdString(), "42");
        if (kind == "none") {
            QVERIFY(!event);
            return;
        }
        QVERIFY(event);
        QCOMPARE(event->kind == WebhookEvent::Kind::Read ? QString("read") : QString("new"), kind);
        QCOMPARE(event->userId, std::string("42"));
        QCOMPARE(QString::fromStdString(event->text), text);
        // The bus form carries it unchanged.
        QCOMPARE(relay::decodeEvent(relay::encodeEvent(*event)), event);
    }

    // 1500 two-byte characters make 3000 bytes. The event text must be cut to kMaxEventText bytes
    // without splitting a character.
    void longTextsCutOnCharacters() {
        std::string text;
        for (int i = 0; i < 1500; ++i)
            text += "ж"; // two bytes each: 3000 bytes
        const std::string body =
            delivery(R"({"id":"m","chat_id":"c","user_id":1,"content":{"text":")" + text + "\"}}");
        const auto event = relay::readWebhook(body, "1");
        QVERIFY(event);
        QVERIFY(event->text.size() <= relay::kMaxEventText);
        // If the cut had split a character, decoding to QString would replace the bad bytes, and
        // re-encoding would no longer match.
        QVERIFY(QString::fromStdString(event->text).toUtf8().toStdString() == event->text);
        // "aж" is three bytes. A two-byte limit would split ж, so only "a" is kept.
        QCOMPARE(relay::cutUtf8("aж", 2), std::string("a"));
    }

    void clientFrames_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        // The account id column is empty for every row that is not an accepted subscribe.
        QTest::addColumn<QString>("account");
        using K = wire::ClientFrame::Kind;
        QTest::newRow("ping") << QByteArray(R"({"type":"ping"})") << int(K::Ping) << "";
        QTest::newRow("subscribe")
            << QByteArray(
                   R"({"type":"subscribe","event":"account_messages","data":{"account_id":"a1","access_token":"t"}})")
            << int(K::Subscribe) << "a1";
        // A numeric account id is accepted and turned into its decimal text, "17". An absent
        // "event" field is also accepted.
        QTest::newRow("numeric account")
            << QByteArray(R"({"type":"subscribe","data":{"account_id":17,"access_token":"t"}})")
            << int(K::Subscribe) << "17";
        // A subscribe without an access_token string is malformed.
        QTest::newRow("no token") << QByteArray(R"({"type":"subscribe","data":{"account_id":"a"}})")
                                  << int(K::Malformed) << "";
        QTest::newRow("token not text")
            << QByteArray(R"({"type":"subscribe","data":{"account_id":"a","access_token":5}})")
            << int(K::Malformed) << "";
        // Only "account_messages" is accepted as a subscribe event.
        QTest::newRow("other event")
            << QByteArray(R"({"type":"subscribe","event":"x","data":{"account_id":"a","access_token":"t"}})")
            << int(K::Malformed) << "";
        // A 5000-character token is refused.
        QTest::newRow("token too long")
            << QByteArray(R"({"type":"subscribe","data":{"account_id":"a","access_token":")" +
                          QByteArray(5000, 't') + "\"}}")
            << int(K::Malformed) << "";
        // A token becomes a header value on the marketplace requests: no control character passes.
        for (const char* escape : {"\\r", "\\n", "\\u0000", "\\t", "\\u001b", "\\u007f"}) {
            QTest::newRow(qPrintable(QStringLiteral("token with %1").arg(escape)))
                << (QByteArray(R"({"type":"subscribe","data":{"account_id":"a","access_token":"t)") + escape +
                    R"(X-Injected: 1"}})")
                << int(K::Malformed) << "";
        }
        // An unknown type string is Other, not Malformed. A non-string type, or text that is not
        // JSON, is Malformed.
        QTest::newRow("unknown type") << QByteArray(R"({"type":"hello"})") << int(K::Other) << "";
        QTest::newRow("type number") << QByteArray(R"({"type":1})") << int(K::Malformed) << "";
        QTest::newRow("not json") << QByteArray("ping") << int(K::Malformed) << "";
    }
    void clientFrames() {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(QString, account);
        const wire::ClientFrame f = wire::readClientFrame(text.toStdString());
        QCOMPARE(int(f.kind), kind);
        QCOMPARE(QString::fromStdString(f.accountId), account);
        // A refusal never repeats the frame's values (the token among them).
        QVERIFY(f.problem.find("access_token\":") == std::string::npos);
    }

    void resumeIds() {
        // The subscribe frame carries the last event id back; a wrong kind is refused.
        const std::string withId = boost::json::serialize(wire::subscribe("a", "t", "1700000000000-3"));
        // A last event id set by wire::subscribe survives serialization and reading back. Without
        // one, it reads as empty.
        QCOMPARE(wire::readClientFrame(withId).lastEventId, std::string("1700000000000-3"));
        QCOMPARE(wire::readClientFrame(boost::json::serialize(wire::subscribe("a", "t"))).lastEventId,
                 std::string());
        // A numeric last_event_id makes the whole frame malformed.
        QCOMPARE(
            int(wire::readClientFrame(
                    R"({"type":"subscribe","data":{"account_id":"a","access_token":"t","last_event_id":5}})")
                    .kind),
            int(wire::ClientFrame::Kind::Malformed));

        struct Case {
            const char* text;
            bool valid;
        };
        // A stream id is two decimal numbers joined by one dash. A missing part, an extra part,
        // letters, a number too large to hold, or empty text are each rejected.
        for (const Case& c : {Case{"1700000000000-3", true}, Case{"0-0", true}, Case{"17", false},
                              Case{"-3", false}, Case{"17-", false}, Case{"1-2-3", false}, Case{"a-1", false},
                              Case{"99999999999999999999999-1", false}, Case{"", false}})
            QVERIFY2(relay::StreamId::parse(c.text).has_value() == c.valid, c.text);
        // Comparison is numeric part by part, not textual. "10-2" sorts before "10-10", and "9-99"
        // before "10-0".
        QVERIFY(*relay::StreamId::parse("10-2") < *relay::StreamId::parse("10-10"));
        QVERIFY(*relay::StreamId::parse("9-99") < *relay::StreamId::parse("10-0"));
        // text() gives back the parsed id exactly as written.
        QCOMPARE(relay::StreamId::parse("1700000000000-3")->text(), std::string("1700000000000-3"));
    }

    void serverFramesAreTheClientsShapes() {
        // These compare exact text, so both field order and spacing are part of the shape.
        QCOMPARE(wire::pongText(), std::string(R"({"type":"pong"})"));
        QCOMPARE(wire::messageNewText({"c", "m", "t", "s", "T", "a"}),
                 std::string(R"({"type":"message_new","data":{"chat_id":"c","message_id":"m","text":"t",)"
                             R"("sender_name":"s","chat_title":"T","account_id":"a"}})"));
        // A kept event names its id last; old desktops read past it.
        QCOMPARE(wire::messageNewText({"c", "m", "t", "s", "T", "a", "5-1"}),
                 std::string(R"({"type":"message_new","data":{"chat_id":"c","message_id":"m","text":"t",)"
                             R"("sender_name":"s","chat_title":"T","account_id":"a","event_id":"5-1"}})"));
        QCOMPARE(wire::messageReadText({"c", "m", "a", "5-2"}),
                 std::string(R"({"type":"message_read","data":{"chat_id":"c","message_id":"m",)"
                             R"("account_id":"a","event_id":"5-2"}})"));
        QCOMPARE(wire::errorText("x"), std::string(R"({"type":"error","message":"x"})"));
        QCOMPARE(wire::errorText("x", "a"),
                 std::string(R"({"type":"error","message":"x","account_id":"a"})"));
        // The subscribed frame's text parses back through readSubscribed to the same account and
        // instant flag.
        boost::json::object subscribed = boost::json::parse(wire::subscribedText("a", true)).as_object();
        const auto read = wire::readSubscribed(subscribed);
        QVERIFY(read && read->accountId == "a" && read->instant);
    }

    void configuration() {
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/relay.conf").toStdString();
        {
            std::ofstream out(path);
            // The file mixes a comment line, a trailing slash on public_base and a trailing "#
            // bus" comment after the redis value.
            out << "# sample\nlisten = 0.0.0.0:9000\npublic_base = https://relay.example.com/\n"
                << "secret = " << kSecret << "\nredis = 10.0.0.5:6380  # bus\nmax_subscriptions = 7\n";
        }
        // The environment variable is set only around this load and removed right after, so the
        // later loads are unaffected.
        qputenv("QUILLO_RELAY_MAX_SUBSCRIPTIONS", "9");
        const relay::ConfigResult r = relay::loadConfig(path);
        qunsetenv("QUILLO_RELAY_MAX_SUBSCRIPTIONS");
        QVERIFY2(r.config, r.error.c_str());
        QCOMPARE(r.config->listen.port, 9000);
        // The trailing slash from the file is dropped.
        QCOMPARE(r.config->publicBase.text, std::string("https://relay.example.com"));
        QCOMPARE(r.config->redis.host, std::string("10.0.0.5"));
        // The file says 7, but QUILLO_RELAY_MAX_SUBSCRIPTIONS gives 9, and 9 is what is kept.
        QCOMPARE(r.config->maxSubscriptions, 9); // the environment wins
        // With no marketplace key, the default base is used, and it is a TLS one.
        QCOMPARE(r.config->marketplace.text, std::string("https://api.avito.ru"));
        QVERIFY(r.config->marketplace.tls);
        QVERIFY(!r.config->metricsListen); // off unless asked for
        QVERIFY(r.config->redisPassword.empty());

        {
            std::ofstream out(path);
            // List values are split on commas, and the spaces around each entry are trimmed.
            out << "public_base = https://relay.example.com\nsecret = " << kSecret << "\n"
                << "previous_secrets = " << kSecret << "-old , " << kSecret << "-older\n"
                << "previous_public_bases = https://old.example.com/ , http://older.example.com:8080\n"
                << "metrics_listen = 127.0.0.1:9108\nredis_user = relay\nredis_password = pw\n"
                << "drain_ms = 2500\nmax_outbox_bytes = 65536\n"
                << "redis_sentinels = 10.0.0.11:26379, 10.0.0.12:26379\nredis_master_name = bus\n";
        }
        const relay::ConfigResult rotated = relay::loadConfig(path);
        QVERIFY2(rotated.config, rotated.error.c_str());
        QCOMPARE(rotated.config->previousSecrets.size(), std::size_t(2));
        QCOMPARE(rotated.config->previousSecrets[1], kSecret + "-older");
        QCOMPARE(rotated.config->previousPublicBases.size(), std::size_t(2));
        // Trailing slashes are dropped from previous public bases too.
        QCOMPARE(rotated.config->previousPublicBases[0].text, std::string("https://old.example.com"));
        QCOMPARE(rotated.config->metricsListen->port, 9108);
        QCOMPARE(rotated.config->redisUser, std::string("relay"));
        // drain_ms becomes a duration counted in milliseconds.
        QCOMPARE(rotated.config->drain.count(), 2500);
        QCOMPARE(rotated.config->maxOutboxBytes, std::size_t(65536));
        QCOMPARE(rotated.config->redisSentinels.size(), std::size_t(2));
        QCOMPARE(rotated.config->redisSentinels[1].port, 26379);
        QCOMPARE(rotated.config->redisMasterName, std::string("bus"));
        // The first load set no sentinels, so its list stays empty.
        QVERIFY(r.config->redisSentinels.empty());

        struct Case {
            const char* text;
            const char* error;
        };
        // Each case must fail, with an error that names the offending key. The cases cover a short
        // secret, a misspelled key, a missing public_base, an ftp scheme, a listen value without
        // host and port, one short previous secret, a bad previous base, a metrics address with
        // only a port, an outbox limit of 10 bytes and a sentinel without a port.
        for (const Case& c :
             {Case{"public_base = https://r.example\nsecret = short\n", "secret"},
              Case{"public_base = https://r.example\nsecrt = x\n", "unknown"},
              Case{"secret = 0123456789abcdef0123456789abcdef\n", "public_base"},
              Case{"public_base = ftp://x\nsecret = 0123456789abcdef0123456789abcdef\n", "public_base"},
              Case{"public_base = https://r.example\nsecret = 0123456789abcdef0123456789abcdef\n"
                   "listen = nowhere\n",
                   "listen"},
              Case{"public_base = https://r.example\nsecret = 0123456789abcdef0123456789abcdef\n"
                   "previous_secrets = 0123456789abcdef0123456789abcdef-old, short\n",
                   "previous_secrets"},
              Case{"public_base = https://r.example\nsecret = 0123456789abcdef0123456789abcdef\n"
                   "previous_public_bases = ftp://old\n",
                   "previous_public_bases"},
              Case{"public_base = https://r.example\nsecret = 0123456789abcdef0123456789abcdef\n"
                   "metrics_listen = 9108\n",
                   "metrics_listen"},
              Case{"public_base = https://r.example\nsecret = 0123456789abcdef0123456789abcdef\n"
                   "max_outbox_bytes = 10\n",
                   "max_outbox_bytes"},
              Case{"public_base = https://r.example\nsecret = 0123456789abcdef0123456789abcdef\n"
                   "redis_sentinels = 10.0.0.11\n",
                   "redis_sentinels"}}) {
            // The temporary stream is destroyed at the end of this statement, so the file is
            // flushed and closed before loadConfig reads it.
            std::ofstream(path) << c.text;
            const relay::ConfigResult bad = relay::loadConfig(path);
            QVERIFY(!bad.config);
            QVERIFY2(bad.error.find(c.error) != std::string::npos, bad.error.c_str());
            // The secret's value never appears in the complaint.
            QVERIFY(bad.error.find("0123456789abcdef") == std::string::npos);
        }
    }
};

#endif

QTEST_GUILESS_MAIN(TestRelayParts)
#include "tst_relay_parts.moc"
