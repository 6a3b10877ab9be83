// The listing screens as the user sees them, against the sandbox: the items screen's
// cards, filters and details; statistics over the marketplace's 270 days; promotion
// applied only after confirmation; the editor's validation, price update and drafts.
#include "../integration/accounts_fixture.h"
#include "core/rules/formats.h"
#include "core/sync_wait.h"
#include "features/listings/create_item_screen.h"
#include "features/listings/draft_store.h"
#include "features/listings/item_stats_screen.h"
#include "features/listings/items_screen.h"
#include "features/listings/listing_header.h"
#include "features/listings/promotion_screen.h"
#include "platform/account_vault.h"
#include "providers/url_launcher.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace {

const QString kMaria = QStringLiteral("demo_maria_client");
const QString kAlexey = QStringLiteral("demo_alexey_client");

// Reads the page's "state" property as a QObject and casts it to the wanted screen-state type. A
// null page, or a state of another type, gives nullptr, so every caller QVERIFYs the result before
// using it.
template <typename T> T* stateOf(QQuickItem* page) {
    return page ? qobject_cast<T*>(page->property("state").value<QObject*>()) : nullptr;
}

} // namespace

class TestListingScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    // Owns the QML engine that uitest::loadRoot fills. cleanupTestCase resets it after leaving the
    // screens and before the fixture is dropped.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // The root window that every page lookup, polish wait and dialog search goes through.
    QQuickWindow* m_window = nullptr;
    // URLs the url launcher handler received since the last init(). The marketplace link is
    // checked against this list rather than being opened.
    QStringList m_opened;

    QQuickItem* page() { return uitest::currentPage(m_window); }
    // Collects the sandbox's recorded requests whose path begins with the prefix. Since it is a
    // prefix match, "/core/v1/items/" also counts "/core/v1/items/<id>/update_price". init()
    // clears the record, so counts cover only the current test, or only what came after a test's
    // own clearRequests.
    QList<SandboxServer::Request> requestsTo(const QString& path) {
        QList<SandboxServer::Request> out;
        for (const auto& r : f->sandbox.requests())
            if (r.path.startsWith(path))
                out << r;
        return out;
    }
    // Routes to Maria's items screen and waits up to 10 s for the first load and any further page
    // reads to end. It returns nullptr on timeout, and also when the page holds no
    // ItemsScreenState, so each caller must check it.
    ItemsScreenState* openItems() {
        Router::instance().go("/items?account=" + kMaria);
        auto* state = stateOf<ItemsScreenState>(page());
        if (state && !QTest::qWaitFor([state] { return !state->loading() && !state->readingMore(); }, 10000))
            return nullptr;
        return state;
    }

    // Алексей (three pages of listings) as a second stored account.
    void addAlexey() {
        // Adds the account only when the registry lacks it, so any test may call this in any
        // order. Only the first call registers it, and that call must report Added.
        if (!f->registry->find(kAlexey))
            QCOMPARE(syncWait(f->registry->_addAccountWithInfo(kAlexey, "demo_alexey_secret")),
                     AccountRegistry::AddResult::Added);
    }
    // Counts Maria's stored drafts whose "id" equals the listing's id. The comparison adds 0 or 1
    // per draft, and a draft with no "id" reads as 0.
    int draftsOfListing(qint64 itemId) {
        int n = 0;
        for (const QVariant& v : DraftStore::instance().drafts(kMaria))
            n += v.toMap().value("id").toLongLong() == itemId;
        return n;
    }

private Q_SLOTS:
    // Runs once before all tests. It writes Maria as the only saved account, builds a fresh
    // registry so _loadAccounts reads that file, sends url launches into m_opened, and initializes
    // settings. The QML root window is loaded last, once accounts and settings are in place.
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        syncWait(writeSavedAccounts(
            QStringLiteral(R"([{"clientId":"%1","clientSecret":"demo_maria_secret","name":"Мария Иванова"}])")
                .arg(kMaria)
                .toUtf8()));
        f->freshRegistry();
        syncWait(f->registry->_loadAccounts());
        // The handler records the URL and returns true, reporting it as handled.
        urlLauncher::setHandler([this](const QString& url) {
            m_opened << url;
            return true;
        });
        syncWait(globalSettingsService().initialize());
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }
    // Routes the screens back to the accounts page before destroying the engine. It then unhooks
    // the launcher handler, which captures this, before dropping the fixture.
    void cleanupTestCase() {
        Router::instance().go("/accounts");
        m_engine.reset();
        urlLauncher::setHandler(nullptr);
        f.reset();
    }
    // Gives each test fresh sessions, no leftover sandbox overrides or recorded requests, and an
    // empty m_opened. Token and request counts therefore start from zero in every test.
    void init() {
        f->freshSessions();
        f->sandbox.clearOverrides();
        f->sandbox.clearRequests();
        m_opened.clear();
        // A part of a screen that QML could not make leaves only this warning behind.
        QTest::failOnWarning(QRegularExpression("Component is not ready|Cannot instantiate"));
    }

    // Maria's sandbox account holds 42 listings, so the held and shown counts both start at 42
    // with no filter set.
    void itemsShowCardsFiltersAndDetails() {
        ItemsScreenState* state = openItems();
        QVERIFY(state);
        // The tester watches the items model for the whole test, so every filter and search change
        // below is also checked for consistent model signals. Faults are reported as QtTest
        // failures.
        QAbstractItemModelTester tester(state->items(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(state->account(), kMaria);
        QCOMPARE(state->heldCount(), 42);
        QCOMPARE(state->shownCount(), 42);
        QTRY_VERIFY(!uitest::namedItems(page(), "itemCard").isEmpty());
        const QStringList texts = uitest::visibleTexts(page());
        QVERIFY(texts.contains("Мои объявления"));
        QVERIFY(texts.contains("Архив"));
        QVERIFY(texts.contains("Заблокировано"));

        // The peer's codes are in the status field; "old" shows only archived listings.
        QVERIFY(state->statusTitles().contains("Архив"));
        // Picks the archive filter by its position in statusTitles, not by a fixed index.
        state->chooseStatus(int(state->statusTitles().indexOf("Архив")));
        QVERIFY(state->shownCount() > 0 && state->shownCount() < 42);
        for (int i = 0; i < state->shownCount(); ++i)
            QCOMPARE(state->itemAt(i).value("status").toString(), QString("old"));
        // Index 0 lifts the status filter. Without this the search check below could not count all
        // 42 again.
        state->chooseStatus(0);

        // A search matching nothing shows the filter's empty view; clearing it brings all back.
        state->setSearchText("ничего такого нет");
        QCOMPARE(state->shownCount(), 0);
        QTRY_VERIFY(uitest::visibleTexts(page()).contains("Нет объявлений по выбранным фильтрам"));
        QVERIFY(uitest::visibleTexts(page()).contains("Попробуйте изменить фильтры поиска"));
        // value(0) yields nullptr when no item carries that object name, which the QVERIFY
        // catches.
        QQuickItem* clear = uitest::namedItems(page(), "clearSearchButton").value(0);
        QVERIFY(clear);
        // Emits the button's clicked signal directly, as a tap would.
        QMetaObject::invokeMethod(clear, "clicked");
        QCOMPARE(state->searchText(), QString());
        QCOMPARE(state->shownCount(), 42);

        // Detail lines are positional: 0 is the id, 1 the price, 2 the status, 3 the category and
        // 4 the location. No description line appears.
        const QStringList lines = state->detailLines(0);
        const QVariantMap first = state->itemAt(0);
        QCOMPARE(lines.value(0), "ID: " + first.value("id").toString());
        QVERIFY(lines.value(2).startsWith("Статус: "));
        QVERIFY(lines.value(3).startsWith("Категория: "));
        QVERIFY(lines.value(4).startsWith("Локация: "));
        QVERIFY(!lines.join("\n").contains("Описание: "));
        QVERIFY(state->hasUrl(0));
        // Opening goes through the url launcher, so the handler from initTestCase must have
        // recorded exactly the listing's url and nothing else.
        state->openOnMarketplace(0);
        QCOMPARE(m_opened, QStringList{first.value("url").toString()});
    }

    // A listing's price reads in roubles with grouped thousands and its status in words, on
    // the card and in the details alike, never as the marketplace's code.
    void listingsSayPricesAndStatusesInWords_data() {
        QTest::addColumn<QString>("listing"); // the peer's record, without its id
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("status");
        // 16700 is grouped by thousands with a space and shown with no kopecks: "16 700 ₽".
        QTest::newRow("whole price, active") << R"("price":16700,"status":"active")"
                                             << "16 700 ₽"
                                             << "Активно";
        // 1835.5 gets a comma and two kopeck digits, "1 835,50 ₽". The upper-case code "REJECTED"
        // still maps to a word.
        QTest::newRow("kopecks, capitals") << R"("price":1835.5,"status":"REJECTED")"
                                           << "1 835,50 ₽"
                                           << "Отклонено";
        QTest::newRow("millions, archived") << R"("price":1250000,"status":"old")"
                                            << "1 250 000 ₽"
                                            << "Архив";
        // With neither field in the record, the price reads "0 ₽" and the status "Неизвестно".
        QTest::newRow("no price, no status") << R"("title":"Без цены")"
                                             << "0 ₽"
                                             << "Неизвестно";
    }
    // Every items page reply is replaced by one listing with id 4242, built from the row. That
    // listing is then searched for among the shown rows and checked through the card's model roles
    // and the detail lines.
    void listingsSayPricesAndStatusesInWords() {
        QFETCH(QString, listing);
        QFETCH(QString, price);
        QFETCH(QString, status);
        SandboxServer::Override page;
        page.status = 200;
        // The row text is spliced in after the id, so it must be valid JSON object members.
        page.body = QStringLiteral(R"({"resources":[{"id":4242,%1}]})").arg(listing).toUtf8();
        // The "?*" pattern matches every page of the list query, so no later page brings back the
        // sandbox's own listings.
        f->sandbox.setOverride("GET", "/core/v1/items?*", page);
        ItemsScreenState* state = openItems();
        QVERIFY(state);
        int position = -1;
        // Stored drafts are listed ahead of marketplace rows (the editor test indexes the first
        // listing at draftCount()), so the listing's row is found by id rather than assumed to be
        // row 0.
        for (int i = 0; i < state->shownCount() && position < 0; ++i) {
            if (state->itemAt(i).value("id").toLongLong() == 4242)
                position = i;
        }
        QVERIFY(position >= 0);
        const QModelIndex at = state->items()->index(position);
        QCOMPARE(at.data(ItemListModel::PriceTextRole).toString(), price);
        QCOMPARE(at.data(ItemListModel::StatusLabelRole).toString(), status);
        const QStringList lines = state->detailLines(position);
        // The details must use the same words as the card: "Цена: " and "Статус: " followed by the
        // row's expected texts.
        QCOMPARE(lines.value(1), "Цена: " + price);
        QCOMPARE(lines.value(2), "Статус: " + status);
        f->sandbox.clearOverrides();
    }

    void aRateLimitedLoadSaysItWaitsThenShows() {
        // One 429 carrying Retry-After 2. The screen must show a waiting notice, retry, and end
        // with all 42 listings and an empty waiting text.
        SandboxServer::Override limited;
        limited.status = 429;
        limited.headers = {{"Retry-After", "2"}};
        // times = 1 refuses only the first matching request, so the retry gets the sandbox's
        // normal answer.
        limited.times = 1;
        f->sandbox.setOverride("GET", "/core/v1/items*", limited);
        Router::instance().go("/items?account=" + kMaria);
        auto* state = stateOf<ItemsScreenState>(page());
        QVERIFY(state);
        // At test time scales the wait is a few milliseconds: every text shown is recorded.
        QStringList shown;
        // Connected straight after routing, so the texts set during the retry pause are seen
        // before the load finishes.
        connect(state, &ItemsScreenState::waitingTextChanged, this,
                [&shown, state] { shown << state->waitingText(); });
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading() && !state->readingMore(), 10000);
        // On failure the message lists every waiting text seen, joined by '|'.
        QVERIFY2(!shown.isEmpty() && shown.first().startsWith("Слишком много запросов"),
                 qPrintable(shown.join('|')));
        QCOMPARE(state->heldCount(), 42);
        QCOMPARE(state->waitingText(), QString());
    }

    void aFailedLoadShowsThePeersMessage() {
        // A 500 whose body is a JSON error object. The screen's error must end with that message
        // and hold no raw JSON braces.
        SandboxServer::Override broken;
        broken.status = 500;
        broken.body = R"({"error":{"code":500,"message":"Сервис недоступен"}})";
        f->sandbox.setOverride("GET", "/core/v1/items*", broken);
        Router::instance().go("/items?account=" + kMaria);
        auto* state = stateOf<ItemsScreenState>(page());
        // Waits on the error body state rather than on loading, since the error view is what the
        // user is shown.
        QTRY_VERIFY_WITH_TIMEOUT(state->body() == ScreenState::Body::Error, 10000);
        QVERIFY(state->error().endsWith("Сервис недоступен"));
        QVERIFY(!state->error().contains("{"));
        QTRY_VERIFY(uitest::visibleTexts(page()).contains("Ошибка загрузки объявлений"));
    }

    // A token the peer refuses on any listing screen is renewed once and the work repeated:
    // the user sees the data, not the refusal.
    void aRefusedTokenIsRenewedOnceOnEveryScreen_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("items") << "/items?account=" + kMaria << "GET"
                               << "/core/v1/items*";
        QTest::newRow("statistics") << "/item-stats/abc?account=" + kMaria << "POST"
                                    << "/stats/v1/accounts/*";
        // An empty route marks the promotion row. That screen is pushed with a listing read from
        // the items screen, because it cannot be reached by a route.
        QTest::newRow("promotion") << QString() << "POST"
                                   << "/core/v1/accounts/10000001/vas/prices*";
    }
    void aRefusedTokenIsRenewedOnceOnEveryScreen() {
        QFETCH(QString, route);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QVariantMap item;
        if (route.isEmpty()) {
            // The promotion row reads the items first to get a real listing. The request record is
            // then cleared, so only the screen under test is counted.
            ItemsScreenState* items = openItems();
            QVERIFY(items);
            item = items->itemAt(0);
        }
        f->sandbox.clearRequests();
        SandboxServer::Override refused;
        refused.status = 403;
        refused.body = R"({"error":{"code":403,"message":"Доступ запрещён"}})";
        refused.times = 1;
        // The refusal hits the screen's own request once; the repeat after renewal gets the normal
        // answer.
        f->sandbox.setOverride(method, path, refused);

        ScreenState* state = nullptr;
        if (route.isEmpty()) {
            Router::instance().push("PromotionScreen", {{"item", item}, {"account", kMaria}});
            state = stateOf<PromotionScreenState>(page());
        } else {
            Router::instance().go(route);
            state = stateOf<ScreenState>(page());
        }
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        QVERIFY2(!state->hasError(), qPrintable(state->error()));
        // For the routed screens, the first token is also fetched after the record was cleared, so
        // the count is that token plus one renewal: 2. The promotion row got its first token while
        // the items were read, before clearing, so only the renewal is counted: 1.
        QCOMPARE(requestsTo("/token").size(), route.isEmpty() ? 1 : 2);
        // Pops the pushed promotion page so the next row starts from a routed page.
        if (route.isEmpty())
            Router::instance().pop();
    }

    // Opened by its location, the statistics show the listing's own title, price and status:
    // from the listings read already, else from the marketplace's list.
    void statsByLocationShowTheListing_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("readBefore");
        // Maria's list is read in the test through openItems; Alexey's list is never opened before
        // the statistics.
        QTest::newRow("read already") << kMaria << true;
        QTest::newRow("not read yet") << kAlexey << false;
    }
    void statsByLocationShowTheListing() {
        QFETCH(QString, account);
        QFETCH(bool, readBefore);
        // Called for both rows; it adds Alexey only once.
        addAlexey();
        if (readBefore)
            QVERIFY(openItems());
        const qint64 itemId = account == kMaria ? 1001004 : 2001010;
        f->sandbox.clearRequests();
        Router::instance().go(QStringLiteral("/item-stats/%1?account=%2").arg(itemId).arg(account));
        auto* state = stateOf<ItemStatsScreenState>(page());
        QVERIFY(state);
        // The title leaves its placeholder "Статистика: Объявление" once the listing's record has
        // been found.
        QTRY_VERIFY_WITH_TIMEOUT(state->title() != "Статистика: Объявление", 10000);
        // Already read: the screen asks no list pages. Not read yet: it reads all three of
        // Alexey's pages to find the listing.
        QCOMPARE(requestsTo("/core/v1/items").size(), readBefore ? 0 : 3);
        // The record the lookup holds for the account and id is turned by ListingHeader::of into
        // the expected header texts.
        const std::optional<QVariantMap> item = listingLookup::known(account, itemId);
        QVERIFY(item);
        const ListingHeader expected = ListingHeader::of(*item);
        QCOMPARE(state->title(), "Статистика: " + item->value("title").toString());
        QCOMPARE(state->header().value("priceText").toString(), expected.priceText);
        // The price must not be the "0 ₽" placeholder and must hold no four digits in a row, so
        // thousands are grouped. For example, 16700 shows as "16 700 ₽", never "16700 ₽".
        QVERIFY(expected.priceText != "0 ₽" && !expected.priceText.contains(QRegularExpression("\\d{4}")));
        QCOMPARE(state->header().value("statusLabel").toString(), expected.statusLabel);
        QVERIFY(expected.statusLabel != "Неизвестно");
    }

    // The calls statistics failing leaves the listing's own counts shown, calls marked unknown.
    void callsUnavailableLeaveTheStatisticsShown() {
        SandboxServer::Override broken;
        broken.status = 500;
        // Only the calls statistics fail; the listing statistics still answer normally.
        f->sandbox.setOverride("POST", "/core/v1/accounts/10000001/calls/stats*", broken);
        Router::instance().go("/item-stats/1001004?account=" + kMaria);
        auto* state = stateOf<ItemStatsScreenState>(page());
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        QVERIFY2(!state->hasError(), qPrintable(state->error()));
        // Views above zero show that the listing's own statistics came through despite the calls
        // failure.
        QVERIFY(state->stats().value("views").toLongLong() > 0);
        QVERIFY(state->stats().value("callsUnavailable").toBool());
        QTRY_COMPARE(uitest::namedItems(page(), "callsTile").value(0)->property("value").toString(),
                     QString("недоступно"));
    }

    // A token refused on page 2 is renewed and the list read again: each listing once.
    void itemsReadAgainAfterARefusalListEachOnce() {
        addAlexey();
        SandboxServer::Override refused;
        refused.status = 401;
        refused.body = R"({"error":{"code":401,"message":"Unauthorized"}})";
        refused.times = 1;
        // With 99 per page, Alexey's 230 listings come as 99 + 99 + 32 over three pages. The
        // single 401 falls on page 2.
        f->sandbox.setOverride("GET", "/core/v1/items?per_page=99&page=2*", refused);
        // A bare state object started directly with the account, with no QML page. It lives on the
        // stack for this test only.
        ItemsScreenState state;
        state.start({{"account", kAlexey}});
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading() && !state.readingMore(), 15000);
        QVERIFY2(!state.hasError(), qPrintable(state.error()));
        // A set of ids: a page read twice after the renewal would push heldCount above 230 while
        // the set stayed at 230. Both being 230 means each listing is held once.
        QSet<qint64> ids;
        for (const rules::ItemRow& row : state.items()->rows())
            ids.insert(row.item.value("id").toLongLong());
        QCOMPARE(state.heldCount(), 230);
        QCOMPARE(ids.size(), 230);
    }

    void statsByRouteAskTheBoundedYear() {
        // The id "abc" matches no listing, so the header keeps its placeholders: no price, unknown
        // status, generic category and city.
        Router::instance().go("/item-stats/abc?account=" + kMaria);
        auto* state = stateOf<ItemStatsScreenState>(page());
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        QCOMPARE(state->title(), QString("Статистика: Объявление"));
        QCOMPARE(state->header().value("priceText").toString(), QString("0 ₽"));
        QCOMPARE(state->header().value("statusLabel").toString(), QString("Неизвестно"));
        QCOMPARE(state->header().value("categoryText").toString(), QString("Категория"));
        QCOMPARE(state->header().value("locationText").toString(), QString("Город"));
        // The third period, index 2, is the year, bounded to 270 days.
        QCOMPARE(state->periodTitles().value(2), QString("Год (270 дней)"));

        f->sandbox.clearRequests();
        // Choosing the year sends one statistics request. Its dateFrom is 269 days before today,
        // so today through dateFrom spans 270 dates, one day entry each.
        state->choosePeriod(2);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        QVERIFY(!state->hasError());
        const auto asked = requestsTo("/stats/v1/accounts/10000001/items");
        QCOMPARE(asked.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(asked[0].body).object();
        QCOMPARE(
            QDate::fromString(body.value("dateFrom").toString(), Qt::ISODate).daysTo(QDate::currentDate()),
            269);
        QCOMPARE(state->days().size(), 270);
        // The chart is built once the days have arrived.
        QVERIFY(!uitest::namedItems(page(), "dailyChart").isEmpty());
    }

    void promotionAppliesOnlyAfterConfirmation() {
        ItemsScreenState* items = openItems();
        QVERIFY(items);
        const QVariantMap item = items->itemAt(0);
        Router::instance().push("PromotionScreen", {{"item", item}, {"account", kMaria}});
        auto* state = stateOf<PromotionScreenState>(page());
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        // More than one offer, so index 1 can be selected below, and nothing is preselected.
        QVERIFY(state->offers().size() > 1);
        QVERIFY(!state->hasSelection());
        // The offers stand side by side and one under another, each with room for its texts.
        QTRY_COMPARE(uitest::namedItems(page(), "promotionTile").size(), state->offers().size());
        // The grid places new tiles at its next polish, a frame after they are made.
        QVERIFY(QQuickTest::qWaitForPolish(m_window));
        const QList<QQuickItem*> tiles = uitest::namedItems(page(), "promotionTile");
        // Each tile's scene rectangle must be wider than 100 and at least its implicit height
        // tall, and must overlap no earlier tile. Each pair is checked once, with j < i.
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            const QRectF a = tiles[i]->mapRectToScene(tiles[i]->boundingRect());
            QVERIFY2(a.width() > 100 && a.height() >= tiles[i]->implicitHeight(),
                     qPrintable(QString::number(i)));
            for (qsizetype j = 0; j < i; ++j) {
                const QRectF b = tiles[j]->mapRectToScene(tiles[j]->boundingRect());
                QVERIFY2(!a.intersects(b), qPrintable(QStringLiteral("%1 over %2").arg(i).arg(j)));
            }
        }
        state->select(1);
        QCOMPARE(state->selectedIndex(), 1);

        // The spy records each confirmationNeeded. By argument index: 0 is the offer name, 1 the
        // offer's price text, 3 the listing's title and price, and 2 and 5 are amounts ending in "
        // ₽".
        QSignalSpy asked(state, &PromotionScreenState::confirmationNeeded);
        state->requestApply();
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), state->selected().value("name").toString());
        QCOMPARE(asked[0][1].toString(), state->selected().value("priceText").toString());
        // The listing by its title and price, the balance before and after in roubles.
        QCOMPARE(asked[0][3].toString(), item.value("title").toString() + ", " +
                                             rules::rublesOf(item.value("price").toMap().value("value")));
        QVERIFY(asked[0][5].toString().endsWith(" ₽"));
        QVERIFY(asked[0][2].toString().endsWith(" ₽"));
        // Found once the page that holds it is built.
        QObject* dialog = nullptr;
        // The assignment sits inside the retry, so the window is searched again until the dialog
        // exists.
        QTRY_VERIFY((dialog = m_window->findChild<QObject*>("confirmDialog")) != nullptr);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(dialog->property("question").toString().contains("Баланс кошелька: "));
        // Cancelling spends nothing.
        QMetaObject::invokeMethod(dialog, "close");
        QTest::qWait(50);
        QCOMPARE(requestsTo("/core/v2/items/").size(), 0);

        // Cleared so the success message found below can only come from this apply.
        f->messages.clear();
        state->requestApply();
        QTRY_COMPARE(asked.size(), 2);
        // The same dialog object is shown again for the second request, so its visibility is
        // awaited anew.
        QTRY_VERIFY(dialog->property("visible").toBool());
        auto* confirmButton = dialog->findChild<QObject*>("confirmButton");
        QVERIFY(confirmButton);
        QMetaObject::invokeMethod(confirmButton, "clicked");
        QTRY_VERIFY(f->messages.contains("Промо-акция применена"));
        // Confirmation sends exactly one purchase request under "/core/v2/items/".
        QCOMPARE(requestsTo("/core/v2/items/").size(), 1);
        QTRY_VERIFY(!state->loading());
        Router::instance().pop();
    }

    // A purchase whose answer was lost is shown as unknown, cannot be bought again meanwhile,
    // and is settled from the wallet's history: bought once, shown as bought.
    void promotionWithLostAnswerIsSettledNotRepeated() {
        // chargedBefore counts the sandbox's own record of Maria's purchases, which is independent
        // of the request log, so a second charge would show here even if requests were cleared.
        ItemsScreenState* items = openItems();
        QVERIFY(items);
        const QVariantMap item = items->itemAt(1);
        const int chargedBefore = int(f->sandbox.purchases(kMaria).size());
        Router::instance().push("PromotionScreen", {{"item", item}, {"account", kMaria}});
        auto* state = stateOf<PromotionScreenState>(page());
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        state->select(0);
        // Set up so the purchase is carried out in the sandbox (its purchases grow by one below)
        // while the screen gets no answer (it shows Unknown). It applies to one PUT only.
        SandboxServer::Override lost;
        lost.act = true;
        lost.drop = true;
        lost.times = 1;
        f->sandbox.setOverride("PUT", "/core/v2/items/*", lost);

        QSignalSpy asked(state, &PromotionScreenState::confirmationNeeded);
        QList<PromotionScreenState::Purchase> states;
        QStringList notices;
        // Records every purchase-state change with its notice. Whenever a purchase is pending in
        // any state, applying must be off.
        connect(state, &PromotionScreenState::purchaseChanged, this, [&] {
            states << state->purchase();
            notices << state->purchaseNotice();
            // Never offered again while the first is unsettled.
            if (state->purchase() != PromotionScreenState::Purchase::None)
                QVERIFY(!state->canApply());
        });
        f->messages.clear();
        state->requestApply();
        QTRY_COMPARE(asked.size(), 1);
        // Found once the page that holds it is built.
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<QObject*>("confirmDialog")) != nullptr);
        QTRY_VERIFY(dialog->property("visible").toBool());
        // findChild finds the confirm button inside the dialog; its clicked signal is emitted as a
        // tap would.
        QMetaObject::invokeMethod(dialog->findChild<QObject*>("confirmButton"), "clicked");
        QTRY_VERIFY(states.contains(PromotionScreenState::Purchase::Unknown));
        QVERIFY(notices.contains("Статус покупки неизвестен"));
        // Another press while unsettled buys nothing.
        state->requestApply();
        state->confirmApply();

        // Once settled, the success message appears and the state returns to None. Settling must
        // have been passed through, and the selection is cleared.
        QTRY_VERIFY_WITH_TIMEOUT(f->messages.contains("Промо-акция применена"), 10000);
        QCOMPARE(state->purchase(), PromotionScreenState::Purchase::None);
        QVERIFY(states.contains(PromotionScreenState::Purchase::Settling));
        QCOMPARE(requestsTo("/core/v2/items/").size(), 1);
        // One PUT and one sandbox charge: bought once even though the answer was lost.
        QCOMPARE(int(f->sandbox.purchases(kMaria).size()), chargedBefore + 1);
        QVERIFY(!state->hasSelection());
        QTRY_VERIFY(!state->appliedServices().isEmpty());
        QTRY_VERIFY(!state->loading());
        Router::instance().pop();
    }

    void editorValidatesEveryField_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QVariantMap>("errors");
        const QString okTitle = "Диван угловой";
        const QString okText = "Удобный диван, почти новый";
        // Every required field empty gives five messages. City has no column and is never set in
        // these rows, so "Выберите город" is expected in each.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << ""
                                   << QVariantMap{{"title", "Введите название объявления"},
                                                  {"description", "Введите описание объявления"},
                                                  {"price", "Введите цену"},
                                                  {"category", "Выберите категорию"},
                                                  {"city", "Выберите город"}};
        // A title of only blanks counts as empty. A 19-character description is one short of the
        // 20 minimum. "0" is not an accepted price.
        QTest::newRow("blanks and short")
            << "   " << QString(19, 'a') << "0"
            << "1"
            << QVariantMap{{"title", "Введите название объявления"},
                           {"description", "Описание должно содержать минимум 20 символов"},
                           {"price", "Введите корректную цену"},
                           {"city", "Выберите город"}};
        // "123456789" is nine characters, one under the title minimum of 10. A negative price is
        // refused.
        QTest::newRow("nine characters")
            << "123456789" << okText << "-5"
            << "1"
            << QVariantMap{{"title", "Название должно содержать минимум 10 символов"},
                           {"price", "Введите корректную цену"},
                           {"city", "Выберите город"}};
        // "a b c d ef" is exactly 10 characters with its blanks, so it passes. The description "x"
        // plus 19 spaces is 20 characters and also passes, so blanks count there. A fractional
        // price is refused.
        QTest::newRow("ten with blanks, fraction")
            << "a b c d ef" << QString(20, ' ').replace(0, 1, "x") << "12.5"
            << "1" << QVariantMap{{"price", "Введите корректную цену"}, {"city", "Выберите город"}};
        QTest::newRow("letters") << okTitle << okText << "abc"
                                 << "1"
                                 << QVariantMap{{"price", "Введите корректную цену"},
                                                {"city", "Выберите город"}};
        // " 1 " is accepted as the price 1 despite its surrounding blanks, leaving only the city
        // error.
        QTest::newRow("price 1 with blanks") << okTitle << okText << " 1 "
                                             << "1" << QVariantMap{{"city", "Выберите город"}};
    }
    void editorValidatesEveryField() {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, price);
        QFETCH(QString, category);
        QFETCH(QVariantMap, errors);
        // A form started with no arguments, its fields set by property name. validate() maps each
        // failing field to its message, and fields that pass are left out.
        CreateItemScreenState form;
        form.start({});
        form.setProperty("titleText", title);
        form.setProperty("descriptionText", description);
        form.setProperty("priceText", price);
        form.setProperty("category", category);
        QCOMPARE(form.validate(), errors);
    }

    void editorUpdatesThePriceOnlyWhenChanged() {
        ItemsScreenState* items = openItems();
        QVERIFY(items);
        const QVariantMap item = items->itemAt(0);
        // The price's whole-rouble value, used to build a changed price below.
        const qint64 before = item.value("price").toMap().value("value").toLongLong();
        CreateItemScreenState form;
        form.start({{"item", item}, {"account", kMaria}});
        // A long enough description plus a category and city, so validation passes and only the
        // price decides what is sent.
        form.setProperty("descriptionText", QString("Описание, которого хватает для проверки"));
        form.setProperty("category", QString("1"));
        form.setProperty("city", QString("1"));
        // Unchanged price: nothing goes to the marketplace.
        f->sandbox.clearRequests();
        // On failure the message shows the form's error and the names of its failing fields.
        QVERIFY2(syncWait(form._saveItem()), qPrintable(form.error() + form.errors().keys().join(",")));
        // With the price unchanged, nothing goes under "/core/v1/items/" and the save only stores
        // a draft.
        QCOMPARE(requestsTo("/core/v1/items/").size(), 0);
        QCOMPARE(form.lastMessage(), QString("Черновик сохранён"));

        // Raising the price by 100, for example 16700 to 16800, sends one update_price request
        // whose body holds 16800 as an integer.
        form.setProperty("priceText", QString::number(before + 100));
        QVERIFY(syncWait(form._saveItem()));
        const auto sent = requestsTo("/core/v1/items/" + item.value("id").toString() + "/update_price");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object().value("price").toInteger(), before + 100);
        QVERIFY(form.lastMessage().startsWith("Цена обновлена"));
        // Saved twice, the listing still has one draft.
        QCOMPARE(draftsOfListing(item.value("id").toLongLong()), 1);
        // The open list shows the new price without a reload.
        QCOMPARE(items->items()
                     ->data(items->items()->index(items->draftCount()), ItemListModel::PriceTextRole)
                     .toString(),
                 rules::rubles(double(before + 100)));
    }

    // The editor shows what the marketplace has for the listing and what it does not give; a
    // new price alone needs nothing made up and leaves no draft.
    void editorChangesThePriceAlone() {
        ItemsScreenState* items = openItems();
        QVERIFY(items);
        QVariantMap item;
        // Takes the first shown listing that is not itself a draft and has no stored draft, so the
        // zero-draft check at the end measures only this save.
        for (int i = 0; i < items->shownCount() && item.isEmpty(); ++i) {
            const QVariantMap candidate = items->itemAt(i);
            if (!candidate.value("draft").toBool() &&
                draftsOfListing(candidate.value("id").toLongLong()) == 0)
                item = candidate;
        }
        QVERIFY(!item.isEmpty());
        const qint64 itemId = item.value("id").toLongLong();
        Router::instance().push("CreateItemScreen", {{"item", item}, {"account", kMaria}});
        auto* form = stateOf<CreateItemScreenState>(page());
        QVERIFY(form);
        // Opened with an item, the editor works on an existing listing.
        QVERIFY(form->isListing());
        QTRY_VERIFY(!uitest::namedItems(page(), "marketplaceFact").isEmpty());
        // Waits until the marketplace facts include one labelled "Ссылка".
        QTRY_VERIFY(std::any_of(form->marketplaceFacts().cbegin(), form->marketplaceFacts().cend(),
                                [](const QVariant& v) { return v.toMap().value("label") == "Ссылка"; }));
        const QStringList texts = uitest::visibleTexts(page());
        QVERIFY(texts.contains("Название: " + item.value("title").toString()));
        QVERIFY(texts.contains("Категория: " + item.value("category").toMap().value("name").toString()));
        QVERIFY(texts.contains("Адрес: " + item.value("location").toMap().value("name").toString()));
        QVERIFY(form->missingText().startsWith("Маркетплейс не отдаёт описание"));
        // The listing's own category stands in the drop-down, not a table row of the same id.
        QCOMPARE(form->property("category").toString(), QString("listing"));
        // The first category entry is the listing's own, by name.
        QCOMPARE(form->categories().first().toMap().value("name").toString(),
                 item.value("category").toMap().value("name").toString());

        // 500 above the current price, so the save has a real change to send.
        const qint64 price = item.value("price").toMap().value("value").toLongLong() + 500;
        form->setProperty("priceText", QString::number(price));
        f->sandbox.clearRequests();
        // An empty map: changing the price alone passes validation even though no description was
        // typed.
        QCOMPARE(form->validate(), QVariantMap());
        QSignalSpy saved(form, &CreateItemScreenState::saved);
        QVERIFY(syncWait(form->_saveItem()));
        QCOMPARE(requestsTo(QStringLiteral("/core/v1/items/%1/update_price").arg(itemId)).size(), 1);
        // The saved signal's first argument carries the message shown for the save.
        QCOMPARE(saved.value(0).value(0).toString(), QString("Цена обновлена"));
        QCOMPARE(draftsOfListing(itemId), 0);
        // A save closes the editor.
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("ItemsScreen"));
    }

    // A drafts file that cannot be read is kept aside, never replaced by the new draft alone.
    void unreadableDraftsAreKeptAside() {
        // A new-item form with no listing. Maria must already hold drafts stored by earlier tests,
        // and they are put back at the end.
        CreateItemScreenState form;
        form.start({{"account", kMaria}});
        const QVariantList before = DraftStore::instance().drafts(kMaria);
        QVERIFY(!before.isEmpty());
        form.setProperty("titleText", QString("Стол письменный дубовый"));
        form.setProperty("descriptionText", QString("Крепкий стол, есть царапины на крышке"));
        form.setProperty("priceText", QString("4000"));
        form.setProperty("category", QString("6"));
        form.setProperty("city", QString("1"));
        // Where the store keeps this account's drafts: beside a photo copy it made.
        const QString picture = f->dir.filePath("desk.png");
        // A small image is added so form.photos() yields a path inside the store.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(picture));
        form.addPhotos({QUrl::fromLocalFile(picture)});
        // The photo copy's folder's parent holds the account's drafts.json.
        const QDir folder = QFileInfo(QUrl(form.photos().first()).toLocalFile()).dir().filePath("..");
        const QString file = folder.filePath("drafts.json");
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // JSON cut off mid-string, which cannot be parsed.
        broken.write("[{\"title\": \"cut off");
        broken.close();

        QVERIFY(syncWait(form._saveItem()));
        QVERIFY2(form.lastMessage().contains("Прежний файл черновиков не читался; он сохранён как "),
                 qPrintable(form.lastMessage()));
        // Exactly one aside copy named "drafts.json.unreadable-<suffix>" must exist.
        const QStringList aside = folder.entryList({"drafts.json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(folder.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The aside copy holds the broken bytes unchanged.
        QCOMPARE(kept.readAll(), QByteArray("[{\"title\": \"cut off"));
        // After the save, the store reads only the new draft.
        QCOMPARE(DraftStore::instance().drafts(kMaria).size(), 1);
        // The earlier drafts stay readable for the tests after this one.
        kept.close();
        // Removes the new file and the aside copy, then saves the earlier drafts again in reverse
        // of the order drafts() returned them.
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::remove(folder.filePath(aside.first())));
        for (auto it = before.crbegin(); it != before.crend(); ++it)
            DraftStore::instance().save(kMaria, it->toMap());
    }

    void draftsSurviveARestartAndLeaveAsAFeed() {
        const QString picture = f->dir.filePath("photo.png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));

        CreateItemScreenState form;
        form.start({{"account", kMaria}});
        // The title has angle brackets, an ampersand and a control character. Below, the feed
        // parses back to the title without the control character, with "<" and "&" intact, and the
        // message quotes it the same way.
        form.setProperty("titleText", QString("Велосипед <детский> & шлем\u0007"));
        form.setProperty("descriptionText", QString("Почти новый, катались одно лето"));
        form.setProperty("priceText", QString("3500"));
        form.setProperty("category", QString("7"));
        form.setProperty("city", QString("5"));
        form.setProperty("condition", QString("used"));
        QList<QUrl> files;
        // 21 photos are offered and kMaxPhotos are kept. After one is removed, the draft holds 19
        // images, so 21 offered, 20 kept, 19 saved.
        for (int i = 0; i < 21; ++i)
            files << QUrl::fromLocalFile(picture);
        form.addPhotos(files);
        QVERIFY2(form.photos().size() == CreateItemScreenState::kMaxPhotos,
                 qPrintable(f->messages.join("|")));
        // Each photo is a copy under the store's root, not the original file path, and the copy
        // exists on disk.
        QVERIFY(
            form.photos().first().startsWith(QUrl::fromLocalFile(DraftStore::instance().root()).toString()));
        QVERIFY(QFile::exists(QUrl(form.photos().first()).toLocalFile()));
        form.removePhoto(0);
        QVERIFY(syncWait(form._saveItem()));

        // The store is read from disk each time: what a new run would read.
        const QVariantList drafts = DraftStore::instance().drafts(kMaria);
        QVariantMap draft;
        // If several drafts match, the last one listed is used.
        for (const QVariant& v : drafts)
            if (v.toMap().value("title").toString().startsWith("Велосипед"))
                draft = v.toMap();
        QCOMPARE(draft.value("price").toMap().value("value").toLongLong(), 3500);
        QCOMPARE(draft.value("images").toList().size(), 19);

        // The open items list shows it with its chip.
        ItemsScreenState* items = openItems();
        // Draft rows come first, so row 0 carries DraftRole true.
        QVERIFY(items->draftCount() >= 1);
        QVERIFY(items->items()->data(items->items()->index(0), ItemListModel::DraftRole).toBool());

        const QString feedPath = f->dir.filePath("feed.xml");
        f->messages.clear();
        // The export writes feed.xml. Its message names each draft whose photos are local files.
        QVERIFY(items->exportDrafts(QUrl::fromLocalFile(feedPath)));
        // Photos on this computer cannot be loaded by the marketplace: the seller is told which.
        QTRY_VERIFY(!f->messages.isEmpty());
        QVERIFY2(f->messages.last().contains("нужны фото по публичным адресам: ") &&
                     f->messages.last().contains("«Велосипед <детский> & шлем»"),
                 qPrintable(f->messages.last()));
        QFile feed(feedPath);
        QVERIFY(feed.open(QIODevice::ReadOnly));
        const QByteArray feedBytes = feed.readAll();
        QXmlStreamReader xml(feedBytes);
        QStringList titles, prices, conditions, ads, ids, avitoIds;
        int images = 0;
        // Walks the start elements, reading the text of Title, Price, Condition, Id and the
        // marketplace id element. Ad elements and Image elements are only counted.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            if (name == "Ads")
                continue;
            if (name == "Ad")
                ads << name;
            else if (name == "Title")
                titles << xml.readElementText();
            else if (name == "Price")
                prices << xml.readElementText();
            else if (name == "Condition")
                conditions << xml.readElementText();
            else if (name == "Image")
                ++images;
            else if (name == "Id")
                ids << xml.readElementText();
            else if (name == "AvitoId")
                avitoIds << xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // One entry per listing; the seller's own ids, never the marketplace's item ids.
        QSet<QString> listings;
        // Expected Ad count: one per distinct key, using the marketplace id when positive and the
        // draftId otherwise. Several drafts of one listing therefore give one Ad.
        for (const QVariant& v : drafts)
            listings.insert(v.toMap().value("id").toLongLong() > 0 ? v.toMap().value("id").toString()
                                                                   : v.toMap().value("draftId").toString());
        QCOMPARE(ads.size(), listings.size());
        // Id values are unique, each starts with "draft-", and none equals a marketplace id
        // written in the feed.
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
        for (const QString& id : ids)
            QVERIFY2(id.startsWith("draft-") && !avitoIds.contains(id), qPrintable(id));
        QVERIFY(!avitoIds.isEmpty());
        QVERIFY(titles.contains("Велосипед <детский> & шлем"));
        QVERIFY(prices.contains("3500"));
        // The condition "used" is written as "Б/у".
        QVERIFY(conditions.contains("Б/у"));
        // No Image element and no "file:" anywhere in the feed: local photos are left out of it.
        QCOMPARE(images, 0);
        QVERIFY(!feedBytes.contains("file:"));

        // Removing by draftId lowers the open list's draft count by one without a reload.
        QVERIFY(DraftStore::instance().remove(kMaria, draft.value("draftId").toString()));
        QTRY_COMPARE(items->draftCount(), int(drafts.size()) - 1);
        // Its photo copies go with it.
        for (const QVariant& image : draft.value("images").toList())
            QVERIFY(!QFile::exists(QUrl(image.toMap().value("url").toString()).toLocalFile()));
    }
};

// QTEST_MAIN creates the application object the QML window needs and runs each private slot as a
// test, calling init() before each one.
QTEST_MAIN(TestListingScreens)
#include "tst_listing_screens.moc"
