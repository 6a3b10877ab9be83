// Time rules of the chat screens, under a UTC+3 zone so that local time and UTC differ.
#include "core/rules/chat_filter.h"
#include "core/rules/chat_row.h"
#include "core/rules/chat_time.h"

#include <QCoreApplication>
#include <QTest>

#include <ctime>

using rules::ChatFilter;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Wednesday 15 May 2024, 15:00 in Moscow.
const QDateTime kNow = utc(2024, 5, 15, 12, 0);

// Wraps a moment into the smallest chat object the time rules read: last_message.created as whole
// seconds since the epoch, and a direction that is "in" unless given. For kNow, 12:00 UTC on 15
// May 2024, created is 1715774400.
boost::json::object chatCreatedAt(const QDateTime& t, const char* direction = "in") {
    return boost::json::object{
        {"id", "c"}, {"last_message", {{"created", t.toSecsSinceEpoch()}, {"direction", direction}}}};
}

} // namespace

class TestChatTime : public QObject {
    Q_OBJECT

private slots:
    // Age is in seconds before kNow. The rows show that labels are floored, not rounded: 3599 s
    // gives 59м, not 60м, 86399 s gives 23ч and 25 h gives 1д. Negative ages, meaning times in the
    // future, give "сейчас" however far ahead they are.
    void relativeLabel_data() {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("chatList");
        QTest::newRow("59 s") << qint64(59) << "сейчас";
        QTest::newRow("61 s") << qint64(61) << "1м";
        QTest::newRow("59 min 59 s") << qint64(3599) << "59м";
        QTest::newRow("1 h") << qint64(3600) << "1ч";
        QTest::newRow("23 h 59 min") << qint64(86399) << "23ч";
        QTest::newRow("25 h") << qint64(25 * 3600) << "1д";
        QTest::newRow("40 days") << qint64(40 * 86400) << "40д";
        QTest::newRow("future 1 h") << qint64(-3600) << "сейчас";
        QTest::newRow("future 3 days") << qint64(-3 * 86400) << "сейчас";
    }
    void relativeLabel() {
        QFETCH(qint64, age);
        QFETCH(QString, chatList);
        // Subtracting the age puts positive ages in the past and negative ones after kNow.
        const QDateTime created = kNow.addSecs(-age);
        QCOMPARE(rules::getLastMessageTime(chatCreatedAt(created), kNow), chatList);
    }

    // Each row is a last_message value without an integer created field; the empty row stands for
    // a chat with no last_message at all.
    void labelNeedsIntegerCreated_data() {
        QTest::addColumn<QString>("lastMessage");
        QTest::newRow("missing") << "";
        QTest::newRow("not a record") << R"("Привет")";
        QTest::newRow("no created") << R"({"direction":"in"})";
        QTest::newRow("created as text") << R"({"created":"1715774400"})";
        QTest::newRow("created fractional") << R"({"created":1715774400.5})";
    }
    void labelNeedsIntegerCreated() {
        QFETCH(QString, lastMessage);
        // The empty row is not parsed, because an empty string is not JSON and boost::json::parse
        // would fail on it; it becomes a null pointer at the call below instead.
        const boost::json::value v =
            lastMessage.isEmpty() ? boost::json::value() : boost::json::parse(lastMessage.toStdString());
        QCOMPARE(rules::getLastMessageTime(lastMessage.isEmpty() ? nullptr : &v, kNow), QString());
    }

    // The expected text is the Moscow wall clock as HH:mm, three hours ahead of UTC. Seconds are
    // dropped, not rounded: 20:59:59 UTC gives 23:59, not 00:00.
    void clockTime_data() {
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<QString>("expected");
        QTest::newRow("22:13:20 UTC is 01:13 in Moscow") << utc(2024, 5, 15, 22, 13, 20) << "01:13";
        QTest::newRow("leading zeros") << utc(2024, 5, 15, 6, 5) << "09:05";
        QTest::newRow("afternoon") << utc(2024, 5, 15, 20, 59, 59) << "23:59";
    }
    void clockTime() {
        QFETCH(QDateTime, created);
        QFETCH(QString, expected);
        QCOMPARE(rules::getMessageTime(boost::json::object{{"created", created.toSecsSinceEpoch()}}),
                 expected);
    }

    // Created given as text, or missing, yields an empty string rather than a time.
    void clockTimeWithoutCreated() {
        QCOMPARE(rules::getMessageTime(boost::json::object{{"created", "12:00"}}), QString());
        QCOMPARE(rules::getMessageTime(boost::json::object{}), QString());
    }

    void datePredicates_data() {
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<bool>("today");
        QTest::addColumn<bool>("week");
        QTest::addColumn<bool>("month");
        // Local dates decide: 21:30 UTC is already the next day in Moscow.
        QTest::newRow("14 May 21:30 UTC = 15 May 00:30") << utc(2024, 5, 14, 21, 30) << true << true << true;
        // 20:59 UTC is 23:59 local, the last minute that still counts as today.
        QTest::newRow("15 May 20:59 UTC = 23:59") << utc(2024, 5, 15, 20, 59) << true << true << true;
        QTest::newRow("15 May 21:30 UTC = 16 May") << utc(2024, 5, 15, 21, 30) << false << true << true;
        // The previous local day is not today but is still inside the week.
        QTest::newRow("14 May 20:59 UTC = 14 May 23:59") << utc(2024, 5, 14, 20, 59) << false << true << true;
        // The week bound is Monday 15:00, now's clock time, and strict.
        QTest::newRow("Monday 10:00") << utc(2024, 5, 13, 7, 0) << false << false << true;
        // 12:00 UTC on Monday 13 May is 15:00 local, exactly now's clock time on the Monday; the
        // bound is strict, so this moment falls outside the week.
        QTest::newRow("Monday 15:00 exactly") << utc(2024, 5, 13, 12, 0) << false << false << true;
        QTest::newRow("Monday 15:00:01") << utc(2024, 5, 13, 12, 0, 1) << false << true << true;
        // The month starts at local midnight on the first and includes it: 21:00 UTC on 30 April
        // is 00:00 on 1 May in Moscow.
        QTest::newRow("1 May 00:00 local") << utc(2024, 4, 30, 21, 0) << false << false << true;
        QTest::newRow("30 April 23:59 local") << utc(2024, 4, 30, 20, 59) << false << false << false;
    }
    // Each moment is checked twice: by the predicates on the raw chat, and by filterRows on a
    // ChatRow built at the same kNow. The two must agree row by row.
    void datePredicates() {
        QFETCH(QDateTime, created);
        QFETCH(bool, today);
        QFETCH(bool, week);
        QFETCH(bool, month);
        const boost::json::object chat = chatCreatedAt(created);
        QCOMPARE(rules::isToday(chat, kNow), today);
        QCOMPARE(rules::isThisWeek(chat, kNow), week);
        QCOMPARE(rules::isThisMonth(chat, kNow), month);
        // The precomputed rows filter by the same bounds.
        const QList<rules::ChatRow> rows = {rules::makeChatRow(chat, "1", rules::Variant::ChatList, kNow)};
        // With one row in the list, each filter keeps it exactly when the matching predicate was
        // true.
        QCOMPARE(rules::filterRows(rows, ChatFilter::today, {}, kNow).size(), today ? 1 : 0);
        QCOMPARE(rules::filterRows(rows, ChatFilter::thisWeek, {}, kNow).size(), week ? 1 : 0);
        QCOMPARE(rules::filterRows(rows, ChatFilter::thisMonth, {}, kNow).size(), month ? 1 : 0);
    }

    void weekBoundOnMonday() {
        // On a Monday the bound is now itself: only later times (none in the past) pass.
        const QDateTime monday = utc(2024, 5, 13, 12, 0);
        // On a Monday, a minute before now is already before the week bound.
        QVERIFY(!rules::isThisWeek(chatCreatedAt(monday.addSecs(-60)), monday));
        QVERIFY(rules::isThisWeek(chatCreatedAt(monday.addSecs(60)), monday));
    }

    // The three shapes are no last_message, a last_message that is a string, and a last_message
    // without created. All three predicates must answer false for each.
    void predicatesNeedLastMessageCreated() {
        for (const char* text : {R"({"id":"c"})", R"({"last_message":"Привет"})", R"({"last_message":{}})"}) {
            const boost::json::object chat = boost::json::parse(text).as_object();
            QVERIFY(!rules::isToday(chat, kNow));
            QVERIFY(!rules::isThisWeek(chat, kNow));
            QVERIFY(!rules::isThisMonth(chat, kNow));
        }
    }

    // Rows built at kNow are 30 s old, two days old, and an empty object; the empty object gets an
    // empty label.
    void rowLabelsFollowTheClock() {
        QList<rules::ChatRow> rows =
            rules::makeChatRows({chatCreatedAt(kNow.addSecs(-30)), chatCreatedAt(kNow.addSecs(-2 * 86400)),
                                 boost::json::object{}},
                                "1", rules::Variant::ChatList, kNow);
        QCOMPARE(rows[0].timeLabel(), QStringLiteral("сейчас"));
        QCOMPARE(rows[2].timeLabel(), QString());
        // Two minutes on, only the first label has changed.
        QCOMPARE(rules::refreshTimeLabels(rows, kNow.addSecs(120)), 1);
        QCOMPARE(rows[0].timeLabel(), QStringLiteral("2м"));
        QCOMPARE(rows[1].timeLabel(), QStringLiteral("2д"));
        // At +130 s the first row is 160 s old and still 2м, so nothing changes and the count is
        // 0: labels are compared, not only recomputed.
        QCOMPARE(rules::refreshTimeLabels(rows, kNow.addSecs(130)), 0);
    }
};

int main(int argc, char* argv[]) {
    // Before any QDateTime use: local time is Moscow, UTC+3 all year.
    qputenv("TZ", "Europe/Moscow");
    // tzset makes the C library reread TZ; setting the variable alone changes only the
    // environment.
    tzset();
    QCoreApplication app(argc, argv);
    TestChatTime test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chat_time.moc"
