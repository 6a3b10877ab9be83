// The personal-authorization screen offscreen: what it shows, its actions and its way back.
#include "../integration/accounts_fixture.h"
#include "../integration/oauth_browser.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "providers/url_launcher.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

// Drives the authorization screen inside the real QML window, with the fixture's sandbox as the
// marketplace, and replaces the URL launcher with a stub so no real browser ever opens.
class TestOAuthScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    // Owns the engine that loaded the window; cleanupTestCase resets it before the fixture.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    // Value the stub launcher returns as its success flag: false makes "Открыть в браузере" fail
    // and show the error card, true makes it succeed.
    bool m_browser = false;
    // Every address handed to the launcher, in order; tests compare last() with the screen's
    // authorization URL.
    QStringList m_launched;

    // First item with that objectName under page, or nullptr when there is none, because value(0)
    // on an empty list gives a null pointer; the errorCard checks rely on that.
    QQuickItem* item(QQuickItem* page, const char* name) { return uitest::namedItems(page, name).value(0); }
    // Dereferences without a check, so it may only be called after
    // storeMariaWithSandboxRegistration has put the account in the registry.
    const AccountRecord& maria() { return *f->registry->find("demo_maria_client"); }

    // Мария stored and read; the program's registration pointed at the sandbox's pages.
    void storeMariaWithSandboxRegistration() {
        // AppConfig is a process-wide singleton, so these values stay for every later test,
        // including the clientSecret set in initTestCase, which is overwritten here.
        AppConfig& config = AppConfig::instance();
        config.authUrl = f->sandbox.baseUrl() + "/oauth";
        config.redirectUri = f->sandbox.baseUrl() + "/oauth/callback.php";
        config.clientId = f->sandbox.demoApplication().clientId;
        config.clientSecret = f->sandbox.demoApplication().clientSecret;
        // Added to the registry the views already show (a new registry would leave them behind).
        if (!f->registry->find("demo_maria_client"))
            QCOMPARE(syncWait(f->registry->_addAccountWithInfo("demo_maria_client", "demo_maria_secret")),
                     AccountRegistry::AddResult::Added);
        // Waits for the monitor to settle after the account is added (or found), so the screen is
        // not opened while that work is still running.
        QTRY_VERIFY(f->monitor->isIdle());
        // Returns to the hub so the caller's pushForResult opens the screen on top of the accounts
        // page, where the sign-in test expects to land after it closes.
        Router::instance().go("/accounts");
    }
    // Opens the screen for Мария from the hub and signs in in the browser as `seller`; the code
    // is in the field, not yet exchanged.
    QQuickItem* openAndSignIn(const QString& seller) {
        // Gives up after 5 s and returns nullptr, so the caller's QVERIFY(page) fails cleanly
        // instead of dereferencing a missing page.
        if (!QTest::qWaitFor([this] { return uitest::currentPageName(m_window) == "OAuthScreen"; }, 5000))
            return nullptr;
        QQuickItem* page = uitest::currentPage(m_window);
        QObject* state = page->property("state").value<QObject*>();
        // Runs the sandbox's consent pages for the given seller with the URL this screen built,
        // and gets back the redirect the browser would reach.
        const QString redirect =
            oauthBrowser::allow(f->sandbox, state->property("authorizationUrl").toString(), seller);
        // The whole redirect text goes into the field, as a user would paste it; exchangeButton
        // has not been clicked yet.
        item(page, "codeField")->setProperty("text", redirect);
        return page;
    }

private Q_SLOTS:
    // Order matters: the fixture and settings come first, and the launcher stub is in place before
    // loadRoot, so every launch from the window reaches the stub.
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        syncWait(globalSettingsService().initialize());
        AppConfig::instance().clientSecret = QStringLiteral("secret");
        // Records the address and reports m_browser as the result, so each test decides whether
        // the browser "opened".
        urlLauncher::setHandler([this](const QString& address) {
            m_launched << address;
            return m_browser;
        });
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }
    void cleanupTestCase() {
        // The handler captures this, so it is removed before the engine and fixture are destroyed.
        urlLauncher::setHandler(nullptr);
        m_engine.reset();
        f.reset();
    }

    void showsItsStepsAndActs() {
        Router::instance().go("/accounts");
        QVariant result = QStringLiteral("untouched");
        bool closed = false;
        const QVariantMap args{{QStringLiteral("account"), QStringLiteral("demo_maria_client")}};
        // Named: the coroutine reaches its captures through the lambda, which must outlive it.
        const auto open = [&]() -> QCoro::Task<> {
            result = co_await Router::instance().pushForResult(QStringLiteral("OAuthScreen"), args);
            closed = true;
        };
        // The task starts here and is kept in `opened` until the end of the test, so the suspended
        // coroutine and its lambda stay alive while the screen is open.
        auto opened = open();
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("OAuthScreen"));
        QQuickItem* page = uitest::currentPage(m_window);
        const QStringList texts = uitest::visibleTexts(page);
        for (const QString& text : QStringList{
                 "Авторизация Авито", "Для отправки сообщений нужна персональная авторизация",
                 "Шаг 1: Откройте ссылку для авторизации",
                 "Нажмите кнопку ниже, чтобы открыть страницу авторизации Авито в браузере.",
                 "Открыть в браузере", "Шаг 2: Введите код авторизации",
                 "После авторизации в браузере вы получите код. Вставьте его в поле ниже.", "Код авторизации",
                 "Авторизоваться", "Информация", "• Персональная авторизация позволяет отправлять сообщения",
                 "• Токен сохраняется и автоматически обновляется",
                 "• Вы можете отменить авторизацию в настройках Авито"}) {
            // QVERIFY2 prints the text that is missing, so a failure names the exact string.
            QVERIFY2(texts.contains(text), qPrintable(text));
        }
        // Before any action fails there is no error card at all, not just a hidden one.
        QVERIFY(item(page, "errorCard") == nullptr);
        QObject* state = page->property("state").value<QObject*>();
        const QString url = state->property("authorizationUrl").toString();
        // The URL must be the configured authUrl with response_type=code as its first query
        // parameter.
        QVERIFY(url.startsWith(AppConfig::instance().authUrl + "?response_type=code&"));

        // Emits the button's clicked signal directly instead of simulating a mouse press.
        QMetaObject::invokeMethod(item(page, "copyUrlButton"), "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), url);
        QTRY_COMPARE(f->messages.last(), QString("URL скопирован в буфер обмена"));

        m_browser = false;
        QMetaObject::invokeMethod(item(page, "openBrowserButton"), "clicked");
        // The launcher gets the same address the clipboard got, even when opening fails.
        QCOMPARE(m_launched.last(), url);
        QTRY_VERIFY(item(page, "errorCard"));
        QCOMPARE(item(page, "errorText")->property("text").toString(), QString("Не удалось открыть браузер"));

        // The button asks for the code; the address stays the same while the screen is open.
        QMetaObject::invokeMethod(item(page, "exchangeButton"), "clicked");
        // Checked without QTRY: the empty-code message replaces the error text at once, in the
        // card the failed launch already showed.
        QCOMPARE(item(page, "errorText")->property("text").toString(), QString("Введите код авторизации"));
        m_browser = true;
        QMetaObject::invokeMethod(item(page, "openBrowserButton"), "clicked");
        QCOMPARE(m_launched.last(), url);
        // A successful second launch keeps the same URL, so the address is built once per opening
        // and not per click.
        QCOMPARE(state->property("authorizationUrl").toString(), url);

        // Back closes without a result.
        QMetaObject::invokeMethod(page->property("header").value<QObject*>(), "backClicked");
        // Back ends the coroutine, and pushForResult yields an invalid QVariant, meaning "no
        // result".
        QTRY_VERIFY(closed);
        QVERIFY(!result.isValid());
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));

        // Each opening has a new state.
        auto again = Router::instance().pushForResult("OAuthScreen", {});
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("OAuthScreen"));
        QObject* second = uitest::currentPage(m_window)->property("state").value<QObject*>();
        QVERIFY(second->property("authorizationUrl").toString() != url);
        Router::instance().pop();
        // Pop first, then wait for the task to finish, so it completes before the test function
        // returns.
        syncWait(std::move(again));
    }

    // Signed in as another seller: the screen names both users, stays open and records nothing.
    void anotherUserIsRefusedOnTheScreen() {
        storeMariaWithSandboxRegistration();
        // Snapshot of the stored account, compared byte for byte after the refused exchange to
        // show nothing was written.
        const QByteArray before = encodeAccounts({maria()});
        bool closed = false;
        const QVariantMap args{{QStringLiteral("account"), QStringLiteral("demo_maria_client")}};
        const auto open = [&]() -> QCoro::Task<> {
            co_await Router::instance().pushForResult(QStringLiteral("OAuthScreen"), args);
            closed = true;
        };
        auto opened = open();
        // Signs in as the other seller, so the code belongs to a user different from the account's
        // owner.
        QQuickItem* page = openAndSignIn("demo_alexey_client");
        QVERIFY(page);
        QObject* state = page->property("state").value<QObject*>();
        QMetaObject::invokeMethod(item(page, "exchangeButton"), "clicked");
        QTRY_VERIFY(item(page, "errorCard"));
        // Waits for the exchange to end before reading the error, so the text is final and not a
        // partly updated state.
        QTRY_VERIFY(!state->property("busy").toBool());
        const QString error = item(page, "errorText")->property("text").toString();
        QVERIFY2(
            error.startsWith("Вошёл пользователь «Алексей Петров» (ID 10000002), а эта карточка принадлежит "
                             "пользователю «Мария Иванова» (ID 10000001)."),
            qPrintable(error));
        // The button's label is back to its idle text, so the user can try again.
        QCOMPARE(item(page, "exchangeButton")->property("text").toString(), QString("Авторизоваться"));
        QCOMPARE(encodeAccounts({maria()}), before);
        // The refusal keeps the screen open; only the pop below closes it.
        QVERIFY(!closed);
        QCOMPARE(uitest::currentPageName(m_window), QString("OAuthScreen"));
        Router::instance().pop();
        QTRY_VERIFY(closed);
    }

    // A chat opened over the screen during the exchange (a notification's tap) is left alone:
    // the token set is recorded at once, and the screen hands it to the hub when it is shown again.
    void resultReachesTheHubWhateverPageIsOnTop() {
        storeMariaWithSandboxRegistration();
        QVariant result;
        bool closed = false;
        const QVariantMap args{{QStringLiteral("account"), QStringLiteral("demo_maria_client")}};
        const auto open = [&]() -> QCoro::Task<> {
            result = co_await Router::instance().pushForResult(QStringLiteral("OAuthScreen"), args);
            closed = true;
        };
        auto opened = open();
        QQuickItem* page = openAndSignIn("demo_maria_client");
        QVERIFY(page);
        // Delays the sandbox's token answer by 400 ms, so the chat can be pushed while the
        // exchange is still running.
        SandboxServer::Override late;
        late.delayMs = 400;
        f->sandbox.setOverride("POST", "/token", late);
        QMetaObject::invokeMethod(item(page, "exchangeButton"), "clicked");
        // As a notification's tap opens its chat.
        Router::instance().push(QStringLiteral("ChatScreen"),
                                {{QStringLiteral("chatId"), QStringLiteral("u2i-x")},
                                 {QStringLiteral("account"), QStringLiteral("demo_maria_client")}});
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("ChatScreen"));
        // The account gains the send-messages flag while the chat is still on top, so the token
        // set is stored without waiting for the screen to be shown.
        QTRY_VERIFY(isTrue(maria(), accountKey::canSendMessages));
        // Still the chat: the screen finished its exchange without popping the page above it.
        QCOMPARE(uitest::currentPageName(m_window), QString("ChatScreen"));
        QVERIFY(!closed);
        // Popping the chat shows the screen again, and only then does it close with its result.
        Router::instance().pop();
        QTRY_VERIFY(closed);
        // The result handed back carries the same access token that was stored on the account.
        QCOMPARE(result.toMap().value("access_token").toString(),
                 textOf(maria(), accountKey::oauthAccessToken));
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));
        // Clears the delay so no later test waits on the token endpoint.
        f->sandbox.clearOverrides();
    }
};

// Generates main(), which runs the private slots in the order they are declared.
QTEST_MAIN(TestOAuthScreen)
#include "tst_oauth_screen.moc"
