// The JSON helpers every record reader relies on: numbers as text, ids, decoding failures.
// Built with the float-cast-overflow sanitizer, so an out-of-range conversion aborts here.
#include "core/exception.h"
#include "core/json/json_util.h"

#include <QTest>

// Each private slot runs as a test. A slot X with an X_data twin runs once per row that the twin
// adds, and QFETCH reads that row's columns by name. parsed feeds literal text through
// json::decode.
class TestJsonUtil : public QObject {
    Q_OBJECT

    static boost::json::value parsed(const char* text) { return json::decode(QByteArray(text)); }

private slots:
    void numberText_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QByteArray("42") << "42";
        QTest::newRow("negative integer") << QByteArray("-7") << "-7";
        QTest::newRow("above int64") << QByteArray("18446744073709551615") << "18446744073709551615";
        // The row expects a whole double such as 3.0 to print without a fraction, the same as an
        // integer.
        QTest::newRow("whole double") << QByteArray("3.0") << "3";
        QTest::newRow("fraction") << QByteArray("1.5") << "1.5";
        // These two rows set the limit for the written form: 8.5e15 is expected as its full
        // digits, while 9.0e15 is expected in exponent form.
        QTest::newRow("whole, inside the bound") << QByteArray("8.5e15") << "8500000000000000";
        QTest::newRow("whole, at the bound") << QByteArray("9.0e15") << "9e+15";
        QTest::newRow("far outside qint64") << QByteArray("1e300") << "1e+300";
        QTest::newRow("far outside, negative") << QByteArray("-1e300") << "-1e+300";
        // 1e400 is past the double range, and this row expects the text "inf".
        QTest::newRow("beyond double: infinity") << QByteArray("1e400") << "inf";
        // A JSON string that holds digits is not a number, so numberText is expected to give an
        // empty text.
        QTest::newRow("not a number") << QByteArray("\"12\"") << "";
    }
    void numberText() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(json::numberText(json::decode(json)), text);
    }

    void idText_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text"); // "-": none
        QTest::newRow("string") << QByteArray(R"("u2i-abc")") << "u2i-abc";
        QTest::newRow("integer") << QByteArray("12345") << "12345";
        // The id 12345.0 is expected to read exactly like the integer 12345, so either form names
        // the same id.
        QTest::newRow("whole double") << QByteArray("12345.0") << "12345";
        QTest::newRow("huge double") << QByteArray("1e300") << "1e+300";
        QTest::newRow("bool") << QByteArray("true") << "-";
        QTest::newRow("null") << QByteArray("null") << "-";
    }
    void idText() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        // value_or("-") lets one QString column hold both outcomes. An absent id, as for bool or
        // null, compares as "-".
        QCOMPARE(json::idText(json::decode(json)).value_or(QStringLiteral("-")), text);
    }

    void decodeFailures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("objectWanted");
        QTest::addColumn<QString>("message"); // its beginning
        // A lone 0xFF byte is never valid UTF-8, so this row fails on the encoding before any JSON
        // parsing.
        QTest::newRow("not UTF-8") << QByteArray("{\"a\":\"\xff\"}") << false << "Ответ не в кодировке UTF-8";
        QTest::newRow("not JSON") << QByteArray("<html>") << false << "Некорректный JSON: ";
        QTest::newRow("cut short") << QByteArray(R"({"chats":[{"id")") << false << "Некорректный JSON: ";
        // [] is valid JSON, so the failure can come only from decodeObject requiring a top-level
        // object.
        QTest::newRow("array for an object") << QByteArray("[]") << true << "Ожидался JSON-объект";
    }
    void decodeFailures() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, objectWanted);
        QFETCH(QString, message);
        try {
            if (objectWanted)
                json::decodeObject(bytes);
            else
                json::decode(bytes);
            // This line is reached only if no exception was thrown. Exceptions of other types are
            // not caught by this block.
            QFAIL("decoding should have failed");
        } catch (const Exception& e) {
            // On a mismatch, the actual message is printed.
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        }
    }

    void typedLookups() {
        const boost::json::object o = parsed(R"({"name":"Мария","id":10000001,"n":null})").as_object();
        QCOMPARE(json::stringAt(o, "name"), std::optional<QString>(QStringLiteral("Мария")));
        // stringAt gives nullopt for a number as well as for a missing key. It does not convert.
        QCOMPARE(json::stringAt(o, "id"), std::nullopt);
        QCOMPARE(json::stringAt(o, "missing"), std::nullopt);
        // idTextAt turns the number 10000001 into "10000001" and gives nullopt for a JSON null.
        QCOMPARE(json::idTextAt(o, "id"), std::optional<QString>(QStringLiteral("10000001")));
        QCOMPARE(json::idTextAt(o, "n"), std::nullopt);
        // Non-ASCII is written as UTF-8, not escaped.
        QCOMPARE(json::encode(boost::json::object{{"t", json::toJson(QStringLiteral("ёлка"))}}),
                 QByteArray("{\"t\":\"ёлка\"}"));
    }
};

// This creates a main with a QCoreApplication and no GUI. The .moc include adds the meta-object
// code for a Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TestJsonUtil)
#include "tst_json_util.moc"
