// The inbox as the user sees it, against the sandbox: the hub's all-chats view with its
// chips, cards and footer, the keyboard, "/messages" leading to the same inbox, a chat opened
// from it read and answered with its own account, and open views following new messages.
#include "../integration/accounts_fixture.h"
#include "core/sync_wait.h"
#include "features/chats/chat_list_screen.h"
#include "features/chats/chat_screen.h"
#include "features/inbox/all_chats_screen.h"
#include "platform/account_vault.h"
#include "services/chat_events.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kMaria = QStringLiteral("demo_maria_client");
const QString kAlexey = QStringLiteral("demo_alexey_client");

} // namespace

class TestInboxScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QQuickItem* page() { return uitest::currentPage(m_window); }
    QQuickItem* stack() { return m_window->findChild<QQuickItem*>(QStringLiteral("pageStack")); }
    void settle() { QTRY_VERIFY(!stack()->property("busy").toBool()); }
    template <typename T> T* stateOf(QQuickItem* item) {
        return item ? qobject_cast<T*>(item->property("state").value<QObject*>()) : nullptr;
    }
    QString userIdOf(const QString& clientId) {
        return QString::number(f->seller(clientId).profile.value("id").toInteger());
    }
    // A card of a list by its place, scrolled into view and built.
    QQuickItem* card(QQuickItem* list, const QString& name, int position) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, position), Q_ARG(int, 0));
        QQuickItem* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QQuickItem* c : uitest::namedItems(list, name)) {
                if (c->property("index").toInt() == position)
                    found = c;
            }
            return found != nullptr;
        });
        return found;
    }
    void tap(QQuickItem* item) {
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    AllChatsScreenState* openHubAllChats() {
        Router::instance().go("/accounts");
        settle();
        auto* toggle = uitest::namedItems(page(), "allChatsToggle").value(0);
        if (!toggle)
            return nullptr;
        QMetaObject::invokeMethod(toggle, "clicked");
        QQuickItem* view = nullptr;
        (void)QTest::qWaitFor([&] {
            auto* loader = uitest::namedItems(page(), "allChatsView").value(0);
            view = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
            return view != nullptr;
        });
        auto* state = stateOf<AllChatsScreenState>(view);
        if (state)
            (void)QTest::qWaitFor([state] { return !state->loading(); }, 15000);
        return state;
    }
    QQuickItem* allChatsView() {
        auto* loader = uitest::namedItems(page(), "allChatsView").value(0);
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        f->sandbox.setChatCount(kMaria, 100);
        f->sandbox.setChatCount(kAlexey, 30);
        QJsonArray list;
        for (const QString& id : {kMaria, kAlexey}) {
            const SandboxServer::Seller& s = f->seller(id);
            list.append(QJsonObject{{"clientId", s.clientId},
                                    {"clientSecret", s.clientSecret},
                                    {"name", s.profile.value("name").toString()}});
        }
        syncWait(writeSavedAccounts(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        f->freshRegistry();
        syncWait(f->registry->_loadAccounts());
        syncWait(globalSettingsService().initialize());
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
        // Below the two-pane width: a chosen chat opens as a page over its list.
        m_window->setWidth(1000);
    }
    void cleanupTestCase() {
        Router::instance().go("/accounts");
        m_engine.reset();
        f.reset();
    }
    void init() {
        f->freshSessions();
        f->sandbox.clearOverrides();
        f->sandbox.clearRequests();
        f->lines.clear();
    }

    void hubShowsEveryAccountsChats() {
        AllChatsScreenState* state = openHubAllChats();
        QVERIFY(state);
        QQuickItem* view = allChatsView();
        QCOMPARE(state->shownCount(), 130);
        // "Все аккаунты" and one chip per account.
        QStringList chips;
        for (QQuickItem* c : uitest::namedItems(view, "accountChip"))
            chips << c->property("label").toString();
        QCOMPARE(chips, (QStringList{"Все аккаунты", "Мария Иванова", "Алексей Петров"}));
        // Each card names its account where the chat list shows the id.
        QQuickItem* list = uitest::namedItems(view, "chatList").value(0);
        QQuickItem* first = card(list, "chatCard", 0);
        QVERIFY(first);
        const QString account =
            state->chats()->data(state->chats()->index(0), ChatListModel::AccountLabelRole).toString();
        QVERIFY(uitest::visibleTexts(first).contains(account));
        QVERIFY(!uitest::visibleTexts(first).join('|').contains("ID: "));
        // Narrowed by a chip, tapped.
        for (QQuickItem* c : uitest::namedItems(view, "accountChip")) {
            if (c->property("label").toString() == "Алексей Петров")
                tap(c);
        }
        QCOMPARE(state->selectedAccount(), kAlexey);
        QCOMPARE(state->shownCount(), 30);
        state->chooseAccount("all");
        // The footer's button at the end; reaching the end reads Мария's page 2. Until then the
        // counts say they cover the loaded chats only.
        QVERIFY(state->canLoadMore());
        QTRY_COMPARE(uitest::namedItems(view, "loadMoreButton").size(), 1);
        QQuickItem* note = uitest::namedItems(view, "loadedOnlyNote").value(0);
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->property("text").toString(), QString("по загруженным чатам"));
        QQuickItem* last = card(list, "chatCard", state->shownCount() - 1);
        QVERIFY(last);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY_WITH_TIMEOUT(!state->canLoadMore(), 10000);
        QTRY_COMPARE(uitest::namedItems(view, "loadMoreFooter").size(), 0);
        QVERIFY(!note->isVisible());
        QVERIFY(f->lines.contains("Загружаем следующую страницу для аккаунта: Мария Иванова"));
    }

    void keyboardFindsAndOpensAChat() {
        AllChatsScreenState* state = openHubAllChats();
        QVERIFY(state);
        QQuickItem* view = allChatsView();
        QQuickItem* field = uitest::namedItems(view, "searchField").value(0);
        QVERIFY(field);
        m_window->requestActivate();
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar ch : QStringLiteral("алексей"))
            QTest::sendKeyEvent(QTest::Click, m_window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTRY_COMPARE(state->shownCount(), 30);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QCOMPARE(state->searchText(), QString());
        QCOMPARE(state->shownCount(), 130);
        // Down highlights the second chat; Enter opens it with its account.
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Down);
        QTest::keyClick(m_window, Qt::Key_Down);
        const rules::ChatRow second = *state->chats()->shownRow(1);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(page()->objectName(), QString("ChatScreen"));
        auto* chat = stateOf<ChatScreenState>(page());
        QCOMPARE(chat->chatId(), second.chatId);
        QTRY_VERIFY_WITH_TIMEOUT(!chat->loading(), 10000);
        const QString path = "/messenger/v3/accounts/" + userIdOf(second.accountKey) + "/chats/";
        bool asked = false;
        for (const auto& r : f->sandbox.requests())
            asked = asked || r.path.startsWith(path);
        QVERIFY(asked);
        Router::instance().pop();
        settle();
    }

    // "/messages" is the one inbox: every account's chats, each card naming its account.
    void messagesOpenAChatThatIsReadAndAnswered() {
        Router::instance().go("/messages");
        settle();
        QCOMPARE(page()->objectName(), QString("AllChatsScreen"));
        auto* state = stateOf<AllChatsScreenState>(page());
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 15000);
        QCOMPARE(state->chats()->rows().size(), 130);
        // Alexey's newest chat, from the cards.
        int position = -1;
        for (int i = 0; i < state->shownCount() && position < 0; ++i) {
            if (state->chats()->shownRow(i)->accountKey == kAlexey)
                position = i;
        }
        QVERIFY(position >= 0);
        const rules::ChatRow row = *state->chats()->shownRow(position);
        QQuickItem* list = uitest::namedItems(page(), "chatList").value(0);
        QQuickItem* c = card(list, "chatCard", position);
        QVERIFY(c);
        const QString account =
            state->chats()->data(state->chats()->index(position), ChatListModel::AccountLabelRole).toString();
        QVERIFY(!account.isEmpty());
        QVERIFY(uitest::visibleTexts(c).contains(row.title()));
        QVERIFY(uitest::visibleTexts(c).contains(account));
        f->sandbox.clearRequests();
        tap(c);
        QTRY_COMPARE(page()->objectName(), QString("ChatScreen"));
        auto* chat = stateOf<ChatScreenState>(page());
        QTRY_VERIFY_WITH_TIMEOUT(!chat->loading(), 10000);
        QVERIFY(!chat->errorShown());
        QVERIFY(chat->messageCount() > 0);
        chat->setInputText("Да, в наличии");
        chat->send();
        const QString sendPath =
            "/messenger/v1/accounts/" + userIdOf(kAlexey) + "/chats/" + row.chatId + "/messages";
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(f->sandbox.requests().cbegin(), f->sandbox.requests().cend(),
                                             [&](const SandboxServer::Request& r) {
                                                 return r.method == "POST" && r.path == sendPath;
                                             }),
                                 10000);
        // A buyer's message to the open conversation is appended at once.
        const int before = chat->messageCount();
        ChatEvents::instance().publishPushed(kAlexey, row.chatId, "push-live-1", "Спасибо!");
        QCOMPARE(chat->messageCount(), before + 1);
        ChatEvents::instance().publishPushed(kAlexey, row.chatId, "push-live-1", "Спасибо!");
        QCOMPARE(chat->messageCount(), before + 1);
        Router::instance().pop();
        settle();
    }

    void openChatListFollowsNewMessages() {
        Router::instance().go("/accounts");
        Router::instance().push("ChatListScreen", {{"accountName", "Алексей Петров"}, {"account", kAlexey}});
        settle();
        auto* state = stateOf<ChatListScreenState>(page());
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading() && state->shownCount() == 30, 10000);
        QQuickItem* list = uitest::namedItems(page(), "chatList").value(0);
        const qreal scrolled = 300;
        list->setProperty("contentY", scrolled);
        const QString moving = state->chats()->shownRow(12)->chatId;
        // The pointer is elsewhere: the list follows at once.
        QTest::mouseMove(m_window, QPoint(m_window->width() - 4, 4));
        QTRY_VERIFY(!state->chats()->orderHeld());
        ChatEvents::instance().publishPushed(kAlexey, moving, "push-list-1", "Можно сегодня?");
        QCOMPARE(state->chats()->shownRow(0)->chatId, moving);
        QCOMPARE(state->chats()->shownRow(0)->lastMessageText(), QString("Можно сегодня?"));
        QCOMPARE(state->shownCount(), 30);
        // Another account's chat of the same id changes nothing here.
        ChatEvents::instance().publishPushed(kMaria, state->chats()->shownRow(5)->chatId, "push-list-2", "x");
        QVERIFY(state->chats()->shownRow(0)->chatId == moving);
    }

    // Under the pointer the list keeps its order: the moved chat shows its message where it
    // is and the chip "Новые сообщения" appears; the pointer leaving puts it on top. The chip
    // does the same while the pointer stays.
    void listUnderThePointerKeepsItsOrder() {
        Router::instance().go("/accounts");
        Router::instance().push("ChatListScreen", {{"accountName", "Алексей Петров"}, {"account", kAlexey}});
        settle();
        auto* state = stateOf<ChatListScreenState>(page());
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading() && state->shownCount() == 30, 10000);
        QQuickItem* list = uitest::namedItems(page(), "chatList").value(0);
        const auto over = [&] {
            return list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
        };
        const auto ids = [&] {
            QStringList out;
            for (int i = 0; i < state->shownCount(); ++i)
                out << state->chats()->shownRow(i)->chatId;
            return out;
        };
        const auto chipShown = [&] { return !uitest::namedItems(page(), "newMessagesChip").isEmpty(); };

        QTest::mouseMove(m_window, over());
        QTRY_VERIFY(state->chats()->orderHeld());
        const QStringList before = ids();
        const QString moving = before.at(7);
        // Messages a minute apart, so their order is not left to the chat ids.
        const qint64 at = QDateTime::currentSecsSinceEpoch() + 60;
        const auto write = [&](const QString& chatId, const QString& id, const QString& text,
                               qint64 created) {
            ChatChange change;
            change.clientId = kAlexey;
            change.chatId = chatId;
            change.messageId = id;
            change.lastMessage = boost::json::object{{"id", id.toStdString()},
                                                     {"created", created},
                                                     {"direction", "in"},
                                                     {"type", "text"},
                                                     {"content", {{"text", text.toStdString()}}}};
            ChatEvents::instance().publish(change);
        };
        write(moving, "held-1", "Ещё актуально?", at);
        QCOMPARE(ids(), before);
        QCOMPARE(state->chats()->shownRow(7)->lastMessageText(), QString("Ещё актуально?"));
        QTRY_VERIFY(chipShown());
        QVERIFY(uitest::visibleTexts(page()).contains("Новые сообщения"));

        QTest::mouseMove(m_window, QPoint(m_window->width() - 4, 4));
        QTRY_VERIFY(!state->chats()->orderHeld());
        QCOMPARE(ids().first(), moving);
        QCOMPARE(ids().size(), before.size());
        QTRY_VERIFY(!chipShown());

        // Held again; the chip applies the order with the pointer still on the list.
        QTest::mouseMove(m_window, over());
        QTRY_VERIFY(state->chats()->orderHeld());
        const QString next = ids().at(10);
        write(next, "held-2", "Заберу завтра", at + 60);
        QCOMPARE(ids().at(10), next);
        QTRY_VERIFY(chipShown());
        QQuickItem* chip = uitest::namedItems(page(), "newMessagesChip").value(0);
        // Reaching for the chip keeps the order still.
        QTest::mouseMove(m_window,
                         chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
        QTRY_VERIFY(chip->property("hovered").toBool());
        QVERIFY(state->chats()->orderHeld());
        QCOMPARE(ids().at(10), next);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
        QTRY_COMPARE(ids().first(), next);
        QCOMPARE(ids().at(1), moving);
        // The click was the chip's alone: no chat opened under it.
        QCOMPARE(page()->objectName(), QString("ChatListScreen"));
        QTRY_VERIFY(!chipShown());
        QTest::mouseMove(m_window, QPoint(m_window->width() - 4, 4));
    }

    // "Дольше ждут" in the merged inbox: the chats awaiting a reply on top, the longest
    // waiting first, then the answered ones newest first; a new message moves its chat
    // within that order, and the chip off brings back newest first.
    void mergedInboxSortsByTheLongestWait() {
        AllChatsScreenState* state = openHubAllChats();
        QVERIFY(state);
        QQuickItem* view = allChatsView();
        QQuickItem* chip = uitest::namedItems(view, "waitingFirstChip").value(0);
        QVERIFY(chip);
        QCOMPARE(chip->property("label").toString(), QString("Дольше ждут"));
        const int total = state->shownCount();
        // The order shown, as its two runs: waiting (oldest first), then answered (newest first).
        const auto checkOrder = [state] {
            const int waiting = state->awaitingCount();
            for (int i = 0; i < state->shownCount(); ++i) {
                const rules::ChatRow* r = state->chats()->shownRow(i);
                if (r->awaiting != (i < waiting))
                    return QStringLiteral("row %1 is in the wrong run").arg(i);
                if (i == 0 || i == waiting)
                    continue;
                const qint64 before = state->chats()->shownRow(i - 1)->lastCreated.value_or(0);
                const qint64 now = r->lastCreated.value_or(0);
                if (r->awaiting ? before > now : before < now)
                    return QStringLiteral("rows %1 and %2 are out of order").arg(i - 1).arg(i);
            }
            return QString();
        };
        const int waiting = state->awaitingCount();
        QVERIFY(waiting > 1 && waiting < total);

        tap(chip);
        QTRY_VERIFY(state->waitingFirst());
        QCOMPARE(state->shownCount(), total);
        QCOMPARE(checkOrder(), QString());
        QVERIFY(state->chats()->shownRow(0)->lastCreated <
                state->chats()->shownRow(waiting - 1)->lastCreated);
        // The view shows that order: the top card is the longest waiting chat.
        QQuickItem* list = uitest::namedItems(view, "chatList").value(0);
        QQuickItem* top = card(list, "chatCard", 0);
        QVERIFY(top);
        QVERIFY(uitest::visibleTexts(top).contains(state->chats()->shownRow(0)->title()));

        // A buyer writes in an answered chat: it waits, the shortest of all.
        const rules::ChatRow answered = *state->chats()->shownRow(total - 1);
        QVERIFY(!answered.awaiting);
        ChatEvents::instance().publishPushed(answered.accountKey, answered.chatId, "push-sort-1",
                                             "Ещё продаёте?");
        QCOMPARE(state->awaitingCount(), waiting + 1);
        QCOMPARE(state->chats()->shownRow(waiting)->chatId, answered.chatId);
        QCOMPARE(checkOrder(), QString());

        // The seller answers the longest waiting chat: it leads the answered ones.
        const rules::ChatRow longest = *state->chats()->shownRow(0);
        ChatChange reply;
        reply.clientId = longest.accountKey;
        reply.chatId = longest.chatId;
        reply.messageId = "reply-sort-1";
        reply.lastMessage = {{"id", "reply-sort-1"},
                             {"created", QDateTime::currentSecsSinceEpoch() + 1},
                             {"direction", "out"},
                             {"type", "text"},
                             {"content", boost::json::object{{"text", "Да, в продаже"}}}};
        ChatEvents::instance().publish(reply);
        QCOMPARE(state->awaitingCount(), waiting);
        QCOMPARE(state->chats()->shownRow(waiting)->chatId, longest.chatId);
        QCOMPARE(checkOrder(), QString());

        // With "Ждут ответа" only the waiting run is left, in the same order.
        state->setAwaitingOnly(true);
        QCOMPARE(state->shownCount(), waiting);
        QCOMPARE(checkOrder(), QString());
        state->setAwaitingOnly(false);

        // Off: newest first again, the answer just sent on top.
        tap(chip);
        QTRY_VERIFY(!state->waitingFirst());
        QCOMPARE(state->chats()->shownRow(0)->chatId, longest.chatId);
        for (int i = 1; i < state->shownCount(); ++i)
            QVERIFY(state->chats()->shownRow(i - 1)->lastCreated >= state->chats()->shownRow(i)->lastCreated);
    }
};

QTEST_MAIN(TestInboxScreens)
#include "tst_inbox_screens.moc"
