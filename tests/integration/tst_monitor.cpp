#include "accounts_fixture.h"
#include "core/avito/auth_api.h"
#include "core/avito/messenger_api.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "core/timing.h"
#include "notification_doubles.h"
#include "platform/account_vault.h"
#include "features/accounts/accounts_screen.h"
#include "services/message_monitor_service.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "services/websocket_service.h"

// The message monitor against the sandbox: what it announces, once, and when it keeps quiet.
class TestMonitor : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    NotificationRecord record;
    MessageMonitorService& monitor = MessageMonitorService::instance();

    void cycle() { syncWait(monitor._checkForNewMessages()); }
    void watch(const QString& key, const QString& clientId) {
        monitor.addAccount(key, clientId, f->seller(clientId).clientSecret);
        QTRY_VERIFY(monitor.isIdle());
    }
    int tokenRequests() {
        int n = 0;
        for (const auto& r : f->sandbox.requests()) {
            n += r.path == "/token" ? 1 : 0;
        }
        return n;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<AccountsFixture>();
        record = {};
        syncWait(globalSettingsService().initialize());
        globalNotificationService().setBackend(std::make_unique<RecordingBackend>(record));
        globalNotificationService().setSoundPlayer(std::make_unique<RecordingPlayer>(record));
        // No relay connection in these tests: polling alone.
        globalWebSocketService().resetForTests();
        monitor.resetForTests();
    }
    void cleanup() { f.reset(); }

    void noAccountMeansNoRequest() {
        f->sandbox.clearRequests();
        cycle();
        QVERIFY(f->sandbox.requests().isEmpty());
    }

    void firstLookIsSilentAndAChangeIsAnnouncedOnce() {
        watch("Мария", "demo_maria_client");
        QVERIFY(f->lines.contains("✅ Токен получен для Мария"));
        cycle();
        QVERIFY(record.shown.isEmpty());

        const QJsonObject message = f->sandbox.addBuyerMessage(
            "demo_maria_client", 3, "Добрый день! Ещё продаёте? 🙂");
        cycle();
        QCOMPARE(record.shown.size(), 1);
        const ShownNotification& n = record.shown.first();
        QCOMPARE(n.payload, message.value("chat_id").toString());
        QCOMPARE(n.body, QString("Добрый день! Ещё продаёте? 🙂"));
        // The monitor titles a chat with the buyer's name, who is also the sender: named once.
        QVERIFY2(!n.title.isEmpty() && !n.title.contains(" в "), qPrintable(n.title));
        QCOMPARE(record.sounds.size(), 1);
        QVERIFY(f->lines.filter("🔔 Новое сообщение в ").size() == 1);

        cycle();
        QCOMPARE(record.shown.size(), 1);
    }

    void anOwnMessageIsAnnouncedToo() {
        watch("Мария", "demo_maria_client");
        cycle();
        const QString token = syncWait(avito::getAccessToken("demo_maria_client", "demo_maria_secret"));
        const QString userId = avito::userIdOf(syncWait(avito::getUserInfo(token)));
        const auto chats = syncWait(avito::fetchChatsQuietly(token, userId));
        const QString chatId = json::idTextAt(chats.first(), "id").value_or(QString());
        syncWait(avito::sendTextMessage(token, userId, chatId, "Да, продаю"));
        cycle();
        QCOMPARE(record.shown.size(), 1);
        QCOMPARE(record.shown.first().payload, chatId);
    }

    void twoAccountsUnderOneKeyShareOneEntry() {
        watch("Общий", "demo_maria_client");
        watch("Общий", "demo_alexey_client");
        QCOMPARE(monitor.watchedAccounts(), QStringList({"Общий"}));
        cycle();
        // Only the later account is watched: a message to the earlier one goes unannounced.
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "Мария?");
        cycle();
        QVERIFY(record.shown.isEmpty());
        f->sandbox.addBuyerMessage("demo_alexey_client", 0, "Алексей?");
        cycle();
        QCOMPARE(record.shown.size(), 1);
        QCOMPARE(record.shown.first().body, QString("Алексей?"));
    }

    void aRefusedTokenIsRenewedAndWatchingGoesOn() {
        watch("Мария", "demo_maria_client");
        cycle();
        const int before = tokenRequests();
        f->sandbox.expireTokens();
        f->sandbox.addBuyerMessage("demo_maria_client", 1, "Вы тут?");
        cycle();
        QCOMPARE(tokenRequests(), before + 1);
        QCOMPARE(record.shown.size(), 1);
        QCOMPARE(record.shown.first().body, QString("Вы тут?"));
    }

    void aTokenPastItsLifetimeIsRenewedBeforeAsking() {
        watch("Мария", "demo_maria_client");
        cycle();
        const int before = tokenRequests();
        monitor.expireTokenForTests("Мария");
        cycle();
        QCOMPARE(tokenRequests(), before + 1);
        QVERIFY(record.shown.isEmpty());
    }

    void storedAccountsAreWatchedAfterARestart() {
        syncWait(writeSavedAccounts(
            R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария Иванова"}])"));
        AccountsScreenState hub;
        syncWait(hub._loadAccounts());
        QCOMPARE(monitor.watchedAccounts(), QStringList({"Мария Иванова"}));
        QTRY_VERIFY(monitor.isIdle());
        cycle();
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "После перезапуска");
        cycle();
        QCOMPARE(record.shown.size(), 1);

        // A second hub load does not start over: the next change is still announced once.
        AccountsScreenState again;
        syncWait(again._loadAccounts());
        QTRY_VERIFY(monitor.isIdle());
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "Ещё одно");
        cycle();
        QCOMPARE(record.shown.size(), 2);
    }

    void aRemovedAccountIsNoLongerWatched() {
        watch("Мария", "demo_maria_client");
        cycle();
        monitor.removeAccount("Мария");
        f->sandbox.clearRequests();
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "Никто не услышит");
        cycle();
        QVERIFY(record.shown.isEmpty());
        QVERIFY(f->sandbox.requests().isEmpty());
    }

    void pushAnnouncedMessagesAreNotRepeated() {
        watch("Мария", "demo_maria_client");
        cycle();
        const QJsonObject message = f->sandbox.addBuyerMessage("demo_maria_client", 2, "Уже через push");
        Q_EMIT globalWebSocketService().messageAnnounced(message.value("chat_id").toString(),
                                                         message.value("id").toVariant().toString());
        cycle();
        QVERIFY(record.shown.isEmpty());
        f->sandbox.addBuyerMessage("demo_maria_client", 2, "А это только polling");
        cycle();
        QCOMPARE(record.shown.size(), 1);
    }

    void notificationsSwitchedOffMeansSilence() {
        syncWait(globalSettingsService().setNotificationsEnabled(false));
        watch("Мария", "demo_maria_client");
        cycle();
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "Тихо");
        cycle();
        QVERIFY(record.shown.isEmpty());
        QVERIFY(record.sounds.isEmpty());
        syncWait(globalSettingsService().setNotificationsEnabled(true));
        // What changed while silent is not announced later.
        cycle();
        QVERIFY(record.shown.isEmpty());
    }

    void autoRefreshOffStopsPolling() {
        syncWait(globalSettingsService().setRefreshInterval(60));
        watch("Мария", "demo_maria_client");
        monitor.startMonitoring();
        QSignalSpy cycles(&monitor, &MessageMonitorService::cycleFinished);
        // 60 s scaled down: a tick every 0.6 s.
        QVERIFY(cycles.wait(5000));
        syncWait(globalSettingsService().setAutoRefreshEnabled(false));
        QTest::qWait(timing::scaledMs(std::chrono::seconds(60)) + 100);
        cycles.clear();
        QTest::qWait(timing::scaledMs(std::chrono::seconds(60)) * 2);
        QCOMPARE(cycles.count(), 0);
        syncWait(globalSettingsService().setAutoRefreshEnabled(true));
        QVERIFY(cycles.wait(5000));
    }
};

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
