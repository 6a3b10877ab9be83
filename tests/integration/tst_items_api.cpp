// The listing requests against the sandbox over loopback: paging until a short page, the
// mapping of the peer's records, the statistics bound, a 429 then success, the price
// update and paid promotion spending from the wallet.
#include "core/app_config.h"
#include "core/avito/auth_api.h"
#include "core/avito/items_api.h"
#include "core/exception.h"
#include "core/sync_wait.h"
#include "core/timing.h"
#include "sandbox_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

// Registers the enum with Qt's meta-type system so that QTest::addColumn and QFETCH can carry it
// as a column in purchaseAnswersRead.
Q_DECLARE_METATYPE(avito::PurchaseOutcome)

namespace {

// Client ids of the two sandbox accounts. tokenOf derives each secret by swapping the "_client"
// suffix for "_secret".
const QString kMaria = QStringLiteral("demo_maria_client");
const QString kAlexey = QStringLiteral("demo_alexey_client");

// Runs the task to completion and returns the message of the Exception it throws, or an empty
// string when it succeeds. Data rows can then expect QString() to mean success. Exceptions of
// other types propagate and fail the test.
QString errorOf(QCoro::Task<> task) {
    try {
        syncWait(std::move(task));
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

} // namespace

// One SandboxServer serves the whole test object. initTestCase starts it and points AppConfig's
// apiBase at it. init clears its overrides and recorded requests before each test, so every count
// below sees only that test's traffic.
class TestItemsApi : public QObject {
    Q_OBJECT
    SandboxServer server;

    // Exchanges the id and its derived secret for a token, e.g. "demo_maria_client" pairs with
    // "demo_maria_secret". The id is copied into a new QString because replace works in place and
    // clientId is const.
    QString tokenOf(const QString& clientId) {
        return syncWait(avito::getAccessToken(clientId, QString(clientId).replace("_client", "_secret")));
    }
    // Keeps the recorded requests whose path begins with the given prefix. "/core/v1/items"
    // therefore also matches "/core/v1/items/…/update_price", so counts of listing reads assume no
    // such request in the same test.
    QList<SandboxServer::Request> requestsTo(const QString& path) {
        QList<SandboxServer::Request> out;
        for (const auto& r : server.requests())
            if (r.path.startsWith(path))
                out << r;
        return out;
    }

private Q_SLOTS:
    // Scales timing down to a hundredth unless QUILLO_TIME_SCALE is set. The server must start
    // before its URL can become apiBase for every client call.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QUILLO_TIME_SCALE"))
            timing::setScale(0.01);
        QVERIFY(server.start());
        AppConfig::instance().apiBase = server.baseUrl();
    }
    // Without this reset, a persistent override or a leftover request log from one test would
    // change the answers and counts of the next.
    void init() {
        server.clearOverrides();
        server.clearRequests();
    }

    void mapsThePeersRecord_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QVariantMap>("expected");
        // Plain literals: moc reads the "//" of an address inside a raw string as a comment.
        QTest::newRow("full") << QByteArray(
                                     "{\"id\":7,\"title\":\"Диван\",\"price\":1500,\"status\":\"old\","
                                     "\"category\":{\"id\":21,\"name\":\"Мебель\"},\"address\":\"Москва\","
                                     "\"url\":\"https://www.avito.ru/7\"}")
                              << QVariantMap{{"id", 7},
                                             {"title", "Диван"},
                                             {"price", QVariantMap{{"value", 1500}}},
                                             {"status", "old"},
                                             {"category", QVariantMap{{"id", 21}, {"name", "Мебель"}}},
                                             {"location", QVariantMap{{"name", "Москва"}}},
                                             {"url", "https://www.avito.ru/7"}};
        // The peer sends null for a listing without price or address: the keys stay absent.
        QTest::newRow("nulls") << QByteArray(R"({"id":8,"price":null,"url":null,"address":null})")
                               << QVariantMap{{"id", 8}};
        QTest::newRow("images kept") << QByteArray("{\"id\":9,\"images\":[{\"url\":\"http://x/1.png\"}]}")
                                     << QVariantMap{
                                            {"id", 9},
                                            {"images", QVariantList{QVariantMap{{"url", "http://x/1.png"}}}}};
    }
    // Compares through QJsonDocument so that the numeric QVariant types (int versus qint64 or
    // double) do not matter, only the JSON values and keys.
    void mapsThePeersRecord() {
        QFETCH(QByteArray, record);
        QFETCH(QVariantMap, expected);
        const QVariantMap item = avito::itemFromPeer(QJsonDocument::fromJson(record).object());
        QCOMPARE(QJsonDocument::fromVariant(item), QJsonDocument::fromVariant(expected));
    }

    // kAlexey's sandbox account holds 230 listings. At 99 per page that gives pages of 99, 99 and
    // 32, and the short third page ends the reading without a fourth request. Each request sends
    // per_page=99, a page number counted from 1, and the full status filter.
    void readsEveryPageUntilAShortOne() {
        const QString token = tokenOf(kAlexey);
        QList<int> pageSizes;
        const std::function<void(const QVariantList&)> onPage = [&](const QVariantList& page) {
            pageSizes << int(page.size());
        };
        const int total = syncWait(avito::fetchItems(token, onPage));
        QCOMPARE(total, 230);
        QCOMPARE(pageSizes, QList<int>({99, 99, 32}));
        const auto asked = requestsTo("/core/v1/items");
        QCOMPARE(asked.size(), 3);
        for (int i = 0; i < asked.size(); ++i) {
            const QUrlQuery q(asked[i].query);
            QCOMPARE(q.queryItemValue("per_page"), QString("99"));
            QCOMPARE(q.queryItemValue("page"), QString::number(i + 1));
            // Read fully decoded, since the commas of the status list may travel percent-encoded
            // in the sent query.
            QCOMPARE(q.queryItemValue("status", QUrl::FullyDecoded),
                     QString("active,old,removed,blocked,rejected"));
        }
    }

    // Checks that the status filter really brings back listings of all five statuses from kMaria's
    // account, not only active ones.
    void everyStatusIsListed() {
        QSet<QString> statuses;
        const std::function<void(const QVariantList&)> onPage = [&](const QVariantList& page) {
            for (const QVariant& v : page)
                statuses << v.toMap().value("status").toString();
        };
        syncWait(avito::fetchItems(tokenOf(kMaria), onPage));
        QCOMPARE(statuses, QSet<QString>({"active", "old", "removed", "blocked", "rejected"}));
    }

    // An exactly full last page is followed by one empty page, which ends the reading.
    void aFullLastPageEndsOnAnEmptyOne() {
        // Overrides match on path plus query, with a trailing wildcard. Page 1 answers exactly 99
        // records, so the reader cannot tell it is the last one and asks for page 2. That empty
        // page ends the reading: the total is 99 and there are two requests.
        SandboxServer::Override empty;
        empty.body = R"({"meta":{"page":2,"per_page":99},"resources":[]})";
        server.setOverride("GET", "/core/v1/items?per_page=99&page=2*", empty);
        SandboxServer::Override full;
        QJsonArray resources;
        for (int i = 0; i < 99; ++i)
            resources.append(QJsonObject{{"id", i + 1}, {"title", "t"}});
        full.body = QJsonDocument(QJsonObject{{"resources", resources}}).toJson(QJsonDocument::Compact);
        server.setOverride("GET", "/core/v1/items?per_page=99&page=1*", full);
        QCOMPARE(syncWait(avito::fetchItems(tokenOf(kMaria), {})), 99);
        QCOMPARE(requestsTo("/core/v1/items").size(), 2);
    }

    // The first listing request gets a 429 with Retry-After 1, and times = 1 applies the override
    // once. fetchItems waits and retries, then reads kMaria's 42 listings from the sandbox's
    // normal answer, two requests in all.
    void aRateLimitIsWaitedOutThenRead() {
        SandboxServer::Override limited;
        limited.status = 429;
        limited.body = R"({"error":{"code":429,"message":"Too many requests"}})";
        limited.headers = {{"Retry-After", "1"}};
        limited.times = 1;
        server.setOverride("GET", "/core/v1/items*", limited);
        QCOMPARE(syncWait(avito::fetchItems(tokenOf(kMaria), {})), 42);
        QCOMPARE(requestsTo("/core/v1/items").size(), 2);
    }

    // A 500 on every attempt surfaces as an Exception carrying the peer's error.message text. The
    // lambda turns fetchItems' int-valued task into the QCoro::Task<> that errorOf accepts.
    void aFailureReadsAsThePeersMessage() {
        SandboxServer::Override broken;
        broken.status = 500;
        broken.body = R"({"error":{"code":500,"message":"Внутренняя ошибка"}})";
        server.setOverride("GET", "/core/v1/items*", broken);
        const QString token = tokenOf(kMaria);
        QCOMPARE(errorOf([&]() -> QCoro::Task<> { co_await avito::fetchItems(token, {}); }()),
                 QString("Внутренняя ошибка"));
    }

    // The peer keeps 270 days: "Год" asks exactly those, and the sandbox refuses one more.
    void statisticsStayWithinTheBound_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("days");
        QTest::newRow("week") << int(avito::StatsPeriod::Week) << 7;
        QTest::newRow("month") << int(avito::StatsPeriod::Month) << 30;
        QTest::newRow("year") << int(avito::StatsPeriod::Year) << 270;
    }
    // statsRange ends today and counts both ends, so from.daysTo(to) + 1 is the span: Week 7,
    // Month 30, Year 270. Fetching a sandbox listing's statistics must then give one entry per
    // day, with the daily views summing to the total.
    void statisticsStayWithinTheBound() {
        QFETCH(int, period);
        QFETCH(int, days);
        const QDate today = QDate::currentDate();
        const auto p = avito::StatsPeriod(period);
        const auto [from, to] = avito::statsRange(p, today);
        QCOMPARE(from.daysTo(to) + 1, days);
        QCOMPARE(to, today);
        const QString token = tokenOf(kMaria);
        const avito::ItemStats stats = syncWait(avito::fetchItemStats(token, "10000001", 1001000, p, today));
        QCOMPARE(stats.days.size(), days);
        qint64 views = 0;
        for (const avito::StatsDay& d : stats.days)
            views += d.views;
        QVERIFY(stats.views > 0);
        QCOMPARE(views, stats.views);
        // The sandbox data must give contacts strictly between zero and the views, and a positive
        // call count.
        QVERIFY(stats.contacts > 0 && stats.contacts < stats.views);
        QVERIFY(stats.calls > 0);
    }

    // Re-reading all listings after the update must show 4321 under price.value, so the sandbox
    // stored it. Exactly one update_price POST must have carried that price in its body.
    void updatesThePrice() {
        const QString token = tokenOf(kMaria);
        syncWait(avito::updatePrice(token, 1001000, 4321));
        QVariantMap found;
        const std::function<void(const QVariantList&)> onPage = [&](const QVariantList& page) {
            for (const QVariant& v : page)
                if (v.toMap().value("id").toLongLong() == 1001000)
                    found = v.toMap();
        };
        syncWait(avito::fetchItems(token, onPage));
        QCOMPARE(found.value("price").toMap().value("value").toLongLong(), 4321);
        const auto sent = requestsTo("/core/v1/items/1001000/update_price");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object().value("price").toInteger(), 4321);
    }

    // Applies the first offered service, "highlight", to one of kAlexey's listings. It must then
    // be listed as applied and appear in the purchase history of the last minute. The balance must
    // drop by the offer's price, and there must be exactly one PUT to the v2 vas path.
    void promotionSpendsFromTheWallet() {
        const QString token = tokenOf(kAlexey);
        const QVariantList offers = syncWait(avito::fetchPromotionOffers(token, "10000002", 2001000));
        QVERIFY(!offers.isEmpty());
        const QVariantMap first = offers.first().toMap();
        QCOMPARE(first.value("id").toString(), QString("highlight"));
        QCOMPARE(first.value("name").toString(), QString("Выделение цветом"));
        QCOMPARE(first.value("duration").toInt(), 7);
        const double before = syncWait(avito::fetchBalance(token, "10000002"));
        QCOMPARE(syncWait(avito::applyPromotion(token, 2001000, "highlight")).outcome,
                 avito::PurchaseOutcome::Applied);
        // Read back as the marketplace shows it: applied to the listing, reserved in the wallet.
        QVERIFY(syncWait(avito::fetchAppliedServices(token, "10000002", 2001000)).contains("highlight"));
        QVERIFY(
            syncWait(avito::purchaseInHistory(token, 2001000, QDateTime::currentDateTimeUtc().addSecs(-60))));
        // Listing 2001001 bought nothing, so the history lookup matches per listing rather than
        // per account.
        QVERIFY(!syncWait(
            avito::purchaseInHistory(token, 2001001, QDateTime::currentDateTimeUtc().addSecs(-60))));
        QCOMPARE(syncWait(avito::fetchBalance(token, "10000002")), before - first.value("price").toDouble());
        const auto put = requestsTo("/core/v2/items/2001000/vas");
        QCOMPARE(put.size(), 1);
        QCOMPARE(put[0].method, QString("PUT"));
    }

    // The first purchase's result is ignored; it only spends, leaving 1500 − 899 = 601. The second
    // then falls short and comes back as a Failed result carrying the wallet's message rather than
    // as a thrown Exception.
    void aWalletTooSmallRefusesWithItsMessage() {
        const QString token = tokenOf(kMaria);
        // Мария's wallet holds 1500: a second x5_7 (899) no longer fits.
        syncWait(avito::applyPromotion(token, 1001000, "x5_7"));
        const avito::PurchaseResult refused = syncWait(avito::applyPromotion(token, 1001000, "x5_7"));
        QCOMPARE(refused.outcome, avito::PurchaseOutcome::Failed);
        QCOMPARE(refused.error, QString("Недостаточно средств на кошельке"));
    }

    // What a purchase's answer means, as the peer documents its codes.
    void purchaseAnswersRead_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<avito::PurchaseOutcome>("outcome");
        QTest::newRow("ok") << 200 << QByteArray("{}") << avito::PurchaseOutcome::Applied;
        QTest::newRow("listed refusal")
            << 400 << QByteArray(R"({"code":1009,"message":"Недостаточно средств"})")
            << avito::PurchaseOutcome::Failed;
        QTest::newRow("not found") << 404 << QByteArray() << avito::PurchaseOutcome::Failed;
        QTest::newRow("peer failure 1000")
            << 500 << QByteArray(R"({"code":1000,"message":"Ошибка"})") << avito::PurchaseOutcome::Failed;
        QTest::newRow("5xx without code") << 500 << QByteArray("oops") << avito::PurchaseOutcome::Unknown;
        QTest::newRow("gateway") << 502 << QByteArray(R"({"error":{"code":502,"message":"Bad gateway"}})")
                                 << avito::PurchaseOutcome::Unknown;
    }
    // purchaseResultOf is checked without the network. 200 reads as Applied. A 400, a 404, and a
    // 500 with a top-level code read as Failed. A 5xx without a top-level code, such as the 502
    // whose code sits under "error", reads as Unknown.
    void purchaseAnswersRead() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(avito::PurchaseOutcome, outcome);
        QCOMPARE(avito::purchaseResultOf(status, body).outcome, outcome);
    }

    void priceUpdateReadsItsResult_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("success") << QByteArray(R"({"result":{"success":true}})") << QString();
        QTest::newRow("not done") << QByteArray(R"({"result":{"success":false}})")
                                  << QString("Маркетплейс не обновил цену");
        QTest::newRow("no result") << QByteArray("{}") << QString("Неожиданный формат ответа");
    }
    // The override replaces the update_price answer. errorOf gives empty on success, otherwise the
    // message raised for success false or for a missing result.
    void priceUpdateReadsItsResult() {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        SandboxServer::Override o;
        o.body = body;
        server.setOverride("POST", "/core/v1/items/1001000/update_price", o);
        QCOMPARE(errorOf(avito::updatePrice(tokenOf(kMaria), 1001000, 999)), error);
    }
};

// Builds a main with QCoreApplication and no GUI, which gives the event loop the network calls and
// syncWait run on.
QTEST_GUILESS_MAIN(TestItemsApi)
#include "tst_items_api.moc"
