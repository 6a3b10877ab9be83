#include "../integration/accounts_fixture.h"
#include "core/sync_wait.h"
#include "platform/account_vault.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

// The hub's view against the sandbox: cards, empty state, the dialog.
class TestAccountsScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QQuickItem* openHub() {
        Router::instance().go("/accounts");
        QQuickItem* page = uitest::currentPage(m_window);
        auto* state = page->property("state").value<QObject*>();
        // The load starts with the page (refreshing is set at once); wait until it has settled.
        if (!QTest::qWaitFor([state] { return !state->property("refreshing").toBool(); }, 5000)) {
            qWarning("the hub did not finish loading");
        }
        return page;
    }
private Q_SLOTS:
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        syncWait(globalSettingsService().initialize());
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }
    void cleanupTestCase() {
        m_engine.reset();
        f.reset();
    }

    void emptyHubHasNoAllChatsToggle() {
        QQuickItem* page = openHub();
        QVERIFY(uitest::visibleTexts(page).contains("Нет добавленных аккаунтов"));
        QVERIFY(uitest::namedItems(page, "allChatsToggle").isEmpty());
        QVERIFY(uitest::namedItems(page, "emptyState").size() == 1);
    }

    void dialogRefusesEmptyFieldsWithoutAskingThePeer() {
        QQuickItem* page = openHub();
        auto* state = page->property("state").value<QObject*>();
        state->setProperty("clientIdText", "demo_maria_client");
        state->setProperty("clientSecretText", "");
        QMetaObject::invokeMethod(uitest::namedItems(page, "addAccountButton").value(0), "clicked");
        auto* dialog = page->findChild<QObject*>("addAccountDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        f->sandbox.clearRequests();
        auto* add = m_window->contentItem()->window()->findChild<QQuickItem*>("addButton");
        QVERIFY(add);
        QMetaObject::invokeMethod(add, "clicked");
        QCOMPARE(f->messages.last(), QString("Заполните все поля"));
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(f->sandbox.requests().isEmpty());
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    void cardsShowTheirLines() {
        syncWait(writeSavedAccounts(
            R"([{"clientId":"gone_1","clientSecret":"s","name":"Пустой id","id":"","email":"","phone":"+7 999"},)"
            R"({"clientId":"gone_2","clientSecret":"s","name":"Без id","isAuthorized":true,"email":"b@x.ru","canSendMessages":true}])"));
        f->freshRegistry();
        QQuickItem* page = openHub();
        QTRY_COMPARE(uitest::namedItems(page, "accountCard").size(), 2);
        const QList<QQuickItem*> cards = uitest::namedItems(page, "accountCard");
        const QStringList first = uitest::visibleTexts(cards[0]);
        QVERIFY(first.contains("ID: "));
        QVERIFY(first.contains("Не авторизован"));
        QVERIFY(first.contains("📱 +7 999"));
        QVERIFY(!first.join('|').contains("📧"));
        QCOMPARE(uitest::namedItems(cards[0], "reauthButton").size(), 1);
        const QStringList second = uitest::visibleTexts(cards[1]);
        QVERIFY(second.contains("ID: gone_2"));
        QVERIFY(second.contains("Авторизован"));
        QVERIFY(second.contains("Может отправлять сообщения"));
        QVERIFY(second.contains("📧 b@x.ru"));
        QVERIFY(uitest::namedItems(cards[1], "reauthButton").isEmpty());

        // The all-chats toggle appears with accounts and flips the title.
        auto* toggle = uitest::namedItems(page, "allChatsToggle").value(0);
        QVERIFY(toggle);
        QCOMPARE(toggle->property("tip").toString(), QString("Показать все чаты"));
        QMetaObject::invokeMethod(toggle, "clicked");
        QCOMPARE(toggle->property("tip").toString(), QString("Показать аккаунты"));
        QVERIFY(uitest::visibleTexts(page).contains("Все чаты"));
        QMetaObject::invokeMethod(toggle, "clicked");
    }
};

QTEST_MAIN(TestAccountsScreen)
#include "tst_accounts_screen.moc"
