// The conversation's own rules: which day a message belongs to in the zone the user sees,
// and when the buyer read an own message.
#include "core/json/json_util.h"
#include "core/rules/conversation.h"

#include <QTest>
#include <QTimeZone>

namespace {

QDateTime at(const QString& iso, int offsetSecs) {
    QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    t.setTimeZone(QTimeZone(offsetSecs));
    return t;
}

// Decodes JSON text and takes it as an object; the text must be an object. It is also used to
// build chat objects further down.
avito::MessageObject message(const char* json) {
    return json::decode(QByteArray(json)).as_object();
}

// Zone offsets, in seconds east of UTC.
constexpr int kMoscow = 3 * 3600;
constexpr int kUtc = 0;

} // namespace

class TestConversation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Labels read "Сегодня" for now's local date and "Вчера" for the date before it. Other days
    // show the day and the month in the genitive, with the year added when it differs from now's
    // year.
    void dayLabels_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<QString>("label");
        const QDateTime noon = at("2026-08-12T12:00:00", kMoscow);
        // The start of the day, local midnight, already counts as today.
        QTest::newRow("midnight itself is today") << noon << at("2026-08-12T00:00:00", kMoscow) << "Сегодня";
        QTest::newRow("a second before midnight") << noon << at("2026-08-11T23:59:59", kMoscow) << "Вчера";
        QTest::newRow("two days back") << noon << at("2026-08-10T18:00:00", kMoscow) << "10 августа";
        QTest::newRow("later today") << noon << at("2026-08-12T23:59:59", kMoscow) << "Сегодня";
        QTest::newRow("month name in genitive") << noon << at("2026-05-01T09:00:00", kMoscow) << "1 мая";
        const QDateTime newYear = at("2026-01-01T00:30:00", kMoscow);
        // Yesterday is found by date, so it crosses the year boundary: 31 December 2025 seen from
        // 1 January 2026 is still "Вчера".
        QTest::newRow("new year's night: last year's eve is yesterday")
            << newYear << at("2025-12-31T23:59:00", kMoscow) << "Вчера";
        QTest::newRow("before that: with its year")
            << newYear << at("2025-12-30T10:00:00", kMoscow) << "30 декабря 2025";
        // Same day and month, but a different year, so it is neither today nor unlabelled by year.
        QTest::newRow("same date a year back")
            << noon << at("2025-08-12T12:00:00", kMoscow) << "12 августа 2025";
        // One moment, two zones: 22:30 UTC is already tomorrow in Moscow.
        const QDateTime moment = at("2026-08-11T22:30:00", kUtc);
        // The two rows below differ only in now's zone. 22:30 UTC on the 11th is 01:30 on the 12th
        // in Moscow, so the zone of now decides which day the moment belongs to.
        QTest::newRow("Moscow sees it today") << at("2026-08-12T10:00:00", kMoscow) << moment << "Сегодня";
        QTest::newRow("UTC sees it yesterday") << at("2026-08-12T10:00:00", kUtc) << moment << "Вчера";
    }
    void dayLabels() {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, created);
        QFETCH(QString, label);
        // dayLabel takes created as epoch seconds and reads it in the zone of now.
        QCOMPARE(rules::dayLabel(created.toSecsSinceEpoch(), now), label);
    }

    // sameDay reads both moments in the zone of its third argument. 23:30 and 00:30 UTC fall on
    // either side of UTC midnight.
    void sameDayFollowsTheZone() {
        const qint64 late = at("2026-08-11T23:30:00", kUtc).toSecsSinceEpoch();
        const qint64 early = at("2026-08-12T00:30:00", kUtc).toSecsSinceEpoch();
        QVERIFY(!rules::sameDay(late, early, at("2026-08-12T12:00:00", kUtc)));
        // In Moscow both are on the 12th (02:30 and 03:30).
        QVERIFY(rules::sameDay(late, early, at("2026-08-12T12:00:00", kMoscow)));
    }

    // peerReadAt returns an optional time in epoch seconds; value_or(0) turns "no time" into 0, so
    // 0 in a row means absent.
    void readMarks_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("readAt");
        QTest::newRow("read time") << R"({"direction":"out","read":1700000000})" << qint64(1700000000);
        QTest::newRow("not read yet") << R"({"direction":"out","read":null})" << qint64(0);
        QTest::newRow("no mark at all") << R"({"direction":"out"})" << qint64(0);
        QTest::newRow("zero is no time") << R"({"direction":"out","read":0})" << qint64(0);
        // is_read is the account holder's own flag: the buyer's reading is not in it.
        QTest::newRow("own flag only") << R"({"direction":"out","is_read":true})" << qint64(0);
        QTest::newRow("text is not a time") << R"({"direction":"out","read":"yes"})" << qint64(0);
        // A double far beyond the qint64 range is treated as no time.
        QTest::newRow("huge double") << R"({"direction":"out","read":1e300})" << qint64(0);
    }
    void readMarks() {
        QFETCH(QString, json);
        QFETCH(qint64, readAt);
        QCOMPARE(rules::peerReadAt(message(json.toUtf8().constData())).value_or(0), readAt);
    }

    // Only {имя}, {объявление} and {цена}, lowercase and with both braces, are replaced, by name,
    // title and price respectively.
    void placeholders_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filled");
        QTest::newRow("all three") << "{имя}, {объявление} ещё продаётся, {цена}."
                                   << "Анна, Велосипед ещё продаётся, 12 000 ₽.";
        QTest::newRow("twice") << "{имя}! {имя}?"
                               << "Анна! Анна?";
        // {Имя} differs in case and {имя has no closing brace, so both stay as they are.
        QTest::newRow("unknown braces stay") << "{name} {Имя} {имя"
                                             << "{name} {Имя} {имя";
        QTest::newRow("no placeholders") << "Добрый день"
                                         << "Добрый день";
        QTest::newRow("adjacent") << "{цена}{цена}"
                                  << "12 000 ₽12 000 ₽";
    }
    void placeholders() {
        QFETCH(QString, text);
        QFETCH(QString, filled);
        const rules::ReplyValues values{"Анна", "Велосипед", "12 000 ₽"};
        QCOMPARE(rules::fillPlaceholders(text, values), filled);
    }

    // The "7" passed to replyValues is the account holder's id. The name comes from the other
    // user, id 9, while title and price_string come from context.value.
    void placeholderValuesComeFromTheChat() {
        const avito::ChatObject chat =
            message(R"({"users":[{"id":7,"name":"Продавец"},{"id":9,"name":"{цена}"}],
            "context":{"type":"item","value":{"title":"Стол","price_string":"3 000 ₽"}}})");
        const rules::ReplyValues v = rules::replyValues(&chat, "7");
        QCOMPARE(v.name, QString("{цена}"));
        QCOMPARE(v.title, QString("Стол"));
        QCOMPARE(v.price, QString("3 000 ₽"));
        // A value is put in as it is, never filled again.
        QCOMPARE(rules::fillPlaceholders("{имя}: {цена}", v), QString("{цена}: 3 000 ₽"));
        // A chat without a listing: its places stay empty; without a chat, the default name.
        const avito::ChatObject bare = message(R"({"users":[{"id":9,"name":"Олег"}]})");
        // Without a context, the title and price places are filled with empty strings, and the
        // name comes from the only user.
        QCOMPARE(rules::fillPlaceholders("{имя} {объявление}|{цена}", rules::replyValues(&bare, "7")),
                 QString("Олег |"));
        // With no chat at all, the name falls back to "Покупатель".
        QCOMPARE(rules::replyValues(nullptr, "7").name, QString("Покупатель"));
    }
};

// Runs without an application object.
QTEST_APPLESS_MAIN(TestConversation)
#include "tst_conversation.moc"
