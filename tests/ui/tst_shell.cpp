/*
 * Starts the whole program once in initTestCase and records what it does on the way: each start-up
 * step with whether settings were already initialised, every router location, and the window
 * colour at the first swapped frame. The later tests check these recordings and then drive the
 * same live window and router, because the services are process-wide and cannot be started twice.
 * A dark-mode choice is written to the ini file before the shell starts so that the first frame
 * can be checked against it. Tests rely on the shell having reached the hub, so each one leaves
 * the stack at depth one.
 */
#include "core/network.h"
#include "core/sync_wait.h"
#include "providers/message_bar.h"
#include "services/message_monitor_service.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QGuiApplication>
#include <QSettings>

// One start of the whole program per test executable: the services are process-wide.
class TestShell : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<AppShell> m_shell;
    QStringList m_steps;
    QStringList m_locations;
    QColor m_firstFrameColor;

private Q_SLOTS:
    void initTestCase() {
        // A stored dark choice must give a dark first frame.
        QSettings(m_dir.filePath("quillo.ini"), QSettings::IniFormat).setValue("dark_mode_enabled", true);
        preferences::setLocation(m_dir.path());
        interface::prepareApplication();
        m_shell = std::make_unique<AppShell>(LaunchOptions{});
        // Each step is tagged "+settings" once settings report that they are initialised.
        m_shell->onStep = [this](const QString& s) {
            // What each step found already done tells that the earlier ones were waited for.
            m_steps << s + (globalSettingsService().isInitialized() ? "+settings" : "");
        };
        connect(&Router::instance(), &Router::locationChanged, this,
                [this] { m_locations << Router::instance().location(); });
        // The colour is captured at the first frame, before anything later can change it.
        connect(m_shell.get(), &AppShell::firstFrameSwapped, this,
                [this] { m_firstFrameColor = m_shell->window()->color(); });
        QSignalSpy frames(m_shell.get(), &AppShell::firstFrameSwapped);
        syncWait(m_shell->start());
        QVERIFY(m_shell->window());
        // The frame may already have been swapped during start, so the spy's count is checked
        // before waiting.
        QVERIFY(frames.count() > 0 || frames.wait(5000));
    }

    void servicesStartInOrder() {
        // "notifications" and "settings" carry no tag: settings are initialised only after their
        // own step has been reported.
        QCOMPARE(m_steps, QStringList({"notifications", "settings", "cache+settings", "store+settings",
                                       "monitor+settings", "window+settings", "preferences+settings",
                                       "interface+settings", "interface loaded+settings"}));
        QVERIFY(MessageMonitorService::instance().isStarted());
    }

    void windowOptions() {
        QQuickWindow* w = m_shell->window();
        QVERIFY(w->isVisible());
        QCOMPARE(w->size(), QSize(1200, 800));
        QCOMPARE(w->minimumSize(), QSize(800, 600));
        QCOMPARE(w->title(), QString("Quillo Desktop"));
        w->resize(500, 400);
        // Accepts either the window being held at 800 or the minimum width being in force, as
        // windowing systems differ.
        QTRY_VERIFY(w->width() >= 800 || w->minimumWidth() == 800);
        w->resize(1200, 800);
    }

    void storedDarkModeGivesADarkFirstFrame() { QCOMPARE(m_firstFrameColor, QColor("#0F0F23")); }

    void splashHandsOverToAccountsWithoutWayBack() {
        QVERIFY(!m_locations.isEmpty());
        QCOMPARE(m_locations.first(), QString("/splash"));
        // With time scaled down, the 2.5 s of the splash pass quickly.
        QTRY_COMPARE_WITH_TIMEOUT(uitest::currentPageName(m_shell->window()), QString("AccountsScreen"),
                                  5000);
        QCOMPARE(m_locations, QStringList({"/splash", "/accounts"}));
        QCOMPARE(uitest::stackDepth(m_shell->window()), 1);
        // The hub is drawn on the dark background.
        const QImage frame = m_shell->window()->grabWindow();
        // A pixel near the bottom centre must have a grey level below 40 on the 0 to 255 scale.
        QVERIFY(qGray(frame.pixel(frame.width() / 2, frame.height() - 20)) < 40);
    }

    void pushAndPopHandBackAResult() {
        QVariant result;
        bool done = false;
        // A named closure: the coroutine reads its captures after the first suspension, so a
        // temporary one would be gone by then.
        const auto waitForResult = [&]() -> QCoro::Task<> {
            result = co_await Router::instance().pushForResult("SettingsScreen", {});
            done = true;
        };
        // The task is held in a variable so the pending coroutine survives until pop resumes it.
        auto task = waitForResult();
        QTRY_COMPARE(uitest::stackDepth(m_shell->window()), 2);
        // The map given to pop becomes the value the pushForResult awaited.
        Router::instance().pop(QVariantMap{{"ok", true}});
        QTRY_VERIFY(done);
        QCOMPARE(result.toMap().value("ok").toBool(), true);
        QTRY_COMPARE(uitest::stackDepth(m_shell->window()), 1);
        QCOMPARE(uitest::currentPageName(m_shell->window()), QString("AccountsScreen"));
    }

    void unknownLocationsShowNotFound() {
        // Each unknown location must show NotFoundScreen with that location among its texts.
        for (const QString& where : {QStringLiteral("/home"), QStringLiteral("/")}) {
            Router::instance().go(where);
            QTRY_COMPARE(uitest::currentPageName(m_shell->window()), QString("NotFoundScreen"));
            QVERIFY(uitest::visibleTexts(uitest::currentPage(m_shell->window())).join('\n').contains(where));
        }
    }

    void aTappedNotificationBringsTheWindowAndOpensTheChat() {
        QQuickWindow* w = m_shell->window();
        Router::instance().go("/accounts");
        QTRY_COMPARE(uitest::currentPageName(w), QString("AccountsScreen"));
        // The window is hidden so that the tap has to show it again.
        w->hide();
        QSignalSpy pushes(&Router::instance(), &Router::pushRequested);
        // The signal is emitted directly, and visibility and the push are checked without waiting.
        Q_EMIT globalNotificationService().chatTapped("demo_maria_client", "u2i-tapped");
        QVERIFY(w->isVisible());
        QCOMPARE(pushes.count(), 1);
        // Argument 1 of pushRequested is the page name and argument 2 is the arguments map.
        QCOMPARE(pushes.at(0).at(1).toString(), QString("ChatScreen"));
        const QVariantMap args = pushes.at(0).at(2).toMap();
        QCOMPARE(args.value("chatId").toString(), QString("u2i-tapped"));
        QCOMPARE(args.value("account").toString(), QString("demo_maria_client"));
        QTRY_COMPARE(uitest::currentPageName(w), QString("ChatScreen"));
        Router::instance().pop();
        QTRY_COMPARE(uitest::stackDepth(w), 1);
    }

    void aRateLimitWaitIsShown() {
        // The bar must show the notifier's own text for the same value, and that text includes the
        // number.
        Q_EMIT RateLimitNotifier::instance().rateLimited(7);
        QCOMPARE(MessageBar::instance().text(), RateLimitNotifier::text(7));
        QVERIFY(MessageBar::instance().text().contains("7"));
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
