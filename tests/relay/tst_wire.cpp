// The push channel's wire both ways: what the relay writes for a marketplace message, read back as
// the desktop reads it, carries the text the desktop's own polling shows for that message.
#include "core/rules/chat_rules.h"
#include "webhook_event.h"
#include "wire/frames.h"
#include "wire/message_text.h"

#include <QTest>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

// moc cannot read the raw string literals below (their braces); it is shown the slots alone.
#ifdef Q_MOC_RUN
class TestWire : public QObject {
    Q_OBJECT
private slots:
    // Each name declared here must match a slot defined in the class below, since the meta-object
    // that moc generates calls these slots by name.
    void relayWritesDesktopReads_data();
    void relayWritesDesktopReads();
    void framesFromElsewhere_data();
    void framesFromElsewhere();
};
#else

namespace {
// Turns the wire readers' std::string into a QString, read as UTF-8, so that QCOMPARE against the
// fromUtf8 expected values prints Cyrillic and emoji readably when a row fails.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

// The real class that gets compiled; because Q_OBJECT sits in a .cpp, the tst_wire.moc include at
// the end of the file is required.
class TestWire : public QObject {
    Q_OBJECT

private slots:
    // A message record of the marketplace (type and content); the text it is announced with.
    void relayWritesDesktopReads_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("title");
        // Most rows share the default sender and title; the last row passes empty strings to check
        // that empty names reach the desktop as empty rather than being dropped or refused.
        const auto row = [](const char* name, const char* message, const char* text,
                            const char* sender = "Ольга", const char* title = "Велосипед") {
            QTest::newRow(name) << QByteArray(message) << QString::fromUtf8(text) << QString::fromUtf8(sender)
                                << QString::fromUtf8(title);
        };
        row("text, Cyrillic and emoji",
            R"({"type":"text","content":{"text":"Добрый день! Ещё продаёте? 🙂👍"}})",
            "Добрый день! Ещё продаёте? 🙂👍");
        row("text with quotes and a line break", R"({"type":"text","content":{"text":"«Да»\n\"нет\""}})",
            "«Да»\n\"нет\"");
        // Kinds without their own text expect a fixed label, and the relay and polling must both
        // produce the same one.
        row("missed call", R"({"type":"call","content":{"call":{"status":"missed","target_user_id":7}}})",
            "Пропущенный звонок");
        row("image",
            R"({"type":"image","content":{"image":{"sizes":{"140x105":"https://img.example/1.jpg"}}}})",
            "Фото");
        row("voice", R"({"type":"voice","content":{"voice":{"voice_id":"v-1"}}})", "Голосовое сообщение");
        row("listing",
            R"({"type":"item","content":{"item":{"title":"Велосипед","price_string":"15 000 ₽"}}})",
            "Велосипед • 15 000 ₽");
        row("location",
            R"({"type":"location","content":{"location":{"title":"Москва","text":"ул. Ленина, 1"}}})",
            "ул. Ленина, 1");
        row("deleted", R"({"type":"deleted","content":{}})", "Сообщение удалено");
        // With "type" absent, the expected label follows from which content key is present, here
        // "voice".
        row("kind told by the content", R"({"content":{"voice":{"voice_id":"v-2"}}})", "Голосовое сообщение");
        // A link without text, an undescribed kind and a record without content all expect the
        // generic "Новое сообщение".
        row("a link without text", R"({"type":"link","content":{"link":{"url":"https://avito.ru"}}})",
            "Новое сообщение");
        row("a kind the marketplace does not describe", R"({"type":"appCall","content":{}})",
            "Новое сообщение");
        row("no content", R"({"type":"text"})", "Новое сообщение");
        row("no sender or title known", R"({"type":"text","content":{"text":"Здравствуйте"}})",
            "Здравствуйте", "", "");
    }
    void relayWritesDesktopReads() {
        QFETCH(QByteArray, message);
        QFETCH(QString, text);
        QFETCH(QString, sender);
        QFETCH(QString, title);

        // The relay reads the marketplace's webhook delivery ...
        boost::json::object value = boost::json::parse(message.toStdString()).as_object();
        // The bare record is copied before ids are added, so the polling check at the end reads
        // exactly what the row gave and not the webhook's fuller value.
        const boost::json::object record = value;
        value["id"] = "m-1";
        value["chat_id"] = "u2i-1";
        // user_id is 42, the same value later passed to readWebhook as its second argument.
        value["user_id"] = 42;
        value["author_id"] = 7;
        // Wraps the value the way a delivery arrives: {"id", "payload": {"type": "message",
        // "value": ...}}.
        const std::string delivery = boost::json::serialize(boost::json::object{
            {"id", "d-1"}, {"payload", boost::json::object{{"type", "message"}, {"value", value}}}});
        // An empty result here means the delivery was not read as a message, and the row fails
        // before any frame is written.
        const auto event = relay::readWebhook(delivery, "42");
        QVERIFY(event);
        // ... and writes the frame ...
        const std::string frame =
            wire::messageNewText({event->chatId, event->messageId, event->text, sender.toStdString(),
                                  title.toStdString(), "client-1"});
        // ... which the desktop reads back whole.
        const boost::json::object decoded = wire::decode(frame);
        // The type is checked on the decoded object first; readNewMessage alone is not trusted to
        // tell frame kinds apart.
        QCOMPARE(q(wire::typeOf(decoded)), QStringLiteral("message_new"));
        const std::optional<wire::NewMessage> m = wire::readNewMessage(decoded);
        QVERIFY(m);
        QCOMPARE(q(m->chatId), QStringLiteral("u2i-1"));
        QCOMPARE(q(m->messageId), QStringLiteral("m-1"));
        QCOMPARE(q(m->text), text);
        QCOMPARE(q(m->senderName), sender);
        QCOMPARE(q(m->chatTitle), title);
        QCOMPARE(q(m->accountId), QStringLiteral("client-1"));
        // Polling announces the same message with the same text.
        QCOMPARE(rules::getMessageText(record, rules::Variant::Monitor), text);
    }

    // Frames not written by this relay: the reader's defaults and refusals.
    void framesFromElsewhere_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("outcome"); // "none", "refused", or the fields joined by '|'
        QTest::newRow("all fields")
            << QByteArray(
                   R"({"type":"message_new","data":{"chat_id":"c","message_id":"m","text":"т","sender_name":"s","chat_title":"t","account_id":"a"}})")
            << "c|m|т|s|t|a";
        // Numeric ids come back as their text, and 7.0 reads as "7"; the four absent fields read
        // as empty strings.
        QTest::newRow("numeric ids, the rest missing")
            << QByteArray(R"({"type":"message_new","data":{"chat_id":42,"message_id":7.0}})") << "42|7||||";
        // A null field counts as a missing one and gives an empty string, not a refusal.
        QTest::newRow("nulls read as missing")
            << QByteArray(
                   R"({"type":"message_new","data":{"chat_id":"c","message_id":null,"text":null,"sender_name":null,"chat_title":null}})")
            << "c|||||";
        // A frame without data gives an empty result, which is distinct from a refusal.
        QTest::newRow("no data") << QByteArray(R"({"type":"message_new"})") << "none";
        // A field of the wrong JSON type, or data that is not an object, throws FrameError instead
        // of falling back to a default.
        QTest::newRow("text not text")
            << QByteArray(R"({"type":"message_new","data":{"text":["x"]}})") << "refused";
        QTest::newRow("data not an object")
            << QByteArray(R"({"type":"message_new","data":"x"})") << "refused";
        QTest::newRow("not JSON") << QByteArray("hello") << "refused";
        QTest::newRow("not an object") << QByteArray("[1,2]") << "refused";
    }
    void framesFromElsewhere() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, outcome);
        QString got;
        // decode and readNewMessage can both throw FrameError, so bad JSON and bad fields both end
        // up as "refused".
        try {
            const std::optional<wire::NewMessage> m = wire::readNewMessage(wire::decode(frame.toStdString()));
            got = !m ? QStringLiteral("none")
                     : QStringList{q(m->chatId),     q(m->messageId), q(m->text),
                                   q(m->senderName), q(m->chatTitle), q(m->accountId)}
                           .join(QLatin1Char('|'));
        } catch (const wire::FrameError& e) {
            // Every refusal must carry a non-empty message.
            QVERIFY(*e.what() != '\0');
            got = QStringLiteral("refused");
        }
        QCOMPARE(got, outcome);
    }
};
#endif

// Creates the application object and runs each slot, once per data row for the data-driven ones.
QTEST_MAIN(TestWire)
#include "tst_wire.moc"
