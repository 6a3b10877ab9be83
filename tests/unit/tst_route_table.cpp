/*
 * Tests the route table, which turns a location (a path with an optional query) into a screen name
 * and an argument map. `initTestCase` registers the routes once, and every slot reads that shared
 * table. `everyLocationHasAView` checks three things: each route's screen resolves to a view, each
 * screen's view exists as a resource under the Quillo QML module, and registering again leaves the
 * route count unchanged. `match_data` and `match` then drive `RouteTable::match` through a table
 * of locations and compare `found`, `screen` and `args` exactly.
 */
#include "core/routing/route_table.h"
#include "features/feature_routes.h"

#include <QFile>
#include <QTest>

class TestRouteTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Registration must happen before any slot reads `routes()`. Both later loops and the `match`
    // rows depend on the table being filled here.
    void initTestCase() { features::registerRoutes(); }

    // Every location leads to a screen with a view in the module, and every view a feature
    // names is there (a view that loads is the dialogs test's part).
    void everyLocationHasAView() {
        // A lower bound keeps an empty table from passing, since both loops below would otherwise
        // run zero times and check nothing.
        QVERIFY(RouteTable::routes().size() >= 15);
        for (const RouteTable::Route& r : RouteTable::routes()) {
            const QString view = RouteTable::viewFor(r.screen);
            QVERIFY2(!view.isEmpty(), qPrintable(r.pattern));
        }
        // A path starting with ":/" is looked up in the compiled-in Qt resources, not on disk, so
        // this checks that the view file was built into the module.
        for (const RouteTable::Screen& s : RouteTable::screens())
            QVERIFY2(QFile::exists(QStringLiteral(":/qt/qml/Quillo/") + s.view), qPrintable(s.view));
        // Adding again changes nothing.
        const size_t before = RouteTable::routes().size();
        // Registering the whole set again, and then the chats routes on their own, must not add
        // duplicates; the count taken just before has to stay the same.
        features::registerRoutes();
        RouteTable::add(features::chats::routes());
        QCOMPARE(RouteTable::routes().size(), before);
    }

    void match_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariantMap>("args");

        const QVariantMap none;
        // Builds the arguments the item routes are expected to produce: a nested "item" map with a
        // numeric id and a fixed title. The id is a `qlonglong` so that 9876543210 in the
        // promotion row fits.
        auto item = [](qlonglong id) {
            return QVariantMap{{"item", QVariantMap{{"id", id}, {"title", QStringLiteral("Объявление")}}}};
        };
        QTest::newRow("splash") << "/splash" << true << "SplashScreen" << none;
        QTest::newRow("onboarding") << "/onboarding" << true << "OnboardingScreen" << none;
        QTest::newRow("accounts") << "/accounts" << true << "AccountsScreen" << none;
        QTest::newRow("settings") << "/settings" << true << "SettingsScreen" << none;
        QTest::newRow("profile") << "/profile" << true << "UserProfileScreen" << none;
        QTest::newRow("items") << "/items" << true << "ItemsScreen" << none;
        QTest::newRow("messages") << "/messages" << true << "AllChatsScreen" << none;
        QTest::newRow("analytics") << "/analytics" << true << "AnalyticsScreen" << none;
        QTest::newRow("create-item") << "/create-item" << true << "CreateItemScreen" << none;
        // Even with no account in the query, the chats screen gets a label and an empty `account`
        // string, so its args are not empty.
        QTest::newRow("chats") << "/chats" << true << "ChatListScreen"
                               << QVariantMap{{"accountName", QStringLiteral("Все чаты")},
                                              {"account", QString()}};
        // The chat id segment is passed through verbatim, '-', '_' and '~' included.
        QTest::newRow("chat id unchanged")
            << "/chat/u2i-AbC_123~x" << true << "ChatScreen"
            << QVariantMap{{"chatId", "u2i-AbC_123~x"}, {"account", QString()}};
        QTest::newRow("item-stats 42") << "/item-stats/42" << true << "ItemStatsScreen" << item(42);
        // A segment that is not wholly a number still matches the route, but the id falls back to
        // 0. "abc" and "12x" both give 0.
        QTest::newRow("item-stats abc") << "/item-stats/abc" << true << "ItemStatsScreen" << item(0);
        QTest::newRow("item-stats 12x") << "/item-stats/12x" << true << "ItemStatsScreen" << item(0);
        // A leading minus is read as part of the number, so "-7" gives id -7.
        QTest::newRow("item-stats negative") << "/item-stats/-7" << true << "ItemStatsScreen" << item(-7);
        QTest::newRow("promotion big")
            << "/promotion/9876543210" << true << "PromotionScreen" << item(9876543210LL);
        // A query without an `account` key is dropped, and the args stay empty.
        QTest::newRow("query ignored") << "/accounts?x=1" << true << "AccountsScreen" << none;

        // One-account screens are told the account by its client identifier.
        const QVariantMap maria{{"account", "demo_maria_client"}};
        QTest::newRow("chats of one account")
            << "/chats?account=demo_maria_client" << true << "ChatListScreen" << maria;
        QTest::newRow("chat of one account")
            << "/chat/u2i-1?account=demo_maria_client" << true << "ChatScreen"
            << QVariantMap{{"chatId", "u2i-1"}, {"account", "demo_maria_client"}};
        QTest::newRow("statistics") << "/statistics?account=demo_maria_client" << true << "StatisticsScreen"
                                    << maria;
        QTest::newRow("items of one account")
            << "/items?account=demo_maria_client" << true << "ItemsScreen" << maria;
        QTest::newRow("analytics of one account")
            << "/analytics?account=demo_maria_client" << true << "AnalyticsScreen" << maria;
        QTest::newRow("profile of one account")
            << "/profile?account=demo_maria_client" << true << "UserProfileScreen" << maria;
        // The item arguments plus the account key. The promotion row reuses this map, so both
        // routes must build the same shape.
        QVariantMap stats42 = item(42);
        stats42.insert("account", "demo_maria_client");
        QTest::newRow("item-stats of one account")
            << "/item-stats/42?account=demo_maria_client" << true << "ItemStatsScreen" << stats42;
        QTest::newRow("promotion of one account")
            << "/promotion/42?account=demo_maria_client" << true << "PromotionScreen" << stats42;
        // The account value is percent-decoded: "%26" becomes '&', "%3D" becomes '=' and "%20"
        // becomes a space, which gives "a&b=c d".
        QTest::newRow("account id percent-decoded")
            << "/items?account=a%26b%3Dc%20d" << true << "ItemsScreen" << QVariantMap{{"account", "a&b=c d"}};
        // Other query keys and the "#top" fragment are ignored; only `account` reaches the args.
        QTest::newRow("other query keys ignored")
            << "/items?x=1&account=id1#top" << true << "ItemsScreen" << QVariantMap{{"account", "id1"}};
        QTest::newRow("all chats") << "/all-chats" << true << "AllChatsScreen" << none;
        // An account in the query does not make an unknown path match.
        QTest::newRow("unknown with account") << "/nowhere?account=x" << false << "" << none;

        // The rows below show that matching is exact: a leading slash is required, case matters, a
        // trailing slash fails, and chat needs exactly one non-empty segment.
        QTest::newRow("root") << "/" << false << "" << none;
        QTest::newRow("home") << "/home" << false << "" << none;
        QTest::newRow("empty") << "" << false << "" << none;
        QTest::newRow("no leading slash") << "accounts" << false << "" << none;
        QTest::newRow("chat without id") << "/chat/" << false << "" << none;
        QTest::newRow("chat extra segment") << "/chat/a/b" << false << "" << none;
        QTest::newRow("trailing slash") << "/accounts/" << false << "" << none;
        QTest::newRow("case differs") << "/Accounts" << false << "" << none;
    }

    void match() {
        QFETCH(QString, location);
        QFETCH(bool, found);
        QFETCH(QString, screen);
        QFETCH(QVariantMap, args);
        // On a miss the test expects an empty screen name and empty args, not just `found ==
        // false`.
        const RouteMatch m = RouteTable::match(location);
        QCOMPARE(m.found, found);
        QCOMPARE(m.screen, screen);
        QCOMPARE(m.args, args);
    }
};

QTEST_GUILESS_MAIN(TestRouteTable)
#include "tst_route_table.moc"
