// The report screens as the user sees them, against the sandbox: chat statistics of one
// account with its periods, range and waiting chats; the wallet's analytics read window by
// window with the cache; the user profile; the failures every request may meet.
#include "../integration/accounts_fixture.h"
#include "core/avito/wallet_api.h"
#include "core/exception.h"
#include "core/sync_wait.h"
#include "features/reports/analytics_screen.h"
#include "features/reports/profile_screen.h"
#include "features/reports/statistics_screen.h"
#include "platform/account_vault.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The constants are filled into the saved-accounts JSON in initTestCase and used as the account
// argument throughout.
const QString kMaria = QStringLiteral("demo_maria_client");
const QString kAlexey = QStringLiteral("demo_alexey_client");
// Path prefix of the wallet history endpoint; requestsTo(kOperations) counts one request per time
// window read.
const QString kOperations = QStringLiteral("/core/v1/accounts/operations_history");

// Gives nullptr for a null page or for a page whose state is not a T, because qobject_cast fails
// on the wrong type.
template <typename T> T* stateOf(QQuickItem* page) {
    return page ? qobject_cast<T*>(page->property("state").value<QObject*>()) : nullptr;
}

// `times` is passed through unchanged; the 429 test sets it to 1 and then sees a second,
// successful request, so a limited override stops answering after that many uses.
SandboxServer::Override answer(int status, const QByteArray& body, int times = -1) {
    SandboxServer::Override o;
    o.status = status;
    o.body = body;
    o.times = times;
    return o;
}

// A history answer with `count` operations of the last days, the second one typed "Payment".
QByteArray operationsBody(int count) {
    // Amounts are 10 + i and timestamps go back i + 2 hours, e.g. 11 operations span 2 to 12 hours
    // ago, so they all fall in a one-week window; index 1 is the only one typed "Payment".
    QJsonArray list;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"operationType", i == 1 ? "Payment" : "признание выручки"},
                                {"operationName", QString("Операция %1").arg(i + 1)},
                                {"amountTotal", 10 + i},
                                {"updatedAt", now.addSecs(-3600 * (i + 2)).toString(Qt::ISODate)}});
    // Wrapped as result.operations and sent as compact JSON.
    return QJsonDocument(QJsonObject{{"result", QJsonObject{{"operations", list}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TestReportScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QQuickItem* page() { return uitest::currentPage(m_window); }
    // Matches by prefix, so one path also counts its query-string and deeper variants, e.g. every
    // chat page or every chat id under an account.
    QList<SandboxServer::Request> requestsTo(const QString& path) {
        QList<SandboxServer::Request> out;
        for (const auto& r : f->sandbox.requests())
            if (r.path.startsWith(path))
                out << r;
        return out;
    }
    // Returns nullptr when the body is still Loading after 15 s; state itself is null if the
    // pushed page carries no StatisticsScreenState.
    StatisticsScreenState* openStatistics(const QString& clientId, const QString& name) {
        Router::instance().push("StatisticsScreen", {{"account", clientId}, {"accountName", name}});
        auto* state = stateOf<StatisticsScreenState>(page());
        if (state && !QTest::qWaitFor([state] { return state->body() != ScreenState::Body::Loading; }, 15000))
            return nullptr;
        return state;
    }
    // Navigates by location string; on a 30 s timeout it logs the location and account before
    // returning nullptr.
    template <typename T> T* openLocation(const QString& location) {
        Router::instance().go(location);
        auto* state = stateOf<T>(page());
        if (state &&
            !QTest::qWaitFor([state] { return state->body() != ScreenState::Body::Loading; }, 30000)) {
            qWarning() << "still loading" << location << state->account();
            return nullptr;
        }
        return state;
    }
    // Exact match against the visible texts of the current page, not a substring search.
    bool shows(const QString& text) { return uitest::visibleTexts(page()).contains(text); }

private Q_SLOTS:
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        // Four saved accounts; %1 and %2 are filled with kMaria and kAlexey, and the refused and
        // no-name accounts give the error and empty-profile cases.
        f->startWithSaved(
            QStringLiteral(
                R"([{"clientId":"%1","clientSecret":"demo_maria_secret","name":"Мария Иванова"},)"
                R"({"clientId":"%2","clientSecret":"demo_alexey_secret","name":"Алексей Петров"},)"
                R"({"clientId":"demo_noname_client","clientSecret":"demo_noname_secret","name":"Без имени"},)"
                R"({"clientId":"demo_refused_client","clientSecret":"demo_refused_secret","name":"Игорь"}])")
                .arg(kMaria, kAlexey)
                .toUtf8());
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }
    void cleanupTestCase() {
        Router::instance().go("/accounts");
        m_engine.reset();
        f.reset();
    }
    // Runs before every test: back to the hub, new sessions, no overrides or recorded requests, 37
    // chats for kMaria, empty logs and messages.
    void init() {
        Router::instance().go("/accounts");
        f->freshSessions();
        f->sandbox.clearOverrides();
        f->sandbox.clearRequests();
        f->sandbox.setChatCount(kMaria, 37);
        f->lines.clear();
        f->messages.clear();
        // Deletes the fixture's wallet directory, so every test starts with no windows stored from
        // an earlier test.
        QDir(f->dir.filePath("wallet")).removeRecursively();
    }

    void statisticsOfAnAccountWithPeriodsAndRange() {
        StatisticsScreenState* s = openStatistics(kMaria, "Мария Иванова");
        QVERIFY(s);
        QVERIFY(!s->hasError());
        QCOMPARE(s->title(), QString("Статистика - Мария Иванова"));
        // 37 is the count init gave kMaria.
        QCOMPARE(s->statistics().totalChats, 37);
        QCOMPARE(s->selectedPeriod(), QString("30 дней"));
        QVERIFY(f->lines.contains("📄 Загружаем страницу 1 для статистики аккаунта 10000001"));
        QVERIFY(f->lines.contains("✅ Загружено 37 чатов со страницы 1 для статистики"));
        QVERIFY(f->lines.contains("📊 Всего загружено чатов для статистики аккаунта 10000001: 37"));
        QTRY_VERIFY(shows("Период анализа"));
        // The screen states its own paging limit, which statisticsPaging checks against the
        // request count.
        QVERIFY(shows("Статистика основана на последних 1000 чатах (10 страниц) для быстрой загрузки"));
        QVERIFY(shows("Выбранный период: " + rules::shortDate(QDate::currentDate().addDays(-30)) + " - " +
                      rules::shortDate(QDate::currentDate())));
        QCOMPARE(uitest::namedItems(page(), "weekdayBar").size(), 7);
        QCOMPARE(uitest::namedItems(page(), "hourBar").size(), 24);
        QCOMPARE(s->counts().value("totalChats").toString(), QString("37"));
        // The tallest weekday bar is the chart's full height.
        double tallest = 0;
        for (const QVariant& bar : s->dailyBars())
            tallest = std::max(tallest, bar.toMap().value("height").toDouble());
        // Bars are scaled so the busiest weekday reaches 100.
        QCOMPARE(tallest, 100.0);

        // "Год": only the period count may change.
        const rules::ChatStatistics month = s->statistics();
        QSignalSpy loaded(s, &StatisticsScreenState::statisticsChanged);
        const QList<QQuickItem*> chips = uitest::namedItems(page(), "periodChip");
        QCOMPARE(chips.size(), 5);
        // The fifth chip is "Год", as the next check confirms.
        QMetaObject::invokeMethod(chips[4], "tapped");
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(s->selectedPeriod(), QString("Год"));
        QCOMPARE(s->statistics().totalChats, month.totalChats);
        QCOMPARE(s->statistics().dailyActivity, month.dailyActivity);
        QCOMPARE(s->statistics().hourlyActivity, month.hourlyActivity);
        QCOMPARE(s->statistics().topProducts, month.topProducts);
        // A year contains the last 30 days, so its period count can only be equal or larger.
        QVERIFY(s->statistics().periodChats >= month.periodChats);
        // The chosen chip again does nothing.
        s->selectPeriod("Год");
        QTest::qWait(50);
        QCOMPARE(loaded.size(), 1);

        // A custom range through the dialog: no chip selected afterwards.
        QObject* dialog = page()->findChild<QObject*>("dateRangeDialog");
        QVERIFY(dialog);
        QMetaObject::invokeMethod(uitest::namedItems(page(), "rangeButton").value(0), "clicked");
        QTRY_VERIFY(dialog->property("visible").toBool());
        QObject* monthTitle = dialog->findChild<QObject*>("monthTitle");
        QVERIFY(monthTitle);
        const QString expectedMonth =
            QLocale(QLocale::Russian).standaloneMonthName(QDate::currentDate().month());
        // The calendar opens on the current month; compared case-insensitively and by prefix,
        // because the title can carry more than the month name.
        QVERIFY(monthTitle->property("text").toString().toLower().startsWith(expectedMonth.toLower()));
        // Cancelling changes nothing.
        QMetaObject::invokeMethod(dialog->findChild<QObject*>("cancelRangeButton"), "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(s->selectedPeriod(), QString("Год"));
        const QDate first = QDate::currentDate().addDays(-9);
        const QDate last = QDate::currentDate().addDays(-2);
        QMetaObject::invokeMethod(uitest::namedItems(page(), "rangeButton").value(0), "clicked");
        QTRY_VERIFY(dialog->property("visible").toBool());
        // Packs a date as year·10000 + month·100 + day, the integer the dialog's choose() takes.
        const auto key = [](const QDate& d) { return d.year() * 10000 + d.month() * 100 + d.day(); };
        // The later day is picked first; the saved range still runs first..last, so the dialog
        // orders the two picks itself.
        QMetaObject::invokeMethod(dialog, "choose", Q_ARG(int, key(last)));
        QMetaObject::invokeMethod(dialog, "choose", Q_ARG(int, key(first)));
        QMetaObject::invokeMethod(dialog->findChild<QObject*>("saveRangeButton"), "clicked");
        QTRY_COMPARE(loaded.size(), 2);
        QCOMPARE(s->selectedPeriod(), rules::rangeLabel(first, last));
        QCOMPARE(s->startTime(), QDateTime(first, QTime(0, 0)));
        // Both ends are at midnight, so the end is the start of the last day, not its end.
        QCOMPARE(s->endTime(), QDateTime(last, QTime(0, 0)));
        QTRY_VERIFY(shows("Выбранный период: " + rules::shortDate(first) + " - " + rules::shortDate(last)));
        // A custom range leaves every chip unselected.
        for (QQuickItem* chip : uitest::namedItems(page(), "periodChip"))
            QVERIFY(!chip->property("selected").toBool());
    }

    // 99 chats end after one request; ten full pages after the tenth, so at most 1000.
    void statisticsPaging_data() {
        QTest::addColumn<int>("chats");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("analysed");
        // Even with no chats one request is made to learn that.
        QTest::newRow("none") << 0 << 1 << 0;
        QTest::newRow("99") << 99 << 1 << 99;
        // A full page of 100 asks for the next page, which comes back empty, hence 2 requests.
        QTest::newRow("100") << 100 << 2 << 100;
        QTest::newRow("1000") << 1000 << 10 << 1000;
        // Paging stops after the tenth request, so 1250 chats are analysed as 1000.
        QTest::newRow("1250") << 1250 << 10 << 1000;
    }
    void statisticsPaging() {
        QFETCH(int, chats);
        QFETCH(int, requests);
        QFETCH(int, analysed);
        f->sandbox.setChatCount(kMaria, chats);
        StatisticsScreenState* s = openStatistics(kMaria, "Мария Иванова");
        QVERIFY(s);
        // 10000001 is the id under which the sandbox serves kMaria's chats.
        QCOMPARE(requestsTo("/messenger/v2/accounts/10000001/chats").size(), requests);
        QCOMPARE(s->statistics().totalChats, analysed);
        // With no chats the products block shows its empty text, every weekday bar has count and
        // height 0 and each count card reads "0".
        if (chats == 0) {
            QTRY_VERIFY(shows("Нет данных о товарах"));
            for (const QVariant& bar : s->dailyBars()) {
                QCOMPARE(bar.toMap().value("count").toInt(), 0);
                QCOMPARE(bar.toMap().value("height").toDouble(), 0.0);
            }
            for (const char* card : {"totalChats", "unreadChats", "periodChats", "todayChats"})
                QCOMPARE(s->counts().value(card).toString(), QString("0"));
        } else {
            // The top-products list holds one to five entries when there are chats.
            QVERIFY(!s->topProducts().isEmpty() && s->topProducts().size() <= 5);
        }
    }

    void aFailingPageEndsPagingAndAFailingTokenShowsTheError() {
        f->sandbox.setChatCount(kMaria, 250);
        // The trailing * lets the override match any request for the page at offset 100, so page 1
        // loads and page 2 fails.
        f->sandbox.setOverride("GET", "/messenger/v2/accounts/10000001/chats?limit=100&offset=100*",
                               answer(500, R"({"error":{"code":500,"message":"Сбой"}})"));
        StatisticsScreenState* s = openStatistics(kMaria, "Мария Иванова");
        QVERIFY(s);
        QVERIFY(!s->hasError());
        // A failing page is not an error for the screen: paging stops and the first 100 chats are
        // kept, with the failure only logged.
        QCOMPARE(s->statistics().totalChats, 100);
        QVERIFY(f->lines.contains(QString(
            R"(❌ Ошибка загрузки страницы 2 для статистики: 500 - {"error":{"code":500,"message":"Сбой"}})")));

        Router::instance().go("/accounts");
        // The refused account cannot get a token, so the screen lands in its error body with a
        // "Повторить" action.
        StatisticsScreenState* refused = openStatistics("demo_refused_client", "Игорь");
        QVERIFY(refused);
        QCOMPARE(refused->body(), ScreenState::Body::Error);
        QVERIFY(refused->error().contains("Ошибка получения токена"));
        QTRY_VERIFY(shows("Ошибка загрузки статистики"));
        // The log line repeats the same error the screen holds.
        QVERIFY(f->lines.contains("Ошибка загрузки статистики: " + refused->error()));
        QVERIFY(shows("Повторить"));
    }

    void waitingChatsOpenInTheChatScreenAndStatisticsExport() {
        // Opened by location with the account as a query parameter instead of through push
        // arguments.
        Router::instance().go("/statistics?account=" + kAlexey);
        auto* s = stateOf<StatisticsScreenState>(page());
        QVERIFY(s);
        QTRY_VERIFY_WITH_TIMEOUT(s->body() == ScreenState::Body::List, 15000);
        QCOMPARE(s->title(), QString("Статистика - Алексей Петров"));
        const QVariantList waiting = s->awaiting();
        // The waiting list is capped at 20 and otherwise equals the unread count.
        QVERIFY(!waiting.isEmpty() && waiting.size() <= 20);
        QCOMPARE(waiting.size(), std::min(20, s->statistics().unreadChats));
        QTRY_VERIFY(!uitest::namedItems(page(), "awaitingRow").isEmpty());

        const QString file = f->dir.filePath("stats.csv");
        QVERIFY(s->exportCsv(QUrl::fromLocalFile(file)));
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The CSV begins with the UTF-8 byte-order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = QString::fromUtf8(bytes);
        QVERIFY(text.contains("Всего чатов;" + QString::number(s->statistics().totalChats)));
        // Rows end in CRLF; a row beginning with "Пн;" shows the weekday table is in the export.
        QVERIFY(text.contains("\r\nПн;"));
        // The confirmation names only the file name, not the full path.
        QVERIFY(f->messages.contains("Статистика сохранена: stats.csv"));

        QMetaObject::invokeMethod(uitest::namedItems(page(), "awaitingRow").value(0), "clicked");
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("ChatScreen"));
        // Opening a waiting chat fetches it from the v3 chat path of account 10000002.
        QTRY_VERIFY_WITH_TIMEOUT(!requestsTo("/messenger/v3/accounts/10000002/chats/").isEmpty(), 10000);
    }

    void analyticsReadsWindowsAndKeepsPastOnes() {
        AnalyticsScreenState* a = openLocation<AnalyticsScreenState>("/analytics?account=" + kMaria);
        QVERIFY(a);
        QVERIFY(!a->hasError());
        QCOMPARE(a->account(), kMaria);
        // Total 1 850,00 is real 1 500,00 plus bonus 350,00, formatted with a space between
        // thousands and a comma before kopecks.
        QCOMPARE(a->balance().value("realText").toString(), QString("1 500,00 ₽"));
        QCOMPARE(a->balance().value("bonusText").toString(), QString("350,00 ₽"));
        QCOMPARE(a->balance().value("totalText").toString(), QString("1 850,00 ₽"));
        // The default period is read with a single window.
        QCOMPARE(requestsTo(kOperations).size(), 1);
        QCOMPARE(a->statistics().value("totalOperations").toInt(), a->records().size());
        QTRY_VERIFY(shows("Аналитика и отчеты"));
        QCOMPARE(uitest::namedItems(page(), "spendingBar").size(), 7);

        // A year: 53 windows with a progress line, each within the peer's bounds.
        f->sandbox.clearRequests();
        QStringList progress;
        // Collects each non-empty progress text; the connection is dropped before `progress` goes
        // out of scope.
        const QMetaObject::Connection watching =
            connect(a, &WalletScreenState::progressTextChanged, this, [&] {
                if (!a->progressText().isEmpty())
                    progress << a->progressText();
            });
        // Index 2 is the year; a year is read week by week, and 365 / 7 ≈ 52.1 rounds up to 53
        // windows.
        a->choosePeriod(2);
        QTRY_VERIFY_WITH_TIMEOUT(!a->loading(), 60000);
        QVERIFY2(!a->hasError(), qPrintable(a->error()));
        disconnect(watching);
        const auto asked = requestsTo(kOperations);
        QCOMPARE(asked.size(), 53);
        QCOMPARE(progress.value(0), QString("Загружаем операции: 0 из 53"));
        QCOMPARE(progress.last(), QString("Загружаем операции: 53 из 53"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto& r : asked) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            const QDateTime from = QDateTime::fromString(body.value("dateTimeFrom").toString(), Qt::ISODate);
            const QDateTime to = QDateTime::fromString(body.value("dateTimeTo").toString(), Qt::ISODate);
            // Each window is at most 7 days and starts within the last year, the bounds
            // theSandboxRefusesWindowsOutOfBounds shows the sandbox holding.
            QVERIFY(from.secsTo(to) <= 7 * 24 * 3600);
            QVERIFY(from > now.addYears(-1));
        }
        const qsizetype yearCount = a->records().size();
        QVERIFY(yearCount > 100);
        // One spending bar per window for the year.
        QCOMPARE(uitest::namedItems(page(), "spendingBar").size(), 53);
        QTRY_VERIFY(shows("Показать все операции"));

        // Opened again, the year asks only its newest window and shows the same operations.
        f->sandbox.clearRequests();
        // A reload reads only the newest window again and takes the other 52 from the stored
        // windows, yet shows the same number of operations.
        a->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!a->loading(), 15000);
        QCOMPARE(requestsTo(kOperations).size(), 1);
        QCOMPARE(a->records().size(), yearCount);

        // The title bar's selector switches the account.
        f->registry->setCurrentClientId(kAlexey);
        QTRY_COMPARE(a->account(), kAlexey);
        // Waits for both "not loading" and the second account's bonus, since "not loading" alone
        // can hold before the switch has started.
        QTRY_VERIFY_WITH_TIMEOUT(
            !a->loading() && a->balance().value("bonusText").toString() == "1 200,50 ₽", 60000);
        QCOMPARE(a->balance().value("realText").toString(), QString("5 000,00 ₽"));
        // Switches back so later tests find kMaria current.
        f->registry->setCurrentClientId(kMaria);
        QTRY_VERIFY_WITH_TIMEOUT(!a->loading() && a->account() == kMaria, 60000);
    }

    // Ten operations are all shown; eleven show ten and the button, the dialog all eleven.
    void operationsList_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("10") << 10;
        QTest::newRow("11") << 11;
    }
    void operationsList() {
        QFETCH(int, count);
        // Replaces every history answer with `count` generated operations.
        f->sandbox.setOverride("POST", kOperations, answer(200, operationsBody(count)));
        AnalyticsScreenState* a = openLocation<AnalyticsScreenState>("/analytics?account=" + kMaria);
        QVERIFY(a);
        QCOMPARE(a->records().size(), count);
        // Ten rows are shown in both cases, so with ten operations nothing is hidden and no button
        // appears.
        QCOMPARE(a->shownOperations().size(), 10);
        QCOMPARE(a->hasMoreOperations(), count > 10);
        QTRY_COMPARE(uitest::namedItems(page(), "allOperationsButton").size(), count > 10 ? 1 : 0);
        // "Payment" in capitals is a payment: red.
        QCOMPARE(a->operations().value(1).toMap().value("colour").toString(), QString("red"));
        QCOMPARE(a->operations().value(1).toMap().value("icon").toString(), QString("payment"));
        if (count > 10) {
            QMetaObject::invokeMethod(uitest::namedItems(page(), "allOperationsButton").value(0), "clicked");
            auto* dialog = page()->findChild<QObject*>("allOperationsDialog");
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->property("visible").toBool());
            auto* list = dialog->findChild<QQuickItem*>("allOperationsList");
            QVERIFY(list);
            QTRY_COMPARE(list->property("count").toInt(), 11);
        }
        const QString file = f->dir.filePath("ops.csv");
        QVERIFY(a->exportCsv(QUrl::fromLocalFile(file)));
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // A header line plus one line per operation, each ending in CRLF.
        QCOMPARE(QString::fromUtf8(csv.readAll()).count("\r\n"), count + 1);
    }

    void analyticsWithNoDataAtAll() {
        // Empty objects for both the balance and the history, so every figure must fall back to
        // zero.
        f->sandbox.setOverride("GET", "/core/v1/accounts/10000001/balance", answer(200, "{}"));
        f->sandbox.setOverride("POST", kOperations, answer(200, "{}"));
        AnalyticsScreenState* a = openLocation<AnalyticsScreenState>("/analytics?account=" + kMaria);
        QVERIFY(a);
        QTRY_VERIFY(shows("Нет операций за выбранный период"));
        for (const char* text : {"Попробуйте создать больше объявлений", "Ваш баланс в норме"})
            QVERIFY(shows(text));
        QCOMPARE(a->statistics().value("totalOperationsText").toString(), QString("0"));
        for (const char* key : {"realText", "bonusText", "totalText"})
            QCOMPARE(a->balance().value(key).toString(), QString("0,00 ₽"));
        QCOMPARE(a->statistics().value("totalAmountTotalText").toString(), QString("0,00 ₽"));
    }

    void everyRequestsFailures() {
        // A 429 is waited out, visibly.
        SandboxServer::Override limited = answer(429, "{}", 1);
        limited.headers = {{"Retry-After", "1"}};
        f->sandbox.setOverride("POST", kOperations, limited);
        AnalyticsScreenState* a = openLocation<AnalyticsScreenState>("/analytics?account=" + kMaria);
        QVERIFY(a);
        QTRY_VERIFY_WITH_TIMEOUT(!a->loading(), 15000);
        QVERIFY(!a->hasError());
        QCOMPARE(requestsTo(kOperations).size(), 2);

        // A refused token is renewed once.
        f->sandbox.clearRequests();
        // Expired tokens are refused; the screen must renew the token exactly once, counted by
        // token requests that carry kMaria's client id.
        f->sandbox.expireTokens();
        a->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!a->loading(), 15000);
        QVERIFY2(!a->hasError(), qPrintable(a->error()));
        int renewals = 0;
        for (const auto& r : requestsTo("/token"))
            renewals += r.body.contains("demo_maria_client") ? 1 : 0;
        QCOMPARE(renewals, 1);

        // A failing window ends in the error view with the peer's words; "Повторить" recovers.
        f->sandbox.setOverride(
            "POST", kOperations,
            answer(503, R"({"error":{"code":503,"message":"Метод временно недоступен"}})", 1));
        a->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!a->loading(), 15000);
        QCOMPARE(a->body(), ScreenState::Body::Error);
        QVERIFY(a->error().contains("Метод временно недоступен"));
        QTRY_VERIFY(shows("Ошибка загрузки аналитики"));
        // Emits the error view's retry signal, as its "Повторить" button would.
        QMetaObject::invokeMethod(uitest::namedItems(page(), "errorView").value(0), "retry");
        QTRY_VERIFY_WITH_TIMEOUT(!a->loading() && a->body() == ScreenState::Body::List, 15000);
    }

    void profileOfEachSeller() {
        UserProfileScreenState* p = openLocation<UserProfileScreenState>("/profile?account=" + kMaria);
        QVERIFY(p);
        QVERIFY2(!p->hasError(), qPrintable(p->error()));
        const QVariantMap shown = p->profile();
        QCOMPARE(shown.value("name").toString(), QString("Мария Иванова"));
        QCOMPARE(shown.value("idLine").toString(), QString("ID: 10000001"));
        QCOMPARE(shown.value("email").toString(), QString("maria.ivanova@example.com"));
        QCOMPARE(shown.value("phone").toString(), QString("79161234501"));
        // The same total balance the analytics screen shows for this account.
        QCOMPARE(shown.value("totalBalance").toString(), QString("1 850,00 ₽"));
        QTRY_VERIFY(shows("Информация о пользователе"));
        QVERIFY(shows("Операции за неделю"));

        // The week's figures are those of the analytics' week.
        const QString weekOperations = shown.value("weekOperations").toString();
        const QString weekSpent = shown.value("weekSpent").toString();
        AnalyticsScreenState* a = openLocation<AnalyticsScreenState>("/analytics?account=" + kMaria);
        QVERIFY(a);
        QCOMPARE(a->statistics().value("totalOperationsText").toString(), weekOperations);
        QCOMPARE(a->statistics().value("totalAmountTotalText").toString(), weekSpent);

        // A seller without a name and without operations.
        p = openLocation<UserProfileScreenState>("/profile?account=demo_noname_client");
        QVERIFY(p);
        // A seller with no name gets the placeholder text and a zero week count.
        QCOMPARE(p->profile().value("name").toString(), QString("Не указано"));
        QCOMPARE(p->profile().value("weekOperations").toString(), QString("0"));

        // The refused account puts the profile in its error body.
        p = openLocation<UserProfileScreenState>("/profile?account=demo_refused_client");
        QVERIFY(p);
        QCOMPARE(p->body(), ScreenState::Body::Error);
        QTRY_VERIFY(shows("Ошибка загрузки данных"));
    }

    // The sandbox holds the client to the marketplace's bounds.
    void theSandboxRefusesWindowsOutOfBounds() {
        // Signs in directly through sessions, without any screen, to call the API function itself.
        const Session session = syncWait(f->sessions->authorize(kMaria));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Returns the message of the Exception thrown for a refused window, or an empty string
        // when the window is accepted.
        const auto refusal = [&](const avito::TimeWindow& w) -> QString {
            try {
                syncWait(avito::fetchOperationsWindow(session.token, w));
            } catch (const Exception& e) {
                return e.message();
            }
            return QString();
        };
        // Eight days exceed the one-week limit.
        QCOMPARE(refusal({now.addDays(-8), now}), QString("Период не должен превышать одну неделю"));
        // A four-day window, but older than a year, is refused for its age.
        QCOMPARE(refusal({now.addDays(-370), now.addDays(-366)}),
                 QString("Нельзя запросить операции старше одного года"));
        // Exactly seven days ending now is accepted.
        QCOMPARE(refusal({now.addDays(-7), now}), QString());
    }

    void profileValuesMissing() {
        // texts() is static; an empty map shows the placeholder for each missing field and zero
        // amounts in roubles.
        const QVariantMap t = UserProfileScreenState::texts({});
        QCOMPARE(t.value("name").toString(), QString("Не указано"));
        QCOMPARE(t.value("idLine").toString(), QString("ID: Не указан"));
        QCOMPARE(t.value("email").toString(), QString("Не указан"));
        QCOMPARE(t.value("phone").toString(), QString("Не указан"));
        for (const char* key :
             {"totalBalance", "realBalance", "bonusBalance", "weekSpent", "weekSpentRub", "weekSpentBonus"})
            QCOMPARE(t.value(key).toString(), QString("0,00 ₽"));
        QCOMPARE(t.value("weekOperations").toString(), QString("0"));
    }
};

QTEST_MAIN(TestReportScreens)
#include "tst_report_screens.moc"
