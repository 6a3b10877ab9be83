/*
 * Tests `textScaleFor`, which turns the desktop font size against a reference size into a text
 * scale, and `parseTextScale`, which reads a scale typed as text. The rows show the scale is
 * desktop divided by reference, rounded to two places and held within 1 to 3. A zero, NaN or zero
 * reference gives 1.
 */
#include "core/rules/text_scale.h"

#include <QTest>

#include <limits>

class TstTextScale : public QObject {
    Q_OBJECT
private slots:
    // Reference 14 px: Material's body text, what the design is drawn at.
    void fromTheDesktopFont_data() {
        QTest::addColumn<double>("desktop");
        QTest::addColumn<double>("reference");
        QTest::addColumn<double>("scale");
        QTest::newRow("as designed") << 14.0 << 14.0 << 1.0;
        // 11 pt × 96 / 72 gives 14.67 px, and 14.67 / 14 = 1.048, which rounds to 1.05.
        QTest::newRow("GNOME's 11 pt") << 11.0 * 96 / 72 << 14.0 << 1.05;
        // 16 pt is 21.33 px, and 21.33 / 14 = 1.524, which rounds to 1.52.
        QTest::newRow("a 16 pt desktop") << 16.0 * 96 / 72 << 14.0 << 1.52;
        QTest::newRow("Windows at 150 % text") << 18.0 << 12.0 << 1.5;
        // 12 / 14 = 0.86 is raised to the least scale, 1.0. Likewise 80 / 14 = 5.7 is capped at
        // 3.0 in the next row.
        QTest::newRow("smaller than designed") << 12.0 << 14.0 << 1.0;
        QTest::newRow("huge") << 80.0 << 14.0 << 3.0;
        QTest::newRow("no font given") << 0.0 << 14.0 << 1.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 14.0 << 1.0;
        QTest::newRow("no reference") << 20.0 << 0.0 << 1.0;
    }
    void fromTheDesktopFont() {
        QFETCH(double, desktop);
        QFETCH(double, reference);
        QFETCH(double, scale);
        // `QCOMPARE` on doubles compares fuzzily, so a rounded result such as 1.05 matches.
        QCOMPARE(rules::textScaleFor(desktop, reference), scale);
    }

    void given_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("scale"); // 0: no scale
        QTest::newRow("decimal point") << "1.5" << 1.5;
        // Surrounding spaces are trimmed, and a comma is taken as the decimal separator.
        QTest::newRow("decimal comma") << " 1,25 " << 1.25;
        // A trailing "%", with or without a space before it, divides the number by 100.
        QTest::newRow("percent") << "150%" << 1.5;
        QTest::newRow("percent with a space") << "175 %" << 1.75;
        // Positive values out of range are held to 1 to 3. Zero, negative, non-numeric, empty and
        // infinite text give no value at all.
        QTest::newRow("below the least") << "0.5" << 1.0;
        QTest::newRow("above the most") << "7" << 3.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-1.5" << 0.0;
        QTest::newRow("a word") << "big" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("infinite") << "inf" << 0.0;
    }
    void given() {
        QFETCH(QString, text);
        QFETCH(double, scale);
        const std::optional<double> parsed = rules::parseTextScale(text);
        // A 0 in the `scale` column means no value is expected.
        QCOMPARE(parsed.has_value(), scale > 0.0);
        if (parsed) {
            QCOMPARE(*parsed, scale);
        }
    }
};

QTEST_APPLESS_MAIN(TstTextScale)
#include "tst_text_scale.moc"
