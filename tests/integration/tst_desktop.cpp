// The program on the desktop: the tray icon's count, tooltip and menu following the chats that
// await a reply; the window hidden to the tray with monitoring going on; the "Прочитано" action
// of a notification reaching the marketplace; the session autostart entry; the balloon backend.
// A widgets application (as the program is), offscreen, with a private session bus.
#include "accounts_fixture.h"
#include "app/desktop_session.h"
#include "app/tray_icon.h"
#include "core/avito/auth_api.h"
#include "core/avito/messenger_api.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "features/settings/settings_screen.h"
#include "notification_doubles.h"
#include "notification_server.h"
#include "platform/autostart.h"
#include "platform/balloon_surface.h"
#include "platform/system_tray.h"
#include "services/notification_service.h"
#include "services/reply_tracker.h"
#include "services/settings_service.h"
#include "services/websocket_service.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>

namespace {

// A tray stand-in for the balloon backend: what it was asked to show.
class RecordingSurface : public BalloonSurface {
public:
    bool visible = true;
    QList<QPair<QString, QString>> balloons;
    bool canShowBalloon() const override { return visible; }
    void showBalloon(const QString& title, const QString& body) override { balloons.append({title, body}); }
};

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    NotificationRecord record;
    FakeNotificationServer m_server;

    MessageMonitorService& monitor() { return *f->monitor; }
    void cycle() { syncWait(monitor()._checkForNewMessages()); }
    // The account as the hub adds it: stored, watched by the monitor, with a session for others.
    void watch(const QString& clientId) {
        const auto added =
            syncWait(f->registry->_addAccountWithInfo(clientId, f->seller(clientId).clientSecret));
        QCOMPARE(added, AccountRegistry::AddResult::Added);
        QTRY_COMPARE(monitor().watchedAccounts().size(), 1);
        QTRY_VERIFY(monitor().isIdle());
    }
    QStringList readRequests() {
        QStringList paths;
        for (const auto& r : f->sandbox.requests()) {
            if (r.method == QLatin1String("POST") && r.path.endsWith(QLatin1String("/read"))) {
                paths << r.path;
            }
        }
        return paths;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(qobject_cast<QApplication*>(qApp));
        // Closing a test window must not end the test's event loops.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QGuiApplication::setDesktopFileName(QStringLiteral("app.quillo.Quillo"));
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "no session bus: run under dbus-run-session");
        QVERIFY(m_server.publish(bus));
    }

    void init() {
        f = std::make_unique<AccountsFixture>();
        record = {};
        m_server.calls.clear();
        syncWait(globalSettingsService().initialize());
        globalNotificationService().setBackend(std::make_unique<RecordingBackend>(record));
        globalNotificationService().setSoundPlayer(std::make_unique<RecordingPlayer>(record));
        globalWebSocketService().resetForTests();
        AppConfig::instance().relayBase = f->sandbox.baseUrl();
        ReplyTracker::instance().clear();
        systemTray::setAvailableForTests(true);
    }
    void cleanup() {
        systemTray::setAvailableForTests(std::nullopt);
        f.reset();
    }

    void badgeDrawnOnTheMark_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("badge");
        QTest::newRow("none at 16") << 0 << 16 << false;
        QTest::newRow("one at 16") << 1 << 16 << true;
        QTest::newRow("12 at 32") << 12 << 32 << true;
        QTest::newRow("150 at 64") << 150 << 64 << true;
    }
    void badgeDrawnOnTheMark() {
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(bool, badge);
        const QImage mark(QStringLiteral(":/assets/images/brandmark.png"));
        QVERIFY(!mark.isNull());
        const QImage image = TrayIcon::badgeImage(mark, count, size);
        QCOMPARE(image.size(), QSize(size, size));
        // The badge's red sits at the upper right, left of its white number; the mark is navy there.
        const QColor corner = image.pixelColor(size * 3 / 4, size / 10 + 1);
        const bool red = corner.red() > 180 && corner.green() < 100 && corner.blue() < 100;
        QCOMPARE(red, badge);
        // The lower left keeps the mark as it is.
        const QColor markCorner =
            mark.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(1, size - 2);
        const QColor kept = image.pixelColor(1, size - 2);
        QVERIFY(qAbs(kept.blue() - markCorner.blue()) < 24);
        if (badge) {
            QVERIFY(TrayIcon::badgeImage(mark, count, size) != TrayIcon::badgeImage(mark, 0, size));
        }
    }

    // A buyer writes: the chat awaits a reply, on the icon and in the tooltip; reading it
    // here takes it off, and a newer buyer message puts it back.
    void countFollowsMessagesAndReading() {
        DesktopSession desktop;
        TrayIcon& tray = desktop.tray();
        watch("demo_maria_client");
        cycle();
        const int before = tray.count();
        QVERIFY2(tray.toolTip().contains(QStringLiteral(": новых %1, ждут ответа ").arg(before)),
                 qPrintable(tray.toolTip()));

        // A chat that awaits nothing until the buyer writes (chats already waiting are read first).
        QString quietChat;
        int base = before;
        for (int i = 0; i < 30 && quietChat.isEmpty(); ++i) {
            base = tray.count();
            const QString candidate =
                f->sandbox.addBuyerMessage("demo_maria_client", i, "проверка").value("chat_id").toString();
            cycle();
            if (tray.count() == base + 1) {
                quietChat = candidate;
            } else {
                QCOMPARE(tray.count(), base);
                QVERIFY(syncWait(desktop.markChatRead(QString(), candidate)));
                QCOMPARE(tray.count(), base - 1);
            }
        }
        QVERIFY2(!quietChat.isEmpty(), "no chat went from answered to awaiting");
        QVERIFY(tray.toolTip().contains(QStringLiteral(": новых %1, ждут ответа ").arg(base + 1)));
        // Each account is listed by its name.
        QVERIFY(tray.toolTip().startsWith(QStringLiteral("Quillo Desktop\nМария Иванова: ")));
        const QImage shown = tray.icon().pixmap(32, 32).toImage();
        QVERIFY(!shown.isNull());

        f->sandbox.clearRequests();
        QVERIFY(syncWait(desktop.markChatRead(QString(), quietChat)));
        QCOMPARE(tray.count(), base);
        QCOMPARE(readRequests().size(), 1);
        QVERIFY(readRequests().first().contains(quietChat));
        // The next look at the page does not bring it back.
        cycle();
        QCOMPARE(tray.count(), base);

        f->sandbox.addBuyerMessage("demo_maria_client", quietChat, "Ещё вопрос");
        cycle();
        QCOMPARE(tray.count(), base + 1);
    }

    // "Прочитано" on a desktop notification marks the chat read on the marketplace.
    void readActionReachesTheMarketplace() {
        globalNotificationService().setBackend(createNotificationBackend(NotificationBackendKind::DBus));
        DesktopSession desktop;
        watch("demo_maria_client");
        cycle();
        const QString chatId = f->sandbox.addBuyerMessage("demo_maria_client", 2, "Можно посмотреть сегодня?")
                                   .value("chat_id")
                                   .toString();
        cycle();
        QTRY_COMPARE(m_server.calls.size(), 1);
        const FakeNotificationServer::Call call = m_server.calls.first();
        QCOMPARE(call.actions, (QStringList{"default", "Открыть", "read", "Прочитано"}));
        QCOMPARE(call.hints.value("desktop-entry").toString(), QStringLiteral("app.quillo.Quillo"));
        QCOMPARE(call.appIcon, QStringLiteral("app.quillo.Quillo"));
        const int waiting = desktop.tray().count();
        QVERIFY(waiting >= 1);

        f->sandbox.clearRequests();
        Q_EMIT m_server.ActionInvoked(call.id, QStringLiteral("read"));
        QTRY_COMPARE(readRequests().size(), 1);
        QVERIFY(readRequests().first().endsWith("/chats/" + chatId + "/read"));
        QTRY_COMPARE(desktop.tray().count(), waiting - 1);
        QTRY_VERIFY(f->lines.contains("✅ Чат отмечен прочитанным: " + chatId));
        // The marketplace has it read: the sandbox's chat has no unread buyer message left.
        const QString token = syncWait(avito::getAccessToken("demo_maria_client", "demo_maria_secret"));
        const QString userId = avito::userIdOf(syncWait(avito::getUserInfo(token)));
        const auto history = syncWait(avito::fetchMessages(token, userId, chatId));
        for (const auto& m : history) {
            if (json::stringAt(m, "direction") == QStringLiteral("in")) {
                QCOMPARE(m.at("is_read").as_bool(), true);
            }
        }
    }

    void hideToTrayOnClose_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("tray, setting on") << true << true << true;
        QTest::newRow("tray, setting off") << true << false << false;
        QTest::newRow("no tray") << false << true << false;
    }
    void hideToTrayOnClose() {
        QFETCH(bool, trayAvailable);
        QFETCH(bool, setting);
        QFETCH(bool, hidden);
        systemTray::setAvailableForTests(trayAvailable);
        syncWait(globalSettingsService().setCloseToTray(setting));
        syncWait(globalSettingsService().setTrayNoticeShown(false));
        DesktopSession desktop;
        QQuickWindow window;
        desktop.attachWindow(&window);
        window.show();
        QSignalSpy toTray(&desktop, &DesktopSession::hiddenToTray);
        window.close();
        QCOMPARE(toTray.size(), hidden ? 1 : 0);
        QVERIFY(!window.isVisible());
        // Hidden keeps the native window; a real close destroys it.
        QCOMPARE(window.handle() != nullptr, hidden);
        // The first hiding tells the user once, without a sound.
        QTRY_COMPARE(record.shown.size(), hidden ? 1 : 0);
        if (hidden) {
            QCOMPARE(record.shown.first().title, QStringLiteral("Quillo работает в фоне"));
            QVERIFY(record.sounds.isEmpty());
            QVERIFY(globalSettingsService().trayNoticeShown());
            window.show();
            window.close();
            QCOMPARE(toTray.size(), 2);
            QTest::qWait(20);
            QCOMPARE(record.shown.size(), 1);
            // "Открыть Quillo" brings it back.
            QSignalSpy open(&desktop, &DesktopSession::openRequested);
            QVERIFY(desktop.tray().trigger(QStringLiteral("Открыть Quillo")));
            QCOMPARE(open.size(), 1);
        }
    }

    // Hidden in the tray, the monitor goes on: its timer's next look announces a new message.
    void monitoringGoesOnInTheTray() {
        syncWait(globalSettingsService().setCloseToTray(true));
        DesktopSession desktop;
        QQuickWindow window;
        desktop.attachWindow(&window);
        window.show();
        watch("demo_maria_client");
        cycle();
        window.close();
        QVERIFY(!window.isVisible());
        QTRY_COMPARE(record.shown.size(), 1); // the one-time notice
        monitor().startMonitoring();
        f->sandbox.addBuyerMessage("demo_maria_client", 4, "Вы на связи?");
        QTRY_VERIFY_WITH_TIMEOUT(record.shown.size() == 2, 15000);
        QCOMPARE(record.shown.last().body, QStringLiteral("Вы на связи?"));
        QVERIFY(!window.isVisible());
    }

    void trayMenu() {
        syncWait(globalSettingsService().setNotificationsEnabled(true));
        DesktopSession desktop;
        TrayIcon& tray = desktop.tray();
        QCOMPARE(tray.menuTexts(), (QStringList{"Открыть Quillo", "Уведомления", "", "Выход"}));
        // "Уведомления" is the settings screen's switch.
        QVERIFY(tray.trigger(QStringLiteral("Уведомления")));
        QTRY_VERIFY(!globalSettingsService().notificationsEnabled());
        SettingsScreenState screen;
        QVERIFY(!screen.notificationsEnabled());
        QVERIFY(tray.trigger(QStringLiteral("Уведомления")));
        QTRY_VERIFY(globalSettingsService().notificationsEnabled());
    }

    void autostartEntryWrittenAndRemoved() {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString settingsDir = f->dir.filePath("my settings");
        AppConfig::instance().settingsDir = settingsDir;
        AppConfig::instance().sandbox = false;
        SettingsScreenState screen;
        QVERIFY(!screen.launchAtLogin());
        QSignalSpy changed(&screen, &SettingsScreenState::valuesChanged);
        screen.setLaunchAtLogin(true);
        QVERIFY(screen.launchAtLogin());
        QVERIFY(changed.size() >= 1);
        const QString path = config.path() + "/autostart/app.quillo.Quillo.desktop";
        QCOMPARE(autostart::entryPath(), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QString exec =
            QStringLiteral("Exec=%1 --settings-dir \"%2\" --background")
                .arg(autostart::quoteExecArg(QCoreApplication::applicationFilePath()), settingsDir);
        QVERIFY2(text.contains(exec + "\n"), qPrintable(text));
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess check;
            check.start(validator, {path});
            QVERIFY(check.waitForFinished(10000));
            QVERIFY2(check.exitCode() == 0, check.readAll().constData());
        }
        screen.setLaunchAtLogin(false);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!screen.launchAtLogin());
        AppConfig::instance().settingsDir.clear();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The entry starts the program with the preferences folder this run has, absolute (the
    // session starts it from another folder), demo mode included.
    void autostartKeepsThePreferencesFolder_data() {
        QTest::addColumn<bool>("sandbox");
        QTest::addColumn<QString>("settingsDir");
        QTest::addColumn<QStringList>("arguments");
        const QString absolute = QDir::current().absoluteFilePath("prefs");
        QTest::newRow("native store") << false << "" << QStringList{"--background"};
        QTest::newRow("folder given") << false << "/srv/quillo prefs"
                                      << QStringList{"--settings-dir", "/srv/quillo prefs", "--background"};
        QTest::newRow("relative folder")
            << false << "prefs" << QStringList{"--settings-dir", absolute, "--background"};
        QTest::newRow("demo with its folder")
            << true << "/tmp/demo" << QStringList{"--sandbox", "--settings-dir", "/tmp/demo", "--background"};
    }
    void autostartKeepsThePreferencesFolder() {
        QFETCH(bool, sandbox);
        QFETCH(QString, settingsDir);
        QFETCH(QStringList, arguments);
        AppConfig::instance().sandbox = sandbox;
        AppConfig::instance().settingsDir = settingsDir;
        const QStringList given = SettingsScreenState::autostartArguments();
        AppConfig::instance().sandbox = false;
        AppConfig::instance().settingsDir.clear();
        QCOMPARE(given, arguments);
    }

    void execArgumentsQuoted_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/usr/bin/quillo"
                               << "/usr/bin/quillo";
        QTest::newRow("blank") << "/home/a b/quillo"
                               << "\"/home/a b/quillo\"";
        QTest::newRow("percent") << "50%"
                                 << "50%%";
        QTest::newRow("dollar and quote") << "a$b\"c"
                                          << "\"a\\$b\\\"c\"";
        QTest::newRow("backslash") << "a\\b"
                                   << "\"a\\\\b\"";
        QTest::newRow("empty") << ""
                               << "\"\"";
    }
    void execArgumentsQuoted() {
        QFETCH(QString, arg);
        QFETCH(QString, quoted);
        QCOMPARE(autostart::quoteExecArg(arg), quoted);
    }

    // The balloon backend, chosen by hand as another platform would choose it.
    void balloonBackend() {
        QCOMPARE(platformNotificationBackendKind(), NotificationBackendKind::DBus);
        RecordingSurface surface;
        globalNotificationService().setBackend(
            createNotificationBackend(NotificationBackendKind::TrayBalloon));
        // No tray yet: not initialised, nothing shown, and it tries again later.
        BalloonSurface::setCurrent(nullptr);
        syncWait(globalNotificationService().initialize());
        QVERIFY(!globalNotificationService().isInitialized());
        BalloonSurface::setCurrent(&surface);
        QSignalSpy tapped(&globalNotificationService(), &NotificationService::chatTapped);
        syncWait(globalNotificationService().showNewMessageNotification(
            "u2i-7", "Диван", "Ещё продаёте?", QStringLiteral("Анна"), "Мария", "demo_maria_client"));
        QCOMPARE(surface.balloons.size(), 1);
        QCOMPARE(surface.balloons.first().first, QStringLiteral("Анна в Диван"));
        QCOMPARE(surface.balloons.first().second, QStringLiteral("Мария: Ещё продаёте?"));
        QCOMPARE(record.sounds.size(), 1);
        QVERIFY(surface.onBalloonClicked);
        surface.onBalloonClicked();
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.first().value(0).toString(), QStringLiteral("demo_maria_client"));
        QCOMPARE(tapped.first().value(1).toString(), QStringLiteral("u2i-7"));
        // A tray that went away: the failure is told, nothing breaks.
        surface.visible = false;
        syncWait(globalNotificationService().showNewMessageNotification("u2i-8", "Стол", "Да", std::nullopt));
        QCOMPARE(surface.balloons.size(), 1);
        QVERIFY(f->lines.contains("❌ Ошибка отправки уведомления: Exception: нет значка в трее"));
        BalloonSurface::setCurrent(nullptr);
    }

    // Last: "Выход" asks the application to quit, after which no close hides the window.
    void quitEndsTheProgram() {
        syncWait(globalSettingsService().setCloseToTray(true));
        DesktopSession desktop;
        QSignalSpy quitting(&desktop, &DesktopSession::quitting);
        QVERIFY(desktop.hidesOnClose());
        QVERIFY(desktop.tray().trigger(QStringLiteral("Выход")));
        QCOMPARE(quitting.size(), 1);
        QVERIFY(!desktop.hidesOnClose());
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
