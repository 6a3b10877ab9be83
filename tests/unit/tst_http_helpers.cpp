// The pure helpers of the request layer: Retry-After, readable peer errors, the console's cut.
#include "core/avito/http.h"
#include "core/console.h"

#include <QTest>

using std::chrono::seconds;

class TestHttpHelpers : public QObject {
    Q_OBJECT

private slots:
    void retryAfter_data() {
        // A fixed UTC "now", so each date value turns into a known number of seconds: 12:01:30
        // minus 12:00:00 gives 90.
        const QDateTime now(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::UTC);
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("wait"); // -1: not readable
        // Plain seconds may carry surrounding spaces. Negative, fractional, empty or wordy values
        // must give no answer.
        QTest::newRow("seconds") << now << QByteArray("120") << 120;
        QTest::newRow("seconds, padded") << now << QByteArray(" 5 ") << 5;
        QTest::newRow("zero") << now << QByteArray("0") << 0;
        QTest::newRow("negative") << now << QByteArray("-1") << -1;
        QTest::newRow("fraction") << now << QByteArray("1.5") << -1;
        QTest::newRow("empty") << now << QByteArray() << -1;
        QTest::newRow("words") << now << QByteArray("soon") << -1;
        QTest::newRow("IMF-fixdate") << now << QByteArray("Sun, 10 Mar 2024 12:01:30 GMT") << 90;
        QTest::newRow("RFC 850") << now << QByteArray("Sunday, 10-Mar-24 12:00:45 GMT") << 45;
        QTest::newRow("asctime") << now << QByteArray("Sun Mar 10 12:00:07 2024") << 7;
        // asctime pads a one-digit day with a second space, which the parser must accept.
        QTest::newRow("asctime, one-digit day") << QDateTime(QDate(2024, 3, 3), QTime(8, 0), Qt::UTC)
                                                << QByteArray("Sun Mar  3 08:00:20 2024") << 20;
        // A date already past gives a zero wait rather than a negative one, while an unknown month
        // makes the whole date unreadable.
        QTest::newRow("date passed") << now << QByteArray("Sun, 10 Mar 2024 11:00:00 GMT") << 0;
        QTest::newRow("date, wrong month") << now << QByteArray("Sun, 10 Foo 2024 12:01:30 GMT") << -1;
    }
    void retryAfter() {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, value);
        QFETCH(int, wait);
        const std::optional<seconds> got = http::retryAfter(value, now);
        // No answer is mapped to -1 so that it can be compared with the table's column.
        QCOMPARE(got ? int(got->count()) : -1, wait);
    }

    void readableError_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // Both the nested "error" object and the flat form are read. Field errors are appended in
        // parentheses as "field: text".
        QTest::newRow("marketplace error")
            << 403 << QByteArray(R"({"error":{"code":403,"message":"Forbidden"}})") << "Forbidden";
        QTest::newRow("flat form") << 429 << QByteArray(R"({"code":429,"message":"Too many requests"})")
                                   << "Too many requests";
        QTest::newRow("validation fields")
            << 400
            << QByteArray(R"({"error":{"code":400,"message":"Validation error",)"
                          R"("fields":{"message.text":"must not be empty"}}})")
            << "Validation error (message.text: must not be empty)";
        // In the OAuth form, error_description is preferred; without it, the error code string
        // itself is shown.
        QTest::newRow("OAuth form") << 400
                                    << QByteArray(
                                           R"({"error":"invalid_client","error_description":"Нет клиента"})")
                                    << "Нет клиента";
        QTest::newRow("OAuth code only")
            << 401 << QByteArray(R"({"error":"unauthorized"})") << "unauthorized";
        // With no usable message, only "Ошибка <status>" is given. Plain text is appended after
        // the status with its trailing newline removed, while markup, an empty body and invalid
        // UTF-8 fall back to the status alone.
        QTest::newRow("error without message")
            << 500 << QByteArray(R"({"error":{"code":500}})") << "Ошибка 500";
        QTest::newRow("plain text") << 429 << QByteArray("Too Many Requests\n")
                                    << "Ошибка 429: Too Many Requests";
        QTest::newRow("markup") << 502 << QByteArray("<html><body>Bad gateway</body></html>") << "Ошибка 502";
        QTest::newRow("empty") << 503 << QByteArray() << "Ошибка 503";
        QTest::newRow("not UTF-8") << 500 << QByteArray("\xff\xfe oops") << "Ошибка 500";
    }
    void readableError() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(http::readableError(status, body), text);
    }

    void cut() {
        // A text of exactly kEchoLimit characters passes through unchanged, and one character more
        // is cut and gets "...".
        const QString fits(console::kEchoLimit, QLatin1Char('a'));
        QCOMPARE(console::cut(fits), fits);
        QCOMPARE(console::cut(fits + 'b'), fits + "...");
        // The limit counts UTF-16 units: "ab🙂cd" cut at 3 would split the emoji, which takes units
        // 2 and 3, so only "ab" is kept, while at 4 the whole pair fits.
        QCOMPARE(console::cut(QStringLiteral("Привет, мир"), 6), QStringLiteral("Привет..."));
        // A cut through an emoji keeps the whole pair out rather than half of it.
        const QString emoji = QStringLiteral("ab🙂cd");
        QCOMPARE(console::cut(emoji, 3), QStringLiteral("ab..."));
        QCOMPARE(console::cut(emoji, 4), QStringLiteral("ab🙂..."));
    }
};

// The tests use only QtCore, so no GUI application is created.
QTEST_GUILESS_MAIN(TestHttpHelpers)
#include "tst_http_helpers.moc"
