#include "accounts_fixture.h"
#include "core/app_config.h"
#include "core/avito/auth_api.h"
#include "core/avito/http.h"
#include "core/avito/messenger_api.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "core/timing.h"
#include "notification_doubles.h"
#include "platform/account_vault.h"
#include "services/message_monitor_service.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "services/websocket_service.h"

#include <boost/json/array.hpp>

#include <QSet>

// The message monitor against the sandbox: what it announces, once, and when it keeps quiet.
class TestMonitor : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    NotificationRecord record;

    // Each test has its own monitor, on the fixture's registry and sessions.
    MessageMonitorService& monitor() { return *f->monitor; }
    void cycle() { syncWait(monitor()._checkForNewMessages()); }
    // The account as the hub adds it: stored in the registry, which hands it to the monitor.
    void watch(const QString& clientId, const QString& secret = {}) {
        const auto added = syncWait(f->registry->_addAccountWithInfo(
            clientId, secret.isEmpty() ? f->seller(clientId).clientSecret : secret));
        QCOMPARE(added, AccountRegistry::AddResult::Added);
        QVERIFY(monitor().isWatching(clientId));
        QTRY_VERIFY(monitor().isIdle());
    }
    void connectRelay() {
        globalWebSocketService().connect();
        QTRY_VERIFY(globalWebSocketService().isConnected());
    }
    int requestsTo(const QString& pathPart) {
        int n = 0;
        for (const auto& r : f->sandbox.requests()) {
            n += r.path.contains(pathPart) ? 1 : 0;
        }
        return n;
    }
    int tokenRequests() { return requestsTo("/token"); }
    int chatsRequests() { return requestsTo("/chats"); }
    static QString chatOf(const ShownNotification& n) {
        return NotificationService::parsePayload(n.payload).chatId;
    }
    static QString accountOf(const ShownNotification& n) {
        return NotificationService::parsePayload(n.payload).accountId;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<AccountsFixture>();
        record = {};
        syncWait(globalSettingsService().initialize());
        globalNotificationService().setBackend(std::make_unique<RecordingBackend>(record));
        globalNotificationService().setSoundPlayer(std::make_unique<RecordingPlayer>(record));
        // No relay connection unless a test opens one; the relay is the sandbox's.
        globalWebSocketService().resetForTests();
        AppConfig::instance().relayBase = f->sandbox.baseUrl();
    }
    void cleanup() { f.reset(); }

    void noAccountMeansNoRequest() {
        f->sandbox.clearRequests();
        cycle();
        QVERIFY(f->sandbox.requests().isEmpty());
    }

    void firstLookIsSilentAndAChangeIsAnnouncedOnce() {
        watch("demo_maria_client");
        QVERIFY(f->lines.contains("✅ Токен получен для Мария Иванова"));
        cycle();
        QVERIFY(record.shown.isEmpty());

        const QJsonObject message = f->sandbox.addBuyerMessage(
            "demo_maria_client", 3, "Добрый день! Ещё продаёте? 🙂");
        cycle();
        QCOMPARE(record.shown.size(), 1);
        const ShownNotification& n = record.shown.first();
        QCOMPARE(chatOf(n), message.value("chat_id").toString());
        QCOMPARE(accountOf(n), QString("demo_maria_client"));
        QCOMPARE(n.body, QString("Добрый день! Ещё продаёте? 🙂"));
        // The monitor titles a chat with the buyer's name, who is also the sender: named once.
        QVERIFY2(!n.title.isEmpty() && !n.title.contains(" в "), qPrintable(n.title));
        QCOMPARE(record.sounds.size(), 1);
        QVERIFY(f->lines.filter("🔔 Новое сообщение в ").size() == 1);

        cycle();
        QCOMPARE(record.shown.size(), 1);
    }

    void anOwnMessageIsAnnouncedToo() {
        watch("demo_maria_client");
        cycle();
        const QString token = syncWait(avito::getAccessToken("demo_maria_client", "demo_maria_secret"));
        const QString userId = avito::userIdOf(syncWait(avito::getUserInfo(token)));
        const auto chats = syncWait(avito::fetchChatsQuietly(token, userId));
        const QString chatId = json::idTextAt(chats.first(), "id").value_or(QString());
        syncWait(avito::sendTextMessage(token, userId, chatId, "Да, продаю"));
        cycle();
        QCOMPARE(record.shown.size(), 1);
        QCOMPARE(chatOf(record.shown.first()), chatId);
    }

    // Accounts are known by client id: two of one name are two watched accounts, two relay
    // subscriptions and two announcements, each carrying its own account.
    void twoAccountsOfOneNameAreWatchedApart() {
        SandboxServer::Seller twin = f->seller("demo_alexey_client");
        twin.profile.insert("name", QStringLiteral("Мария Иванова"));
        f->sandbox.addSeller(twin);
        connectRelay();
        watch("demo_maria_client");
        watch("demo_alexey_client");
        QCOMPARE(monitor().watchedAccounts(), QStringList({"demo_maria_client", "demo_alexey_client"}));
        QCOMPARE(monitor().labelOf("demo_alexey_client"), QString("Мария Иванова"));
        QTRY_COMPARE(f->sandbox.relaySubscriptions().size(), 2);
        QSet<QString> owners;
        for (const auto& sub : f->sandbox.relaySubscriptions()) {
            QCOMPARE(sub.accountId, sub.sellerClientId);
            owners.insert(sub.sellerClientId);
        }
        QCOMPARE(owners.size(), 2);

        cycle();
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "Первой");
        f->sandbox.addBuyerMessage("demo_alexey_client", 0, "Второй");
        cycle();
        QCOMPARE(record.shown.size(), 2);
        QCOMPARE(record.shown.at(0).body, QString("Мария Иванова: Первой"));
        QCOMPARE(accountOf(record.shown.at(0)), QString("demo_maria_client"));
        QCOMPARE(record.shown.at(1).body, QString("Мария Иванова: Второй"));
        QCOMPARE(accountOf(record.shown.at(1)), QString("demo_alexey_client"));

        // Removing one leaves the other of that name watched.
        QVERIFY(syncWait(f->registry->_remove(0, "demo_maria_client")));
        QCOMPARE(monitor().watchedAccounts(), QStringList({"demo_alexey_client"}));
        f->sandbox.addBuyerMessage("demo_alexey_client", 0, "Ещё");
        cycle();
        QCOMPARE(record.shown.size(), 3);
        QCOMPARE(accountOf(record.shown.at(2)), QString("demo_alexey_client"));
    }

    // The secret stays in the registry: the monitor watches a stored account without being given
    // it, and an account registered again with new credentials is watched with those.
    void theSecretStaysInTheRegistry() {
        syncWait(writeSavedAccounts(
            R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария Иванова"}])"));
        connectRelay();
        syncWait(f->registry->_loadAccounts());
        QVERIFY(monitor().isWatching("demo_maria_client"));
        QTRY_VERIFY(monitor().isIdle());
        QTRY_COMPARE(f->sandbox.relaySubscriptions().size(), 1);
        const QString first = f->sandbox.relaySubscriptions().first().accessToken;
        cycle();

        // The marketplace issued a new secret (the old token still works); the seller removes
        // the account and adds it again with the new one.
        SandboxServer::Seller rotated = f->seller("demo_maria_client");
        rotated.clientSecret = QStringLiteral("demo_maria_rotated");
        f->sandbox.addSeller(rotated);
        QVERIFY(syncWait(f->registry->_remove(0, "demo_maria_client")));
        QVERIFY(!monitor().isWatching("demo_maria_client"));
        f->sandbox.clearRequests();
        watch("demo_maria_client", rotated.clientSecret);
        // Subscribed anew with a token of the new credentials, not the earlier session's.
        QTRY_VERIFY(f->sandbox.relaySubscriptions().size() == 1 &&
                    f->sandbox.relaySubscriptions().first().accessToken != first);
        for (const auto& r : f->sandbox.requests()) {
            QVERIFY(!r.body.contains("demo_maria_secret"));
        }
        QCOMPARE(f->lines.filter("✅ Токен получен для Мария Иванова").size(), 2);
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "С новым ключом");
        cycle();
        QCOMPARE(record.shown.size(), 1);
        QCOMPARE(record.shown.first().body, QString("С новым ключом"));
    }

    void aRefusedTokenIsRenewedAndWatchingGoesOn() {
        watch("demo_maria_client");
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
        watch("demo_maria_client");
        cycle();
        const int before = tokenRequests();
        // A day later by the sessions' clock: the held token is about to run out.
        f->sessions->setClock(
            [] { return QDateTime::currentDateTimeUtc().addSecs(AccountSessions::kTokenLifetimeSecs - 60); });
        cycle();
        QCOMPARE(tokenRequests(), before + 1);
        QVERIFY(record.shown.isEmpty());
    }

    void storedAccountsAreWatchedAfterARestart() {
        syncWait(writeSavedAccounts(
            R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария Иванова"}])"));
        syncWait(f->registry->_loadAccounts());
        QCOMPARE(monitor().watchedAccounts(), QStringList({"demo_maria_client"}));
        QCOMPARE(monitor().labelOf("demo_maria_client"), QString("Мария Иванова"));
        QTRY_VERIFY(monitor().isIdle());
        cycle();
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "После перезапуска");
        cycle();
        QCOMPARE(record.shown.size(), 1);

        // A second load does not start over: the next change is still announced once.
        syncWait(f->registry->_loadAccounts());
        QTRY_VERIFY(monitor().isIdle());
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "Ещё одно");
        cycle();
        QCOMPARE(record.shown.size(), 2);
    }

    void aRemovedAccountIsNoLongerWatched() {
        watch("demo_maria_client");
        cycle();
        QVERIFY(syncWait(f->registry->_remove(0, "demo_maria_client")));
        QVERIFY(!monitor().isWatching("demo_maria_client"));
        f->sandbox.clearRequests();
        f->sandbox.addBuyerMessage("demo_maria_client", 0, "Никто не услышит");
        cycle();
        QVERIFY(record.shown.isEmpty());
        QVERIFY(f->sandbox.requests().isEmpty());
    }

    void pushAnnouncedMessagesAreNotRepeated() {
        connectRelay();
        watch("demo_maria_client");
        QTRY_COMPARE(f->sandbox.relaySubscriptions().size(), 1);
        cycle();
        const QJsonObject message = f->sandbox.addBuyerMessage("demo_maria_client", 2, "Уже через push");
        const QString chatId = message.value("chat_id").toString();
        QCOMPARE(f->sandbox.relayAnnounceBuyerMessage("demo_maria_client", chatId, message), 1);
        // The push channel's own notification; what polling adds is counted from here.
        QTRY_COMPARE(record.shown.size(), 1);
        QCOMPARE(accountOf(record.shown.first()), QString("demo_maria_client"));
        record.shown.clear();
        cycle();
        QVERIFY(record.shown.isEmpty());
        f->sandbox.addBuyerMessage("demo_maria_client", 2, "А это только polling");
        cycle();
        QCOMPARE(record.shown.size(), 1);
    }

    void notificationsSwitchedOffMeansSilence() {
        syncWait(globalSettingsService().setNotificationsEnabled(false));
        watch("demo_maria_client");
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
        watch("demo_maria_client");
        monitor().startMonitoring();
        QSignalSpy cycles(&monitor(), &MessageMonitorService::cycleFinished);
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

    void aTickWaitsWhileTheCheckBeforeItStalls() {
        syncWait(globalSettingsService().setRefreshInterval(60));
        watch("demo_maria_client");
        SandboxServer::Override stall;
        stall.stall = true;
        stall.times = 1;
        f->sandbox.setOverride("GET", "/messenger/v2/accounts/*", stall);
        f->sandbox.clearRequests();
        QSignalSpy skipped(&monitor(), &MessageMonitorService::tickSkipped);
        QSignalSpy cycles(&monitor(), &MessageMonitorService::cycleFinished);
        monitor().startMonitoring();
        // A tick every 0.6 s; the stalled answer holds the first check up to the request's time limit.
        QTRY_VERIFY_WITH_TIMEOUT(skipped.count() >= 2, 10000);
        QCOMPARE(chatsRequests(), 1);
        QCOMPARE(cycles.count(), 0);
        QVERIFY(monitor().isChecking());
        // Once the time limit ends that check, polling goes on with the next tick. The limit
        // has a higher floor in instrumented builds.
        QVERIFY(cycles.wait(int(http::requestTimeout().count()) + 5000));
        QTRY_VERIFY_WITH_TIMEOUT(chatsRequests() >= 2, 5000);
        QVERIFY(cycles.wait(5000));
    }

    void aStaleAnswerAfterANewerOneAnnouncesNothing() {
        watch("demo_maria_client");
        cycle();
        // The chats as they are now, to be answered late to a check that started first.
        const QString token = syncWait(avito::getAccessToken("demo_maria_client", "demo_maria_secret"));
        const QString userId = avito::userIdOf(syncWait(avito::getUserInfo(token)));
        boost::json::array before;
        for (const auto& chat : syncWait(avito::fetchChatsQuietly(token, userId))) {
            before.push_back(chat);
        }
        QVERIFY(!before.empty());
        SandboxServer::Override late;
        late.body = json::encode(boost::json::object{{"chats", before}});
        late.delayMs = 800;
        late.times = 1;
        f->sandbox.setOverride("GET", "/messenger/v2/accounts/*", late);
        f->sandbox.clearRequests();

        QCoro::Task<> slow = monitor()._checkForNewMessages();
        QTRY_COMPARE(chatsRequests(), 1);
        f->sandbox.addBuyerMessage("demo_maria_client", 3, "Свежее");
        cycle();
        QCOMPARE(record.shown.size(), 1);
        QCOMPARE(record.shown.first().body, QString("Свежее"));
        // The slow check's answer holds the older last messages: nothing is new in it.
        syncWait(std::move(slow));
        QCOMPARE(chatsRequests(), 2);
        QCOMPARE(record.shown.size(), 1);
        // Nor did it leave the older message behind as the one seen.
        cycle();
        QCOMPARE(record.shown.size(), 1);
    }

    void severalAccountsAreToldApartInNotifications() {
        watch("demo_maria_client");
        cycle();
        f->sandbox.addBuyerMessage("demo_maria_client", 1, "Одна");
        cycle();
        QCOMPARE(record.shown.size(), 1);
        // One account: nobody to tell it from.
        QCOMPARE(record.shown.at(0).body, QString("Одна"));
        QCOMPARE(accountOf(record.shown.at(0)), QString("demo_maria_client"));

        watch("demo_alexey_client");
        cycle();
        QCOMPARE(record.shown.size(), 1);
        f->sandbox.addBuyerMessage("demo_alexey_client", 0, "Две");
        cycle();
        QCOMPARE(record.shown.size(), 2);
        QCOMPARE(record.shown.at(1).body, QString("Алексей Петров: Две"));
        QCOMPARE(accountOf(record.shown.at(1)), QString("demo_alexey_client"));
    }

    void aRenewedTokenIsSubscribedAgainOnThePushChannel() {
        connectRelay();
        watch("demo_maria_client");
        QTRY_COMPARE(f->sandbox.relaySubscriptions().size(), 1);
        const QString first = f->sandbox.relaySubscriptions().first().accessToken;
        // A screen meets the refusal first and renews; the monitor hears of it from the sessions.
        f->sandbox.expireTokens();
        f->sessions->invalidate("demo_maria_client");
        const Session renewed = syncWait(f->sessions->authorize("demo_maria_client"));
        QVERIFY(renewed.token != first);
        QTRY_VERIFY(!f->sandbox.relaySubscriptions().isEmpty() &&
                    f->sandbox.relaySubscriptions().last().accessToken == renewed.token);
        QCOMPARE(f->sandbox.relaySubscriptions().last().sellerClientId, QString("demo_maria_client"));
        QVERIFY(f->lines.contains("✅ Токен получен для Мария Иванова"));
        QVERIFY(!f->lines.join('\n').contains(renewed.token));
    }
};

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
