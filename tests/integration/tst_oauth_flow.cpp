// Personal authorization against the sandbox: its pages in place of the browser, the code
// exchange, the error cards, and the personal token's use, renewal and refusal.
#include "accounts_fixture.h"
#include "core/avito/auth_api.h"
#include "core/avito/http.h"
#include "core/json/json_util.h"
#include "core/oauth/oauth_api.h"
#include "core/sync_wait.h"
#include "features/accounts/accounts_screen.h"
#include "features/oauth/oauth_screen.h"
#include "oauth_browser.h"
#include "platform/account_vault.h"
#include "providers/router_provider.h"

#include <QJsonDocument>
#include <QUrlQuery>

// Every test gets a fresh AccountsFixture (sandbox server, registry, sessions, console and message
// capture) and points the global app configuration at the sandbox's registered application.
class TestOAuthFlow : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    // The account's client id, used both as its key in the registry and as the sandbox seller
    // signed in through the browser pages.
    static constexpr const char* kMaria = "demo_maria_client";

    // AppConfig is a process-wide singleton, so it is set again before each test; errorCards
    // clears the secret for one row and this undoes that.
    void useSandboxRegistration() {
        AppConfig& config = AppConfig::instance();
        config.authUrl = f->sandbox.baseUrl() + "/oauth";
        config.redirectUri = f->sandbox.baseUrl() + "/oauth/callback.php";
        config.clientId = f->sandbox.demoApplication().clientId;
        config.clientSecret = f->sandbox.demoApplication().clientSecret;
    }
    // Writes one saved account with the seller's real secret, builds a new registry over it, and
    // waits until loading, refreshing and the monitor are idle. Clearing requests last keeps the
    // load's own traffic out of each test's counts.
    void storeMaria() {
        const QString json =
            QStringLiteral(R"([{"clientId":"demo_maria_client","clientSecret":"%1","name":"Мария Иванова"}])")
                .arg(f->seller(kMaria).clientSecret);
        syncWait(writeSavedAccounts(json.toUtf8()));
        f->freshRegistry();
        syncWait(f->registry->ensureLoaded());
        QTRY_VERIFY(!f->registry->refreshing());
        QTRY_VERIFY(f->monitor->isIdle());
        f->sandbox.clearRequests();
    }
    // Мария with a personal token set that has this long left.
    void giveMariaPersonal(const OAuthToken& t, std::chrono::seconds left) {
        f->registry->applyPersonalAuthorization(
            kMaria, {{"access_token", t.accessToken},
                     {"refresh_token", *t.refreshToken},
                     {"expires_at", localDateTimeText(std::chrono::system_clock::now() + left)}});
        f->sandbox.clearRequests();
    }
    // Returns a copy, so a later read sees changes made since; the account must exist.
    AccountRecord maria() { return *f->registry->find(kMaria); }
    // Keeps the sandbox's recorded requests to one path, in the order they arrived.
    QList<SandboxServer::Request> requestsTo(const QString& path) {
        QList<SandboxServer::Request> out;
        for (const auto& r : f->sandbox.requests()) {
            if (r.path == path) {
                out << r;
            }
        }
        return out;
    }

    // The sandbox's pages stand in for the browser: signing in as the stored account and allowing
    // access gives the redirect address carrying the code.
    QString allowInBrowser(const QString& authorizationUrl) {
        return oauthBrowser::allow(f->sandbox, authorizationUrl, kMaria);
    }
    // FullyDecoded gives the code as the token endpoint expects it, without percent escapes.
    QString codeOf(const QString& redirect) {
        return QUrlQuery(QUrl(redirect)).queryItemValue("code", QUrl::FullyDecoded);
    }
    // A personal token set for Мария straight from the sandbox.
    OAuthToken personalGrant() {
        // Goes straight through the OAuth API, without the screens, to get a real token set for
        // the renewal tests; the state "s" is not checked by this path.
        const QString url = oauth::authorizationUrl(oauth::Registration::fromConfig(), oauth::scopes(), "s");
        return syncWait(oauth::exchangeCode(oauth::Registration::fromConfig(), codeOf(allowInBrowser(url))));
    }
    // Joined lines let a token be found anywhere in the console output, to prove it was never
    // printed.
    bool consoleHas(const QString& secret) { return f->lines.join('\n').contains(secret); }

private Q_SLOTS:
    void init() {
        // Recreated per test so servers, registry and captured lines never carry over.
        f = std::make_unique<AccountsFixture>();
        useSandboxRegistration();
    }
    void cleanup() { f.reset(); }

    // The whole flow from the hub: the pasted redirect address (with stray white space)
    // gives the account its personal token, which its requests then carry.
    void browserFlowGivesTheAccountAPersonalToken() {
        storeMaria();
        AccountsScreenState hub;
        auto flow = hub._startOAuthAuth(0);
        OAuthScreenState screen;
        screen.setAccount(kMaria);
        const QString redirect = allowInBrowser(screen.authorizationUrl());
        QVERIFY(!redirect.isEmpty());
        // The whole redirect address is pasted with surrounding white space; the screen must trim
        // it and take the code from it.
        screen.setCodeText("  " + redirect + "\n");
        syncWait(screen._exchangeCode());
        QCOMPARE(screen.errorText(), QString());
        syncWait(std::move(flow));

        const QList<SandboxServer::Request> exchanges = requestsTo("/token");
        QCOMPARE(exchanges.size(), 1);
        // The body must match exchangeBody with the decoded code, byte for byte.
        QCOMPARE(exchanges[0].body, oauth::exchangeBody(oauth::Registration::fromConfig(), codeOf(redirect)));
        QCOMPARE(exchanges[0].headers.value("content-type"), QString("application/x-www-form-urlencoded"));
        QCOMPARE(f->messages.last(),
                 QString("Персональная авторизация успешна! Теперь можно отправлять сообщения"));
        const AccountRecord r = maria();
        const QString personal = textOf(r, accountKey::oauthAccessToken);
        QVERIFY(!personal.isEmpty());
        QVERIFY(!textOf(r, accountKey::oauthRefreshToken).isEmpty());
        QVERIFY(optionalText(r, accountKey::oauthTokenExpiresAt).has_value());
        QVERIFY(isTrue(r, accountKey::canSendMessages));

        // From now on the account's requests carry the personal token.
        f->sandbox.clearRequests();
        // The stored token is fresh, so authorize must use it as is: no /token request, and the
        // profile request carries it as a bearer token.
        const Session s = syncWait(f->sessions->authorize(kMaria));
        QVERIFY(s.personal);
        QCOMPARE(s.token, personal);
        QCOMPARE(s.userId, QString("10000001"));
        QVERIFY(requestsTo("/token").isEmpty());
        QCOMPARE(requestsTo("/core/v1/accounts/self").value(0).headers.value("authorization"),
                 "Bearer " + personal);
        // The personal token must appear nowhere on the console.
        QVERIFY(!consoleHas(personal));
    }

    void errorCards_data() {
        QTest::addColumn<QString>("code");
        // A dropped connection still needs a status for the override, so -1 becomes 200 with drop
        // set.
        QTest::addColumn<int>("status"); // of the token endpoint; 0: no override, -1: dropped
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("secret");
        // A leading '^' makes the check a prefix match, for messages whose detail comes from the
        // parser or the network.
        QTest::addColumn<QString>("error"); // "^..." : starts with
        // How many /token requests the press must make; 0 means the screen refused before calling
        // out.
        QTest::addColumn<int>("exchanges");
        QTest::newRow("empty code") << "" << 0 << QByteArray() << true << "Введите код авторизации" << 0;
        QTest::newRow("refused code")
            << "nope" << 0 << QByteArray() << true
            << "Ошибка авторизации: OAuthException: Ошибка получения токена: 400 - "
               R"({"error":{"code":400,"message":"Bad request: invalid or used authorization code"}})"
            << 1;
        // White space alone is not rejected locally: it is sent as an empty code and the server's
        // refusal is shown.
        QTest::newRow("spaces only: sent as an empty code")
            << "   " << 0 << QByteArray() << true
            << R"(Ошибка авторизации: OAuthException: Ошибка получения токена: 400 - {"error":{"code":400,"message":"Bad request: code is required"}})"
            << 1;
        QTest::newRow("not JSON") << "c" << 200 << QByteArray("<html>") << true
                                  << "^Ошибка авторизации: Exception: " << 1;
        QTest::newRow("no access token") << "c" << 200 << QByteArray(R"({"token_type":"Bearer"})") << true
                                         << "Ошибка авторизации: Exception: В ответе нет access_token" << 1;
        QTest::newRow("connection dropped")
            << "c" << -1 << QByteArray() << true << "^Ошибка авторизации: Exception: " << 1;
        // The state in the pasted address belongs to no request this screen made, so nothing is
        // sent.
        QTest::newRow("answer to another request")
            << "https://quillo.app/oauth/callback.php?code=c&state=other%3D" << 0 << QByteArray() << true
            << "Ошибка авторизации: ответ относится к другому запросу" << 0;
        QTest::newRow("no registered secret")
            << "c" << 0 << QByteArray() << false
            << "Ошибка авторизации: OAuthException: Не задан секрет приложения (QUILLO_CLIENT_SECRET или --client-secret)"
            << 0;
    }
    // Whatever the failure, the screen is no longer busy and the account still cannot send.
    void errorCards() {
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, secret);
        QFETCH(QString, error);
        QFETCH(int, exchanges);
        storeMaria();
        if (!secret) {
            AppConfig::instance().clientSecret.clear();
        }
        if (status != 0) {
            SandboxServer::Override o;
            o.status = status < 0 ? 200 : status;
            o.body = body;
            o.drop = status < 0;
            f->sandbox.setOverride("POST", "/token", o);
        }
        OAuthScreenState screen;
        screen.setAccount(kMaria);
        screen.setCodeText(code);
        syncWait(screen._exchangeCode());
        if (error.startsWith('^')) {
            QVERIFY2(screen.errorText().startsWith(error.mid(1)), qPrintable(screen.errorText()));
        } else {
            QCOMPARE(screen.errorText(), error);
        }
        QVERIFY(!screen.busy());
        QCOMPARE(requestsTo("/token").size(), exchanges);
        if (code == "   ") {
            // Confirms the white-space code went out as an empty code field.
            QVERIFY(requestsTo("/token")[0].body.contains("&code=&"));
        }
        QVERIFY(!isTrue(maria(), accountKey::canSendMessages));
    }

    // An answer without a lifetime is stored with a null expiry; the user going back instead
    // leaves the record as it was and says nothing.
    void resultWithoutLifetimeAndBackWithoutResult() {
        storeMaria();
        AccountsScreenState hub;
        const QByteArray before = encodeAccounts({maria()});
        const int messages = int(f->messages.size());
        auto back = hub._startOAuthAuth(0);
        Router::instance().pop();
        syncWait(std::move(back));
        QCOMPARE(encodeAccounts({maria()}), before);
        QCOMPARE(int(f->messages.size()), messages);

        SandboxServer::Override o;
        // The token answer has no expires_in, which must be stored as a null expiry rather than a
        // guessed time.
        o.body = R"({"access_token":"P1","refresh_token":"R1","token_type":"Bearer"})";
        f->sandbox.setOverride("POST", "/token", o);
        SandboxServer::Override self;
        // The profile check after the exchange is answered with the seller's own profile, so the
        // token binds to this card.
        self.body = QJsonDocument(f->seller(kMaria).profile).toJson(QJsonDocument::Compact);
        f->sandbox.setOverride("GET", "/core/v1/accounts/self", self);
        auto flow = hub._startOAuthAuth(0);
        OAuthScreenState screen;
        screen.setAccount(kMaria);
        screen.setCodeText("any");
        syncWait(screen._exchangeCode());
        syncWait(std::move(flow));
        const AccountRecord r = maria();
        QCOMPARE(textOf(r, accountKey::oauthAccessToken), QString("P1"));
        QCOMPARE(textOf(r, accountKey::oauthRefreshToken), QString("R1"));
        QVERIFY(r.at(accountKey::oauthTokenExpiresAt).is_null());
        QVERIFY(isTrue(r, accountKey::canSendMessages));
    }

    // The token's own user decides: the card's user is recorded, another user changes
    // nothing, and a card without a user id takes the token's.
    void personalTokenBindsToItsCard_data() {
        // cardId is the user id written in the saved card, empty for none; signedIn is the seller
        // who allows access in the browser.
        QTest::addColumn<QString>("cardId");
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("the card's user") << "10000001" << kMaria << true;
        QTest::newRow("another user") << "10000001"
                                      << "demo_alexey_client" << false;
        QTest::newRow("card without a user id") << ""
                                                << "demo_alexey_client" << true;
    }
    void personalTokenBindsToItsCard() {
        QFETCH(QString, cardId);
        QFETCH(QString, signedIn);
        QFETCH(bool, recorded);
        const QString json =
            QStringLiteral(
                R"([{"clientId":"demo_maria_client","clientSecret":"%1","name":"Мария Иванова","id":"%2"}])")
                .arg(f->seller(kMaria).clientSecret, cardId);
        syncWait(writeSavedAccounts(json.toUtf8()));
        // The stored card as it is: its refresh learns nothing.
        SandboxServer::Override refused;
        refused.status = 500;
        f->sandbox.setOverride("GET", "/core/v1/accounts/self", refused);
        f->freshRegistry();
        syncWait(f->registry->_loadAccounts());
        QTRY_VERIFY(f->monitor->isIdle());
        f->sandbox.clearOverrides();
        const QByteArray before = encodeAccounts({maria()});

        OAuthScreenState screen;
        screen.setAccount(kMaria);
        screen.setCodeText(oauthBrowser::allow(f->sandbox, screen.authorizationUrl(), signedIn));
        syncWait(screen._exchangeCode());
        QVERIFY(!screen.busy());
        // The expected id is the signed-in seller's numeric profile id as text.
        const QString userId = QString::number(f->seller(signedIn).profile.value("id").toInteger());
        if (recorded) {
            QCOMPARE(screen.errorText(), QString());
            QVERIFY(isTrue(maria(), accountKey::canSendMessages));
            // The card's id becomes the token user's: for an empty card this fills it in.
            QCOMPARE(json::idTextAt(maria(), accountKey::id).value_or(QString()), userId);
        } else {
            QCOMPARE(
                screen.errorText(),
                QString("Вошёл пользователь «Алексей Петров» (ID 10000002), а эта карточка принадлежит "
                        "пользователю «Мария Иванова» (ID 10000001). Авторизация не сохранена: войдите на "
                        "Авито под пользователем карточки."));
            // On a mismatch the record stays byte for byte as before the press.
            QCOMPARE(encodeAccounts({maria()}), before);
        }
    }

    // The code is spent once the exchange answered: when the token's user cannot be asked,
    // the next press asks again with the token set already held, not with the spent code.
    void spentCodeIsNotLost() {
        storeMaria();
        OAuthScreenState screen;
        screen.setAccount(kMaria);
        screen.setCodeText(allowInBrowser(screen.authorizationUrl()));
        // One 503 on the profile, then normal answers: the first press exchanges the code but
        // cannot tell who signed in.
        SandboxServer::Override down;
        down.status = 503;
        down.times = 1;
        f->sandbox.setOverride("GET", "/core/v1/accounts/self", down);
        syncWait(screen._exchangeCode());
        QVERIFY(!screen.busy());
        QVERIFY2(
            screen.errorText().startsWith("Ошибка авторизации: код принят, но не удалось узнать, кто вошёл"),
            qPrintable(screen.errorText()));
        QVERIFY(!isTrue(maria(), accountKey::canSendMessages));
        // The second press makes no new /token request, so it used the token set kept from the
        // first and the count stays at 1.
        syncWait(screen._exchangeCode());
        QCOMPARE(screen.errorText(), QString());
        QCOMPARE(requestsTo("/token").size(), 1);
        QVERIFY(isTrue(maria(), accountKey::canSendMessages));
    }

    // Near its expiry the personal token is renewed with the refresh token, and the new set
    // is stored; the old refresh token is spent.
    void personalTokenIsRenewedBeforeItExpires() {
        storeMaria();
        const OAuthToken grant = personalGrant();
        // 120 seconds left counts as near expiry: authorize renews before handing out a session.
        giveMariaPersonal(grant, std::chrono::seconds(120));
        const Session s = syncWait(f->sessions->authorize(kMaria));
        const QList<SandboxServer::Request> renewals = requestsTo("/token");
        QCOMPARE(renewals.size(), 1);
        QCOMPARE(renewals[0].body,
                 oauth::refreshBody(oauth::Registration::fromConfig(), *grant.refreshToken));
        QVERIFY(s.personal);
        QVERIFY(s.token != grant.accessToken);
        const AccountRecord r = maria();
        QCOMPARE(textOf(r, accountKey::oauthAccessToken), s.token);
        QVERIFY(textOf(r, accountKey::oauthRefreshToken) != *grant.refreshToken);
        QVERIFY(f->sessions->holds(kMaria));
        // Saving is asynchronous, so the saved file is polled until it holds the new token.
        QTRY_VERIFY(
            QString::fromUtf8(syncWait(readSavedAccounts()).value_or(QByteArray())).contains(s.token));
        QVERIFY(f->lines.contains("🔄 Персональный токен аккаунта Мария Иванова обновлён"));
        QVERIFY(!consoleHas(s.token) && !consoleHas(*grant.refreshToken));
    }

    // A renewal the marketplace refuses: the account needs a new personal authorization and
    // goes on with its client credentials.
    void refusedRenewalFallsBackToClientCredentials() {
        storeMaria();
        const OAuthToken grant = personalGrant();
        // 60 seconds left forces a renewal attempt, which the revoked refresh tokens make fail.
        giveMariaPersonal(grant, std::chrono::seconds(60));
        f->sandbox.revokeRefreshTokens();
        const Session s = syncWait(f->sessions->authorize(kMaria));
        QVERIFY(!s.personal);
        QVERIFY(s.token != grant.accessToken);
        QCOMPARE(requestsTo("/token").size(), 2); // the refused renewal, then client credentials
        // After the refusal the second request is a client-credentials grant, which gives a
        // non-personal session.
        QVERIFY(requestsTo("/token")[1].body.startsWith("grant_type=client_credentials"));
        const AccountRecord r = maria();
        QVERIFY(!isTrue(r, accountKey::canSendMessages));
        QCOMPARE(textOf(r, accountKey::oauthAccessToken), QString());
        // The refusal clears the personal token to empty text, nulls the refresh token, and the
        // registry model's CanSendRole reports false.
        QVERIFY(r.at(accountKey::oauthRefreshToken).is_null());
        QVERIFY(!f->registry->data(f->registry->index(0), AccountRegistry::CanSendRole).toBool());
        QVERIFY(
            f->lines.contains("❌ Персональный токен аккаунта Мария Иванова не обновлён (400): нужна новая "
                              "персональная авторизация"));
    }

    // A personal token the marketplace refuses in the middle of the work is renewed, and the
    // work done again with the new one.
    void refusedPersonalTokenIsRenewedAndTheWorkRepeated() {
        storeMaria();
        const OAuthToken grant = personalGrant();
        // Twenty hours left: authorize returns the granted token without renewing.
        giveMariaPersonal(grant, std::chrono::hours(20));
        QCOMPARE(syncWait(f->sessions->authorize(kMaria)).token, grant.accessToken);
        // The sandbox now refuses the current tokens, so the first try of the work fails at the
        // profile request.
        f->sandbox.expireTokens();
        // The work returns the token it ran with, so the test can see the retry used a renewed
        // one.
        std::function<QCoro::Task<QString>(Session)> work = [](Session s) -> QCoro::Task<QString> {
            const boost::json::object profile = co_await avito::getUserInfo(s.token);
            co_return s.token;
        };
        // withSession must renew after the refusal and run the work again; the new token is stored
        // and the account can still send.
        const QString used = syncWait(f->sessions->withSession<QString>(kMaria, work));
        QVERIFY(used != grant.accessToken);
        QCOMPARE(textOf(maria(), accountKey::oauthAccessToken), used);
        QVERIFY(isTrue(maria(), accountKey::canSendMessages));
    }
};

// QTEST_MAIN provides the application and event loop that syncWait and the sandbox server run on.
QTEST_MAIN(TestOAuthFlow)
#include "tst_oauth_flow.moc"
