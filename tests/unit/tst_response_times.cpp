// First-reply times from stored messages: when a wait starts and ends, which day it counts
// on, the medians and shares per day, and the waits still open.
#include "core/rules/response_times.h"

#include <QDateTime>
#include <QTest>

using namespace rules;

namespace {

const QDate kBase(2026, 3, 10);

qint64 at(int dayOffset, const QString& hhmm) {
    return QDateTime(kBase.addDays(dayOffset), QTime::fromString(hhmm, QStringLiteral("HH:mm")))
        .toMSecsSinceEpoch();
}

// "a 0 10:00 in; a 0 10:07 out": chat, day from the base date, local time, direction.
QList<TimedMessage> script(const QString& text) {
    QList<TimedMessage> out;
    for (const QString& line : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = line.trimmed().split(QLatin1Char(' '));
        out.append(TimedMessage{f[0], at(f[1].toInt(), f[2]), f[3] == QLatin1String("out")});
    }
    return out;
}

QString percent(const std::optional<double>& share) {
    return share ? QString::number(qRound(*share * 100)) : QStringLiteral("-");
}

// "day waits answered median-minutes within15% within60%", newest day first.
QString describe(const QList<ResponseDay>& days) {
    QStringList out;
    for (const ResponseDay& d : days)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                   .arg(kBase.daysTo(d.date))
                   .arg(d.waits)
                   .arg(d.answered)
                   .arg(d.medianMs ? QString::number(*d.medianMs / 60000.0) : QStringLiteral("-"),
                        percent(d.within15), percent(d.within60));
    return out.join(QStringLiteral("; "));
}

QString describe(const QList<OpenWait>& open) {
    QStringList out;
    for (const OpenWait& w : open)
        out << w.chatId + QLatin1Char(' ') + QString::number(w.waitingMs / 60000);
    return out.join(QStringLiteral("; "));
}

} // namespace

class TstResponseTimes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The period runs from the day before the base date to the end of the second day after
    // it; "now" is noon of that second day.
    void waits_data() {
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("open");
        QTest::newRow("a reply within minutes") << "a 0 10:00 in; a 0 10:07 out"
                                                << "0 1 1 7 100 100"
                                                << "";
        QTest::newRow("two buyer messages count as one wait from the first")
            << "a 0 10:00 in; a 0 10:20 in; a 0 10:30 out"
            << "0 1 1 30 0 100"
            << "";
        QTest::newRow("a seller message with no buyer message before starts nothing")
            << "a 0 09:00 out; a 0 10:00 in; a 0 10:05 out; a 0 10:06 out; b 0 11:00 out"
            << "0 1 1 5 100 100"
            << "";
        QTest::newRow("a wait crossing midnight counts on its start day") << "a 0 23:50 in; a 1 00:20 out"
                                                                          << "0 1 1 30 0 100"
                                                                          << "";
        // A young open wait may still be answered in time: it is in no share yet.
        QTest::newRow("open waits listed, longest first")
            << "a 0 10:00 in; a 0 10:05 out; a 1 09:00 in; b 2 11:50 in; c 2 11:00 in"
            << "2 2 0 - 0 -; 1 1 0 - 0 0; 0 1 1 5 100 100"
            << "a 1620; c 60; b 10";
        QTest::newRow("median of an even count")
            << "a 0 10:00 in; a 0 10:04 out; b 0 10:00 in; b 0 10:10 out; "
               "c 0 10:00 in; c 0 10:20 out; d 0 10:00 in; d 0 11:00 out"
            << "0 4 4 15 50 100"
            << "";
        QTest::newRow("another chat's answer ends no wait") << "a 0 10:00 in; b 0 10:01 out"
                                                            << "0 1 0 - 0 0"
                                                            << "a 3000";
        QTest::newRow("a wait begun before the period is not counted")
            << "a -3 10:00 in; a 0 10:00 in; a 0 10:10 out; b -3 10:00 in"
            << ""
            << "";
    }
    void waits() {
        QFETCH(QString, messages);
        QFETCH(QString, days);
        QFETCH(QString, open);
        const ResponseTimes r =
            responseTimes(script(messages), at(-1, "00:00"), at(3, "00:00"), at(2, "12:00"), 10);
        QCOMPARE(describe(r.days), days);
        QCOMPARE(describe(r.open), open);
        int waits = 0, answered = 0;
        for (const ResponseDay& d : r.days) {
            waits += d.waits;
            answered += d.answered;
        }
        QCOMPARE(r.total.waits, waits);
        QCOMPARE(r.total.answered, answered);
        QVERIFY(!r.total.date.isValid());
    }

    // An answer the marketplace lists but the store has not seen ends the wait unmeasured; one
    // older than the wait does not.
    void answeredElsewhere() {
        const ResponseTimes r =
            responseTimes(script("a 1 10:00 in; b 1 11:00 in; c 1 12:00 in"), at(-1, "00:00"), at(3, "00:00"),
                          at(2, "12:00"), 10, {{"a", at(1, "10:30")}, {"b", at(1, "10:59")}});
        QCOMPARE(describe(r.open), QString("b 1500; c 1440"));
        QCOMPARE(r.total.waits, 2);
        QCOMPARE(r.total.answered, 0);
    }

    // The period's median is over all its answered waits, not a median of daily medians.
    void periodTotalAndLimit() {
        const ResponseTimes r =
            responseTimes(script("a 0 10:00 in; a 0 10:02 out; b 1 10:00 in; b 1 10:30 out; "
                                 "c 1 10:00 in; c 1 10:40 out; d 2 08:00 in; e 2 09:00 in"),
                          at(-1, "00:00"), at(3, "00:00"), at(2, "12:00"), 1);
        QCOMPARE(describe(QList<ResponseDay>{r.total}).section(QLatin1Char(' '), 1), QString("5 3 30 20 60"));
        QCOMPARE(describe(r.open), QString("d 240"));
    }
};

QTEST_APPLESS_MAIN(TstResponseTimes)
#include "tst_response_times.moc"
