// The reports' computations: chat statistics over a set of chats and a period, the wallet's
// texts and advice, the operation types, and the cutting and caching of the operation
// history's week-long windows.
#include "core/avito/wallet_api.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/report_rules.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace rules;

namespace {

// A local time; the statistics count in the machine's own zone.
QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    // The constructor's default time spec is local time, so the epoch seconds differ between
    // machine zones; each test compares these values only with other local() values or with `now`.
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// A chat whose last message was written at `at` (none when invalid) about `listing`.
avito::ChatObject chat(const QDateTime& at, const QString& listing = {}, const char* direction = "in") {
    // Every chat gets the same id "chat", so a test that needs to tell one chat apart must
    // overwrite the id, as the unread test does.
    boost::json::object c;
    c["id"] = "chat";
    if (at.isValid())
        c["last_message"] = boost::json::object{{"direction", direction}, {"created", at.toSecsSinceEpoch()}};
    // An empty listing leaves out the whole "context" object, so the chat adds nothing to the top
    // products.
    if (!listing.isEmpty())
        c["context"] = boost::json::object{{"type", "item"},
                                           {"value", boost::json::object{{"title", json::toJson(listing)}}}};
    return c;
}

// A negative `rub` means "same as total", so a negative rouble amount cannot be given explicitly.
// The name joins type and time so that every operation differs.
QJsonObject peerOperation(const QString& type, double total, const QString& at, double rub = -1,
                          double bonus = 0) {
    return QJsonObject{{"operationType", type},
                       {"amountTotal", total},
                       {"amountRub", rub < 0 ? total : rub},
                       {"amountBonus", bonus},
                       {"operationName", type + " " + at},
                       {"updatedAt", at}};
}

} // namespace

// `now` is Wednesday 20 March 2024, 15:00 local time; the periods and the today count are all
// measured from it.
class TestReportRules : public QObject {
    Q_OBJECT
    const QDateTime now = local(2024, 3, 20, 15, 0);

private Q_SLOTS:
    void noChatsGiveZerosAndEmptyCharts() {
        const ChatStatistics s = calculateStatistics({}, now, now.addDays(-30), now);
        QCOMPARE(s.totalChats, 0);
        QCOMPARE(s.unreadChats + s.todayChats + s.periodChats, 0);
        QVERIFY(s.topProducts.isEmpty());
        for (int c : s.dailyActivity)
            QCOMPARE(c, 0);
        for (int c : s.hourlyActivity)
            QCOMPARE(c, 0);
        // The names begin on Monday, matching index 0 of dailyActivity, which the weekday test
        // fills with a Monday message.
        QCOMPARE(weekdayShortNames(), (QStringList{"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"}));
    }

    // Which last messages count for today and for the period, bounds strict.
    void timeBounds_data() {
        QTest::addColumn<QDateTime>("message");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("today");
        QTest::addColumn<int>("period");
        const QDateTime midnight = local(2024, 3, 20);
        // Midnight itself is outside both counts because "Сегодня" starts the period at today's
        // midnight and the bound is exclusive.
        QTest::newRow("exactly today's midnight") << midnight << "Сегодня" << 0 << 0;
        QTest::newRow("a second after midnight") << midnight.addSecs(1) << "Сегодня" << 1 << 1;
        QTest::newRow("a second before midnight") << midnight.addSecs(-1) << "Сегодня" << 0 << 0;
        QTest::newRow("later today, 7 days") << now.addSecs(-60) << "7 дней" << 1 << 1;
        // presetStart("7 дней") lands on 13 March 15:00 exactly, so this message sits on the
        // excluded bound and one more second brings it inside.
        QTest::newRow("exactly 7 days back") << now.addDays(-7) << "7 дней" << 0 << 0;
        QTest::newRow("just inside 7 days") << now.addDays(-7).addSecs(1) << "7 дней" << 0 << 1;
        QTest::newRow("100 days back, year") << now.addDays(-100) << "Год" << 0 << 1;
        // 100 days back is inside "Год" but outside "90 дней", so the presets differ only in how
        // far back they reach.
        QTest::newRow("100 days back, 90 days") << now.addDays(-100) << "90 дней" << 0 << 0;
        // The period reaches a day past its end: tomorrow's messages (clock skew) count too.
        QTest::newRow("tomorrow morning, 30 days") << local(2024, 3, 21, 9) << "30 дней" << 0 << 1;
    }
    void timeBounds() {
        QFETCH(QDateTime, message);
        QFETCH(QString, preset);
        QFETCH(int, today);
        QFETCH(int, period);
        // Every row uses a single incoming chat with no read flag, so the total and unread counts
        // stay 1 whatever the period.
        const ChatStatistics s = calculateStatistics({chat(message)}, now, presetStart(preset, now), now);
        QCOMPARE(s.todayChats, today);
        QCOMPARE(s.periodChats, period);
        QCOMPARE(s.totalChats, 1);
        QCOMPARE(s.unreadChats, 1);
    }

    // A custom range 5.3 - 12.3 counts from 5 March 00:00 to 13 March 00:00, both exclusive.
    void customRangeReachesTheEndOfItsLastDay_data() {
        QTest::addColumn<QDateTime>("message");
        QTest::addColumn<int>("period");
        QTest::newRow("5 March 00:00") << local(2024, 3, 5) << 0;
        QTest::newRow("5 March 00:00:01") << local(2024, 3, 5, 0, 0, 1) << 1;
        QTest::newRow("12 March 23:59:59") << local(2024, 3, 12, 23, 59, 59) << 1;
        // 13 March 00:00 is the end bound itself, one day past the given end date, so like the
        // start bound it is excluded.
        QTest::newRow("13 March 00:00") << local(2024, 3, 13) << 0;
        QTest::newRow("4 March noon") << local(2024, 3, 4, 12) << 0;
    }
    void customRangeReachesTheEndOfItsLastDay() {
        QFETCH(QDateTime, message);
        QFETCH(int, period);
        const ChatStatistics s =
            calculateStatistics({chat(message)}, now, local(2024, 3, 5), local(2024, 3, 12));
        QCOMPARE(s.periodChats, period);
        // The range label drops the year and leading zeros; shortDate keeps the year.
        QCOMPARE(rangeLabel(QDate(2024, 3, 5), QDate(2024, 3, 12)), QString("5.3 - 12.3"));
        QCOMPARE(shortDate(QDate(2024, 3, 5)), QString("5.3.2024"));
    }

    void onlyThePeriodCountDependsOnThePeriod() {
        QList<avito::ChatObject> chats;
        for (int i = 0; i < 40; ++i)
            chats << chat(now.addSecs(-qint64(i) * 9 * 3600 - 600), QString("Товар %1").arg(i % 7),
                          i % 3 ? "in" : "out");
        const ChatStatistics month = calculateStatistics(chats, now, presetStart("30 дней", now), now);
        const ChatStatistics today = calculateStatistics(chats, now, presetStart("Сегодня", now), now);
        const ChatStatistics year = calculateStatistics(chats, now, presetStart("Год", now), now);
        // All 40 messages fall inside the year. Today holds only i = 0 (10 minutes ago) and i = 1
        // (9 h 10 min ago), since the day began 15 hours before now.
        QCOMPARE(year.periodChats, 40);
        QVERIFY(today.periodChats < month.periodChats);
        for (const ChatStatistics* other : {&today, &year}) {
            QCOMPARE(other->totalChats, month.totalChats);
            QCOMPARE(other->unreadChats, month.unreadChats);
            QCOMPARE(other->todayChats, month.todayChats);
            QCOMPARE(other->topProducts, month.topProducts);
            QCOMPARE(other->dailyActivity, month.dailyActivity);
            QCOMPARE(other->hourlyActivity, month.hourlyActivity);
        }
        // 14 of the 40 indices are divisible by 3 and end with the seller's message, leaving 26
        // unread buyer messages.
        QCOMPARE(month.unreadChats, 26);
    }

    // "Непрочитанные" counts as every chat list does: the buyer's last message that neither
    // the peer's flag nor a read in this program covers; the seller's own never.
    void unreadCountsWhatWasNotRead() {
        const QDateTime at = now.addSecs(-600);
        // The last chat's final message is the seller's own, so it is never unread whatever its
        // flags.
        QList<avito::ChatObject> chats{chat(at), chat(at), chat(at), chat(at), chat(at), chat(at, {}, "out")};
        chats[1]["last_message"].as_object()["is_read"] = true;
        chats[2]["last_message"].as_object()["isRead"] = true;
        // A read time 60 seconds after the message was created marks it as read, like the two
        // boolean spellings above.
        chats[3]["last_message"].as_object()["read"] = at.toSecsSinceEpoch() + 60;
        chats[4]["id"] = "read here";
        const ReadHere readHere = [](const avito::ChatObject& c) {
            return json::stringAt(c, "id") == QStringLiteral("read here");
        };
        // With readHere, only chat 0 is unread. Without it, chat 4 counts as well, giving 2, so
        // the callback is the only thing that marks it.
        QCOMPARE(calculateStatistics(chats, now, now.addDays(-1), now, readHere).unreadChats, 1);
        QCOMPARE(calculateStatistics(chats, now, now.addDays(-1), now).unreadChats, 2);
    }

    void weekdayAndHourOfTheLastMessage() {
        // 18 March 2024 is a Monday; 24 March a Sunday.
        const ChatStatistics s =
            calculateStatistics({chat(local(2024, 3, 18, 0, 30)), chat(local(2024, 3, 24, 23, 59)),
                                 chat(local(2024, 3, 24, 23, 1))},
                                now, now.addDays(-30), now);
        // 24 March lies four days after `now`, yet its two messages still land in the weekday and
        // hour charts, which do not depend on the period.
        QCOMPARE(s.dailyActivity[0], 1);
        QCOMPARE(s.dailyActivity[6], 2);
        QCOMPARE(s.hourlyActivity[0], 1);
        // 23:01 and 23:59 share hour 23; 00:30 falls into hour 0.
        QCOMPARE(s.hourlyActivity[23], 2);
    }

    void topProductsKeepTheFiveMostFrequent() {
        QList<avito::ChatObject> chats;
        // B and C tie at 4, so the assertions skip positions 1 and 2, whose order between them is
        // not fixed by the test. F, with a single chat, is the sixth listing and drops out.
        const QList<std::pair<QString, int>> counts{{"A", 5}, {"B", 4}, {"C", 4},
                                                    {"D", 3}, {"E", 2}, {"F", 1}};
        for (const auto& entry : counts)
            for (int i = 0; i < entry.second; ++i)
                chats.prepend(chat(QDateTime(), entry.first));
        const ChatStatistics s = calculateStatistics(chats, now, now.addDays(-30), now);
        QCOMPARE(s.topProducts.size(), 5);
        QCOMPARE(s.topProducts[0], (std::pair<QString, int>{"A", 5}));
        QCOMPARE(s.topProducts[3], (std::pair<QString, int>{"D", 3}));
        QCOMPARE(s.topProducts[4], (std::pair<QString, int>{"E", 2}));
        // Without a last message a chat counts in the total and the listings only.
        QCOMPARE(s.totalChats, 19);
        QCOMPARE(s.unreadChats + s.periodChats + s.todayChats, 0);
    }

    void aCreatedTimeThatIsNotWholeFailsTheComputation() {
        avito::ChatObject c = chat(now);
        c["last_message"].as_object()["created"] = 1710943200.5;
        // Half a second is enough to reject the timestamp; the computation does not round it.
        QVERIFY_THROWS_EXCEPTION(Exception, calculateStatistics({c}, now, now.addDays(-30), now));
        c["last_message"].as_object()["created"] = "1710943200";
        QVERIFY_THROWS_EXCEPTION(Exception, calculateStatistics({c}, now, now.addDays(-30), now));
        c["last_message"].as_object()["created"] = nullptr; // null counts as missing
        QCOMPARE(calculateStatistics({c}, now, now.addDays(-30), now).periodChats, 0);
    }

    void awaitingReplyIsNewestFirstAndBounded() {
        QList<avito::ChatObject> chats;
        for (int i = 0; i < 30; ++i) {
            // Minutes back are (7·i) mod 30, so input order is scrambled. Odd i give the buyer the
            // last word: 15 of the 30 chats.
            avito::ChatObject c = chat(now.addSecs(-qint64((i * 7) % 30) * 60), {}, i % 2 ? "in" : "out");
            // An integer id replaces the shared string id; awaitingReply is not shown depending on
            // it.
            c["id"] = i;
            chats << c;
        }
        const QList<avito::ChatObject> waiting = awaitingReply(chats, 20);
        // The limit of 20 exceeds the 15 chats awaiting a reply, so the result holds exactly those
        // 15. The limit of 5 below trims it.
        QCOMPARE(waiting.size(), 15);
        for (qsizetype i = 1; i < waiting.size(); ++i)
            QVERIFY(waiting[i - 1].at("last_message").as_object().at("created").as_int64() >=
                    waiting[i].at("last_message").as_object().at("created").as_int64());
        QCOMPARE(awaitingReply(chats, 5).size(), 5);
    }

    void csvFieldsAreQuotedAndNeverFormulas_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Велосипед"
                               << "Велосипед";
        // The separator is a semicolon; a field containing one is wrapped in double quotes.
        QTest::newRow("separator") << "a;b"
                                   << "\"a;b\"";
        // An embedded double quote is doubled inside the surrounding quotes.
        QTest::newRow("quote") << "18\" колёса"
                               << "\"18\"\" колёса\"";
        // A leading '=' gets an apostrophe in front and no quotes, so a spreadsheet keeps it as
        // text.
        QTest::newRow("formula") << "=HYPERLINK(1)"
                                 << "'=HYPERLINK(1)";
        QTest::newRow("empty") << ""
                               << "";
    }
    void csvFieldsAreQuotedAndNeverFormulas() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csvField(text), field);
    }

    void money_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction") << 1234.5 << "₽"
                                  << "1 234,50 ₽";
        QTest::newRow("thousands grouped") << 1234567.0 << "₽"
                                           << "1 234 567,00 ₽";
        QTest::newRow("zero") << 0.0 << "₽"
                              << "0,00 ₽";
        // -0.001 rounds to zero and is shown without a minus sign.
        QTest::newRow("negative zero") << -0.001 << "₽"
                                       << "0,00 ₽";
        QTest::newRow("roubles by code get the sign") << 1234.5 << "RUB"
                                                      << "1 234,50 ₽";
        // 99.999 rounds up to 100,00, carrying into the integer part.
        QTest::newRow("rounded") << 99.999 << "RUB"
                                 << "100,00 ₽";
        // A currency code other than RUB is appended as written.
        QTest::newRow("another currency") << 12.0 << "USD"
                                          << "12,00 USD";
    }
    void money() {
        QFETCH(double, amount);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        // moneyText takes no currency and is checked only on the rows given as "₽"; every other
        // row goes through amountText with its code.
        QCOMPARE(currency == "₽" ? moneyText(amount) : amountText(amount, currency), text);
    }

    void operationDates_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no zone") << "2024-03-05T10:00:00"
                                 << "5.3.2024";
        // The shown date is the calendar date written in the text, not the one in the machine's
        // zone: 23:30 UTC stays the 5th and 00:30 at +03:00 stays the 6th.
        QTest::newRow("UTC late evening") << "2024-03-05T23:30:00Z"
                                          << "5.3.2024";
        QTest::newRow("Moscow just after midnight") << "2024-03-06T00:30:00+03:00"
                                                    << "6.3.2024";
        // Six fractional digits after the seconds are accepted.
        QTest::newRow("microseconds") << "2020-04-27T10:51:50.012436+03:00"
                                      << "27.4.2020";
        QTest::newRow("not a date") << "вчера"
                                    << "вчера";
        // An impossible month and day fail to parse, and the text comes back unchanged, as with
        // "вчера".
        QTest::newRow("date only") << "2024-13-40"
                                   << "2024-13-40";
    }
    void operationDates() {
        QFETCH(QString, date);
        QFETCH(QString, shown);
        QCOMPARE(formatOperationDate(date), shown);
    }

    void operationLooks_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("colour");
        QTest::newRow("payment") << "payment"
                                 << "payment"
                                 << "red";
        // Kind names match case-insensitively: "Payment", "REFUND" and "Commission" look like
        // their lower-case forms.
        QTest::newRow("Payment") << "Payment"
                                 << "payment"
                                 << "red";
        QTest::newRow("REFUND") << "REFUND"
                                << "undo"
                                << "green";
        QTest::newRow("bonus") << "bonus"
                               << "card_giftcard"
                               << "orange";
        QTest::newRow("commission") << "Commission"
                                    << "percent"
                                    << "blue";
        QTest::newRow("unknown") << "unknown"
                                 << "receipt"
                                 << "grey";
        // operationLook works on kinds, not raw operationType text; a raw marketplace type gets
        // the unknown look.
        QTest::newRow("marketplace text") << "чарджбэк"
                                          << "receipt"
                                          << "grey";
    }
    void operationLooks() {
        QFETCH(QString, type);
        QFETCH(QString, icon);
        QFETCH(QString, colour);
        QCOMPARE(operationLook(type).icon, icon);
        QCOMPARE(operationLook(type).colour, colour);
    }

    // Every operationType the marketplace documents.
    void operationKinds_data() {
        QTest::addColumn<QString>("operationType");
        QTest::addColumn<QString>("kind");
        // Each raw Russian type must match the marketplace's text character for character,
        // including its spelling, to map to a kind.
        QTest::newRow("credit") << "списание в счёт кредита"
                                << "payment";
        QTest::newRow("postpay") << "постоплата"
                                 << "payment";
        QTest::newRow("cpa advance") << "внесение CPA аванса"
                                     << "commission";
        QTest::newRow("cpa advance back") << "возврат CPA аванса"
                                          << "refund";
        // A type with no kind mapping is returned unchanged, as with "аванс", "опротестовано" and
        // "чарджбэк".
        QTest::newRow("advance") << "аванс"
                                 << "аванс";
        QTest::newRow("advance back") << "возврат аванса"
                                      << "refund";
        QTest::newRow("income") << "списание средств с кошелька в доход (не за оказанные услуги)"
                                << "payment";
        QTest::newRow("burn") << "сжигание бонусов"
                              << "bonus";
        QTest::newRow("strategy") << "резервирование под автостратегию"
                                  << "payment";
        QTest::newRow("strategy back") << "возврат зарезервированных средств под автостатегию на кошелек"
                                       << "refund";
        QTest::newRow("service") << "резервирование средств под услугу"
                                 << "payment";
        QTest::newRow("service back") << "возврат зарзервированных средств на баланс кошелька"
                                      << "refund";
        // The second stage of a reserved payment: the money was counted at the reservation.
        QTest::newRow("revenue") << "признание выручки"
                                 << "признание выручки";
        QTest::newRow("remainder") << "списание остатка"
                                   << "payment";
        QTest::newRow("storno") << "сторно"
                                << "refund";
        QTest::newRow("disputed") << "опротестовано"
                                  << "опротестовано";
        QTest::newRow("chargeback") << "чарджбэк"
                                    << "чарджбэк";
        // Only an empty type becomes "unknown".
        QTest::newRow("missing") << ""
                                 << "unknown";
    }
    void operationKinds() {
        QFETCH(QString, operationType);
        QFETCH(QString, kind);
        // operationKind lives in the wallet API, not the report rules, and feeds operationRecord's
        // "type".
        QCOMPARE(avito::operationKind(operationType), kind);
    }

    void advice_data() {
        QTest::addColumn<int>("operations");
        QTest::addColumn<double>("spent");
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("balanceColour");
        QTest::newRow("nothing") << 0 << 0.0 << "Попробуйте создать больше объявлений"
                                 << "Ваш баланс в норме"
                                 << "green";
        // Exactly 1000 spent keeps the balance advice green, so the threshold is strictly greater
        // than 1000.
        QTest::newRow("exactly 1000") << 3 << 1000.0 << "У вас хорошая активность на платформе"
                                      << "Ваш баланс в норме"
                                      << "green";
        // 1000.01 crosses it and switches both the text and the colour to orange.
        QTest::newRow("over 1000") << 3 << 1000.01 << "У вас хорошая активность на платформе"
                                   << "Рассмотрите возможность пополнения баланса"
                                   << "orange";
    }
    void advice() {
        QFETCH(int, operations);
        QFETCH(double, spent);
        QFETCH(QString, activity);
        QFETCH(QString, balance);
        QFETCH(QString, balanceColour);
        const QList<Advice> a = analyticsAdvice(operations, spent);
        // Each shown row yields exactly three pieces of advice, in a fixed order of activity,
        // balance and statistics.
        QCOMPARE(a.size(), 3);
        QCOMPARE(a[0].title, QString("Активность"));
        QCOMPARE(a[0].text, activity);
        QCOMPARE(a[1].title, QString("Баланс"));
        QCOMPARE(a[1].text, balance);
        QCOMPARE(a[1].colour, balanceColour);
        QCOMPARE(a[2].text, QString("Регулярно проверяйте статистику для оптимизации"));
    }

    void operationRecordsAndSummary() {
        const QJsonObject service{{"operationType", "резервирование средств под услугу"},
                                  {"serviceName", "XL"},
                                  {"amountTotal", 119},
                                  {"updatedAt", "2024-03-05T10:00:00+03:00"}};
        const QVariantMap r = avito::operationRecord(service);
        // The raw reservation type becomes the kind "payment"; serviceName becomes the
        // description.
        QCOMPARE(r.value("type").toString(), QString("payment"));
        QCOMPARE(r.value("description").toString(), QString("XL"));
        QCOMPARE(r.value("amount").toDouble(), 119.0);
        // With no currency in the operation, the record says RUB.
        QCOMPARE(r.value("currency").toString(), QString("RUB"));
        // The date is kept as the raw updatedAt text, offset included, and is formatted only for
        // display.
        QCOMPARE(r.value("date").toString(), QString("2024-03-05T10:00:00+03:00"));
        const QVariantMap bare = avito::operationRecord(QJsonObject{});
        // An empty operation yields a record without type, description or amount keys rather than
        // empty values.
        QVERIFY(!bare.contains("type") && !bare.contains("description") && !bare.contains("amount"));

        // A service bought and then rendered: reserved, then recognised; spent once.
        const avito::OperationsSummary s = avito::summarize({
            peerOperation("резервирование средств под услугу", 500, "2024-03-05T09:00:00Z", 400, 100),
            peerOperation("признание выручки", 500, "2024-03-05T10:00:00Z", 400, 100),
            peerOperation("постоплата", 700, "2024-03-05T11:00:00Z"),
            peerOperation("сторно", 200, "2024-03-05T12:00:00Z"),
            peerOperation("сжигание бонусов", 50, "2024-03-05T13:00:00Z", 0, 50),
            peerOperation("внесение CPA аванса", 3000, "2024-03-05T14:00:00Z"),
        });
        // All six operations are counted, whatever their kind.
        QCOMPARE(s.totalOperations, 6);
        // 500 reserved + 700 postpaid − 200 reversed = 1000. The recognition, the bonus burn and
        // the CPA advance add nothing.
        QCOMPARE(s.totalAmountTotal, 1000.0);
        // The rouble parts follow the same operations: 400 + 700 − 200 = 900.
        QCOMPARE(s.spentRub, 900.0);
        // Only the reservation's 100 bonus counts; the 50 burned bonuses are not spending.
        QCOMPARE(s.spentBonus, 100.0);
    }

    // Windows of at most a week, ending now, covering the period exactly, none past a year.
    void windowsCoverThePeriod_data() {
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("windows");
        QTest::newRow("week") << "week" << 1;
        // From both dates a month back spans 29 or 31 days: four full weeks plus a remainder, so 5
        // windows.
        QTest::newRow("month") << "month" << 5;
        // A year back spans 366 days from 20 March 2024 (it crosses 29 February) and 365 from 1
        // June 2023: 52 weeks plus a remainder either way, so 53 windows.
        QTest::newRow("year") << "year" << 53;
    }
    void windowsCoverThePeriod() {
        QFETCH(QString, period);
        QFETCH(int, windows);
        for (const QDateTime& at : {QDateTime(QDate(2024, 3, 20), QTime(15, 0), Qt::UTC),
                                    QDateTime(QDate(2023, 6, 1), QTime(0, 0, 1), Qt::UTC)}) {
            const QDateTime from = avito::walletPeriodStart(avito::walletPeriodFromCode(period), at);
            const QList<avito::TimeWindow> cut = avito::cutWindows(from, at);
            QCOMPARE(cut.size(), windows);
            // Windows run newest first: the first ends at `at`, the last starts at the period
            // start.
            QCOMPARE(cut.first().to, at);
            QCOMPARE(cut.last().from, from);
            QVERIFY(from >= at.addYears(-1));
            for (qsizetype i = 0; i < cut.size(); ++i) {
                QVERIFY(cut[i].from < cut[i].to);
                QVERIFY(cut[i].from.secsTo(cut[i].to) <= 7 * 24 * 3600);
                if (i > 0)
                    QCOMPARE(cut[i].to, cut[i - 1].from);
            }
        }
        // A start after the end gives no windows at all.
        QVERIFY(
            avito::cutWindows(QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc().addSecs(-1))
                .isEmpty());
    }

    void theCacheAsksOnlyWhatItLacks() {
        QTemporaryDir dir;
        // The wallet subdirectory does not exist in the fresh temporary directory, so the save
        // below has to create it for the reload to find anything.
        const QString file = dir.filePath("wallet/a.json");
        const QDateTime t0(QDate(2024, 3, 20), QTime(15, 0), Qt::UTC);
        const QDateTime from = avito::walletPeriodStart(avito::WalletPeriod::Year, t0);
        const QString recent = t0.addSecs(-600).toString(Qt::ISODate);  // within the settling hour
        const QString lastWeek = t0.addDays(-3).toString(Qt::ISODate);  // settled
        const QString longAgo = t0.addDays(-200).toString(Qt::ISODate); // settled
        {
            avito::OperationsCache cache(file, "42");
            cache.load();
            // The freshly loaded cache has nothing yet, so it asks for the full year cut into 53
            // weekly windows.
            const QList<avito::TimeWindow> windows = cache.windowsToAsk(from, t0);
            QCOMPARE(windows.size(), 53);
            for (const avito::TimeWindow& w : windows) {
                QList<QJsonObject> ops;
                for (const QString& at : {recent, lastWeek, longAgo})
                    if (w.from < QDateTime::fromString(at, Qt::ISODate) &&
                        QDateTime::fromString(at, Qt::ISODate) <= w.to)
                        ops << peerOperation("постоплата", 10, at);
                // Everything up to t0 − kSettleSecs is marked settled; later operations are held
                // only for this run.
                cache.add(w, ops, t0.addSecs(-avito::kSettleSecs));
            }
            const QList<QJsonObject> all = cache.operationsIn(from, t0);
            QCOMPARE(all.size(), 3);
            // operationsIn returns newest first across windows, whatever order they were added in.
            QCOMPARE(all[0].value("updatedAt").toString(), recent); // newest first
            // The last seven days hold the 10-minute-old and the 3-day-old operations; the 200-day
            // one lies outside.
            QCOMPARE(cache.operationsIn(t0.addDays(-7), t0).size(), 2);
            cache.save();
        }
        // The second opening of the year, a few minutes later, asks one window: since the
        // settled part ends. The operation of the last hour is not kept.
        const QDateTime t1 = t0.addSecs(300);
        avito::OperationsCache again(file, "42");
        again.load();
        // The saved coverage ends at the settled bound, not at t0.
        QCOMPARE(again.coveredTo(), t0.addSecs(-avito::kSettleSecs));
        const QList<avito::TimeWindow> windows =
            again.windowsToAsk(avito::walletPeriodStart(avito::WalletPeriod::Year, t1), t1);
        QCOMPARE(windows.size(), 1);
        // The one window runs from the settled bound to t1. The older part of the year, whose
        // start moved only 300 seconds, is not asked again.
        QCOMPARE(windows[0], (avito::TimeWindow{t0.addSecs(-avito::kSettleSecs), t1}));
        // After reloading, only the two settled operations remain; the unsettled one was dropped.
        QCOMPARE(again.operationsIn(from, t1).size(), 2);

        // Another user's file is not theirs to use.
        avito::OperationsCache other(file, "43");
        other.load();
        // The file was saved for user "42", so user "43" loads nothing from it.
        QVERIFY(other.isEmpty());
    }

    void aLoadCutShortKeepsAContinuousSpan() {
        const QDateTime t0(QDate(2024, 3, 20), QTime(15, 0), Qt::UTC);
        // An empty path keeps the cache in memory only; nothing here is loaded or saved.
        avito::OperationsCache cache({}, "42");
        const QDateTime from = avito::walletPeriodStart(avito::WalletPeriod::Month, t0);
        const QList<avito::TimeWindow> first = cache.windowsToAsk(from, t0);
        QCOMPARE(first.size(), 5);
        // The newest two answered, then the third failed.
        cache.add(first[0], {}, t0.addSecs(-avito::kSettleSecs));
        cache.add(first[1], {}, t0.addSecs(-avito::kSettleSecs));
        // Only the newest two windows were answered, so the covered span starts at the second
        // window's start, a continuous stretch back from now.
        QCOMPARE(cache.coveredFrom(), first[1].from);
        // A day later: the newer part first, oldest window first, then the older part.
        const QDateTime t1 = t0.addDays(1);
        const QList<avito::TimeWindow> next =
            cache.windowsToAsk(avito::walletPeriodStart(avito::WalletPeriod::Month, t1), t1);
        // The new gap is one day plus the settling time, under a week, so it fits in a single
        // window.
        QCOMPARE(next.first().from, t0.addSecs(-avito::kSettleSecs));
        QCOMPARE(next.first().to, t1);
        // After the new gap come the older windows, continuing back from where the covered span
        // starts.
        QCOMPARE(next[1].to, first[1].from);
        // The older part reaches the month start as measured from t1.
        QCOMPARE(next.last().from, avito::walletPeriodStart(avito::WalletPeriod::Month, t1));
        for (const avito::TimeWindow& w : next)
            QVERIFY(w.from.secsTo(w.to) <= 7 * 24 * 3600);
    }

    void historyAnswersInBothShapes() {
        QCOMPARE(
            avito::operationsFromAnswer(R"({"result":{"operations":[{"amountTotal":1},{"amountTotal":2}]}})")
                .size(),
            2);
        QCOMPARE(avito::operationsFromAnswer(R"({"operations":[{"amountTotal":1}]})").size(), 1);
        // An object without operations yields an empty list, not an error.
        QCOMPARE(avito::operationsFromAnswer(R"({})").size(), 0);
        // A top-level array is not an answer and throws.
        QVERIFY_THROWS_EXCEPTION(Exception, avito::operationsFromAnswer("[]"));
        const avito::Balance b = avito::balanceFromAnswer(R"({"real":12.5})");
        QCOMPARE(b.real, 12.5);
        // A missing "bonus" reads as zero.
        QCOMPARE(b.bonus, 0.0);
    }
};

// The test runs under a console application object, without a GUI.
QTEST_GUILESS_MAIN(TestReportRules)
#include "tst_report_rules.moc"
