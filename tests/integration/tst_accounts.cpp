/*
 * Integration tests of the accounts screen state against the sandbox server that AccountsFixture
 * holds. They cover adding a seller by client id and secret, loading and refreshing saved
 * accounts, reauthorizing, removing and applying a personal authorization. Each test's checks read
 * the state's records and signals, the fixture's captured log lines (f->lines) and user messages
 * (f->messages), the sandbox's recorded requests and what readSavedAccounts or the settings file
 * holds afterwards. Setup either goes through writeSavedAccounts or writes the "saved_accounts"
 * preference directly, so that plain, sealed and unreadable stored lists can be tried.
 */
#include "accounts_fixture.h"
#include "core/accounts/account_record.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "features/accounts/accounts_screen.h"
#include "platform/account_vault.h"

#include <qcoro/qcorotask.h>

namespace {
// Lists the record's keys in iteration order, so tests can check both which keys exist and their
// order; each key is built from its data pointer and size, so no terminator is needed.
QStringList keysOf(const AccountRecord& r) {
    QStringList keys;
    for (const auto& kv : r) {
        keys << QString::fromUtf8(kv.key().data(), qsizetype(kv.key().size()));
    }
    return keys;
}

// Blocks until the saved-accounts list holds exactly these bytes, which is what a later
// _loadAccounts reads.
void store(const QByteArray& json) {
    syncWait(writeSavedAccounts(json));
}

// Builds one account object as compact JSON with no escaping, so arguments must not contain quotes
// or backslashes; extra is pasted after name and must start with a comma. Example:
// record("gone_1", "s1", "Первый") gives
// {"clientId":"gone_1","clientSecret":"s1","name":"Первый"}, the exact text that
// loadRefreshesEachRecordAndKeepsFailures compares against json::encode.
QByteArray record(const QString& clientId, const QString& secret, const QString& name,
                  const QString& extra = {}) {
    return QStringLiteral(R"({"clientId":"%1","clientSecret":"%2","name":"%3"%4})")
        .arg(clientId, secret, name, extra)
        .toUtf8();
}
} // namespace

class TestAccounts : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;

    // Fills both fields and awaits the submit as the dialog would; the outcome is read afterwards
    // from the state and the fixture, never from a return value.
    void add(AccountsScreenState& s, const QString& id, const QString& secret) {
        s.setClientIdText(id);
        s.setClientSecretText(secret);
        syncWait(s._submitAddAccount());
    }

private Q_SLOTS:
    // Qt Test runs init before and cleanup after every test function, so each test works against
    // its own fixture.
    void init() { f = std::make_unique<AccountsFixture>(); }
    void cleanup() { f.reset(); }

    void addingASellerBuildsTheRecordInOrder() {
        AccountsScreenState s;
        // The spy counts closeAddDialog emissions; a successful add emits it exactly once.
        QSignalSpy closed(&s, &AccountsScreenState::closeAddDialog);
        add(s, "demo_maria_client", "demo_maria_secret");

        QCOMPARE(closed.count(), 1);
        QVERIFY(!s.adding());
        QCOMPARE(s.count(), 1);
        const AccountRecord& r = s.records().front();
        // Exactly eleven keys in this order; personalAuthorizationAppendsItsKeys relies on the
        // count when it takes keys.mid(11).
        QCOMPARE(keysOf(r), QStringList({"clientId", "clientSecret", "accessToken", "name", "id", "email",
                                         "phone", "avatar", "authType", "isAuthorized", "lastActive"}));
        QCOMPARE(textOf(r, "name"), QString("Мария Иванова"));
        QCOMPARE(textOf(r, "id"), QString("10000001"));
        // The avatar is stored as an address that starts with the sandbox's base URL.
        QVERIFY(textOf(r, "avatar").startsWith(f->sandbox.baseUrl()));
        QVERIFY(!textOf(r, "accessToken").isEmpty());
        QCOMPARE(textOf(r, "authType"), QString("clientCredentials"));
        QVERIFY(isTrue(r, "isAuthorized"));
        // lastActive is a local timestamp with no zone suffix and either three or six fractional
        // digits, for example 2024-01-02T03:04:05.678.
        QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)")
                    .match(textOf(r, "lastActive"))
                    .hasMatch());

        // Log lines are matched with contains, so only their presence is checked, not their order.
        QVERIFY(f->lines.contains("🔔 Добавлен аккаунт для мониторинга: Мария Иванова"));
        QVERIFY(f->lines.contains("💾 Аккаунты сохранены в память"));
        QVERIFY(f->lines.contains("✅ Аккаунт добавлен: Мария Иванова (ID: 10000001)"));
        QVERIFY(f->lines.contains("📧 Email: maria.ivanova@example.com"));
        QCOMPARE(f->messages, QStringList({"Аккаунт \"Мария Иванова\" успешно добавлен!"}));

        // What was saved is what a new hub reads back.
        const auto saved = syncWait(readSavedAccounts());
        QVERIFY(saved);
        QCOMPARE(decodeAccounts(*saved).size(), size_t(1));
    }

    void nameAndPictureFallbacks() {
        AccountsScreenState s;
        add(s, "demo_maria_client", "demo_maria_secret");
        add(s, "demo_image_client", "demo_image_secret");
        add(s, "demo_noname_client", "demo_noname_secret");
        // Records keep the order of the adds, so index 2 is the noname seller and index 1 the
        // image seller.
        QCOMPARE(s.count(), 3);
        // The third account's profile has no name.
        QCOMPARE(textOf(s.records()[2], "name"), QString("Аккаунт 3"));
        // A profile with only profile_image gives that address as the avatar.
        const auto& olga = f->seller("demo_image_client").profile;
        // Checks the sandbox profile first, so the avatar check below cannot pass through an
        // avatar field.
        QVERIFY(olga.contains("profile_image") && !olga.contains("avatar"));
        // Only the end is compared because the stored avatar carries the sandbox address in front.
        QVERIFY(textOf(s.records()[1], "avatar").endsWith(olga.value("profile_image").toString()));
    }

    // Each row overrides one sandbox endpoint; an empty message means only the common prefix is
    // checked, because the exact wording of parse failures is not fixed here.
    void refusedOrBrokenAnswersAddNothing_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("message");
        const QString prefix = "Ошибка добавления аккаунта: ";
        QTest::newRow("profile 403") << "GET"
                                     << "/core/v1/accounts/self" << 403 << QByteArray(R"({"error":"x"})")
                                     << false
                                     << prefix + "Ошибка получения информации о пользователе: 403 - x";
        // A 201 from the token endpoint is treated as a failure, and its body appears after the
        // status.
        QTest::newRow("token 201 is no success") << "POST"
                                                 << "/token" << 201 << QByteArray("created") << false
                                                 << prefix + "Ошибка получения токена: 201 - created";
        QTest::newRow("token malformed json")
            << "POST"
            << "/token" << 200 << QByteArray("{\"access_token\":") << false << QString();
        QTest::newRow("token not utf-8") << "POST"
                                         << "/token" << 200 << QByteArray("\xff\xfe{}") << false << QString();
        QTest::newRow("token without access_token")
            << "POST"
            << "/token" << 200 << QByteArray(R"({"token":"x"})") << false << QString();
        QTest::newRow("profile not an object")
            << "GET"
            << "/core/v1/accounts/self" << 200 << QByteArray("[1]") << false << QString();
        // With drop set, the connection is cut, so status and body are left as 0 and empty.
        QTest::newRow("dropped connection") << "POST"
                                            << "/token" << 0 << QByteArray() << true << QString();
    }

    void refusedOrBrokenAnswersAddNothing() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, message);
        // The override replaces the answer of just this method and path for the rest of the test.
        SandboxServer::Override o;
        o.status = status;
        o.body = body;
        o.drop = drop;
        f->sandbox.setOverride(method, path, o);

        AccountsScreenState s;
        QSignalSpy closed(&s, &AccountsScreenState::closeAddDialog);
        add(s, "demo_maria_client", "demo_maria_secret");
        QCOMPARE(s.count(), 0);
        // The dialog stays open with what was typed and says why.
        QCOMPARE(closed.count(), 0);
        QCOMPARE(f->messages.size(), 1);
        QVERIFY2(f->messages[0].startsWith("Ошибка добавления аккаунта: "), qPrintable(f->messages[0]));
        // The user message never carries the "Exception" marker that the log line keeps.
        QVERIFY(!f->messages[0].contains("Exception"));
        if (!message.isEmpty()) {
            QCOMPARE(f->messages[0], message);
        }
        // Stripping the prefix gives the reason, which must equal addError and follow "Exception:
        // " in the log line.
        const QString reason = f->messages[0].mid(QString("Ошибка добавления аккаунта: ").size());
        QCOMPARE(s.addError(), reason);
        QVERIFY(f->lines.contains("❌ Ошибка добавления аккаунта: Exception: " + reason));
        // A failed add saves nothing, so reading back yields no value.
        QVERIFY(!syncWait(readSavedAccounts()));
    }

    void refusedCredentialsShowThePeersAnswer() {
        AccountsScreenState s;
        add(s, "demo_refused_client", "demo_refused_secret");
        QCOMPARE(s.count(), 0);
        QCOMPARE(f->messages.size(), 1);
        // The peer's message in words, never its raw answer.
        QCOMPARE(f->messages[0], QString("Ошибка добавления аккаунта: Ошибка получения токена: 403 - "
                                         "Forbidden: access for this client is suspended"));
    }

    void wrongSecretIsSaidInWords() {
        AccountsScreenState s;
        add(s, "demo_maria_client", "not_the_secret");
        QCOMPARE(s.count(), 0);
        QCOMPARE(f->messages.value(0), QString("Ошибка добавления аккаунта: Ошибка получения токена: 403 - "
                                               "Неверный Client ID или Client Secret"));
    }

    // Requests are cleared first so the emptiness check covers only this submit: an empty field is
    // refused before any request is sent.
    void emptyFieldIsRefusedWithoutAsking() {
        AccountsScreenState s;
        QSignalSpy closed(&s, &AccountsScreenState::closeAddDialog);
        f->sandbox.clearRequests();
        add(s, "demo_maria_client", "");
        QCOMPARE(f->messages, QStringList({"Заполните все поля"}));
        QCOMPARE(closed.count(), 0);
        QVERIFY(f->sandbox.requests().isEmpty());
    }

    // The sandbox seller's secret holds every form-special character, so the token request must
    // percent-encode it: & becomes %26, = becomes %3D, + becomes %2B, a space becomes %20 rather
    // than +, and % becomes %25.
    void secretWithFormCharactersIsEncoded() {
        f->sandbox.addSeller({"odd_client", "a&b=c+d %", QJsonObject{{"id", 777}, {"name", "Ёлка 🎄"}}});
        AccountsScreenState s;
        add(s, "odd_client", "a&b=c+d %");
        QCOMPARE(s.count(), 1);
        QCOMPARE(textOf(s.records()[0], "name"), QString("Ёлка 🎄"));
        const auto requests = f->sandbox.requests();
        QVERIFY(std::any_of(requests.begin(), requests.end(), [](const SandboxServer::Request& r) {
            return r.path == "/token" && r.body.contains("client_secret=a%26b%3Dc%2Bd%20%25") &&
                   r.headers.value("content-type") == "application/x-www-form-urlencoded";
        }));
    }

    // Only the first stored record has credentials the sandbox accepts; gone_1 and gone_2 are
    // refused.
    void loadRefreshesEachRecordAndKeepsFailures() {
        store("[" +
              record("demo_maria_client", "demo_maria_secret", "Старое имя",
                     R"(,"email":"old@x","avatar":null)") +
              "," + record("gone_1", "s1", "Первый") + "," + record("gone_2", "s2", "Второй") + "]");
        AccountsScreenState s;
        QSignalSpy refreshing(&s, &AccountsScreenState::refreshingChanged);
        syncWait(s._loadAccounts());
        // refreshing changes twice, once on and once off, and ends off.
        QCOMPARE(refreshing.count(), 2);
        QVERIFY(!s.refreshing());
        QCOMPARE(s.count(), 3);
        QCOMPARE(textOf(s.records()[0], "name"), QString("Мария Иванова"));
        QCOMPARE(textOf(s.records()[0], "email"), QString("maria.ivanova@example.com"));
        QCOMPARE(textOf(s.records()[0], "id"), QString("10000001"));
        // Records whose credentials are refused stay exactly as stored.
        QCOMPARE(json::encode(s.records()[1]), record("gone_1", "s1", "Первый"));
        QCOMPARE(json::encode(s.records()[2]), record("gone_2", "s2", "Второй"));
        QCOMPARE(f->lines.filter("❌ Ошибка обновления аккаунта").size(), 2);
        QVERIFY(
            f->lines.filter("❌ Ошибка обновления аккаунта Первый: Exception: Ошибка получения токена: 403")
                .size() == 1);
        QCOMPARE(f->lines.filter("🔄 Обновляем информацию для: ").size(), 3);
        QVERIFY(f->lines.contains("✅ Обновлен аккаунт: Мария Иванова"));
        QVERIFY(f->lines.contains("📱 Загружено и обновлено 3 аккаунтов"));
        QVERIFY(f->lines.contains("💾 Аккаунты сохранены в память"));
        // Every stored account is watched for new messages once loaded, known by its client id.
        MessageMonitorService& monitor = MessageMonitorService::instance();
        // Watched accounts follow the stored order, including those whose refresh failed.
        QCOMPARE(monitor.watchedAccounts(), QStringList({"demo_maria_client", "gone_1", "gone_2"}));
        QCOMPARE(monitor.labelOf("gone_1"), QString("Первый"));
    }

    // An empty row stores nothing at all; the other rows store values that are not a list of
    // objects, and each must be reported as one load failure.
    void loadOfNothingOrOfBadValues_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("failure");
        QTest::newRow("nothing stored") << QByteArray() << false;
        QTest::newRow("object") << QByteArray(R"({"clientId":"x"})") << true;
        QTest::newRow("array of numbers") << QByteArray("[1,2]") << true;
        QTest::newRow("not json") << QByteArray("[{") << true;
    }

    void loadOfNothingOrOfBadValues() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, failure);
        // Skipping the store keeps the "nothing stored" case distinct from storing empty bytes.
        if (!stored.isEmpty()) {
            store(stored);
        }
        AccountsScreenState s;
        syncWait(s._loadAccounts());
        QCOMPARE(s.count(), 0);
        QVERIFY(!s.refreshing());
        QCOMPARE(f->lines.filter("❌ Ошибка загрузки аккаунтов: ").size(), failure ? 1 : 0);
        QCOMPARE(f->messages.filter("Ошибка загрузки аккаунтов: Exception: ").size(), failure ? 1 : 0);
        // No load in these cases writes the list back.
        QVERIFY(!f->lines.contains("💾 Аккаунты сохранены в память"));
    }

    void plainJsonFromAnEarlierVersionIsReadAndSealedOnSave() {
        // Writes plain JSON straight into the preference, bypassing writeSavedAccounts; after the
        // load saves again, neither the client id nor the secret may appear in the settings file.
        preferences::openNow()->setValue(
            "saved_accounts",
            QString::fromUtf8("[" + record("demo_alexey_client", "demo_alexey_secret", "А") + "]"));
        AccountsScreenState s;
        syncWait(s._loadAccounts());
        QCOMPARE(s.count(), 1);
        QCOMPARE(textOf(s.records()[0], "name"), QString("Алексей Петров"));
        const QByteArray bytes = f->settingsBytes();
        QVERIFY(!bytes.contains("demo_alexey_secret"));
        QVERIFY(!bytes.contains("demo_alexey_client"));
    }

    void anUnreadableSealedListIsKeptAsideNotOverwritten() {
        // Sealed with a key this run does not have (e.g. a keyring that is gone).
        const QString foreign = "qp1:" + QByteArray(60, 'x').toBase64();
        // The value carries the sealed prefix but cannot be opened, so the load fails and the
        // later add must not silently lose it.
        preferences::openNow()->setValue("saved_accounts", foreign);
        AccountsScreenState s;
        syncWait(s._loadAccounts());
        QCOMPARE(s.count(), 0);
        QCOMPARE(f->lines.filter("❌ Ошибка загрузки аккаунтов: ").size(), 1);
        add(s, "demo_maria_client", "demo_maria_secret");
        // On the first save after the failed load, the unreadable value is moved to
        // saved_accounts_unreadable and the new list becomes readable.
        QCOMPARE(preferences::openNow()->value("saved_accounts_unreadable").toString(), foreign);
        QCOMPARE(decodeAccounts(*syncWait(readSavedAccounts())).size(), size_t(1));
        // A second save keeps the first copy aside, not the new list.
        add(s, "demo_alexey_client", "demo_alexey_secret");
        QCOMPARE(preferences::openNow()->value("saved_accounts_unreadable").toString(), foreign);
    }

    void secretsNeverReachTheSettingsFileInTheClear() {
        AccountsScreenState s;
        add(s, "demo_maria_client", "demo_maria_secret");
        const QString token = textOf(s.records()[0], "accessToken");
        const QByteArray bytes = f->settingsBytes();
        QVERIFY(bytes.contains("saved_accounts"));
        QVERIFY(!bytes.contains("demo_maria_secret"));
        // The access token must not appear either, only the sealed list under its key.
        QVERIFY(!bytes.contains(token.toUtf8()));
        QVERIFY(!bytes.contains(QByteArray::fromPercentEncoding("%D0%9C%D0%B0%D1%80%D0%B8%D1%8F")));
    }

    void reauthorizeMarksTheRecordAuthorized() {
        store("[" + record("demo_maria_client", "demo_maria_secret", "Мария Иванова") + "]");
        AccountsScreenState s;
        syncWait(s._loadAccounts());
        // A record loaded from storage without isAuthorized is still unauthorized after the load.
        QVERIFY(!isTrue(s.records()[0], "isAuthorized"));
        syncWait(s._reauthAccount(0));
        const AccountRecord& r = s.records()[0];
        QVERIFY(isTrue(r, "isAuthorized"));
        QVERIFY(!textOf(r, "accessToken").isEmpty());
        QVERIFY(!textOf(r, "lastActive").isEmpty());
        QCOMPARE(f->messages.last(), QString("Аккаунт Мария Иванова успешно авторизован"));

        // The brace form fills the override's leading fields, here status 403 and body "nope".
        f->sandbox.setOverride("POST", "/token", {403, "nope"});
        syncWait(s._reauthAccount(0));
        QCOMPARE(f->messages.last(),
                 QString("Ошибка авторизации: Exception: Ошибка получения токена: 403 - nope"));
    }

    void removeSavesTheRest() {
        AccountsScreenState s;
        add(s, "demo_maria_client", "demo_maria_secret");
        add(s, "demo_alexey_client", "demo_alexey_secret");
        // Removing index 0 leaves the second account, which is then the only one saved and
        // watched.
        syncWait(s._remove(0));
        QCOMPARE(s.count(), 1);
        QCOMPARE(textOf(s.records()[0], "name"), QString("Алексей Петров"));
        QVERIFY(f->lines.contains("Аккаунт удален! Осталось: 1"));
        QCOMPARE(MessageMonitorService::instance().watchedAccounts(), QStringList({"demo_alexey_client"}));
        QCOMPARE(decodeAccounts(*syncWait(readSavedAccounts())).size(), size_t(1));
    }

    void personalAuthorizationAppendsItsKeys() {
        AccountsScreenState s;
        add(s, "demo_maria_client", "demo_maria_secret");
        s.applyPersonalAuthorization(0, {{"access_token", "personal"},
                                         {"refresh_token", QVariant()},
                                         {"expires_at", "2026-12-17T10:00:00.000"}});
        const QStringList keys = keysOf(s.records()[0]);
        QCOMPARE(keys.mid(11), QStringList({"oauthAccessToken", "oauthRefreshToken", "oauthTokenExpiresAt",
                                            "canSendMessages"}));
        QVERIFY(s.records()[0].at("oauthRefreshToken").is_null());
        QVERIFY(isTrue(s.records()[0], "canSendMessages"));
        // QTRY_VERIFY is used because the save after a personal authorization may only show up in
        // the log after the call has returned.
        QTRY_VERIFY(f->lines.contains("💾 Аккаунты сохранены в память"));
    }

    void anAccountAddedWhileLoadingIsKept() {
        store("[" + record("demo_alexey_client", "demo_alexey_secret", "А") + "]");
        f->sandbox.setOverride("GET", "/core/v1/accounts/self", {200, {}, "application/json", 300, false, 1});
        AccountsScreenState s;
        // The load task is started but not awaited, so the add is submitted before it finishes;
        // both accounts must survive, the stored one first, and both must be saved.
        auto load = s._loadAccounts();
        add(s, "demo_maria_client", "demo_maria_secret");
        syncWait(std::move(load));
        QCOMPARE(s.count(), 2);
        QCOMPARE(textOf(s.records()[0], "name"), QString("Алексей Петров"));
        QCOMPARE(textOf(s.records()[1], "name"), QString("Мария Иванова"));
        QCOMPARE(decodeAccounts(*syncWait(readSavedAccounts())).size(), size_t(2));
    }
};

// QTEST_MAIN supplies main, creates the application object and runs every private slot as a test.
QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
