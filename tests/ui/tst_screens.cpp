/*
 * Drives the app's screens offscreen through the real QML root and the Router singleton, checking
 * what each screen shows and where its buttons and keys lead. initTestCase points preferences at a
 * temporary folder, waits for settings to load, then loads the root window once. Every later test
 * shares that engine and window, and most set their start with Router::instance().go, which leaves
 * the new page alone on the stack. The splash tests drive SplashScreenState directly and read the
 * router's location after its timed waits. The mark test paints GlowingMark into an image and
 * samples single pixels.
 */
#include "core/console.h"
#include "core/sync_wait.h"
#include "core/timing.h"
#include "features/common/screen_state.h"
#include "features/shell/splash_art.h"
#include "features/shell/splash_screen.h"
#include "providers/theme_provider.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QPainter>

// Each built screen loaded offscreen through the real root and router.
class TestScreens : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Filled by uitest::loadRoot, which receives it by reference; it keeps the root alive for the
    // whole run.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Stays null until initTestCase; every test after that reads it.
    QQuickWindow* m_window = nullptr;

    // Callers compare the returned page at once, so this relies on go having swapped the page
    // before it returns.
    QQuickItem* open(const QString& location) {
        Router::instance().go(location);
        return uitest::currentPage(m_window);
    }
    // Joins the page's visible texts into one string, one item per line, so a single contains()
    // can search them all.
    QString shownText() { return uitest::visibleTexts(uitest::currentPage(m_window)).join('\n'); }

private Q_SLOTS:
    void initTestCase() {
        // Set before initialize so the settings are read from, and written to, the temporary
        // folder. The theme test later writes dark mode there.
        preferences::setLocation(m_dir.path());
        // Blocks until the settings are loaded, so the root below starts from them.
        syncWait(globalSettingsService().initialize());
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }

    void splashShowsTheMarkAndTexts() {
        QQuickItem* page = open("/splash");
        QCOMPARE(page->objectName(), QString("SplashScreen"));
        const QString texts = shownText();
        QVERIFY(texts.contains("Quillo"));
        QVERIFY(texts.contains("Менеджер аккаунтов Авито"));
        QVERIFY(page->findChild<QQuickItem*>("brandmark"));
        // No input is sent: the splash hands over to the accounts screen by itself, and QTRY polls
        // until it does.
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));
    }

    // The mark painted as the splash shows it: the picture in the middle, its corners rounded
    // off, a gold glow in the margin that fades out before the item's edge.
    void splashMarkPaintsPictureAndGlow() {
        // Used outside any window: paint is called directly into a QImage below.
        GlowingMark mark;
        mark.setSource("qrc:/assets/images/brandmark.png");
        // Checked before painting so the picture is loaded when paint runs.
        QVERIFY(mark.ready());
        mark.setProperty("cornerRadius", 20);
        mark.setProperty("glowRadius", 20);
        mark.setProperty("glowColor", QColor(0xD4, 0xAF, 0x37, 102));
        // With a glow radius of 20 on a 160 px item, the picture fills the middle 120 px (160 −
        // 2·20). That is why the expected colour comes from the picture scaled to 120 and sampled
        // at (60,60), which is item (80,80).
        mark.setSize(QSizeF(160, 160));
        QImage painted(160, 160, QImage::Format_ARGB32);
        // Transparent to start, so any alpha read later is only what paint drew.
        painted.fill(Qt::transparent);
        {
            // The inner scope ends the painter before pixels are read.
            QPainter p(&painted);
            mark.paint(&p);
        }
        const QImage picture = QImage(":/assets/images/brandmark.png").convertToFormat(QImage::Format_ARGB32);
        // Without an opaque source corner, a low alpha at (21,21) would prove nothing about the
        // rounding.
        QVERIFY2(picture.pixelColor(1, 1).alpha() == 255, "the picture's own corner is opaque");
        // Middle: the picture's middle, whole.
        const QColor middle = painted.pixelColor(80, 80);
        const QColor expected =
            picture.scaled(120, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(60, 60);
        QCOMPARE(middle.alpha(), 255);
        // Red and blue are allowed a difference of under 24 each, to absorb differences in smooth
        // scaling.
        QVERIFY2(qAbs(middle.red() - expected.red()) < 24 && qAbs(middle.blue() - expected.blue()) < 24,
                 qPrintable(middle.name() + " against " + expected.name()));
        // The square's corner lies outside the rounded shape: only glow there.
        QVERIFY(painted.pixelColor(21, 21).alpha() < 200);
        // The glow beside an edge, gold and fading outwards; nothing at the item's corner.
        const QColor nearEdge = painted.pixelColor(16, 80);
        // x=16 lies 4 px outside the picture's left edge at 20, inside the glow margin. x=3 lies
        // 17 px out, near the item's edge.
        const QColor farOut = painted.pixelColor(3, 80);
        QVERIFY(nearEdge.alpha() > 20);
        // The glow colour has red 0xD4 against blue 0x37, so a gold glow keeps red above blue.
        QVERIFY(nearEdge.red() > nearEdge.blue());
        QVERIFY(farOut.alpha() < nearEdge.alpha());
        // The item's corner is the point farthest from the picture, diagonally past both margins.
        QVERIFY(painted.pixelColor(0, 0).alpha() < 8);
    }

    void splashStaysWhenNoLongerShown() {
        // Starting from onboarding, a handover would show up as a change to /accounts.
        Router::instance().go("/onboarding");
        SplashScreenState state;
        // Marked not shown before start, so its waits run out without navigating.
        state.setShown(false);
        state.start();
        // Waits three times the scaled sum of both splash waits, so any handover would have fired
        // by then.
        QTest::qWait(timing::scaledMs(timing::kSplashFirstWait + timing::kSplashSecondWait) * 3);
        QCOMPARE(Router::instance().location(), QString("/onboarding"));

        // Shown all along, the same state hands over after both waits.
        SplashScreenState shown;
        // Without setShown the state counts as shown, so this one does navigate.
        shown.start();
        QTRY_COMPARE(Router::instance().location(), QString("/accounts"));
    }

    void splashGoneBeforeItsWaitsEndDoesNothing() {
        Router::instance().go("/onboarding");
        // Allocated on the heap so it can be destroyed while its waits are still pending. The
        // location must stay unchanged afterwards.
        auto* state = new SplashScreenState;
        state->start();
        delete state;
        QTest::qWait(timing::scaledMs(timing::kSplashFirstWait + timing::kSplashSecondWait) * 3);
        QCOMPARE(Router::instance().location(), QString("/onboarding"));
    }

    void onboardingLeadsToAccounts() {
        QStringList lines;
        console::setSink([&](const QString& l) { lines << l; });
        QQuickItem* page = open("/onboarding");
        QCOMPARE(page->objectName(), QString("OnboardingScreen"));
        QVERIFY(shownText().contains("Добро пожаловать в Quillo"));
        QVERIFY(shownText().contains("Управляйте всеми чатами Авито из одного приложения"));
        auto* start = page->findChild<QQuickItem*>("startButton");
        QVERIFY(start);
        QMetaObject::invokeMethod(start, "clicked");
        console::setSink(nullptr);
        QCOMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));
        // All three log lines must appear, exactly and in this order.
        QCOMPARE(lines, QStringList({"Кнопка \"Начать\" нажата!", "Переход к экрану аккаунтов...",
                                     "Навигация выполнена успешно"}));
    }

    void accountsShowsTitleAndEmptyState() {
        open("/accounts");
        const QString texts = shownText();
        QVERIFY(texts.contains("Аккаунты Авито"));
        QVERIFY(texts.contains("Нет добавленных аккаунтов"));
        QVERIFY(texts.contains("Добавьте аккаунт Авито для начала работы"));
        QVERIFY(texts.contains("Добавить аккаунт"));
    }

    // Every one-account screen with no stored account: the empty state leading to the hub,
    // never an error.
    void oneAccountScreensWithNoAccount_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        // Each row gives a location and the objectName its page must carry.
        QTest::newRow("items") << "/items"
                               << "ItemsScreen";
        QTest::newRow("listing statistics") << "/item-stats/42"
                                            << "ItemStatsScreen";
        QTest::newRow("promotion") << "/promotion/42"
                                   << "PromotionScreen";
        QTest::newRow("chat statistics") << "/statistics"
                                         << "StatisticsScreen";
        QTest::newRow("analytics") << "/analytics"
                                   << "AnalyticsScreen";
        QTest::newRow("profile") << "/profile"
                                 << "UserProfileScreen";
    }
    void oneAccountScreensWithNoAccount() {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QQuickItem* shown = open(location);
        QCOMPARE(shown->objectName(), page);
        // The page exposes its state object through a "state" property. qobject_cast yields null
        // if that object is not a ScreenState.
        auto* state = qobject_cast<ScreenState*>(shown->property("state").value<QObject*>());
        QVERIFY(state);
        // QTRY because the body may settle on Empty only after loading finishes.
        QTRY_COMPARE(state->body(), ScreenState::Body::Empty);
        QVERIFY(state->property("noAccount").toBool());
        QVERIFY(!state->hasError());
        QTRY_VERIFY(shownText().contains("Нет добавленных аккаунтов"));
        // namedItems returns every descendant with that name, so an empty list means no error view
        // anywhere on the page.
        QVERIFY(uitest::namedItems(shown, "errorView").isEmpty());
        // value(0) gives null on an empty list, so a missing button fails the QVERIFY instead of
        // crashing.
        auto* toHub = uitest::namedItems(shown, "toHubButton").value(0);
        QVERIFY(toHub);
        QMetaObject::invokeMethod(toHub, "clicked");
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));
    }

    // The editor keeps drafts under an account: with none it shows the empty state, not a
    // form whose save could only fail.
    void editorWithNoAccount() {
        QQuickItem* shown = open("/create-item");
        QCOMPARE(shown->objectName(), QString("CreateItemScreen"));
        // Read through QObject properties without a cast; QTRY waits for the state to finish
        // deciding.
        QTRY_VERIFY(shown->property("state").value<QObject*>()->property("noAccount").toBool());
        // Neither the form nor its save button exists while there is no account.
        QVERIFY(uitest::namedItems(shown, "formContent").isEmpty());
        QVERIFY(uitest::namedItems(shown, "barSaveButton").isEmpty());
        QTRY_VERIFY(shownText().contains("Нет добавленных аккаунтов"));
        auto* toHub = uitest::namedItems(shown, "toHubButton").value(0);
        QVERIFY(toHub);
        QMetaObject::invokeMethod(toHub, "clicked");
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));
    }

    void themeButtonFollowsTheHolder() {
        QQuickItem* page = open("/accounts");
        auto* button = page->findChild<QQuickItem*>("themeButton");
        QVERIFY(button);
        const bool before = ThemeNotifier::instance().value();
        QMetaObject::invokeMethod(button, "clicked");
        // The value flips as soon as the click is emitted.
        QCOMPARE(ThemeNotifier::instance().value(), !before);
        // The window colour follows after the 200 ms theme animation.
        QTRY_COMPARE(m_window->color(), QColor(before ? "#F8F9FA" : "#0F0F23"));
        // The stored setting may update later than the notifier, hence QTRY.
        QTRY_COMPARE(globalSettingsService().darkModeEnabled(), !before);
        QMetaObject::invokeMethod(button, "clicked");
        QCOMPARE(ThemeNotifier::instance().value(), before);
        QTRY_COMPARE(globalSettingsService().darkModeEnabled(), before);
    }

    // Every screen reached by its location (a start with --route) has a way back, to the hub
    // since nothing lies below it: the arrow, Esc and Alt+Left.
    void everyScreenHasAWayBack_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        // A key of 0 means click the back arrow; any other value is pressed on the window.
        QTest::addColumn<int>("key");
        // "/messages" and "/all-chats" both lead to AllChatsScreen, and "/onboarding/x" has no
        // screen of its own, so it shows NotFoundScreen.
        const QList<std::pair<QString, QString>> screens{
            {"/settings", "SettingsScreen"},
            {"/chats", "ChatListScreen"},
            {"/chat/u2i-1", "ChatScreen"},
            {"/profile", "UserProfileScreen"},
            {"/items", "ItemsScreen"},
            {"/messages", "AllChatsScreen"},
            {"/analytics", "AnalyticsScreen"},
            {"/statistics", "StatisticsScreen"},
            {"/item-stats/42", "ItemStatsScreen"},
            {"/promotion/42", "PromotionScreen"},
            {"/create-item", "CreateItemScreen"},
            {"/all-chats", "AllChatsScreen"},
            {"/onboarding/x", "NotFoundScreen"},
        };
        // Each screen yields three rows, named by location plus the way back tried.
        for (const auto& [location, page] : screens) {
            QTest::newRow(qPrintable(location + " arrow")) << location << page << 0;
            QTest::newRow(qPrintable(location + " Esc")) << location << page << int(Qt::Key_Escape);
            QTest::newRow(qPrintable(location + " Alt+Left")) << location << page << int(Qt::Key_Left);
        }
    }
    void everyScreenHasAWayBack() {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QFETCH(int, key);
        // Key clicks only reach the window's shortcuts when it is active, so each row activates it
        // again.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QQuickItem* shown = open(location);
        QCOMPARE(shown->objectName(), page);
        // Depth 1 means nothing lies below the screen, so its way back must navigate to the hub
        // rather than only pop.
        QCOMPARE(uitest::stackDepth(m_window), 1);
        QQuickItem* arrow = uitest::namedItems(shown, "backButton").value(0);
        QVERIFY2(arrow, "no back arrow");
        if (key == 0) {
            QMetaObject::invokeMethod(arrow, "clicked");
        } else {
            QTest::keyClick(m_window, Qt::Key(key), key == Qt::Key_Left ? Qt::AltModifier : Qt::NoModifier);
        }
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));
        // Both the page shown and the router's location must agree on the hub.
        QCOMPARE(Router::instance().location(), QString("/accounts"));
    }

    // The hub's title-bar screens open over the hub: their way back returns to the same hub,
    // which neither reloads nor loses its state.
    void hubScreensOpenOverTheHub_data() {
        // The location passed to the hub state's goTo.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("page");
        QTest::newRow("profile") << "/profile"
                                 << "UserProfileScreen";
        QTest::newRow("items") << "/items"
                               << "ItemsScreen";
        QTest::newRow("messages") << "/messages"
                                  << "AllChatsScreen";
        QTest::newRow("analytics") << "/analytics"
                                   << "AnalyticsScreen";
    }
    void hubScreensOpenOverTheHub() {
        QFETCH(QString, action);
        QFETCH(QString, page);
        QQuickItem* hub = open("/accounts");
        QCOMPARE(hub->objectName(), QString("AccountsScreen"));
        QObject* state = hub->property("state").value<QObject*>();
        // invokeMethod returns false if goTo is not invokable on the state, which fails the
        // QVERIFY.
        QVERIFY(QMetaObject::invokeMethod(state, "goTo", Q_ARG(QString, action)));
        QTRY_COMPARE(uitest::currentPageName(m_window), page);
        // Depth 2: the screen was pushed over the hub, not swapped in for it.
        QCOMPARE(uitest::stackDepth(m_window), 2);
        QQuickItem* arrow = uitest::namedItems(uitest::currentPage(m_window), "backButton").value(0);
        QVERIFY(arrow);
        QMetaObject::invokeMethod(arrow, "clicked");
        // Comparing pointers shows the hub was neither rebuilt nor replaced.
        QTRY_COMPARE(uitest::currentPage(m_window), hub);
        QCOMPARE(uitest::stackDepth(m_window), 1);
    }

    void aScreenWithoutAViewIsNotFound() {
        // Opened by a name that has no view: not found, with the way back.
        Router::instance().go("/accounts");
        // Pushes by a screen name that has no view. The router shows NotFoundScreen, with that
        // name as its location and pushed set true.
        Router::instance().push("FutureScreen", {});
        QQuickItem* page = uitest::currentPage(m_window);
        QCOMPARE(page->objectName(), QString("NotFoundScreen"));
        QCOMPARE(page->property("location").toString(), QString("FutureScreen"));
        QVERIFY(page->property("pushed").toBool());
        // Popping the not-found page reveals the hub that go put below it.
        Router::instance().pop();
        QTRY_COMPARE(uitest::currentPage(m_window)->objectName(), QString("AccountsScreen"));
    }

    void unknownLocationShowsNotFound() {
        QQuickItem* page = open("/nowhere");
        QCOMPARE(page->objectName(), QString("NotFoundScreen"));
        // The not-found page shows the location it could not open.
        QVERIFY(shownText().contains("/nowhere"));
    }
};

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
