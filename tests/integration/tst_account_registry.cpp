#include "accounts_fixture.h"
#include "core/avito/messenger_api.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "features/accounts/accounts_screen.h"
#include "platform/account_vault.h"

#include <QAbstractItemModelTester>

// The one account list and the sessions every screen shares, against the sandbox.
class TestAccountRegistry : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;

    static constexpr const char* kProfile = "/core/v1/accounts/self";

    void store(const QStringList& clientIds) {
        std::vector<AccountRecord> records;
        for (const QString& id : clientIds) {
            AccountRecord r;
            r[accountKey::clientId] = json::toJson(id);
            r[accountKey::clientSecret] = json::toJson(f->seller(id).clientSecret);
            r[accountKey::name] = json::toJson(QStringLiteral("Старое имя ") + id);
            records.push_back(std::move(r));
        }
        syncWait(writeSavedAccounts(encodeAccounts(records)));
        f->freshRegistry();
    }
    QStringList storedIds() {
        QStringList out;
        const std::optional<QByteArray> text = syncWait(readSavedAccounts());
        if (text) {
            for (const AccountRecord& r : decodeAccounts(*text)) {
                out << textOf(r, accountKey::clientId);
            }
        }
        return out;
    }
    int requestsTo(const QString& path) {
        int n = 0;
        for (const auto& r : f->sandbox.requests()) {
            n += r.path == path ? 1 : 0;
        }
        return n;
    }
    // The monitor watches the loaded accounts with its own requests; let them end first.
    void settle() {
        QTRY_VERIFY(!f->registry->refreshing());
        QTRY_VERIFY(f->monitor->isIdle());
        f->sandbox.clearRequests();
    }
    void slowProfile(int ms) {
        SandboxServer::Override o;
        o.delayMs = ms;
        o.status = 200; // with no body: the real answer, later
        f->sandbox.setOverride("GET", kProfile, o);
    }

private Q_SLOTS:
    void init() { f = std::make_unique<AccountsFixture>(); }
    void cleanup() {
        QTRY_VERIFY(!f->registry->refreshing());
        f.reset();
    }

    // The stored accounts are shown as soon as they are read, then refreshed in place.
    void storedAccountsShowAtOnceAndRefreshInPlace() {
        store({"demo_maria_client", "demo_alexey_client"});
        QAbstractItemModelTester tester(f->registry.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        slowProfile(200);
        auto load = f->registry->_loadAccounts();
        QTRY_VERIFY(f->registry->loaded());
        QCOMPARE(f->registry->count(), 2);
        QCOMPARE(f->registry->nameOf("demo_maria_client"), QString("Старое имя demo_maria_client"));
        QVERIFY(f->registry->refreshing());

        QSignalSpy resets(f->registry.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(f->registry.get(), &QAbstractItemModel::dataChanged);
        syncWait(std::move(load));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(f->registry->nameOf("demo_maria_client"), QString("Мария Иванова"));
        QCOMPARE(f->registry->nameOf("demo_alexey_client"), QString("Алексей Петров"));
        QCOMPARE(storedIds(), QStringList({"demo_maria_client", "demo_alexey_client"}));
    }

    // An add while the stored list refreshes, then the hub left before the refresh ends:
    // the store never holds the new account alone, and in the end holds all of them.
    void addDuringRefreshKeepsTheStoredAccounts() {
        store({"demo_maria_client", "demo_alexey_client"});
        auto hub = std::make_unique<AccountsScreenState>();
        slowProfile(300);
        hub->start();
        QTRY_VERIFY(f->registry->loaded());
        QVERIFY(f->registry->refreshing());

        f->sandbox.clearOverrides();
        hub->setClientIdText("demo_noname_client");
        hub->setClientSecretText(f->seller("demo_noname_client").clientSecret);
        // "Аккаунт N" counts the accounts really held: two stored, this is the third.
        syncWait(hub->_submitAddAccount());
        QCOMPARE(f->registry->nameOf("demo_noname_client"), QString("Аккаунт 3"));
        QCOMPARE(f->messages.last(), QString("Аккаунт \"Аккаунт 3\" успешно добавлен!"));
        QVERIFY(storedIds().contains("demo_maria_client"));
        hub.reset(); // the user leaves the hub

        QTRY_VERIFY(!f->registry->refreshing());
        QTRY_COMPARE(storedIds(),
                     QStringList({"demo_maria_client", "demo_alexey_client", "demo_noname_client"}));
        QTRY_VERIFY(f->lines.contains("📱 Загружено и обновлено 3 аккаунтов"));
    }

    // A list that was never read is never written: an add first reads the stored one.
    void addBeforeAnyLoadSavesWithTheStoredAccounts() {
        store({"demo_maria_client"});
        const auto result = syncWait(f->registry->_addAccountWithInfo(
            "demo_alexey_client", f->seller("demo_alexey_client").clientSecret));
        QCOMPARE(result, AccountRegistry::AddResult::Added);
        QTRY_VERIFY(!f->registry->refreshing());
        QTRY_COMPARE(storedIds(), QStringList({"demo_maria_client", "demo_alexey_client"}));
    }

    void duplicatesRemovalAndStaleRows() {
        store({"demo_maria_client", "demo_alexey_client"});
        syncWait(f->registry->_loadAccounts());
        QAbstractItemModelTester tester(f->registry.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        f->sandbox.clearRequests();
        const auto dup = syncWait(f->registry->_addAccountWithInfo("demo_maria_client", "anything"));
        QCOMPARE(dup, AccountRegistry::AddResult::Duplicate);
        QVERIFY(f->sandbox.requests().isEmpty());

        // A row that no longer holds the account the action started with is left alone.
        QVERIFY(!syncWait(f->registry->_remove(0, "demo_alexey_client")));
        QCOMPARE(f->registry->count(), 2);
        QSignalSpy resets(f->registry.get(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(f->registry.get(), &QAbstractItemModel::rowsRemoved);
        QVERIFY(syncWait(f->registry->_remove(0, "demo_maria_client")));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(storedIds(), QStringList({"demo_alexey_client"}));
        QCOMPARE(f->registry->currentClientId(), QString("demo_alexey_client"));
    }

    void reauthorizeUpdatesOneRowInPlace() {
        store({"demo_maria_client", "demo_alexey_client"});
        syncWait(f->registry->_loadAccounts());
        QSignalSpy changed(f->registry.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(f->registry.get(), &QAbstractItemModel::modelReset);
        syncWait(f->registry->_reauthAccount(1, "demo_alexey_client"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QVERIFY(isTrue(f->registry->records()[1], accountKey::isAuthorized));
        QVERIFY(!textOf(f->registry->records()[1], accountKey::accessToken).isEmpty());
    }

    // Two screens asking at once share one token; later asks need no request at all.
    void oneTokenForTwoScreens() {
        store({"demo_maria_client"});
        syncWait(f->registry->_loadAccounts());
        settle();
        // Sessions that hold no token yet (the monitor's would serve the screens at once).
        f->freshSessions();
        auto first = f->sessions->authorize("demo_maria_client");
        auto second = f->sessions->authorize("demo_maria_client");
        const Session a = syncWait(std::move(first));
        const Session b = syncWait(std::move(second));
        QCOMPARE(a.token, b.token);
        QCOMPARE(a.userId, QString("10000001"));
        QCOMPARE(a.name, QString("Мария Иванова"));
        syncWait(f->sessions->authorize("demo_maria_client"));
        QCOMPARE(requestsTo("/token"), 1);
        QCOMPARE(requestsTo(kProfile), 1);
    }

    // A second asker waiting on a renewal wakes even when deferred deletes are flushed between
    // the renewal's end and the wake-up (test waits and some of Qt's own loops do so).
    void waiterWakesWhenDeferredDeletesRunFirst() {
        store({"demo_maria_client"});
        syncWait(f->registry->_loadAccounts());
        settle();
        f->freshSessions();
        const Session before = syncWait(f->sessions->authorize("demo_maria_client"));
        f->sessions->invalidate("demo_maria_client");
        connect(f->sessions.get(), &AccountSessions::renewed, f->sessions.get(),
                [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
        QStringList tokens;
        auto ask = [&]() -> QCoro::Task<> {
            const Session s = co_await f->sessions->authorize("demo_maria_client");
            tokens << s.token;
        };
        ask();
        ask();
        QTRY_COMPARE_WITH_TIMEOUT(tokens.size(), 2, 5000);
        QCOMPARE(tokens[0], tokens[1]);
        QVERIFY(tokens[0] != before.token);
        QCOMPARE(requestsTo("/token"), 2);
    }

    // Sessions replaced while a token fetch is on its way: the asker and the one waiting for
    // that same fetch both end, told the session is closed, instead of waiting for ever.
    void waitersEndWhenTheSessionsGo() {
        store({"demo_maria_client"});
        syncWait(f->registry->_loadAccounts());
        settle();
        f->freshSessions();
        slowProfile(400);
        QStringList outcomes;
        auto ask = [&]() -> QCoro::Task<> {
            try {
                const Session s = co_await f->sessions->authorize("demo_maria_client");
                outcomes << s.token;
            } catch (const Exception& e) {
                outcomes << e.message();
            }
        };
        ask();
        ask();
        QTRY_COMPARE(requestsTo(kProfile), 1);
        f->freshSessions();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 5000);
        QCOMPARE(outcomes, QStringList({"Сессия закрыта", "Сессия закрыта"}));
        // The new sessions fetch a token of their own.
        QVERIFY(!syncWait(f->sessions->authorize("demo_maria_client")).token.isEmpty());
    }

    // A load that joined a running one ends when the registry goes before that load is done,
    // as the running one does.
    void joinedLoadEndsWhenTheRegistryGoes() {
        store({"demo_maria_client"});
        slowProfile(400);
        bool firstEnded = false;
        bool joinedEnded = false;
        const auto load = [&](bool& ended) -> QCoro::Task<> {
            co_await f->registry->_loadAccounts();
            ended = true;
        };
        auto first = load(firstEnded);
        auto joined = load(joinedEnded);
        QTRY_COMPARE(requestsTo(kProfile), 1);
        QVERIFY(!joinedEnded);
        f->freshRegistry();
        QTRY_VERIFY_WITH_TIMEOUT(joinedEnded, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(firstEnded, 5000);
    }

    // A refused token is renewed once and the operation runs again with the new one.
    void refusedTokenIsRenewedOnce() {
        store({"demo_maria_client"});
        syncWait(f->registry->_loadAccounts());
        settle();
        const Session before = syncWait(f->sessions->authorize("demo_maria_client"));
        f->sandbox.clearRequests();
        SandboxServer::Override refused;
        refused.status = 403;
        refused.body = R"({"error":{"code":403,"message":"token expired"}})";
        refused.times = 1;
        f->sandbox.setOverride("GET", "/messenger/v2/*", refused);
        QStringList tokens;
        const std::function<QCoro::Task<avito::ChatsPage>(Session)> fetch = [&tokens](Session s) {
            tokens << s.token;
            return avito::fetchChatsPage(s.token, s.userId, 1);
        };
        const auto page = syncWait(f->sessions->withSession<avito::ChatsPage>("demo_maria_client", fetch));
        QCOMPARE(page.chats.size(), 37);
        QCOMPARE(tokens.size(), 2);
        QCOMPARE(tokens.first(), before.token);
        QVERIFY(tokens.last() != before.token);
        QCOMPARE(requestsTo("/token"), 1);
    }

    void tokenNearItsLifetimeIsRenewed() {
        store({"demo_maria_client"});
        syncWait(f->registry->_loadAccounts());
        settle();
        QDateTime now = QDateTime::currentDateTimeUtc();
        f->sessions->setClock([&now] { return now; });
        const Session first = syncWait(f->sessions->authorize("demo_maria_client"));
        now = now.addSecs(AccountSessions::kTokenLifetimeSecs - AccountSessions::kTokenRenewMarginSecs / 2);
        QVERIFY(!f->sessions->holds("demo_maria_client"));
        f->sandbox.clearRequests();
        const Session second = syncWait(f->sessions->authorize("demo_maria_client"));
        QVERIFY(second.token != first.token);
        QCOMPARE(requestsTo("/token"), 1);
    }

    // A renewal the peer refuses reaches the caller as the token request's error; the next
    // ask tries again.
    void refusedRenewalIsReportedAndRetriedLater() {
        store({"demo_maria_client"});
        syncWait(f->sessions->authorize("demo_maria_client"));
        f->sessions->invalidate("demo_maria_client");
        SandboxServer::Override refused;
        refused.status = 400;
        refused.body = R"({"error":"invalid_client"})";
        f->sandbox.setOverride("POST", "/token", refused);
        QString error;
        try {
            syncWait(f->sessions->authorize("demo_maria_client"));
        } catch (const Exception& e) {
            error = e.displayText();
        }
        QVERIFY2(error.startsWith("Exception: Ошибка получения токена: 400"), qPrintable(error));
        f->sandbox.clearOverrides();
        QVERIFY(!syncWait(f->sessions->authorize("demo_maria_client")).token.isEmpty());
    }

    // Screens never hold a secret: an unknown account is asked with empty credentials.
    void unknownAccountIsRefused() {
        store({"demo_maria_client"});
        QString error;
        try {
            syncWait(f->sessions->authorize("nobody"));
        } catch (const Exception& e) {
            error = e.displayText();
        }
        QVERIFY2(error.startsWith("Exception: Ошибка получения токена: 400"), qPrintable(error));
        bool askedEmpty = false;
        for (const auto& r : f->sandbox.requests())
            askedEmpty |= r.body.contains("client_id=nobody&client_secret=&");
        QVERIFY(askedEmpty);
    }
};

QTEST_GUILESS_MAIN(TestAccountRegistry)
#include "tst_account_registry.moc"
