/*
 * Drives the accounts hub QML page inside one window that initTestCase loads once. Each test seeds
 * the saved account list through openHubWith, which writes it, rebuilds the fixture's registry,
 * routes to the hub, waits for loading to settle and waits for the expected number of cards.
 * Actions go through QML signals and methods invoked with QMetaObject, or through key clicks, and
 * QTRY and qWaitFor poll for effects that arrive later. The fixture, engine, window and singletons
 * such as ReplyTracker, ChatEvents and the notification service carry over between tests, so
 * several tests reset width, close dialogs or clear those singletons before they end.
 */
#include "../integration/accounts_fixture.h"
#include "../integration/notification_doubles.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "platform/account_vault.h"
#include "services/chat_events.h"
#include "services/notification_service.h"
#include "services/reply_tracker.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QFont>
#include <QQmlComponent>

// The hub's view against the sandbox: cards, empty state, the dialog.
class TestAccountsScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    // Destroyed in cleanupTestCase before the fixture, which reverses the order of creation.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Null until initTestCase loads the root; every test finds items in it and sends keys to it.
    QQuickWindow* m_window = nullptr;

    // Routes to "/accounts" and returns whatever page the window then shows, after waiting up to 5
    // s for its state's refreshing flag to drop.
    QQuickItem* openHub() {
        Router::instance().go("/accounts");
        QQuickItem* page = uitest::currentPage(m_window);
        auto* state = page->property("state").value<QObject*>();
        // The load starts with the page (refreshing is set at once); wait until it has settled.
        if (!QTest::qWaitFor([state] { return !state->property("refreshing").toBool(); }, 5000)) {
            // Only warns on timeout, so the caller carries on and its own checks report the
            // failure.
            qWarning("the hub did not finish loading");
        }
        return page;
    }
    // The hub's page exposes its logic object through a "state" property, read fresh on each call.
    QObject* hubState(QQuickItem* page) { return page->property("state").value<QObject*>(); }
    // Stores these accounts and opens the hub on them, refreshed.
    QQuickItem* openHubWith(const char* json, int cards) {
        // The write is awaited before freshRegistry, so the registry the hub then shows is built
        // after the new list is stored.
        syncWait(writeSavedAccounts(json));
        f->freshRegistry();
        QQuickItem* page = openHub();
        // With "[]" and 0 the condition holds as soon as no card is found; like openHub, a timeout
        // only warns.
        if (!QTest::qWaitFor([&] { return uitest::namedItems(page, "accountCard").size() == cards; }, 5000)) {
            qWarning("the hub shows %d cards", int(uitest::namedItems(page, "accountCard").size()));
        }
        return page;
    }
    // Opens the add dialog by emitting addAccountButton's clicked signal, not by a mouse event,
    // then waits up to 3 s for the dialog's opened property. The dialog is found under the page
    // and is returned even if it never opened.
    QObject* openAddDialog(QQuickItem* page) {
        QMetaObject::invokeMethod(page->findChild<QObject*>("addAccountButton"), "clicked");
        auto* dialog = page->findChild<QObject*>("addAccountDialog");
        if (!QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, 3000)) {
            qWarning("the add dialog did not open");
        }
        return dialog;
    }
    // Left edge in scene coordinates, so items with different parents can be compared for
    // left-to-right order.
    static qreal sceneX(QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); }

private Q_SLOTS:
    // Order matters: the fixture exists first, settings are initialised and awaited, and only then
    // is the root window loaded; a null window fails the whole run here.
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        syncWait(globalSettingsService().initialize());
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }
    // Engine first, so the QML objects go before the fixture they were built on.
    void cleanupTestCase() {
        m_engine.reset();
        f.reset();
    }

    // QtTest runs slots in declaration order, so this runs first among the tests; it uses openHub
    // directly and therefore sees the fixture's starting accounts, which these checks require to
    // be none.
    void emptyHubHasNoAllChatsToggle() {
        QQuickItem* page = openHub();
        QVERIFY(uitest::visibleTexts(page).contains("Нет добавленных аккаунтов"));
        QVERIFY(uitest::visibleTexts(page).contains(
            "Client ID и Client Secret выдаются в профиле Авито: Профиль → Для профессионалов → API"));
        // The toggle must be absent from the page, not merely found; exactly one emptyState item
        // is expected.
        QVERIFY(uitest::namedItems(page, "allChatsToggle").isEmpty());
        QVERIFY(uitest::namedItems(page, "emptyState").size() == 1);
    }

    // The secret is left empty on the shared state before the dialog opens, so the dialog starts
    // with one blank field.
    void dialogRefusesEmptyFieldsWithoutAskingThePeer() {
        QQuickItem* page = openHub();
        auto* state = page->property("state").value<QObject*>();
        state->setProperty("clientIdText", "demo_maria_client");
        state->setProperty("clientSecretText", "");
        QMetaObject::invokeMethod(uitest::namedItems(page, "addAccountButton").value(0), "clicked");
        auto* dialog = page->findChild<QObject*>("addAccountDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Cleared after the dialog is open, so only requests caused by pressing the button are
        // counted below.
        f->sandbox.clearRequests();
        // The button is searched from the window rather than the page.
        auto* add = m_window->contentItem()->window()->findChild<QQuickItem*>("addButton");
        QVERIFY(add);
        QMetaObject::invokeMethod(add, "clicked");
        // Refusals reach the user through the fixture's messages list, whose last entry is
        // checked.
        QCOMPARE(f->messages.last(), QString("Заполните все поля"));
        QVERIFY(dialog->property("visible").toBool());
        // No request reached the sandbox, so the empty field was caught before any call to the
        // peer.
        QVERIFY(f->sandbox.requests().isEmpty());
        // Closed so later tests find the dialog hidden.
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    void cardsShowTheirLines() {
        // The first account has an empty id, a phone and an empty email; the second has no id key,
        // is authorized, can send messages and has an email.
        syncWait(writeSavedAccounts(
            R"([{"clientId":"gone_1","clientSecret":"s","name":"Пустой id","id":"","email":"","phone":"+7 999"},)"
            R"({"clientId":"gone_2","clientSecret":"s","name":"Без id","isAuthorized":true,"email":"b@x.ru","canSendMessages":true}])"));
        f->freshRegistry();
        QQuickItem* page = openHub();
        QTRY_COMPARE(uitest::namedItems(page, "accountCard").size(), 2);
        const QList<QQuickItem*> cards = uitest::namedItems(page, "accountCard");
        const QStringList first = uitest::visibleTexts(cards[0]);
        // An empty id still shows the "ID: " prefix with nothing after it.
        QVERIFY(first.contains("ID: "));
        QVERIFY(first.contains("Не авторизован"));
        // The phone line gets its emoji prefix, and an empty email yields no email line at all.
        QVERIFY(first.contains("📱 +7 999"));
        QVERIFY(!first.join('|').contains("📧"));
        // Only the unauthorized card offers reauthorisation; the authorized one below has no
        // reauthButton.
        QCOMPARE(uitest::namedItems(cards[0], "reauthButton").size(), 1);
        const QStringList second = uitest::visibleTexts(cards[1]);
        // The second account has no id key, yet its line reads its client id.
        QVERIFY(second.contains("ID: gone_2"));
        QVERIFY(second.contains("Авторизован"));
        QVERIFY(second.contains("Может отправлять сообщения"));
        QVERIFY(second.contains("📧 b@x.ru"));
        QVERIFY(uitest::namedItems(cards[1], "reauthButton").isEmpty());

        // The all-chats toggle appears with accounts and flips the title.
        auto* toggle = uitest::namedItems(page, "allChatsToggle").value(0);
        QVERIFY(toggle);
        // The toggle's tip names the mode a click switches to, so it changes after each click.
        QCOMPARE(toggle->property("tip").toString(), QString("Показать все чаты"));
        QMetaObject::invokeMethod(toggle, "clicked");
        QCOMPARE(toggle->property("tip").toString(), QString("Показать аккаунты"));
        QVERIFY(uitest::visibleTexts(page).contains("Все чаты"));
        // Waits until allChatsView's item property is set, since the view's content appears after
        // the switch.
        QTRY_VERIFY(uitest::namedItems(page, "allChatsView").value(0)->property("item").value<QQuickItem*>());
        // A second click returns to the account cards so later tests find them.
        QMetaObject::invokeMethod(toggle, "clicked");
    }
    // The dialog opens on its first field; Enter in either field presses "Добавить": an
    // account already in the list is refused by name, a new one is added.
    void addDialogFocusAndEnter() {
        // The saved account has the same credentials that are typed next, so pressing Enter the
        // first time must be refused as a duplicate.
        QQuickItem* page = openHubWith(
            R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария"}])", 1);
        QObject* state = hubState(page);
        state->setProperty("clientIdText", "demo_maria_client");
        state->setProperty("clientSecretText", "demo_maria_secret");
        // Focus and key clicks only reach an active window, so activation is awaited before any
        // key is sent.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QObject* dialog = openAddDialog(page);
        auto* idField = m_window->findChild<QQuickItem*>("clientIdField");
        auto* secretField = m_window->findChild<QQuickItem*>("clientSecretField");
        QVERIFY(idField && secretField);
        QTRY_VERIFY(idField->hasActiveFocus());

        // The labels name the fields while they hold text.
        for (QQuickItem* field : {idField, secretField}) {
            auto* label = field->findChild<QQuickItem*>("fieldLabel");
            QVERIFY(label && label->isVisible());
            // The fields hold text because the state was filled before the dialog opened.
            QVERIFY(!field->property("text").toString().isEmpty());
        }

        // Buttons: "Отмена" first, not capitalised, then "Добавить".
        auto* cancel = m_window->findChild<QQuickItem*>("cancelButton");
        auto* add = m_window->findChild<QQuickItem*>("addButton");
        QCOMPARE(cancel->property("text").toString(), QString("Отмена"));
        // MixedCase means the button's font does not force capital letters.
        QCOMPARE(cancel->property("font").value<QFont>().capitalization(), QFont::MixedCase);
        QCOMPARE(add->property("text").toString(), QString("Добавить"));
        // Cancel must lie to the left of add.
        QVERIFY(sceneX(cancel) < sceneX(add));

        // Tab moves on through the fields to the buttons, and the button shows it has focus.
        QTest::keyClick(m_window, Qt::Key_Tab);
        QTRY_VERIFY(secretField->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_Tab);
        QTRY_VERIFY(cancel->hasActiveFocus());
        // The focused button's focusRing child becomes visible.
        QVERIFY(cancel->findChild<QQuickItem*>("focusRing")->isVisible());
        // Focus goes back to the id field, so the Return below is pressed in a field rather than
        // on the cancel button.
        idField->forceActiveFocus();

        f->messages.clear();
        // Return from the id field acts like pressing add.
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(f->messages.contains("Этот аккаунт уже добавлен"));
        // Refused: the dialog stays, saying why, for the user to correct the fields.
        QVERIFY(dialog->property("visible").toBool());
        QCOMPARE(hubState(page)->property("addError").toString(), QString("Этот аккаунт уже добавлен"));
        // The registry still holds one account, so nothing was added.
        QCOMPARE(f->registry->count(), 1);

        // New credentials on the shared state; openAddDialog clicks the button again while the
        // dialog is still open from the refusal.
        state->setProperty("clientIdText", "demo_alexey_client");
        state->setProperty("clientSecretText", "demo_alexey_secret");
        openAddDialog(page);
        secretField->forceActiveFocus();
        // Key_Enter from the secret field, after Key_Return from the id field above, so both keys
        // and both fields are covered.
        QTest::keyClick(m_window, Qt::Key_Enter);
        QTRY_COMPARE(f->registry->count(), 2);
        // A successful add closes the dialog, unlike the refusal.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(f->messages.join('|').contains("успешно добавлен"));
    }

    // Refused credentials: the dialog stays open with what was typed and says why in words,
    // never the raw answer; correcting a field clears the reason.
    void refusedCredentialsKeepTheDialog() {
        // No accounts saved; the sandbox must refuse these credentials, since the checks below
        // expect no account added and a reason shown.
        QQuickItem* page = openHubWith("[]", 0);
        QObject* state = hubState(page);
        state->setProperty("clientIdText", "demo_refused_client");
        state->setProperty("clientSecretText", "demo_refused_secret");
        QObject* dialog = openAddDialog(page);
        f->messages.clear();
        QMetaObject::invokeMethod(m_window->findChild<QQuickItem*>("addButton"), "clicked");
        // Waits for both the adding flag to drop and a message to arrive, so the request has
        // finished before the checks run.
        QTRY_VERIFY(!state->property("adding").toBool() && !f->messages.isEmpty());
        QVERIFY(dialog->property("visible").toBool());
        // The fields keep exactly what was typed after the refusal.
        QCOMPARE(m_window->findChild<QQuickItem*>("clientIdField")->property("text").toString(),
                 QString("demo_refused_client"));
        QCOMPARE(m_window->findChild<QQuickItem*>("clientSecretField")->property("text").toString(),
                 QString("demo_refused_secret"));
        auto* reason = m_window->findChild<QQuickItem*>("addErrorLabel");
        QVERIFY(reason && reason->isVisible());
        const QString shown = reason->property("text").toString();
        QVERIFY(!shown.isEmpty());
        // The message may carry a prefix, but it must end with the reason shown in the dialog.
        QVERIFY2(f->messages.last().endsWith(shown), qPrintable(f->messages.last()));
        // Neither the dialog's reason nor the message may contain the word "Exception".
        for (const QString& said : {shown, f->messages.last()}) {
            QVERIFY2(!said.contains("Exception"), qPrintable(said));
        }
        QCOMPARE(f->registry->count(), 0);

        // Editing a field must hide the reason at once; the check below does not wait.
        state->setProperty("clientSecretText", "demo_refused_secret2");
        QVERIFY(!reason->isVisible());
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // Each shop's card and its place in the side rail tell how many of its chats are new and
    // how many await a reply, in agreeing Russian. Reading a chat here takes it off the new
    // ones at once; it still awaits a reply.
    void cardsTellWhatAwaitsAReply() {
        // Two shops, so each card and rail entry can be checked against its own counts.
        QQuickItem* page = openHubWith(
            R"([{"clientId":"shop_a","clientSecret":"s","name":"А"},{"clientId":"shop_b","clientSecret":"s","name":"Б"}])",
            2);
        // 1200 px exceeds the 1100 px at which the shop rail appears.
        m_window->setWidth(1200);
        // Builds one chat: id "c<id>" with a last message "m<id>" in the given direction; more is
        // spliced into last_message. For example, chat(5, "in", R"(,"is_read":true)") gives
        // {"id":"c5","last_message":{"id":"m5","direction":"in","is_read":true}}. The two-argument
        // arg fills %2 and %3 in one call.
        const auto chat = [](int id, const char* direction, const char* more = "") {
            return json::decodeObject(
                QStringLiteral(R"({"id":"c%1","last_message":{"id":"m%1","direction":"%2"%3}})")
                    .arg(id)
                    .arg(QString::fromLatin1(direction), QString::fromLatin1(more))
                    .toUtf8());
        };
        // These singletons outlive each test, so earlier reads and pages are dropped before
        // counting.
        ChatEvents::instance().forgetReads();
        ReplyTracker::instance().clear();
        // Traced: c1, c2 and c5 are incoming, so three await a reply and c3, outgoing, does not;
        // c5 is already read, which leaves two new (c1, c2).
        ReplyTracker::instance().takePage(
            "shop_a", "А",
            {chat(1, "in"), chat(2, "in"), chat(3, "out"), chat(5, "in", R"(,"is_read":true)")});
        // Shop B has only an outgoing chat, so neither line appears on its card.
        ReplyTracker::instance().takePage("shop_b", "Б", {chat(4, "out")});
        const QList<QQuickItem*> cards = uitest::namedItems(page, "accountCard");
        QTRY_COMPARE(uitest::namedItems(cards[0], "awaitingLine").size(), 1);
        // The wording agrees with the number: "3 чата" and "2 новых чата" here, "1 новый чат"
        // after a read below.
        QVERIFY(uitest::visibleTexts(cards[0]).contains("3 чата ждут ответа"));
        QVERIFY(uitest::visibleTexts(cards[0]).contains("2 новых чата"));
        // The tray's tooltip tells both, the number on its icon first.
        QVERIFY(ReplyTracker::instance().toolTip().contains("\nА: новых 2, ждут ответа 3"));
        QVERIFY(uitest::namedItems(cards[1], "awaitingLine").isEmpty());
        QVERIFY(uitest::namedItems(cards[1], "unreadLine").isEmpty());
        auto* rail = m_window->findChild<QQuickItem*>("shopRail");
        QVERIFY(rail);
        QTRY_COMPARE(uitest::namedItems(rail, "shopRailEntry").size(), 2);
        QQuickItem* entry = uitest::namedItems(rail, "shopRailEntry").at(0);
        QCOMPARE(entry->property("unread").toInt(), 2);
        QCOMPARE(entry->property("awaiting").toInt(), 3);
        // The badge appears while new chats exist; the awaiting marker is checked too.
        QTRY_COMPARE(uitest::namedItems(entry, "shopRailBadge").size(), 1);
        QCOMPARE(uitest::namedItems(entry, "shopRailAwaiting").size(), 1);
        // Shop B's entry has no new chats, so it has no badge.
        QVERIFY(
            uitest::namedItems(uitest::namedItems(rail, "shopRailEntry").at(1), "shopRailBadge").isEmpty());

        // Publishing a read of c1 at m1 drops the new count to one at once, while awaiting stays
        // three because c1's last message is still incoming.
        ChatEvents::instance().publishRead("shop_a", "c1", {"m1", 0});
        QTRY_VERIFY(uitest::visibleTexts(cards[0]).contains("1 новый чат"));
        QVERIFY(uitest::visibleTexts(cards[0]).contains("3 чата ждут ответа"));
        QCOMPARE(entry->property("unread").toInt(), 1);

        // A fresh page turns c2 and c3 outgoing; with c1 already read, two chats remain counted as
        // awaiting and none as new.
        ReplyTracker::instance().takePage("shop_a", "А", {chat(1, "in"), chat(2, "out"), chat(3, "out")});
        QTRY_VERIFY(uitest::visibleTexts(cards[0]).contains("2 чата ждут ответа"));
        QTRY_VERIFY(uitest::namedItems(cards[0], "unreadLine").isEmpty());
        QTRY_VERIFY(uitest::namedItems(entry, "shopRailBadge").isEmpty());
        ReplyTracker::instance().clear();
        ChatEvents::instance().forgetReads();
        // Clearing the tracker and reads removes the awaiting line; the width then goes back to
        // 1000.
        QTRY_VERIFY(uitest::namedItems(cards[0], "awaitingLine").isEmpty());
        m_window->setWidth(1000);
    }

    // The hub's test notification says what became of it, as the settings' does.
    void hubTestNotificationSaysWhatHappened() {
        static NotificationRecord record; // the service keeps the backend
        // The backend and the sound player both record into the same record, which the checks
        // read.
        globalNotificationService().setBackend(std::make_unique<RecordingBackend>(record));
        globalNotificationService().setSoundPlayer(std::make_unique<RecordingPlayer>(record));
        QQuickItem* page = openHubWith(R"([{"clientId":"shop_a","clientSecret":"s","name":"А"}])", 1);
        QObject* hub = page->property("state").value<QObject*>();
        QVERIFY(hub);
        f->messages.clear();
        // The test notification is a method on the hub's state object.
        QMetaObject::invokeMethod(hub, "testNotification");
        QTRY_COMPARE(f->messages.value(0), QString("Тестовое уведомление отправлено"));
        // Exactly one notification was shown by the first call.
        QCOMPARE(record.shown.size(), 1);
        // A non-empty showFails makes the next show fail, and its text must appear after the colon
        // in the message.
        record.showFails = QStringLiteral("сервер уведомлений не ответил");
        QMetaObject::invokeMethod(hub, "testNotification");
        QTRY_COMPARE(f->messages.value(1),
                     QString("Тестовое уведомление не показано: сервер уведомлений не ответил"));
        // The failed show adds nothing to the record.
        QCOMPARE(record.shown.size(), 1);
        // Cleared so the shared record does not fail later shows.
        record.showFails.clear();
    }

    // Wider than 1100 px the shops stand in a rail on the left; one click on the hub opens that
    // shop's chats, and on its chat list switches to the other shop's.
    void shopRailSwitchesShop() {
        QQuickItem* page = openHubWith(
            R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария"},)"
            R"({"clientId":"demo_alexey_client","clientSecret":"demo_alexey_secret","name":"Алексей"}])",
            2);
        // Above 1100 px, so the rail is shown.
        m_window->setWidth(1200);
        auto* rail = m_window->findChild<QQuickItem*>("shopRail");
        QVERIFY(rail);
        QTRY_VERIFY(rail->isVisible());
        QTRY_COMPARE(uitest::namedItems(rail, "shopRailEntry").size(), 2);
        // The page begins at or right of the rail's width, so the rail does not cover it.
        QVERIFY(sceneX(page) >= rail->width());
        // From the hub, a click on the second entry opens that shop's chat list and makes it
        // current.
        QMetaObject::invokeMethod(uitest::namedItems(rail, "shopRailEntry").at(1), "clicked");
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("ChatListScreen"));
        QCOMPARE(uitest::currentPage(m_window)->property("args").toMap().value("account").toString(),
                 QString("demo_alexey_client"));
        QCOMPARE(f->registry->currentClientId(), QString("demo_alexey_client"));
        // From the chat list, a click on the first entry switches the shown account.
        QMetaObject::invokeMethod(uitest::namedItems(rail, "shopRailEntry").at(0), "clicked");
        QTRY_COMPARE(uitest::currentPage(m_window)->property("args").toMap().value("account").toString(),
                     QString("demo_maria_client"));
        // The stack stays at two pages, the hub and one chat list, so switching replaced the list
        // rather than pushing another.
        QCOMPARE(uitest::stackDepth(m_window), 2);

        m_window->setWidth(1000);
        // Below 1100 px the rail hides.
        QTRY_VERIFY(!rail->isVisible());
        // Back to the hub so later tests start there.
        Router::instance().go("/accounts");
    }

    // Removing asks first; "Отмена" keeps the account, "Удалить" removes that one only.
    void removeAsksBeforeRemoving() {
        QQuickItem* page = openHubWith(R"([{"clientId":"gone_1","clientSecret":"s","name":"Первый"},)"
                                       R"({"clientId":"gone_2","clientSecret":"s","name":"Второй"}])",
                                       2);
        auto* dialog = page->findChild<QObject*>("removeAccountDialog");
        QVERIFY(dialog);
        // Looks up the second card afresh on each call, emits its remove button's clicked signal
        // and waits for the confirmation dialog to open.
        auto askToRemoveSecond = [&] {
            QQuickItem* card = uitest::namedItems(page, "accountCard").value(1);
            QMetaObject::invokeMethod(uitest::namedItems(card, "removeButton").value(0), "clicked");
            QTRY_VERIFY(dialog->property("opened").toBool());
        };
        f->messages.clear();
        askToRemoveSecond();
        // The question names the account being removed.
        QCOMPARE(m_window->findChild<QQuickItem*>("confirmQuestion")->property("text").toString(),
                 QString("Удалить аккаунт Второй?"));
        auto* cancel = m_window->findChild<QQuickItem*>("confirmCancelButton");
        auto* confirm = m_window->findChild<QQuickItem*>("confirmButton");
        QCOMPARE(cancel->property("text").toString(), QString("Отмена"));
        QCOMPARE(confirm->property("text").toString(), QString("Удалить"));
        QVERIFY(sceneX(cancel) < sceneX(confirm));
        // Asking alone removes nothing.
        QCOMPARE(f->registry->count(), 2);

        QMetaObject::invokeMethod(cancel, "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // A short pause gives any late removal time to show before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(f->registry->count(), 2);
        // Cancelling shows no message.
        QVERIFY(f->messages.isEmpty());

        askToRemoveSecond();
        QMetaObject::invokeMethod(confirm, "clicked");
        QTRY_COMPARE(f->registry->count(), 1);
        // Only the second account went; the first keeps its name.
        QCOMPARE(f->registry->nameOf("gone_1"), QString("Первый"));
        QTRY_VERIFY(f->messages.contains("Аккаунт Второй удален"));
    }

    // At the window's smallest width the title stays whole; the actions that do not fit
    // beside it are in the overflow menu, and at full width every action is on the bar.
    void titleStaysVisibleWhenNarrow() {
        QQuickItem* page = openHubWith(R"([{"clientId":"gone_1","clientSecret":"s","name":"Первый"}])", 1);
        QQuickItem* bar = uitest::namedItems(page, "hubTitleBar").value(0);
        QVERIFY(bar);
        auto* title = bar->findChild<QQuickItem*>("titleLabel");
        auto* overflow = bar->findChild<QQuickItem*>("overflowButton");
        QVERIFY(bar && title && overflow);
        // Counts visible ToolButtons in the bar other than the overflow button; each bool adds as
        // 0 or 1.
        auto visibleActions = [bar] {
            int n = 0;
            for (QQuickItem* b : bar->findChildren<QQuickItem*>()) {
                n += b->inherits("QQuickToolButton") && b->isVisible() && b->objectName() != "overflowButton";
            }
            return n;
        };
        QVERIFY(!overflow->isVisible());
        // At the starting width all nine actions sit on the bar and the overflow button is hidden.
        QCOMPARE(visibleActions(), 9);

        m_window->setWidth(800);
        // Waits for the bar to follow the narrowed window before measuring.
        QTRY_COMPARE(bar->width(), 800.0);
        QVERIFY(overflow->isVisible());
        QCOMPARE(title->property("text").toString(), QString("Аккаунты Авито"));
        // The title is not elided: its width reaches its implicit width, with 0.5 px allowed for
        // rounding.
        QVERIFY(title->width() >= title->property("implicitWidth").toReal() - 0.5);
        const qreal titleRight = sceneX(title) + title->width();
        // Every visible tool button, the overflow button included, starts right of the title's
        // end.
        for (QQuickItem* b : bar->findChildren<QQuickItem*>()) {
            if (b->inherits("QQuickToolButton") && b->isVisible()) {
                QVERIFY2(sceneX(b) >= titleRight, qPrintable(b->property("tip").toString()));
            }
        }
        const int onBar = visibleActions();
        QVERIFY(onBar < 9);
        // Every action is reachable: on the bar or in the menu, never both.
        auto* menu = page->findChild<QObject*>("overflowMenu");
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        QStringList entries;
        for (QQuickItem* item : menu->findChildren<QQuickItem*>()) {
            if (item->inherits("QQuickMenuItem") && item->isVisible()) {
                entries << item->property("text").toString();
            }
        }
        // Menu entries plus actions left on the bar make nine, so each action is in exactly one
        // place.
        QCOMPARE(entries.size() + onBar, 9);
        QVERIFY(entries.contains("Профиль пользователя"));
        // The add action stays on the bar even at this width.
        QVERIFY(!entries.contains("Добавить аккаунт"));
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());

        // The window is left at 1200 px after this test.
        m_window->setWidth(1200);
        QTRY_VERIFY(!overflow->isVisible());
    }

    // A card whose refresh failed says so, with the error; a refreshed one does not.
    void cardTellsAFailedRefresh() {
        QQuickItem* page = openHubWith(
            R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария"},)"
            R"({"clientId":"gone_3","clientSecret":"s","name":"Старый"}])",
            2);
        // The error is read from the registry's RefreshErrorRole for the second account, which
        // must have failed to refresh.
        const QString error =
            f->registry->data(f->registry->index(1), AccountRegistry::RefreshErrorRole).toString();
        QVERIFY(!error.isEmpty());
        QVERIFY(
            f->registry->data(f->registry->index(0), AccountRegistry::RefreshErrorRole).toString().isEmpty());
        const QList<QQuickItem*> cards = uitest::namedItems(page, "accountCard");
        QVERIFY(uitest::namedItems(cards[0], "refreshErrorLine").isEmpty());
        // The card shows a fixed prefix followed by the registry's own error text.
        QVERIFY(uitest::visibleTexts(cards[1]).contains("Не удалось обновить: " + error));
    }

    // An account without a user id (its profile never answered) cannot be watched for new
    // messages, and its card says so; a refreshed account's card does not.
    void cardTellsNotificationsNeedAUserId() {
        // Both accounts start with an empty id; the first must gain one from refreshing, the
        // second must not.
        QQuickItem* page = openHubWith(
            R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария","id":""},)"
            R"({"clientId":"gone_4","clientSecret":"s","name":"Без профиля","id":"","isAuthorized":true}])",
            2);
        QVERIFY(!f->registry->data(f->registry->index(0), AccountRegistry::UserIdRole).toString().isEmpty());
        QVERIFY(f->registry->data(f->registry->index(1), AccountRegistry::UserIdRole).toString().isEmpty());
        const QList<QQuickItem*> cards = uitest::namedItems(page, "accountCard");
        // Polled, since the line on the first card may only disappear once its id arrives.
        QTRY_VERIFY(uitest::namedItems(cards[0], "noUserIdLine").isEmpty());
        QCOMPARE(uitest::namedItems(cards[1], "noUserIdLine").size(), 1);
        QVERIFY(uitest::visibleTexts(cards[1]).contains("Уведомления недоступны: нет ID пользователя"));
        QVERIFY(!uitest::visibleTexts(cards[0]).contains("Уведомления недоступны: нет ID пользователя"));
    }

    // The account selector shows the current account and switches it from its menu.
    void accountSelectorSwitchesTheCurrentAccount() {
        // The returned page is not needed; only the two saved accounts are.
        openHubWith(R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария"},)"
                    R"({"clientId":"gone_4","clientSecret":"s","name":"Второй"}])",
                    2);
        // Builds a standalone selector from inline QML in the window's engine; a creation failure
        // reports the component's errors.
        QQmlComponent component(m_engine.get());
        component.setData("import Quillo\nAccountSelector {}", QUrl());
        // The unique_ptr deletes the selector when the test returns; setParentItem only places it
        // in the window's scene.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* selector = qobject_cast<QQuickItem*>(object.get());
        selector->setParentItem(m_window->contentItem());
        f->registry->setCurrentClientId("demo_maria_client");
        auto* name = selector->findChild<QQuickItem*>("currentAccountName");
        // The shown name follows the registry's current name.
        QTRY_COMPARE(name->property("text").toString(), f->registry->currentName());
        QVERIFY(!f->registry->currentName().isEmpty());

        QMetaObject::invokeMethod(selector, "clicked");
        auto* menu = selector->findChild<QObject*>("accountMenu");
        QTRY_VERIFY(menu->property("opened").toBool());
        QList<QQuickItem*> entries;
        // The menu's entries are fetched one by one through itemAt up to its count.
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            entries << item;
        }
        QCOMPARE(entries.size(), 2);
        QQuickItem* second = nullptr;
        for (QQuickItem* e : entries) {
            // Exactly the entry whose text matches the shown name is checked.
            QCOMPARE(e->property("checked").toBool(),
                     e->property("text").toString() == name->property("text").toString());
            if (e->property("text").toString() == "Второй") {
                second = e;
            }
        }
        QVERIFY(second);
        // Triggering the entry changes the current client id at once, as the unpolled check shows;
        // the name label follows later.
        QMetaObject::invokeMethod(second, "triggered");
        QCOMPARE(f->registry->currentClientId(), QString("gone_4"));
        QTRY_COMPARE(name->property("text").toString(), QString("Второй"));
    }
};

// QTEST_MAIN builds the application and runs the slots in declaration order; the moc include below
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestAccountsScreen)
#include "tst_accounts_screen.moc"
