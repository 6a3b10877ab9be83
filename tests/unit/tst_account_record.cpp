/*
 * Tests the account list's JSON form and the record helpers. Records are built key by key, written
 * with encodeAccounts and read back with decodeAccounts, and the tests compare exact bytes, key
 * order and repeated round trips. The typed readers are checked against one decoded value per
 * table row. The local date-time text is checked under several zones chosen through TZ.
 * initTestCase saves TZ and cleanupTestCase restores or unsets it, so the zone changes made by the
 * date tests end with the run.
 */
#include "core/accounts/account_record.h"
#include "core/exception.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include <ctime>

using namespace std::chrono;

namespace {

// A record as adding an account builds it.
AccountRecord addedAccount(std::string_view name) {
    // Keys are set in the order that adding an account sets them. The encoding tests expect
    // exactly this order in the written bytes, so reordering these lines changes every expected
    // string below.
    AccountRecord r;
    r[accountKey::clientId] = "cid";
    r[accountKey::clientSecret] = "secret";
    r[accountKey::accessToken] = "tok1";
    r[accountKey::name] = name;
    r[accountKey::id] = 42;
    r[accountKey::email] = "a@b.ru";
    r[accountKey::phone] = "+7";
    // nullptr stores a JSON null, which is written as "avatar":null.
    r[accountKey::avatar] = nullptr;
    r[accountKey::authType] = "client_credentials";
    r[accountKey::isAuthorized] = false;
    r[accountKey::lastActive] = "2025-03-01T14:05:09.120";
    return r;
}

// Views the bytes of a u8 literal as a QByteArray, since a char8_t pointer is a distinct type. The
// text is taken up to its first zero byte.
QByteArray utf8(const char8_t* text) {
    return QByteArray(reinterpret_cast<const char*>(text));
}

// tzset makes the C library read TZ again; without it, later local-time conversions keep the zone
// read before.
void setTimeZone(const QByteArray& tz) {
    qputenv("TZ", tz);
    tzset();
}

} // namespace

class TestAccountRecord : public QObject {
    Q_OBJECT
    QByteArray m_savedTz;
    // Kept apart from m_savedTz because an unset TZ and an empty one both give an empty qgetenv
    // result, yet each must be restored differently.
    bool m_hadTz = false;

private Q_SLOTS:
    void initTestCase() {
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_savedTz = qgetenv("TZ");
    }
    void cleanupTestCase() {
        if (m_hadTz) {
            setTimeZone(m_savedTz);
        } else {
            qunsetenv("TZ");
            tzset();
        }
    }

    void changesStayInPlaceAndPersonalKeysAreAppended() {
        AccountRecord r = addedAccount("Shop");
        r[accountKey::accessToken] = "tok2";
        // Assigning an existing key, by either form, keeps the key in its place: the expected
        // bytes still show isAuthorized right after authType.
        r.insert_or_assign(accountKey::isAuthorized, true);
        // Keys new to the record go to the end, in the order they are first set, so the personal
        // keys follow lastActive.
        r[accountKey::oauthAccessToken] = "oat";
        r[accountKey::oauthRefreshToken] = nullptr;
        r[accountKey::oauthTokenExpiresAt] = nullptr;
        r[accountKey::canSendMessages] = true;
        // A second personal authorization replaces, it does not move the keys.
        r[accountKey::oauthRefreshToken] = "ort";
        r[accountKey::lastActive] = "2025-03-02T00:00:00.000";

        const QByteArray expected =
            R"([{"clientId":"cid","clientSecret":"secret","accessToken":"tok2","name":"Shop","id":42,)"
            R"("email":"a@b.ru","phone":"+7","avatar":null,"authType":"client_credentials","isAuthorized":true,)"
            R"("lastActive":"2025-03-02T00:00:00.000","oauthAccessToken":"oat","oauthRefreshToken":"ort",)"
            R"("oauthTokenExpiresAt":null,"canSendMessages":true}])";
        QCOMPARE(encodeAccounts({r}), expected);
        // Reading back keeps the order, so the next save writes the same bytes.
        QCOMPARE(encodeAccounts(decodeAccounts(expected)), expected);
    }

    void encodingIsCompactUtf8InListOrder() {
        const std::vector<AccountRecord> list{addedAccount("Магазин «Ёлка» 🎄"), addedAccount("B")};
        const QByteArray json = encodeAccounts(list);
        const QByteArray first =
            utf8(u8R"({"clientId":"cid","clientSecret":"secret","accessToken":"tok1",)"
                 u8R"("name":"Магазин «Ёлка» 🎄","id":42,"email":"a@b.ru","phone":"+7",)"
                 u8R"("avatar":null,"authType":"client_credentials","isAuthorized":false,)"
                 u8R"("lastActive":"2025-03-01T14:05:09.120"})");
        // The list order is kept: the first record opens the array and the second closes it.
        QVERIFY(json.startsWith('[' + first + ','));
        QVERIFY(json.endsWith(R"("name":"B","id":42,"email":"a@b.ru","phone":"+7","avatar":null,)"
                              R"("authType":"client_credentials","isAuthorized":false,)"
                              R"("lastActive":"2025-03-01T14:05:09.120"}])"));
        QVERIFY(!json.contains("\\u"));

        const auto back = decodeAccounts(json);
        QCOMPARE(back.size(), size_t(2));
        QCOMPARE(textOf(back[0], accountKey::name), QString::fromUtf8(utf8(u8"Магазин «Ёлка» 🎄")));
        QCOMPARE(textOf(back[1], accountKey::name), QStringLiteral("B"));
        // An empty list is written as [] and [] reads back as no records, not as an error.
        QCOMPARE(encodeAccounts({}), QByteArray("[]"));
        QVERIFY(decodeAccounts("[]").empty());
    }

    void storedNumbersDoNotDriftAcrossSaves() {
        // A number this Boost's parser does not round to the nearest double (found by fuzzing):
        // once read, saving and reading again must give the same value and the same bytes.
        const QByteArray stored =
            R"([{"clientId":"c","extra":4351111111111111111111111111111111111111111008000,)"
            R"("list":[1e300,0.1,-2.5e-300,4351111111000010381173251038178935946124]}])";
        const std::vector<AccountRecord> first = decodeAccounts(stored);
        const QByteArray saved = encodeAccounts(first);
        const std::vector<AccountRecord> second = decodeAccounts(saved);
        // Compares decoded values, not only bytes, so a number that changes on its second reading
        // fails here even if the text looked stable.
        QVERIFY(second == first);
        QCOMPARE(encodeAccounts(second), saved);
        QCOMPARE(textOf(second.front(), accountKey::clientId), QStringLiteral("c"));

        // A number beyond a double's range cannot be written back: the list must still read.
        const auto huge = decodeAccounts(R"([{"clientId":"c","extra":4351732518381709351e400946124}])");
        // The out-of-range number becomes null instead of failing the whole list.
        QVERIFY(huge.front().at("extra").is_null());
        // The null survives a further save and read, so the record is stable from then on.
        QCOMPARE(decodeAccounts(encodeAccounts(huge)), huge);
    }

    void decodeRejectsWhatIsNotAListOfRecords_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("not json");
        QTest::newRow("cut short") << QByteArray(R"([{"clientId":"a"})");
        QTest::newRow("object instead of array") << QByteArray(R"({"clientId":"a"})");
        QTest::newRow("array with a number") << QByteArray(R"([{"clientId":"a"},2])");
        QTest::newRow("array with null") << QByteArray("[null]");
        QTest::newRow("string") << QByteArray(R"("[]")");
        QTest::newRow("broken UTF-8") << QByteArray("[{\"name\":\"\xff\"}]");
    }
    // Every malformed row, from empty text to broken UTF-8, must throw the project's Exception
    // with the damaged-accounts message. Any other exception type escapes the catch and fails the
    // test.
    void decodeRejectsWhatIsNotAListOfRecords() {
        QFETCH(QByteArray, json);
        try {
            decodeAccounts(json);
            // Reached only if decoding returns normally; QFAIL ends this test function.
            QFAIL("decoded without an error");
        } catch (const Exception& e) {
            QVERIFY(e.displayText().startsWith(QStringLiteral("Exception: Сохранённые аккаунты повреждены")));
        }
    }

    void typedReaders_data() {
        QTest::addColumn<QByteArray>("value"); // JSON of the "k" value; empty: key absent
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("truth");
        QTest::addColumn<bool>("hasOptional");
        QTest::newRow("string") << QByteArray(R"("Иван")") << QStringLiteral("Иван") << false << true;
        QTest::newRow("empty string") << QByteArray(R"("")") << QString() << false << true;
        QTest::newRow("null") << QByteArray("null") << QString() << false << false;
        QTest::newRow("absent") << QByteArray() << QString() << false << false;
        QTest::newRow("true") << QByteArray("true") << QString() << true << false;
        QTest::newRow("false") << QByteArray("false") << QString() << false << false;
        QTest::newRow("number") << QByteArray("1") << QString() << false << false;
        QTest::newRow("text true") << QByteArray(R"("true")") << QStringLiteral("true") << false << true;
    }
    // By the rows, textOf gives the text only for JSON strings and an empty QString otherwise.
    // isTrue holds only for JSON true, not for the string "true". optionalText has a value for any
    // string, the empty one included, and none for null, an absent key, booleans or numbers.
    void typedReaders() {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QFETCH(bool, truth);
        QFETCH(bool, hasOptional);
        // An empty value column builds a record without the k key, so the absent case can be told
        // apart from an explicit null.
        const QByteArray json = value.isEmpty() ? QByteArray("[{}]") : "[{\"k\":" + value + "}]";
        const AccountRecord r = decodeAccounts(json).front();
        QCOMPARE(textOf(r, "k"), text);
        QCOMPARE(isTrue(r, "k"), truth);
        QCOMPARE(optionalText(r, "k").has_value(), hasOptional);
        if (hasOptional) {
            QCOMPARE(*optionalText(r, "k"), text);
        }
    }

    void dateTimeTextIsLocal_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("microsSinceEpoch");
        QTest::addColumn<QString>("expected");
        const qint64 base = 1740827109LL * 1000000; // 2025-03-01T11:05:09Z
        // The fraction has three digits when it is a whole number of milliseconds and six
        // otherwise. For example, 123456 µs gives .123456, 120000 gives .120, 0 gives .000 and 1
        // gives .000001.
        QTest::newRow("Moscow, microseconds")
            << QByteArray("Europe/Moscow") << base + 123456 << QStringLiteral("2025-03-01T14:05:09.123456");
        QTest::newRow("Moscow, whole milliseconds")
            << QByteArray("Europe/Moscow") << base + 120000 << QStringLiteral("2025-03-01T14:05:09.120");
        QTest::newRow("Moscow, whole second")
            << QByteArray("Europe/Moscow") << base << QStringLiteral("2025-03-01T14:05:09.000");
        QTest::newRow("Moscow, one microsecond")
            << QByteArray("Europe/Moscow") << base + 1 << QStringLiteral("2025-03-01T14:05:09.000001");
        QTest::newRow("UTC, same instant")
            << QByteArray("UTC") << base + 123456 << QStringLiteral("2025-03-01T11:05:09.123456");
        // Eleven hours before the base instant shows as 19:05 on the previous day in New York, so
        // both the hour and the date must follow the zone.
        QTest::newRow("New York, day before")
            << QByteArray("America/New_York") << base - 11LL * 3600 * 1000000
            << QStringLiteral("2025-02-28T19:05:09.000");
        // One microsecond before the epoch must round down to the last microsecond of the previous
        // second, not towards zero.
        QTest::newRow("before 1970") << QByteArray("UTC") << qint64(-1)
                                     << QStringLiteral("1969-12-31T23:59:59.999999");
    }
    void dateTimeTextIsLocal() {
        QFETCH(QByteArray, tz);
        QFETCH(qint64, microsSinceEpoch);
        QFETCH(QString, expected);
        // The zone stays changed for the following tests until cleanupTestCase puts TZ back.
        setTimeZone(tz);
        QCOMPARE(localDateTimeText(system_clock::time_point(microseconds(microsSinceEpoch))), expected);
    }

    void nowIsTheCurrentLocalTime() {
        setTimeZone("Europe/Moscow");
        const QString text = nowLocalDateTimeText();
        // Accepts either a millisecond or a microsecond fraction, the two lengths the date tests
        // above show.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        // Only the first 23 characters, up to the milliseconds, are parsed, because the zzz format
        // has no microsecond field.
        const QDateTime parsed =
            QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // Moscow wall-clock time is built as UTC plus three hours, so no zone database is needed
        // on the Qt side. Both sides are then local QDateTimes made from clock fields, compared
        // within five seconds.
        const QDateTime moscowNow = QDateTime::currentDateTimeUtc().addSecs(3 * 3600);
        QVERIFY2(qAbs(parsed.msecsTo(QDateTime(moscowNow.date(), moscowNow.time()))) < 5000,
                 qPrintable(text));
    }
};

// No window is needed, so a QCoreApplication runs the tests.
QTEST_GUILESS_MAIN(TestAccountRecord)
#include "tst_account_record.moc"
