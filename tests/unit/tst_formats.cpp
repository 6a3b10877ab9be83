/*
 * Table-driven checks of the Russian text formatters in rules: plural forms for days and minutes,
 * rubles with and without kopecks, values taken from records, percentages, byte sizes and
 * durations. Each test function pairs a _data table with a body that compares the formatter's
 * output to the expected text.
 */
#include "core/rules/formats.h"

#include <QTest>

#include <limits>

class TstFormats : public QObject {
    Q_OBJECT
private slots:
    // 11 to 14 and 111 take "дней" even though their last digit is 1 to 4, while 21, 22 and 101
    // follow their last digit. For example, 21 ends in 1 but not in 11, so it reads "21 день".
    void plurals_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("minutes");
        QTest::newRow("0") << qint64(0) << "0 дней"
                           << "0 минут";
        QTest::newRow("1") << qint64(1) << "1 день"
                           << "1 минута";
        QTest::newRow("2") << qint64(2) << "2 дня"
                           << "2 минуты";
        QTest::newRow("4") << qint64(4) << "4 дня"
                           << "4 минуты";
        QTest::newRow("5") << qint64(5) << "5 дней"
                           << "5 минут";
        QTest::newRow("11") << qint64(11) << "11 дней"
                            << "11 минут";
        QTest::newRow("12") << qint64(12) << "12 дней"
                            << "12 минут";
        QTest::newRow("14") << qint64(14) << "14 дней"
                            << "14 минут";
        QTest::newRow("21") << qint64(21) << "21 день"
                            << "21 минута";
        QTest::newRow("22") << qint64(22) << "22 дня"
                            << "22 минуты";
        QTest::newRow("111") << qint64(111) << "111 дней"
                             << "111 минут";
        QTest::newRow("101") << qint64(101) << "101 день"
                             << "101 минута";
    }
    void plurals() {
        QFETCH(qint64, n);
        QFETCH(QString, days);
        QFETCH(QString, minutes);
        QCOMPARE(rules::daysText(n), days);
        QCOMPARE(rules::minutesText(n), minutes);
    }

    // rubles drops the kopecks only when they round to zero: 15000.5 keeps ",50". 0.999 rounds to
    // "1 ₽", -0.001 shows no minus sign, and NaN is shown as zero.
    void money_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("withKopecks");
        QTest::newRow("zero") << 0.0 << "0 ₽"
                              << "0,00 ₽";
        QTest::newRow("negative zero") << -0.001 << "0 ₽"
                                       << "0,00 ₽";
        QTest::newRow("hundreds") << 700.0 << "700 ₽"
                                  << "700,00 ₽";
        QTest::newRow("thousands") << 16700.0 << "16 700 ₽"
                                   << "16 700,00 ₽";
        QTest::newRow("kopecks") << 15000.5 << "15 000,50 ₽"
                                 << "15 000,50 ₽";
        QTest::newRow("rounds up") << 0.999 << "1 ₽"
                                   << "1,00 ₽";
        QTest::newRow("millions") << 1234567.08 << "1 234 567,08 ₽"
                                  << "1 234 567,08 ₽";
        QTest::newRow("negative") << -1835.0 << "-1 835 ₽"
                                  << "-1 835,00 ₽";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0 ₽"
                                      << "0,00 ₽";
    }
    void money() {
        QFETCH(double, amount);
        QFETCH(QString, shown);
        QFETCH(QString, withKopecks);
        QCOMPARE(rules::rubles(amount), shown);
        QCOMPARE(rules::rublesWithKopecks(amount), withKopecks);
    }

    void fromRecords() {
        // Integers and numeric strings are both accepted; an empty variant or non-numeric text
        // gives "0 ₽". The smallest qint64 is grouped in full, and percentages keep one decimal,
        // with -0.01 shown as "0,0 %".
        QCOMPARE(rules::rublesOf(QVariant(qint64(2500000))), QStringLiteral("2 500 000 ₽"));
        QCOMPARE(rules::rublesOf(QVariant(QStringLiteral("990"))), QStringLiteral("990 ₽"));
        QCOMPARE(rules::rublesOf(QVariant()), QStringLiteral("0 ₽"));
        QCOMPARE(rules::rublesOf(QVariant(QStringLiteral("бесплатно"))), QStringLiteral("0 ₽"));
        QCOMPARE(rules::groupedNumber(std::numeric_limits<qint64>::min()),
                 QStringLiteral("-9 223 372 036 854 775 808"));
        QCOMPARE(rules::percentText(7.0), QStringLiteral("7,0 %"));
        QCOMPARE(rules::percentText(12.345), QStringLiteral("12,3 %"));
        QCOMPARE(rules::percentText(-0.01), QStringLiteral("0,0 %"));
    }

    void sizesAndDurations_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("duration");
        // Each value is read both as bytes and as milliseconds. For 12.3·1024·1024 = 12897484
        // bytes that gives "12,3 МБ", and 12897484 ms is 214 whole minutes, so "3 ч 34 мин".
        const qint64 minute = 60000;
        QTest::newRow("nothing") << qint64(0) << "0 Б"
                                 << "< 1 мин";
        QTest::newRow("under a unit") << qint64(1023) << "1023 Б"
                                      << "< 1 мин";
        QTest::newRow("megabytes, minutes") << qint64(12.3 * 1024 * 1024) << "12,3 МБ"
                                            << "3 ч 34 мин";
        // 1048556 bytes is 1023.98 KB, which rounds to 1024,0 and is therefore shown in the next
        // unit as "1,0 МБ". As milliseconds it is 17.48 minutes, cut down to "17 мин".
        QTest::newRow("rounding reaches the next unit") << qint64(1024 * 1024 - 20) << "1,0 МБ"
                                                        << "17 мин";
        // 1610612736 ms is 18.64 days, so "18 д 15 ч". Once days are shown, the minutes are left
        // out.
        QTest::newRow("gigabytes") << qint64(1536) * 1024 * 1024 << "1,5 ГБ"
                                   << "18 д 15 ч";
        // 779999 ms is 12.99 minutes, but partial minutes are dropped, and 779999 bytes / 1024 is
        // 761.7 KB.
        QTest::newRow("whole minutes") << 12 * minute + 59999 << "761,7 КБ"
                                       << "12 мин";
        QTest::newRow("hours and minutes") << 65 * minute << "3,7 МБ"
                                           << "1 ч 5 мин";
        QTest::newRow("whole hours") << 120 * minute << "6,9 МБ"
                                     << "2 ч";
        QTest::newRow("a whole day") << 24 * 60 * minute << "82,4 МБ"
                                     << "1 д";
    }
    void sizesAndDurations() {
        QFETCH(qint64, value);
        QFETCH(QString, size);
        QFETCH(QString, duration);
        QCOMPARE(rules::byteSizeText(value), size);
        QCOMPARE(rules::durationText(value), duration);
    }
};

// The formatters need no application object, so the main that builds none is enough.
QTEST_APPLESS_MAIN(TstFormats)
#include "tst_formats.moc"
