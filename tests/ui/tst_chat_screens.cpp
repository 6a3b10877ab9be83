// The chat list and the chat screen as the user sees them, against the sandbox: the
// body's states, search and filter, opening a chat, the history with its fallback,
// sending, a failed send and its retry, the length limit.
#include "../integration/accounts_fixture.h"
#include "../integration/scratch_store.h"
#include "core/avito/http.h"
#include "core/sync_wait.h"
#include "features/chats/chat_list_screen.h"
#include "features/chats/chat_screen.h"
#include "features/chats/chat_settings.h"
#include "platform/account_vault.h"
#include "providers/message_bar.h"
#include "providers/theme_provider.h"
#include "providers/url_launcher.h"
#include "services/outbox.h"
#include "services/reply_tracker.h"
#include "services/settings_service.h"
#include "services/store_service.h"
#include "ui_fixture.h"

#include <QAbstractItemModelTester>
#include <QAbstractNetworkCache>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlNetworkAccessManagerFactory>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <algorithm>

namespace {

const QString kMaria = QStringLiteral("demo_maria_client");
const QString kMariaSecret = QStringLiteral("demo_maria_secret");
const QString kMariaName = QStringLiteral("Мария Иванова");
const QString kHistoryPath = QStringLiteral("/messenger/v3/*");
const QString kProfilePath = QStringLiteral("/core/v1/accounts/self");

// Builds a sandbox override from a status, a body and a delay in milliseconds; the other override
// fields are left at their defaults. A caller's {} for the body is an empty QByteArray, not the
// default "{}" text, and tests that pass it still expect the sandbox's own data (37 chats, for
// instance), so there only the status and the delay change the answer.
SandboxServer::Override answer(int status, const QByteArray& body = "{}", int delayMs = 0) {
    SandboxServer::Override o;
    o.status = status;
    o.body = body;
    o.delayMs = delayMs;
    return o;
}

// Reads the text property of the first item under root with this objectName. It gives an empty
// string when no such item exists, so a compare against a missing header label fails with an empty
// value instead of dereferencing null.
QString textOf(QQuickItem* root, const QString& name) {
    QQuickItem* item = uitest::namedItems(root, name).value(0);
    return item ? item->property("text").toString() : QString();
}

} // namespace

// Drives the real QML window through the router and reads each screen's state object beside what
// the user sees. The fixture, the engine and the window live for the whole run; init() resets the
// per-test parts (sessions, overrides, recorded requests, log lines, opened links, outbox queue).
class TestChatScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    // Owns the QML engine that uitest::loadRoot fills; it is reset in cleanupTestCase before the
    // link handler and the fixture go, so no QML object outlives what it calls.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    // Every link handed to the link launcher while the handler from initTestCase is installed, in
    // order; init empties it so each test counts only its own opens.
    QStringList m_opened;

    // The page on top of the window's page stack; most helpers read states and items through it,
    // so it must be called after a navigation has settled.
    QQuickItem* page() { return uitest::currentPage(m_window); }
    QQuickItem* stack() { return m_window->findChild<QQuickItem*>(QStringLiteral("pageStack")); }

    // Waits until the page stack's busy property is false, so that page() returns the page just
    // pushed or popped and not one still in its transition.
    void settle() { QTRY_VERIFY(!stack()->property("busy").toBool()); }

    // The chat list's state object from the page's state property; qobject_cast gives null when
    // the current page holds another state type, such as a chat screen.
    ChatListScreenState* listState() {
        return qobject_cast<ChatListScreenState*>(page()->property("state").value<QObject*>());
    }
    // Same as listState for a chat screen: null when the page on top is not a chat screen.
    ChatScreenState* chatState() {
        return qobject_cast<ChatScreenState*>(page()->property("state").value<QObject*>());
    }

    // The hub, then the chat list pushed over it as the hub opens it; waits for the load.
    ChatListScreenState* openList(const QString& clientId = kMaria, const QString& name = kMariaName) {
        // Resets the stack to the hub first, so the list is always pushed over the same page
        // whatever the previous test left open.
        Router::instance().go("/accounts");
        Router::instance().push("ChatListScreen", {{"accountName", name}, {"account", clientId}});
        // When the push does not land on the chat list, callers get null and fail on their
        // QVERIFY(state) instead of reading a wrong page's state.
        if (page()->objectName() != "ChatListScreen")
            return nullptr;
        ChatListScreenState* state = listState();
        // Up to ten seconds for the load; on timeout it only warns and still returns the state, so
        // the caller's next checks decide the outcome.
        if (!QTest::qWaitFor([state] { return !state->loading(); }, 10000))
            qWarning("the chat list did not finish loading");
        settle();
        return state;
    }

    // The place of the first shown chat about a listing; -1 when none is.
    static int firstWithListing(ChatListScreenState* state) {
        // Walks the shown rows, not all rows, so the place returned is one the list view can show;
        // a row counts as a listing when its productInfo text is not empty.
        for (int i = 0; i < state->shownCount(); ++i) {
            if (!state->chats()->shownRow(i)->productInfo().isEmpty())
                return i;
        }
        return -1;
    }

    // Opens the shown chat at this place with a tap on its card, and waits for the history.
    ChatScreenState* tapChat(int position) {
        // The list builds cards only for the rows near its viewport, so the wanted row is first
        // scrolled to the top (mode 0 is ListView.Beginning) before its card is searched for.
        auto* list = uitest::namedItems(page(), "chatList").value(0);
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, position), Q_ARG(int, 0));
        QQuickItem* card = nullptr;
        // Polls, for qWaitFor's default five seconds, until a built card reports the wanted index;
        // cards are matched by their index property, not by their order among the children.
        const bool built = QTest::qWaitFor([&] {
            for (QQuickItem* c : uitest::namedItems(list, "chatCard")) {
                if (c->property("index").toInt() == position)
                    card = c;
            }
            return card != nullptr;
        });
        if (!built)
            return nullptr;
        // A real click at the card's centre, mapped to scene coordinates, so the tap goes through
        // the view's own input handling as the user's would.
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        // The tap must replace the list with a chat screen; otherwise null tells the caller the
        // open failed.
        if (!QTest::qWaitFor([this] { return page()->objectName() == "ChatScreen"; }))
            return nullptr;
        ChatScreenState* state = chatState();
        // The history gets ten seconds like the list's load; a timeout only warns and leaves the
        // outcome to the caller's checks.
        if (!QTest::qWaitFor([state] { return !state->loading(); }, 10000))
            qWarning("the chat screen did not finish loading");
        settle();
        return state;
    }

    // The row at the bottom of a list's viewport (margins and spacing skipped); -1 for none.
    static int rowAtBottom(QQuickItem* list) {
        // The viewport's bottom edge in content coordinates: with contentY 500 and height 400 it
        // is 900.
        const qreal bottom = list->property("contentY").toReal() + list->height();
        // Probes upward 1, 4, 7 … 79 pixels above that edge (27 probes), since a probe that falls
        // in a margin or between delegates gets -1 from indexAt; the first row found is the bottom
        // one.
        for (int dy = 1; dy < 80; dy += 3) {
            int row = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row),
                                      Q_ARG(qreal, list->width() / 2), Q_ARG(qreal, bottom - dy));
            if (row >= 0)
                return row;
        }
        return -1;
    }
    // Probes 20 pixels below the viewport's top; the start is shown only when that point lies in
    // row 0.
    static bool showsItsStart(QQuickItem* list) {
        int row = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2),
                                  Q_ARG(qreal, list->property("contentY").toReal() + 20));
        return row == 0;
    }
    // The end is shown when the bottom row is the last one; an empty list gives -1 on both sides,
    // so it counts as showing its end.
    static bool showsItsEnd(QQuickItem* list) {
        return rowAtBottom(list) == list->property("count").toInt() - 1;
    }

    // What the sandbox received, by method and a part of the path.
    QList<SandboxServer::Request> requestsTo(const QString& method, const QString& pathPart) {
        // Matches the method exactly and the path by substring, so "/messages" counts both sends
        // and history reads and the caller picks a part narrow enough for what it counts.
        QList<SandboxServer::Request> out;
        for (const auto& r : f->sandbox.requests()) {
            if (r.method == method && r.path.contains(pathPart))
                out << r;
        }
        return out;
    }

    // With QUILLO_UI_SHOTS set (under a real display), each named state is also kept as a PNG.
    void shot(const QString& name) {
        // Without this environment variable nothing is grabbed, so a run with no display needs no
        // grab at all.
        const QString dir = qEnvironmentVariable("QUILLO_UI_SHOTS");
        if (dir.isEmpty())
            return;
        QTest::qWait(400); // network pictures
        // The light shot first; the theme is then switched for the session, grabbed again with a
        // "-dark" suffix, and switched back so later tests and shots see the light theme.
        m_window->grabWindow().save(QDir(dir).filePath(name + ".png"));
        ThemeNotifier::instance().setSessionValue(true);
        QTest::qWait(300); // the window's colour animation
        m_window->grabWindow().save(QDir(dir).filePath(name + "-dark.png"));
        ThemeNotifier::instance().setSessionValue(false);
    }

private Q_SLOTS:
    void initTestCase() {
        // One fixture for the whole run; it holds the sandbox, the account registry, the sessions
        // and the captured log lines and user-facing messages the tests read.
        f = std::make_unique<AccountsFixture>();
        // Мария and a seller without chats are stored accounts; screens find her credentials by her id.
        syncWait(writeSavedAccounts(
            QStringLiteral(
                R"([{"clientId":"%1","clientSecret":"%2","name":"%3"},)"
                R"({"clientId":"demo_noname_client","clientSecret":"demo_noname_secret","name":"Без чатов"}])")
                .arg(kMaria, kMariaSecret, kMariaName)
                .toUtf8()));
        // A fresh registry is made after the accounts file is written, and its load is awaited, so
        // both accounts exist before any screen asks for one.
        f->freshRegistry();
        syncWait(f->registry->_loadAccounts());
        // Every link open is recorded in m_opened and reported as done, so no browser starts;
        // noBrowserIsTold swaps in a refusing handler for one click.
        urlLauncher::setHandler([this](const QString& url) {
            m_opened << url;
            return true;
        });
        // Settings are initialized before the root is loaded, so screens that read them at
        // creation (the send key, for one) find them ready.
        syncWait(globalSettingsService().initialize());
        // Loads the root QML into m_engine and gives back its window; a null window ends the run
        // here.
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
        // Below the two-pane width: a chosen chat opens as a page over its list.
        m_window->setWidth(1000);
    }
    void cleanupTestCase() {
        // Back to the hub before the engine goes, so chat screens and their states are torn down
        // through the router as in normal use.
        Router::instance().go("/accounts");
        m_engine.reset();
        urlLauncher::setHandler(nullptr);
        f.reset();
    }
    // Runs before every test function and every data row.
    void init() {
        // Every test starts without a held token, as a freshly started program.
        f->freshSessions();
        // The per-test state comes back to empty: sandbox overrides and recorded requests, log
        // lines, opened links and the outbox queue; the fixture's user-facing messages are emptied
        // by the tests that count them.
        f->sandbox.clearOverrides();
        f->sandbox.clearRequests();
        f->lines.clear();
        m_opened.clear();
        OutboxQueue::instance().clearForTests();
    }

    // Pushes the list itself instead of using openList, because the loading text has to be seen
    // right after the push, before any wait.
    void listLoadsThenShowsCards() {
        // A slow chats answer keeps the loading view up long enough to be seen.
        f->sandbox.setOverride("GET", "/messenger/v2/*", answer(200, {}, 300));
        Router::instance().go("/accounts");
        Router::instance().push("ChatListScreen", {{"accountName", kMariaName}, {"account", kMaria}});
        // The push is synchronous: the list page is on top at once, still loading behind its 300
        // ms answer.
        QCOMPARE(page()->objectName(), QString("ChatListScreen"));
        QVERIFY(uitest::visibleTexts(page()).contains("Загружаем чаты..."));
        ChatListScreenState* state = listState();
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);

        // The sandbox holds 37 chats for Мария; both counts match with no filter and no search,
        // and the title names the filter and the account.
        QCOMPARE(state->totalCount(), 37);
        QCOMPARE(state->shownCount(), 37);
        QCOMPARE(state->title(), "Все чаты - " + kMariaName);
        QVERIFY(uitest::visibleTexts(page()).contains("Все чаты - " + kMariaName));
        // Only built cards are checked: each one's index property leads back to its row, whose
        // title, new badge and listing box the card must show.
        const QList<QQuickItem*> cards = uitest::namedItems(page(), "chatCard");
        QVERIFY(cards.size() > 3);
        // Cards are built on demand: far fewer than the list holds.
        QVERIFY(cards.size() < 37);
        for (QQuickItem* card : cards) {
            const rules::ChatRow* row = state->chats()->shownRow(card->property("index").toInt());
            QVERIFY(row);
            const QStringList texts = uitest::visibleTexts(card);
            QVERIFY(texts.contains(row->title()));
            // The marketplace's raw chat id is no text for the seller.
            QVERIFY(!texts.join('|').contains("ID: "));
            // A card shows the new badge exactly when its row is unread, and the listing box
            // exactly when the row has listing text.
            QCOMPARE(uitest::namedItems(card, "newBadge").size(), row->unread ? 1 : 0);
            QCOMPARE(uitest::namedItems(card, "productBox").size(), row->productInfo().isEmpty() ? 0 : 1);
        }
        // The load also logs its start and its count to the console lines the fixture captures.
        QVERIFY(f->lines.contains("Загружаем чаты для аккаунта: " + kMariaName));
        QVERIFY(f->lines.contains("Загружено чатов: 37"));
        shot("chat_list");
    }

    // One row refuses the profile after a token was given; the other has no account id at all, so
    // getting the token is what fails.
    void failedLoadShowsErrorAndRetries_data() {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<bool>("profileRefused");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("profile 403") << kMaria << true
                                     << "Exception: Ошибка получения информации о пользователе: 403";
        QTest::newRow("empty credentials") << "" << false << "Exception: Ошибка получения токена: 400";
    }
    void failedLoadShowsErrorAndRetries() {
        QFETCH(QString, clientId);
        QFETCH(bool, profileRefused);
        QFETCH(QString, errorStart);
        if (profileRefused)
            f->sandbox.setOverride("GET", kProfilePath, answer(403, R"({"error":"forbidden"})"));
        // With no id the list is reached by route, with no account chosen; the comma operator
        // navigates first and then reads the new page's state.
        ChatListScreenState* state =
            clientId.isEmpty() ? (Router::instance().go("/chats"), listState()) : openList(clientId);
        QVERIFY(state);
        QTRY_VERIFY(!state->loading());
        // The error text starts with the expected cause; the screen shows its heading and this
        // same text, no list, and logs it.
        QVERIFY(state->error().startsWith(errorStart));
        const QStringList texts = uitest::visibleTexts(page());
        QVERIFY(texts.contains("Ошибка загрузки чатов"));
        QVERIFY(texts.contains(state->error()));
        QVERIFY(uitest::namedItems(page(), "chatList").isEmpty());
        QVERIFY(f->lines.contains("Ошибка загрузки чатов: " + state->error()));
        // The row without credentials stops here: its title shows the default account label twice,
        // and a retry could not succeed.
        if (clientId.isEmpty()) {
            QCOMPARE(state->title(), QString("Все чаты - Все чаты"));
            return;
        }
        shot("chat_list_error");
        // Overrides cleared before the retry button, so the second load reaches the normal sandbox
        // and shows all 37 chats again.
        f->sandbox.clearOverrides();
        QMetaObject::invokeMethod(uitest::namedItems(page(), "retryButton").value(0), "clicked");
        QTRY_VERIFY(!state->loading());
        QVERIFY(!state->hasError());
        QCOMPARE(state->shownCount(), 37);
        QVERIFY(!uitest::namedItems(page(), "chatList").isEmpty());
    }

    void searchFindsByLastMessageAndTellsTheCount() {
        // The buyer message written in the sandbox becomes the last message of one of Мария's
        // chats; its chat_id is kept to find that row later.
        const QJsonObject written = f->sandbox.addBuyerMessage(kMaria, 20, "Заберу самовывозом в четверг 🚗");
        QVERIFY(!written.isEmpty());
        ChatListScreenState* state = openList();
        QVERIFY(state);
        auto* field = uitest::namedItems(page(), "searchField").value(0);
        QVERIFY(field);

        // Upper-case words find a lower-case text: the search ignores case and matches the chat's
        // last message, and here only the chat written above.
        field->setProperty("text", "САМОВЫВОЗОМ в четверг");
        QCOMPARE(state->shownCount(), 1);
        QCOMPARE(state->title(), QString("Найдено: 1 из 37"));
        QVERIFY(uitest::visibleTexts(page()).contains("Найдено: 1 из 37"));
        QCOMPARE(state->chats()->shownRow(0)->chatId, written.value("chat_id").toString());
        // The card count is polled, since the view rebuilds its cards after the model changed.
        QTRY_COMPARE(uitest::namedItems(page(), "chatCard").size(), 1);
        QVERIFY(!uitest::namedItems(page(), "clearSearchButton").isEmpty());

        // A query nobody matches gives zero rows and the nothing-found texts instead of a list.
        field->setProperty("text", "нет такого слова zzz");
        QCOMPARE(state->shownCount(), 0);
        QVERIFY(uitest::visibleTexts(page()).contains("Ничего не найдено"));
        QVERIFY(uitest::visibleTexts(page()).contains("Попробуйте изменить поисковый запрос"));
        shot("chat_list_nothing_found");

        // The clear button empties the search, brings back all 37 rows and the filter title, and
        // hides itself.
        QMetaObject::invokeMethod(uitest::namedItems(page(), "clearSearchButton").value(0), "clicked");
        QCOMPARE(state->searchText(), QString());
        QCOMPARE(state->shownCount(), 37);
        QCOMPARE(state->title(), "Все чаты - " + kMariaName);
        QVERIFY(uitest::namedItems(page(), "clearSearchButton").isEmpty());
    }

    // Typing on tests only the rows shown; every step must show what a full filter of all
    // the rows shows: longer, shorter, other case, another filter, another day, a reload.
    void narrowingSearchEqualsAFullFilter() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        // Shared with the clock: a failed check leaves it set until the next test.
        const auto at = std::make_shared<QDateTime>(QDateTime::currentDateTime());
        state->setClock([at] { return *at; });
        // Recomputes the shown rows from scratch: the full filter over all rows with the current
        // filter, search and time, then the awaiting-only switch applied to that result; every
        // incremental step must equal it.
        const auto check = [&](const char* step) {
            const QList<rules::ChatRow>& rows = state->chats()->rows();
            QList<int> full = rules::filterRows(rows, state->filter(), state->searchText(), *at);
            if (state->awaitingOnly())
                full.removeIf([&rows](int i) { return !rows[i].awaiting; });
            // Compared element by element: Qt 6.4's list equality hands memcmp the null data of
            // an empty list.
            QVERIFY2(std::ranges::equal(state->chats()->shownIndexes(), full), step);
        };
        // Shown row 3's title, lower-cased, gives prefixes that surely match at least that row.
        const QString title = state->chats()->shownRow(3)->title().toLower();
        QVERIFY(title.size() >= 3);
        // Letter by letter through a title, then a letter no row has, then back and in capitals.
        for (qsizetype n = 1; n <= title.size(); ++n) {
            state->setSearchText(title.left(n));
            check(qPrintable(title.left(n)));
        }
        QVERIFY(state->shownCount() >= 1);
        // Three letters no row has after the whole title leave nothing shown.
        state->setSearchText(title + "ъъъ");
        QCOMPARE(state->shownCount(), 0);
        // Erasing back to one letter must bring back rows the longer texts had dropped, so
        // widening searches all rows again, not only those shown.
        state->setSearchText(title.left(1));
        check("erased back to one letter");
        QVERIFY(state->shownCount() > 1);
        // Two letters in capitals must give the same rows as in small letters.
        state->setSearchText(title.left(2).toUpper());
        check("capitals");
        // The awaiting-only switch (every chat): on narrows, typing on narrows further, off
        // widens again to the chats already answered.
        state->setSearchText(QStringLiteral("а"));
        state->setAwaitingOnly(true);
        check("awaiting only");
        state->setSearchText(QStringLiteral("ан"));
        check("awaiting only, two letters");
        // Turning the switch off must show more rows than before, since chats already answered
        // come back.
        const int awaiting = state->shownCount();
        state->setAwaitingOnly(false);
        check("awaiting only off");
        QVERIFY(state->shownCount() > awaiting); // answered chats come back
        state->setSearchText(QStringLiteral("а"));
        // Filter 1 is unread and filter 2 is today; each is checked with one and then two letters
        // typed.
        state->chooseFilter(1); // unread
        check("unread, one letter");
        state->setSearchText(QStringLiteral("ан"));
        check("unread, two letters");
        state->chooseFilter(2); // today
        check("today");
        *at = at->addDays(-400); // another day: the date filters move, every row is tested again
        state->setSearchText(QStringLiteral("ано"));
        check("another day");
        state->chooseFilter(0);
        state->setSearchText(QStringLiteral("а"));
        // A reload with filter 0 and a search in place; typing after it must still agree with the
        // full filter over the freshly read rows.
        state->reload();
        QTRY_VERIFY(!state->loading());
        state->setSearchText(QStringLiteral("ан"));
        check("after a reload");
        // Sets the clock back to the real one; a failed check returns earlier and leaves the clock
        // set, as the comment above says.
        state->setClock(nullptr);
    }

    void reloadKeepsTheChosenFilterAndSearch() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        // Opens the filter menu through its button and waits for the menu's opened property before
        // choosing an item in it.
        QMetaObject::invokeMethod(uitest::namedItems(page(), "filterButton").value(0), "clicked");
        auto* menu = page()->findChild<QObject*>("filterMenu");
        QTRY_VERIFY(menu->property("opened").toBool());
        auto* unread = menu->findChild<QObject*>("filterItem1");
        QVERIFY(unread);
        shot("chat_list_filter_menu");
        // Item 1 is the unread filter: some but not all of the 37 rows remain, each unread, and
        // the title names the filter.
        QMetaObject::invokeMethod(unread, "triggered");
        const int unreadCount = state->shownCount();
        QVERIFY(unreadCount > 0 && unreadCount < 37);
        QCOMPARE(state->title(), "Непрочитанные - " + kMariaName);
        for (int i = 0; i < unreadCount; ++i)
            QVERIFY(state->chats()->shownRow(i)->unread);

        // A refresh keeps the chosen filter: the title names what is shown.
        QMetaObject::invokeMethod(uitest::namedItems(page(), "refreshButton").value(0), "clicked");
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->totalCount(), 37);
        QCOMPARE(state->shownCount(), unreadCount);
        QCOMPARE(state->title(), "Непрочитанные - " + kMariaName);
        for (int i = 0; i < unreadCount; ++i)
            QVERIFY(state->chats()->shownRow(i)->unread);
        // And the search too.
        state->setSearchText(state->chats()->shownRow(0)->title());
        const int found = state->shownCount();
        QVERIFY(found >= 1 && found <= unreadCount);
        state->reload();
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->shownCount(), found);
        QCOMPARE(state->title(), QString("Найдено: %1 из 37").arg(found));
    }

    // Chats whose last messages are all outgoing; the second has only `chat_id`.
    void emptyLinesAndChatIdOpening() {
        // Two chats, both ending in an outgoing message; the first has a 5 in unread_count and
        // long texts, the second has only chat_id, whose value holds a slash, and a listing with
        // no link.
        f->sandbox.setOverride("GET", "/messenger/v2/*", answer(200, R"({"chats":[
                {"id":"c-1","unread_count":5,"users":[{"id":5,"name":"Ольга Константиновна Преображенская-Добровольская из Санкт-Петербурга 👩‍💼"}],
                 "last_message":{"direction":"out","created":1700000000,"content":{"text":"Добрый день! Да, диван ещё продаётся, можно посмотреть в субботу после обеда, адрес пришлю заранее 🛋️"}}},
                {"chat_id":"abc/1","users":[{"id":6,"name":"Пётр"}],"context":{"type":"item","value":{"title":"Велосипед","price_string":"9 000 ₽"}},
                 "last_message":{"direction":"out","created":1700000100,"content":{"text":"Ещё продаёте?"}}}]})"));
        ChatListScreenState* state = openList();
        QVERIFY(state);
        QCOMPARE(state->totalCount(), 2);

        // Unread (filter 1) shows none of the two, so a chat whose last message is outgoing is not
        // unread even with an unread_count; the empty texts are those of an account without chats.
        state->chooseFilter(1);
        QCOMPARE(state->shownCount(), 0);
        QVERIFY(uitest::visibleTexts(page()).contains("Нет активных чатов"));
        QVERIFY(uitest::visibleTexts(page()).contains("У этого аккаунта пока нет чатов"));
        state->chooseFilter(0);

        // Back to all chats; the card count is polled since the cards are rebuilt.
        QTRY_COMPARE(uitest::namedItems(page(), "chatCard").size(), 2);
        const QList<QQuickItem*> cards = uitest::namedItems(page(), "chatCard");
        // An outgoing last message: no "Новое", but the marketplace's own count is shown.
        QVERIFY(uitest::namedItems(cards[0], "newBadge").isEmpty());
        QCOMPARE(uitest::namedItems(cards[0], "unreadBadge").size(), 1);
        QVERIFY(uitest::visibleTexts(cards[0]).contains("5"));
        QVERIFY(!uitest::visibleTexts(cards[1]).join('|').contains("ID: "));
        QVERIFY(uitest::namedItems(cards[1], "unreadBadge").isEmpty());
        shot("chat_list_long_texts");
        // Requests are cleared so the history path below is the one this open sent.
        f->sandbox.clearRequests();
        ChatScreenState* chat = tapChat(1);
        QVERIFY(chat);
        QCOMPARE(chat->chatId(), QString("abc/1"));
        QVERIFY(f->lines.contains("ID чата для навигации: abc/1"));
        // The id is one path segment, whatever it holds.
        QCOMPARE(requestsTo("GET", "/messages").value(0).path,
                 QString("/messenger/v3/accounts/10000001/chats/abc%2F1/messages/"));
        // The sandbox knows no such chat: the last message stands in, with the notice.
        QVERIFY(chat->fallbackShown());
        QCOMPARE(chat->messageCount(), 1);
        QCOMPARE(uitest::namedItems(page(), "ownBubble").size(), 1);
        // Listing text is the title and the price joined by " - "; with no URL in the context the
        // chat has no link and no header button to open one.
        QCOMPARE(chat->productInfo(), QString("Велосипед - 9 000 ₽"));
        QVERIFY(chat->itemUrl().isEmpty());
        QVERIFY(uitest::namedItems(page(), "headerOpenItem").isEmpty());
    }

    void routeShowsDefaultsAndTheErrorLayout() {
        // A route with a chat id and no account: the chat screen opens, fails its load, and shows
        // default header names with no listing parts.
        Router::instance().go("/chat/x");
        QCOMPARE(page()->objectName(), QString("ChatScreen"));
        ChatScreenState* chat = chatState();
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(textOf(page(), "headerName"), QString("Покупатель"));
        QCOMPARE(textOf(page(), "headerShop"), QString("Магазин"));
        QVERIFY(uitest::namedItems(page(), "headerListing").isEmpty());
        QVERIFY(uitest::namedItems(page(), "listingStrip").isEmpty());
        QVERIFY(uitest::namedItems(page(), "fallbackNotice").isEmpty());
        const QStringList texts = uitest::visibleTexts(page());
        // Both texts show in the error layout, with one retry button and no message list.
        QVERIFY(texts.contains("Ошибка загрузки сообщений"));
        QVERIFY(texts.contains("Нет сообщений в чате"));
        QCOMPARE(uitest::namedItems(page(), "retryButton").size(), 1);
        QVERIFY(uitest::namedItems(page(), "messageList").isEmpty());
    }

    void historyLoadsWithPicturesAndMarksRead() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        int picture = -1;
        // Looks for the first shown chat whose last message is given the list text "Фото", the
        // chat whose history ends in a picture.
        for (int i = 0; i < state->shownCount() && picture < 0; ++i) {
            if (state->chats()->shownRow(i)->lastMessageText() == "Фото")
                picture = i;
        }
        QVERIFY(picture >= 0);
        // A copy, not a pointer: the list's rows may change while the chat opens.
        const rules::ChatRow expected = *state->chats()->shownRow(picture);
        f->sandbox.clearRequests();
        ChatScreenState* chat = tapChat(picture);
        QVERIFY(chat);
        QVERIFY(!chat->fallbackShown() && !chat->errorShown());
        QVERIFY(chat->messageCount() > 0);
        QCOMPARE(textOf(page(), "headerName"), expected.interlocutorName());
        QCOMPARE(textOf(page(), "headerShop"), kMariaName);

        // Oldest first, as sorted, whatever order the answer had.
        const auto& entries = chat->messages()->entries();
        // Each message is no newer than the next, whatever order the history answer had.
        for (qsizetype i = 1; i < entries.size(); ++i)
            QVERIFY(rules::createdOf(entries[i - 1].row.message) <= rules::createdOf(entries[i].row.message));

        // The picture is the newest message: at the end of the conversation.
        auto* list = uitest::namedItems(page(), "messageList").value(0);
        // Scrolls to the end so the newest message's delegate, the picture, gets built.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QQuickItem* image = nullptr;
        QTRY_VERIFY((image = uitest::namedItems(list, "messagePicture").value(0)) != nullptr);
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        // The picture is at most 320 wide and keeps the 640 by 480 shape: a width of 320 gives a
        // height of 240.
        QVERIFY(image->width() <= 320);
        QCOMPARE(qRound(image->height()), qRound(image->width() * 480 / 640));

        // Marked read after the history came, not before.
        QTRY_COMPARE(requestsTo("POST", "/read").size(), 1);
        const QList<SandboxServer::Request> all = f->sandbox.requests();
        qsizetype history = -1, read = -1;
        // Keeps the last index of a history read and of this chat's read POST in the request log;
        // the read must come after the history.
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].path.endsWith("/messages/"))
                history = i;
            if (all[i].method == "POST" && all[i].path.endsWith("/chats/" + expected.chatId + "/read"))
                read = i;
        }
        QVERIFY(history >= 0);
        QVERIFY(read > history);
        shot("chat_history");
    }

    // A picture the interface loaded once is kept in the bounded disk cache and read from it
    // without the network (the window's engine makes its downloads through the cache).
    void picturesSeenOnceShowOffline() {
        QQmlEngine* engine = m_engine.get();
        // The engine must have a network factory; a manager made by it must carry a disk cache.
        QVERIFY(engine && engine->networkAccessManagerFactory());
        std::unique_ptr<QNetworkAccessManager> access(engine->networkAccessManagerFactory()->create(nullptr));
        QVERIFY(access->cache());
        const QUrl url(f->sandbox.baseUrl() + "/static/photo/7/640x480.png");
        // Fetches the picture with that manager; the reply is owned here, and an error or ten
        // seconds without an answer give an empty array.
        const auto get = [&] {
            std::unique_ptr<QNetworkReply> reply(access->get(QNetworkRequest(url)));
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
                return QByteArray();
            return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        };
        const QByteArray first = get();
        // The first fetch reaches the sandbox and returns PNG data, which then has cache metadata
        // for its URL.
        QVERIFY(first.startsWith("\x89PNG"));
        QVERIFY(access->cache()->metaData(url).isValid());

        // From now on every /static request's connection is dropped, and the request log is
        // emptied.
        SandboxServer::Override lost;
        lost.drop = true;
        f->sandbox.setOverride("GET", "/static/*", lost);
        f->sandbox.clearRequests();
        // The second fetch gives the same bytes and no /static request reaches the sandbox, so it
        // was served from the cache.
        QCOMPARE(get(), first);
        QVERIFY(requestsTo("GET", "/static/").isEmpty());
    }

    void historyRefusedShowsTheLastMessageAlone() {
        // The history answers 403, so the chat falls back to the list's last message alone.
        f->sandbox.setOverride("GET", kHistoryPath, answer(403, R"({"error":"forbidden"})"));
        ChatListScreenState* state = openList();
        QVERIFY(state);
        const rules::ChatRow expected = *state->chats()->shownRow(0);
        ChatScreenState* chat = tapChat(0);
        QVERIFY(chat);
        QVERIFY(chat->fallbackShown());
        QCOMPARE(chat->messageCount(), 1);
        QVERIFY(uitest::visibleTexts(page()).contains(
            "Показано только последнее сообщение. API для истории недоступен."));
        // The fallback bubble's side follows the last message's direction in the chat record:
        // "out" is the seller's own bubble, anything else the buyer's.
        const bool mine = expected.chat.at("last_message").as_object().at("direction") == "out";
        QTRY_COMPARE(uitest::namedItems(page(), mine ? "ownBubble" : "otherBubble").size(), 1);
        QCOMPARE(uitest::namedItems(page(), mine ? "otherBubble" : "ownBubble").size(), 0);
        // No read mark goes out when the history was refused; the shop's name still comes from the
        // profile.
        QVERIFY(requestsTo("POST", "/read").isEmpty());
        QCOMPARE(textOf(page(), "headerShop"), kMariaName);
        shot("chat_fallback");
    }

    void headerShowsDefaultsUntilTheProfileCame() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        const rules::ChatRow expected = *state->chats()->shownRow(0);
        // The list's session is dropped, so the chat asks the profile itself (slowly).
        f->freshSessions();
        f->sandbox.setOverride("GET", kProfilePath, answer(200, {}, 300));
        // Opened through the state, with no tap; the page is on top at once and shows default
        // names until the profile arrives.
        state->openChat(0);
        QCOMPARE(page()->objectName(), QString("ChatScreen"));
        QCOMPARE(textOf(page(), "headerName"), QString("Покупатель"));
        QCOMPARE(textOf(page(), "headerShop"), QString("Магазин"));
        ChatScreenState* chat = chatState();
        // Once the profile comes, the header shows the buyer's name from the row and the shop's
        // name.
        QTRY_COMPARE(textOf(page(), "headerName"), expected.interlocutorName());
        QCOMPARE(textOf(page(), "headerShop"), kMariaName);
        QTRY_VERIFY(!chat->loading());
    }

    void viewListingOpensTheBrowser() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        const int withListing = firstWithListing(state);
        QVERIFY(withListing >= 0);
        ChatScreenState* chat = tapChat(withListing);
        QVERIFY(chat);
        QVERIFY(!chat->itemUrl().isEmpty());
        // A chat with a listing shows the listing strip, and the header's listing text equals the
        // chat's productInfo.
        QCOMPARE(uitest::namedItems(page(), "listingStrip").size(), 1);
        QCOMPARE(textOf(page(), "headerListing"), chat->productInfo());
        // The header button and the strip's action each open the same link, so two opens and two
        // log lines are expected.
        QMetaObject::invokeMethod(uitest::namedItems(page(), "headerOpenItem").value(0), "clicked");
        QMetaObject::invokeMethod(
            uitest::namedItems(uitest::namedItems(page(), "listingStrip")[0], "stripAction").value(0),
            "clicked");
        QCOMPARE(m_opened, QStringList({chat->itemUrl(), chat->itemUrl()}));
        QCOMPARE(f->lines.count("Открываем объявление: " + chat->itemUrl()), 2);
    }

    void sentMessageAppearsAtOnceAndInTheNextHistory() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatScreenState* chat = tapChat(2);
        QVERIFY(chat);
        const int before = chat->messageCount();
        auto* field = uitest::namedItems(page(), "messageField").value(0);
        // Spaces around the text are trimmed before sending; the field is emptied at once.
        field->setProperty("text", "  Да, ещё продаю 🙂  ");
        QMetaObject::invokeMethod(uitest::namedItems(page(), "sendButton").value(0), "clicked");
        QCOMPARE(field->property("text").toString(), QString());
        // The bubble is added before any answer: one more message, the seller's own, with the
        // trimmed text; it later turns Sent after one POST.
        QCOMPARE(chat->messageCount(), before + 1);
        const auto& last = chat->messages()->entries().last();
        QVERIFY(last.row.mine);
        QCOMPARE(last.row.text, QString("Да, ещё продаю 🙂"));
        QTRY_COMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Sent);
        QCOMPARE(requestsTo("POST", "/messages").size(), 1);
        // The list below shows it as the chat's last message at once, the chat first and no
        // longer new, without reading the chats again.
        QTRY_COMPARE(state->chats()->shownRow(0)->chatId, chat->chatId());
        QVERIFY(state->chats()->shownRow(0)->lastMessageText().contains("Да, ещё продаю 🙂"));
        QVERIFY(!state->chats()->shownRow(0)->unread);

        // After a refresh the sent text is counted once and is the history's own message: localId
        // 0.
        QMetaObject::invokeMethod(uitest::namedItems(page(), "refreshButton").value(0), "clicked");
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(chat->messageCount(), before + 1);
        QCOMPARE(chat->messages()->entries().last().row.text, QString("Да, ещё продаю 🙂"));
        QCOMPARE(chat->messages()->entries().last().localId, 0);
    }

    void failedSendIsMarkedAndRetried() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatScreenState* chat = tapChat(1);
        QVERIFY(chat);
        const int before = chat->messageCount();
        // Both send paths answer 404, so the send fails in both.
        f->sandbox.setOverride("POST", "/messenger/v1/*", answer(404, R"({"error":"not found"})"));
        f->sandbox.setOverride("POST", "/messenger/v2/*", answer(404, R"({"error":"not found"})"));
        // The fixture's user-facing messages are emptied so exactly the one about this send is
        // counted.
        f->messages.clear();
        chat->setInputText("Отправлю завтра");
        chat->send();
        QTRY_COMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Failed);
        QVERIFY(f->lines.contains(
            "Ошибка отправки сообщения: Exception: Не удалось отправить сообщение через API"));
        // Why, in the peer's words, reaches the seller too.
        QCOMPARE(f->messages.size(), 1);
        // The seller's message starts with the fixed prefix and carries the peer's own error text,
        // "not found".
        QVERIFY2(f->messages.first().startsWith("Сообщение не отправлено: "),
                 qPrintable(f->messages.first()));
        QVERIFY(f->messages.first().contains("not found"));
        auto* list = uitest::namedItems(page(), "messageList").value(0);
        // Scrolls to the end so the failed bubble's delegate exists before its marker is looked
        // for.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_COMPARE(uitest::namedItems(list, "sendFailed").size(), 1);
        QVERIFY(uitest::visibleTexts(uitest::namedItems(list, "sendFailed")[0]).contains("Не отправлено"));
        shot("chat_send_failed");

        // A load keeps the unsent bubble: the text is not lost.
        QMetaObject::invokeMethod(uitest::namedItems(page(), "refreshButton").value(0), "clicked");
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(chat->messageCount(), before + 1);
        QCOMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Failed);

        // The 404s are lifted and the bubble's retry button sends it again; it turns Sent with no
        // second bubble.
        f->sandbox.clearOverrides();
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(!uitest::namedItems(list, "retrySendButton").isEmpty());
        QMetaObject::invokeMethod(uitest::namedItems(list, "retrySendButton")[0], "clicked");
        QTRY_COMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Sent);
        QCOMPARE(chat->messageCount(), before + 1);
        QTRY_VERIFY(uitest::namedItems(list, "sendFailed").isEmpty());
        // v1 and v2 for the failed send, then v1 alone for the retry.
        const QStringList sends = [&] {
            QStringList paths;
            for (const auto& r : requestsTo("POST", "/messages"))
                paths << r.path.section('/', 2, 2);
            return paths;
        }();
        // The failed send tried v1 and then v2; the retry stopped at v1, which succeeded.
        QCOMPARE(sends, QStringList({"v1", "v2", "v1"}));

        // After another refresh the last message is the history's own copy of the retried text.
        QMetaObject::invokeMethod(uitest::namedItems(page(), "refreshButton").value(0), "clicked");
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(chat->messageCount(), before + 1);
        QCOMPARE(chat->messages()->entries().last().row.text, QString("Отправлю завтра"));
        QCOMPARE(chat->messages()->entries().last().localId, 0);
    }

    // A send still on its way when a load ends keeps its bubble, and its outcome lands on it.
    void sendInFlightSurvivesAReload_data() {
        // One row refuses after the delay, the other accepts; each names the state the bubble must
        // end in.
        QTest::addColumn<int>("status");
        QTest::addColumn<MessageListModel::SendState>("outcome");
        QTest::newRow("refused") << 400 << MessageListModel::SendState::Failed;
        QTest::newRow("accepted") << 200 << MessageListModel::SendState::Sent;
    }
    void sendInFlightSurvivesAReload() {
        QFETCH(int, status);
        QFETCH(MessageListModel::SendState, outcome);
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatScreenState* chat = tapChat(3);
        QVERIFY(chat);
        const int before = chat->messageCount();
        // The accepted row sends an empty body, so the sandbox answers as usual; the refused one
        // gets an error object.
        const QByteArray body = status == 200 ? QByteArray() : QByteArray(R"({"error":{"message":"bad"}})");
        // The send answers only after 1.5 s, long enough for a whole history load to end first.
        f->sandbox.setOverride("POST", "/messenger/v1/*", answer(status, body, 1500));
        f->sandbox.clearRequests();
        // The data tag goes into the text, so the two rows' texts differ in the sandbox history
        // too.
        const QString text = QStringLiteral("В пути %1").arg(QTest::currentDataTag());
        chat->setInputText(text);
        chat->send();
        // The bubble is added as Sending synchronously, before the reload is started.
        QCOMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Sending);

        // The reload ends while the send is out: the Sending bubble must still be last with its
        // text.
        chat->reload();
        QTRY_VERIFY(!chat->loading());
        QTRY_COMPARE(requestsTo("POST", "/messages").size(), 1);
        QCOMPARE(chat->messages()->entries().last().row.text, text);
        QCOMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Sending);

        // The answer comes after the load: it finds its bubble.
        QTRY_VERIFY_WITH_TIMEOUT(
            chat->messages()->entries().last().state != MessageListModel::SendState::Sending, 10000);
        if (outcome == MessageListModel::SendState::Failed) {
            QCOMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Failed);
            QCOMPARE(chat->messages()->entries().last().row.text, text);
            QCOMPARE(chat->messageCount(), before + 1);
            auto* list = uitest::namedItems(page(), "messageList").value(0);
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QTRY_COMPARE(uitest::namedItems(list, "sendFailed").size(), 1);
        } else {
            // The peer stored it before the load read the history: one bubble, not two.
            int copies = 0;
            for (const auto& e : chat->messages()->entries())
                copies += e.row.text == text ? 1 : 0;
            QCOMPARE(copies, 1);
            QCOMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Sent);
        }
        // One send only, whatever the outcome: neither the reload nor the answer posts again.
        QCOMPARE(requestsTo("POST", "/messages").size(), 1);
    }

    // No clear answer to a send: the bubble says so, the history settles it, and the text is
    // never posted a second time on its own.
    void unknownOutcomeIsSettledByTheHistory_data() {
        // The stored row has the sandbox keep the text and never answer; the other gets a 500 and
        // keeps nothing.
        QTest::addColumn<bool>("arrived");
        QTest::newRow("stored, answer lost") << true;
        QTest::newRow("server error, not stored") << false;
    }
    void unknownOutcomeIsSettledByTheHistory() {
        QFETCH(bool, arrived);
        // A fresh scratch local store for this test, so the outbox read at the end holds only this
        // send.
        ScratchStore scratch;
        QCOMPARE(scratch.open(), LocalStore::OpenStatus::Created);
        LocalStore* store = StoreService::instance().store();
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatScreenState* chat = tapChat(4);
        QVERIFY(chat);
        const int before = chat->messageCount();
        SandboxServer::Override post;
        // stall leaves the request unanswered until its own timeout, so the seller cannot know
        // whether the text arrived.
        if (arrived)
            post.stall = true; // stored, then never answered: the request times out
        else
            post = answer(500, R"({"error":{"message":"internal"}})");
        f->sandbox.setOverride("POST", "/messenger/v1/*", post);
        // A slow history keeps the unknown mark in view while it settles.
        f->sandbox.setOverride("GET", kHistoryPath, answer(200, {}, 400));
        f->sandbox.clearRequests();
        const QString text = arrived ? QStringLiteral("Дошло ли?") : QStringLiteral("Не дошло");
        chat->setInputText(text);
        chat->send();
        // A lost answer is known only once the request's own time is up (longer in
        // instrumented builds).
        QTRY_VERIFY_WITH_TIMEOUT(chat->messages()->entries().last().state ==
                                     MessageListModel::SendState::Unknown,
                                 qMax(10000, int(http::requestTimeout().count()) + 5000));
        auto* list = uitest::namedItems(page(), "messageList").value(0);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_COMPARE(uitest::namedItems(list, "sendUnknown").size(), 1);
        QVERIFY(
            uitest::visibleTexts(uitest::namedItems(list, "sendUnknown")[0]).contains("Статус неизвестен"));

        // The history decides: the state leaves Unknown within ten seconds, and at least one
        // history read was made.
        QTRY_VERIFY_WITH_TIMEOUT(
            chat->messages()->entries().last().state != MessageListModel::SendState::Unknown, 10000);
        QVERIFY(requestsTo("GET", "/messages/").size() >= 1);
        const auto& last = chat->messages()->entries().last();
        QCOMPARE(last.row.text, text);
        QCOMPARE(chat->messageCount(), before + 1);
        // Stored: the history's own message, Sent, with localId 0. Not stored: the bubble turns
        // Failed and offers the retry button.
        if (arrived) {
            // The history's own message: sent, and no longer a local one.
            QCOMPARE(last.state, MessageListModel::SendState::Sent);
            QCOMPARE(last.localId, 0);
        } else {
            QCOMPARE(last.state, MessageListModel::SendState::Failed);
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QTRY_VERIFY(!uitest::namedItems(list, "retrySendButton").isEmpty());
        }
        QTRY_VERIFY(uitest::namedItems(list, "sendUnknown").isEmpty());
        // In both rows the text was posted once: an unknown outcome is never sent again on its
        // own.
        QCOMPARE(requestsTo("POST", "/messages").size(), 1);
        // The outbox learnt it too: an arrived text leaves it; an absent one waits as failed,
        // for the seller, and is not sent by itself at the next start.
        QTRY_VERIFY(syncWait(store->pendingOutgoing()).isEmpty());
        const QList<store::OutboxEntry> left = syncWait(store->unsentOutgoing(true));
        QCOMPARE(left.size(), arrived ? 0 : 1);
        if (!arrived)
            QCOMPARE(left.first().state, store::OutboxState::Failed);
    }

    // A list that reads a shop's chats tells the shop's counts (hub, rail, tray) at once,
    // without waiting for the monitor's next look.
    void aLoadedListTellsTheShopCounts() {
        // The tracker starts empty so the only count it holds is the one the list's load gives it.
        ReplyTracker::instance().clear();
        ChatListScreenState* state = openList();
        QVERIFY(state);
        QVERIFY(state->awaitingCount() > 0);
        // One account's count after the load: Мария, by id and name, with the list's own awaiting
        // number.
        const QList<ReplyTracker::AccountCount> counts = ReplyTracker::instance().perAccount();
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.first().clientId, kMaria);
        QCOMPARE(counts.first().name, kMariaName);
        QCOMPARE(counts.first().awaiting, state->awaitingCount());
    }

    // A delete or a block with no clear answer is never sent again by itself: the delete is
    // settled by the history, the block (which cannot be read back) is said to be unknown.
    void unclearDeleteAndBlock_data() {
        QTest::addColumn<bool>("carriedOut");
        QTest::addColumn<QString>("said");
        // Both rows answer 502; in the first the sandbox still deletes the message, in the second
        // it does not, and the message the seller sees says which.
        QTest::newRow("deleted, answer 502") << true << QString("Сообщение удалено");
        QTest::newRow("not deleted, answer 502") << false << QString("Сообщение не удалено");
    }
    void unclearDeleteAndBlock() {
        QFETCH(bool, carriedOut);
        QFETCH(QString, said);
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatScreenState* chat = tapChat(0);
        QVERIFY(chat);
        const QString text = carriedOut ? QStringLiteral("Удалится") : QStringLiteral("Останется");
        chat->setInputText(text);
        chat->send();
        MessageListModel* model = chat->messages();
        // The sent text, once it is the peer's stored message (an id, deletable).
        const auto sentAt = [&] {
            for (int i = model->rowCount() - 1; i >= 0; --i) {
                if (model->entries()[i].row.text == text && model->entries()[i].localId == 0 &&
                    model->data(model->index(i), MessageListModel::DeletableRole).toBool())
                    return i;
            }
            return -1;
        };
        // Fifteen seconds for the send and the history to make the message deletable; its place
        // and its id are then read from the model.
        QTRY_VERIFY_WITH_TIMEOUT(sentAt() >= 0, 15000);
        const int at = sentAt();
        const QString id = model->data(model->index(at), MessageListModel::MessageIdRole).toString();

        SandboxServer::Override o = answer(502, R"({"error":{"code":502,"message":"Bad gateway"}})");
        // act decides whether the sandbox carries the action out behind its 502; both send paths
        // get the same override.
        o.act = carriedOut;
        f->sandbox.setOverride("POST", "/messenger/v1/*", o);
        f->sandbox.setOverride("POST", "/messenger/v2/*", o);
        f->sandbox.clearRequests();
        f->messages.clear();
        chat->deleteMessage(at);
        // The second press comes while the first delete is out and must send nothing: one POST to
        // this message's path.
        chat->deleteMessage(at); // a second press while the first is out
        QTRY_VERIFY(f->messages.contains(said));
        QVERIFY(f->messages.contains("Статус удаления неизвестен, проверяем историю"));
        QCOMPARE(requestsTo("POST", "/messages/" + id).size(), 1);
        int now = -1;
        // Finds the message again by id, since its place may have moved; it is marked deleted only
        // when the delete was carried out.
        for (int i = 0; i < model->rowCount(); ++i)
            now = model->data(model->index(i), MessageListModel::MessageIdRole).toString() == id ? i : now;
        QVERIFY(now >= 0);
        QCOMPARE(model->data(model->index(now), MessageListModel::KindRole).toString() == "deleted",
                 carriedOut);

        QVERIFY(chat->canBlock());
        // A 502 to the block cannot be checked in the history, so the seller is told it is unknown
        // and the block is not offered again.
        chat->blockBuyer();
        QTRY_VERIFY(
            f->messages.contains("Статус блокировки неизвестен: проверьте список заблокированных на Авито"));
        QVERIFY(!chat->canBlock());
        // With canBlock false the second press is refused at once: still one blacklist POST.
        chat->blockBuyer(); // refused at once: nothing goes out
        QCOMPARE(requestsTo("POST", "/blacklist").size(), 1);
        f->sandbox.clearOverrides();
    }

    // The peer carries a send out, then refuses its token while the answer is on its way: a
    // reload meanwhile renews the session, and the text still goes out once.
    void sendGoesOnceWhileTheTokenIsRefused() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        // The newest chat: the send keeps it where it is, so later tests find the list as it was.
        ChatScreenState* chat = tapChat(0);
        QVERIFY(chat);
        const int before = chat->messageCount();
        // The sandbox carries the send out, revokes the token after it, and answers 800 ms later;
        // the override serves once only.
        SandboxServer::Override late;
        late.act = true;
        late.revoke = SandboxServer::Override::Revoke::After;
        late.delayMs = 800;
        late.times = 1;
        // The send alone: marking the chat read goes to the same prefix.
        f->sandbox.setOverride("POST",
                               "/messenger/v1/accounts/10000001/chats/" + chat->chatId() + "/messages", late);
        f->sandbox.clearRequests();
        const QString text = QStringLiteral("Один раз 🙂");
        chat->setInputText(text);
        chat->send();
        QTRY_COMPARE(requestsTo("POST", "/messages").size(), 1);
        // The reload starts while the send's answer is on its way and meets the revoked token.
        chat->reload();
        QTRY_VERIFY_WITH_TIMEOUT(
            chat->messages()->entries().last().state == MessageListModel::SendState::Sent, 10000);
        QTRY_VERIFY(!chat->loading());
        // The send still ends Sent with one POST, and a token request shows the session was
        // renewed.
        QCOMPARE(requestsTo("POST", "/messages").size(), 1);
        QVERIFY(!requestsTo("POST", "/token").isEmpty());
        // A second reload reads the history again: the text is there exactly once, one more
        // message than before.
        chat->reload();
        QTRY_VERIFY(!chat->loading());
        int copies = 0;
        for (const auto& e : chat->messages()->entries())
            copies += e.row.text == text ? 1 : 0;
        QCOMPARE(copies, 1);
        QCOMPARE(chat->messageCount(), before + 1);
    }

    // Opened from a notification: the chat id and the account, no record.
    void openedByIdAloneFetchesTheChat() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        const int withListing = firstWithListing(state);
        QVERIFY(withListing >= 0);
        const rules::ChatRow expected = *state->chats()->shownRow(withListing);
        // Back to the hub and the log emptied, so the chat opens by id and account alone and its
        // own requests are counted.
        Router::instance().go("/accounts");
        f->sandbox.clearRequests();
        Router::instance().push("ChatScreen", {{"chatId", expected.chatId}, {"account", kMaria}});
        ChatScreenState* chat = chatState();
        QTRY_VERIFY(!chat->loading());
        // With no chat record passed in, the screen fetches the chat itself once, and the header,
        // link, strip and history come from that record.
        QCOMPARE(requestsTo("GET", "/messenger/v2/accounts/10000001/chats/" + expected.chatId).size(), 1);
        QTRY_COMPARE(textOf(page(), "headerName"), expected.interlocutorName());
        QCOMPARE(textOf(page(), "headerShop"), kMariaName);
        QVERIFY(!chat->itemUrl().isEmpty());
        QCOMPARE(uitest::namedItems(page(), "listingStrip").size(), 1);
        QVERIFY(chat->messageCount() > 0);
        QVERIFY(!chat->errorShown());
    }

    void historyBrokenShowsTheError_data() {
        QTest::addColumn<QByteArray>("body");
        // Two broken histories: a body that is not JSON, and one whose messages value is not a
        // list.
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>");
        QTest::newRow("no list") << QByteArray(R"({"messages":"none"})");
    }
    void historyBrokenShowsTheError() {
        QFETCH(QByteArray, body);
        f->sandbox.setOverride("GET", kHistoryPath, answer(200, body));
        // A chat whose record has no last message: nothing to fall back on.
        f->sandbox.setOverride("GET", "/messenger/v2/*", answer(404));
        Router::instance().go("/accounts");
        Router::instance().push("ChatScreen", {{"chatId", "c-1"}, {"account", kMaria}});
        ChatScreenState* chat = chatState();
        QTRY_VERIFY(!chat->loading());
        const QStringList texts = uitest::visibleTexts(page());
        QVERIFY(texts.contains("Ошибка загрузки сообщений"));
        // The error layout holds the error text and not the no-messages text; the state's body is
        // Error with one retry button.
        QVERIFY(!texts.contains("Нет сообщений"));
        QCOMPARE(chat->body(), ScreenState::Body::Error);
        QCOMPARE(uitest::namedItems(page(), "retryButton").size(), 1);
    }

    void noBrowserIsTold() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        const int withListing = firstWithListing(state);
        ChatScreenState* chat = tapChat(withListing);
        QVERIFY(chat);
        // Just for this click the handler reports the link could not be opened; the recording one
        // is put back right after, before the checks that could stop the test.
        urlLauncher::setHandler([](const QString&) { return false; });
        QSignalSpy shown(&MessageBar::instance(), &MessageBar::shown);
        QMetaObject::invokeMethod(uitest::namedItems(page(), "headerOpenItem").value(0), "clicked");
        urlLauncher::setHandler([this](const QString& url) {
            m_opened << url;
            return true;
        });
        // Exactly one message shown, with the fixed text.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toString(), QString("Не удалось открыть браузер"));
    }

    void inputRefusesBlankAndOverlongTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("warned");
        QTest::newRow("three blanks") << "   " << false << false;
        // 1001 letters are over the 1000 limit, warned of and not sent; 1000 are sent; three
        // spaces are neither sent nor warned of.
        QTest::newRow("1001 letters") << QString(1001, QChar(u'ж')) << false << true;
        QTest::newRow("1000 letters") << QString(1000, QChar(u'ж')) << true << false;
        // The marketplace counts characters: 1000 emoji are 2000 UTF-16 units and fit.
        QTest::newRow("1000 emoji") << QString("😀").repeated(1000) << true << false;
    }
    void inputRefusesBlankAndOverlongTexts() {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QFETCH(bool, warned);
        Router::instance().go("/accounts");
        // The route opens a chat without history; the input works all the same, and sends go out.
        Router::instance().push("ChatScreen", {{"chatId", "x"}, {"account", kMaria}});
        ChatScreenState* chat = chatState();
        QTRY_VERIFY(!chat->loading());
        const int before = chat->messageCount();
        f->sandbox.clearRequests();

        uitest::namedItems(page(), "messageField").value(0)->setProperty("text", text);
        // The warning shows exactly when the text is too long, and only then is the send button
        // disabled; blanks leave the button on.
        QCOMPARE(!uitest::namedItems(page(), "inputWarning").isEmpty(), warned);
        QCOMPARE(uitest::namedItems(page(), "sendButton").value(0)->property("enabled").toBool(), !warned);
        if (warned)
            QVERIFY(textOf(page(), "inputWarning").contains("1000"));
        // Sending through the state skips the button, so the state's own checks refuse blanks and
        // overlong texts.
        chat->send();
        QCOMPARE(chat->messageCount(), before + (sent ? 1 : 0));
        // A refused text stays in the input with nothing sent to the sandbox; a sent one empties
        // the input and must leave Sending.
        QCOMPARE(chat->inputText(), sent ? QString() : text);
        if (sent)
            QTRY_VERIFY(chat->messages()->entries().last().state != MessageListModel::SendState::Sending);
        else
            QVERIFY(f->sandbox.requests().isEmpty());
        if (warned)
            shot("chat_too_long");
    }

    void timeLabelsFollowTheClock() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        const QString first = state->chats()->shownRow(0)->timeLabel();
        QVERIFY(!first.isEmpty());
        // The first row's last message time; the clock is set to three days and a minute after it,
        // 259 260 seconds later.
        const qint64 created = *state->chats()->shownRow(0)->lastCreated;
        state->setClock([created] { return QDateTime::fromSecsSinceEpoch(created + 3 * 86400 + 60); });
        // The row's label and the first card both change to three days without a reload; the clock
        // is restored after.
        QTRY_COMPARE(state->chats()->shownRow(0)->timeLabel(), QString("3д"));
        QTRY_VERIFY(uitest::visibleTexts(uitest::namedItems(page(), "chatCard").value(0)).contains("3д"));
        state->setClock(nullptr);
    }

    // Screens closed while their requests run: the requests end, only the console hears.
    void closingWhileWorkingOnlyLogs() {
        // The list's load answers after 150 ms and the screen is left before that; the load still
        // ends and logs its total, but not the line a screen logs.
        f->sandbox.setOverride("GET", "/messenger/v2/*", answer(200, {}, 150));
        Router::instance().go("/accounts");
        Router::instance().push("ChatListScreen", {{"accountName", kMariaName}, {"account", kMaria}});
        Router::instance().go("/accounts");
        QTRY_VERIFY(f->lines.contains("📊 Всего загружено чатов для аккаунта 10000001: 37"));
        QVERIFY(!f->lines.contains("Загружено чатов: 37"));

        // Every messenger POST fails after 150 ms; the chat is left right after the send.
        f->sandbox.setOverride("POST", "/messenger/*", answer(500, "{}", 150));
        Router::instance().push("ChatScreen", {{"chatId", "x"}, {"account", kMaria}});
        ChatScreenState* chat = chatState();
        QTRY_VERIFY(!chat->loading());
        chat->setInputText("Уже ухожу");
        chat->send();
        Router::instance().go("/accounts");
        // The failed send is logged after its screen closed, and the hub stays on top: nothing
        // else happens.
        QTRY_VERIFY(f->lines.contains(
            "Ошибка отправки сообщения: Exception: Не удалось отправить сообщение через API"));
        QCOMPARE(page()->objectName(), QString("AccountsScreen"));
    }

    // The first page decides whether the account has chats: a refusal or a broken answer is
    // an error with its reason, never the "no chats" view.
    void firstPageFailureIsAnError_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        // Each refusal keeps the peer's reason; a 500 without a message shows its status; wrong
        // shapes say the format is wrong; a body that is not JSON still gives an exception.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":{"code":401,"message":"unauthorized"}})")
                             << "unauthorized";
        QTest::newRow("403") << 403 << QByteArray(R"({"error":{"code":403,"message":"forbidden"}})")
                             << "forbidden";
        QTest::newRow("429") << 429 << QByteArray(R"({"error":{"code":429,"message":"too many"}})")
                             << "too many";
        QTest::newRow("500") << 500 << QByteArray("{}") << "500";
        QTest::newRow("chats not a list") << 200 << QByteArray(R"({"chats":"nope"})") << "формат";
        QTest::newRow("no chats key") << 200 << QByteArray(R"({"items":[]})") << "формат";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << "Exception";
    }
    void firstPageFailureIsAnError() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        f->sandbox.setOverride("GET", "/messenger/v2/*", answer(status, body));
        ChatListScreenState* state = openList();
        QVERIFY(state);
        // The failure is an error with its reason, not an empty list, and the retry button is
        // shown.
        QVERIFY(state->hasError());
        QVERIFY2(state->error().contains(reason), qPrintable(state->error()));
        QCOMPARE(state->body(), ScreenState::Body::Error);
        const QStringList texts = uitest::visibleTexts(page());
        QVERIFY(texts.contains("Ошибка загрузки чатов"));
        QVERIFY(!texts.contains("Нет активных чатов"));
        QCOMPARE(uitest::namedItems(page(), "retryButton").size(), 1);

        // With the overrides gone, the retry reads the normal 37 chats with no error.
        f->sandbox.clearOverrides();
        QMetaObject::invokeMethod(uitest::namedItems(page(), "retryButton").value(0), "clicked");
        QTRY_VERIFY(!state->loading());
        QVERIFY(!state->hasError());
        QCOMPARE(state->totalCount(), 37);
    }

    // A later page that fails keeps what was read, as before.
    void laterPageFailureKeepsTheFirstPages() {
        // The chatless account gets 250 chats; its user id comes from the sandbox profile and goes
        // into the page path.
        f->sandbox.setChatCount("demo_noname_client", 250);
        QString userId;
        for (const auto& seller : f->sandbox.sellers()) {
            if (seller.clientId == "demo_noname_client")
                userId = QString::number(seller.profile.value("id").toInteger());
        }
        QVERIFY(!userId.isEmpty());
        // Fails the page at offset 200, the third of 100, so two pages succeed first.
        f->sandbox.setOverride("GET", "/messenger/v2/accounts/" + userId + "/chats?limit=100&offset=200*",
                               answer(500));
        ChatListScreenState* state = openList("demo_noname_client", "Без чатов");
        // The account goes back to no chats at once; later tests such as emptyAccountSaysSo rely
        // on it.
        f->sandbox.setChatCount("demo_noname_client", 0);
        QVERIFY(state);
        QVERIFY(!state->hasError());
        // The 200 chats read before the failure stay, with no error, not bounded and with no bound
        // banner.
        QCOMPARE(state->totalCount(), 200);
        QVERIFY(!state->bounded());
        QVERIFY(uitest::namedItems(page(), "boundBanner").isEmpty());
    }

    void boundedListSaysSo() {
        // 1150 chats but 1100 read, eleven pages of 100; the list says it is bounded and shows the
        // banner.
        f->sandbox.setChatCount("demo_noname_client", 1150);
        ChatListScreenState* state = openList("demo_noname_client", "Без чатов");
        f->sandbox.setChatCount("demo_noname_client", 0);
        QVERIFY(state);
        QCOMPARE(state->totalCount(), 1100);
        QVERIFY(state->bounded());
        QCOMPARE(uitest::namedItems(page(), "boundBanner").size(), 1);
        QVERIFY(uitest::visibleTexts(page()).contains("Показаны последние 1100 чатов"));
    }

    // The first page is shown while the later ones are on their way: the header counts what
    // is in, the search applies to each page as it comes, and the bound is told after the last.
    void firstPageShowsBeforeTheLast() {
        f->sandbox.setChatCount("demo_noname_client", 1150);
        QString userId;
        for (const auto& seller : f->sandbox.sellers()) {
            if (seller.clientId == "demo_noname_client")
                userId = QString::number(seller.profile.value("id").toInteger());
        }
        // Delays the eleventh page (offset 1000) by 1.5 s, so the earlier pages are on screen
        // while it is out.
        f->sandbox.setOverride("GET", "/messenger/v2/accounts/" + userId + "/chats?limit=100&offset=1000*",
                               answer(200, {}, 1500));
        Router::instance().go("/accounts");
        Router::instance().push("ChatListScreen",
                                {{"accountName", "Без чатов"}, {"account", "demo_noname_client"}});
        ChatListScreenState* state = listState();
        QVERIFY(state);
        // The body switches to the list while loading: cards are shown, the loading view is gone,
        // and the bound banner and bound warning wait for the last page.
        QTRY_VERIFY_WITH_TIMEOUT(state->body() == ScreenState::Body::List, 10000);
        QVERIFY(state->loading());
        QVERIFY(state->totalCount() >= 100 && state->totalCount() < 1100);
        QVERIFY(!uitest::namedItems(page(), "chatCard").isEmpty());
        QVERIFY(uitest::namedItems(page(), "loadingView").isEmpty());
        QVERIFY(uitest::namedItems(page(), "boundBanner").isEmpty());
        QVERIFY(!f->lines.contains(QStringLiteral(
            "⚠️ Загрузка ограничена 11 страницами (1100 чатов)")));

        auto* field = uitest::namedItems(page(), "searchField").value(0);
        QVERIFY(field);
        // The search applies at once to what is in; the title counts against the total read so
        // far.
        field->setProperty("text", "а");
        QCOMPARE(state->title(),
                 QString("Найдено: %1 из %2").arg(state->shownCount()).arg(state->totalCount()));
        // After the last page 1100 chats are in and the list is bounded.
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        f->sandbox.setChatCount("demo_noname_client", 0);
        QCOMPARE(state->totalCount(), 1100);
        QVERIFY(state->bounded());
        QCOMPARE(uitest::namedItems(page(), "boundBanner").size(), 1);
        // Counts the rows whose search key holds "а": it must be some but not all, and exactly the
        // rows shown.
        int matching = 0;
        for (const rules::ChatRow& row : state->chats()->rows())
            matching += row.searchKey.contains(QStringLiteral("а")) ? 1 : 0;
        QVERIFY(matching > 0 && matching < 1100);
        QCOMPARE(state->shownCount(), matching);
        for (int i = 0; i < state->shownCount(); ++i)
            QVERIFY(state->chats()->shownRow(i)->searchKey.contains(QStringLiteral("а")));
        QCOMPARE(state->title(), QString("Найдено: %1 из 1100").arg(matching));
        // The bound warning is logged after the last page's line and before the final count line.
        const qsizetype warning = f->lines.indexOf(QStringLiteral(
            "⚠️ Загрузка ограничена 11 страницами (1100 чатов)"));
        QVERIFY(warning >= 0);
        const qsizetype lastPage = f->lines.indexOf(QStringLiteral("✅ Загружено 100 чатов со страницы 11"));
        QVERIFY(lastPage >= 0 && lastPage < warning);
        QVERIFY(f->lines.indexOf(QStringLiteral("Загружено чатов: 1100")) > warning);
    }

    // Whatever the old and the new shown lists, each removal and insertion the model tells
    // leaves it exactly as the list before with that one change made, and the last one
    // leaves the new list; pages added later go after the cards shown.
    void shownListFollowsEveryChange() {
        ChatListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // 300 rows whose ids are their places, "0" to "299".
        QList<rules::ChatRow> rows(300);
        for (int i = 0; i < rows.size(); ++i)
            rows[i].chatId = QString::number(i);
        model.setRows(rows);
        auto idsOf = [&model] {
            QStringList ids;
            for (int i = 0; i < model.rowCount(); ++i)
                ids << model.data(model.index(i), ChatListModel::ChatIdRole).toString();
            return ids;
        };
        // The list as the signals alone describe it: each removal and insertion is applied to it
        // and compared with the model right then.
        QStringList told = idsOf(); // the list as the signals so far describe it
        int mismatches = 0;
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex&, int first, int last) {
            told.remove(first, last - first + 1);
            mismatches += told != idsOf() ? 1 : 0;
        });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int first, int last) {
                    for (int i = first; i <= last; ++i)
                        told.insert(i, model.data(model.index(i), ChatListModel::ChatIdRole).toString());
                    mismatches += told != idsOf() ? 1 : 0;
                });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Seed 7 makes every run replay the same lists.
        QRandomGenerator rng(7);
        for (int round = 0; round < 200; ++round) {
            // Sparse, dense, empty and full lists, one after another in random order.
            const int keepOneIn = int(rng.bounded(6)); // 0: none
            QList<int> shown;
            for (int i = 0; i < rows.size(); ++i) {
                if (keepOneIn > 0 && (keepOneIn == 1 || rng.bounded(keepOneIn) == 0))
                    shown << i;
            }
            QStringList expected;
            for (int i : shown)
                expected << QString::number(i);
            // Each new shown list has to arrive as removals and insertions with no reset, leaving
            // both the model and the mirror equal to it.
            model.setShown(shown);
            QCOMPARE(idsOf(), expected);
            QCOMPARE(told, expected);
            QCOMPARE(model.shownCount(), int(shown.size()));
        }
        QCOMPARE(mismatches, 0);
        QCOMPARE(resets.size(), 0);

        // Three rows shown, then a page of three rows appended with its places 0 and 2 shown: ids
        // 300 and 302 come after the shown cards.
        model.setShown({1, 5, 7});
        QList<rules::ChatRow> page(3);
        for (int i = 0; i < page.size(); ++i)
            page[i].chatId = QString::number(300 + i);
        model.appendRows(page, {0, 2});
        QCOMPARE(idsOf(), (QStringList{"1", "5", "7", "300", "302"}));
        QCOMPARE(told, idsOf());
        QCOMPARE(model.rows().size(), 303);
    }

    // Keystrokes and filters change rows in place; only a load resets. The tester checks
    // every signal against the model's own answers.
    void listsChangeInPlace() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatListModel* model = state->chats();
        // The tester checks each change signal against the model's own answers; the spies count
        // resets, removals and insertions.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        auto* field = uitest::namedItems(page(), "searchField").value(0);
        // Four letters from shown row 5's title, typed one by one, then erased back to nothing.
        const QString word = state->chats()->shownRow(5)->title().left(4);
        for (int n = 1; n <= word.size(); ++n) {
            field->setProperty("text", word.left(n));
            QCOMPARE(model->rowCount(), state->shownCount());
        }
        const int found = state->shownCount();
        QVERIFY(found >= 1 && found < 37);
        for (int n = word.size() - 1; n >= 0; --n)
            field->setProperty("text", word.left(n));
        QCOMPARE(model->rowCount(), 37);
        // Filter 1 keeps only unread rows; back on filter 0, all was done by removals and
        // insertions, with no reset.
        state->chooseFilter(1);
        const int unread = model->rowCount();
        QVERIFY(unread > 0 && unread < 37);
        for (int i = 0; i < unread; ++i)
            QVERIFY(model->data(model->index(i), ChatListModel::UnreadRole).toBool());
        state->chooseFilter(0);
        QCOMPARE(resets.size(), 0);
        QVERIFY(removed.size() > 0 && inserted.size() > 0);
        // The cards still line up with their chats.
        for (int i = 0; i < model->rowCount(); ++i)
            QCOMPARE(model->data(model->index(i), ChatListModel::ChatIdRole).toString(),
                     model->rows()[i].chatId);

        // A reload applies the fresh read as its difference: the cards stay where they are.
        state->reload();
        QTRY_VERIFY(!state->loading());
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model->rowCount(), 37);
        QVERIFY(state->freshness().startsWith(QStringLiteral("Обновлено в ")));

        ChatScreenState* chat = tapChat(2);
        QVERIFY(chat);
        // The message model gets its own tester; a send and then a reload must change it without a
        // reset and leave one copy, the history's.
        MessageListModel* messages = chat->messages();
        QAbstractItemModelTester messageTester(messages,
                                               QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy messageResets(messages, &QAbstractItemModel::modelReset);
        const int before = messages->rowCount();
        chat->setInputText("На месте");
        chat->send();
        QTRY_COMPARE(messages->entries().last().state, MessageListModel::SendState::Sent);
        chat->reload();
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(messages->rowCount(), before + 1);
        QCOMPARE(messages->entries().last().row.text, QString("На месте"));
        QCOMPARE(messages->entries().last().localId, 0);
        QCOMPARE(messageResets.size(), 0);
    }

    // The chats read at the last run show before the marketplace answers and stay readable
    // without it (the line says "Нет сети", no error hides them); back online, the fresh read
    // replaces them as its difference.
    void storedChatsShowFirstAndOffline() {
        // A fresh local store, so what the list reads is stored here from nothing.
        ScratchStore scratch;
        QCOMPARE(scratch.open(), LocalStore::OpenStatus::Created);
        StoreService& store = StoreService::instance();

        ChatListScreenState* state = openList();
        QVERIFY(state);
        QCOMPARE(state->totalCount(), 37);
        // The stored chats are polled until all 37 are in; the first chat's messages then reach
        // the store too.
        QTRY_COMPARE(syncWait(store.storedChats(kMaria)).size(), 37);
        const QString firstChat = state->chats()->shownRow(0)->chatId;
        ChatScreenState* chat = tapChat(0);
        QVERIFY(chat);
        const int read = chat->messageCount();
        QVERIFY(read > 0);
        QTRY_COMPARE(syncWait(store.storedMessages(kMaria, firstChat, 1000)).size(), read);

        // The marketplace unreachable: every request's connection closes unanswered.
        f->freshSessions();
        SandboxServer::Override lost;
        lost.drop = true;
        lost.delayMs = 300; // long enough to see the stored cards while the load runs
        f->sandbox.setOverride("GET", "/*", lost);
        f->sandbox.setOverride("POST", "/*", lost);
        Router::instance().go("/accounts");
        Router::instance().push("ChatListScreen", {{"accountName", kMariaName}, {"account", kMaria}});
        state = listState();
        // The 37 stored chats show while the load still runs, before any answer.
        QTRY_COMPARE(state->totalCount(), 37);
        QVERIFY(state->loading()); // shown before any answer
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        // After the failed load the freshness line says there is no network, while the list stays
        // up.
        QCOMPARE(state->freshness(), QStringLiteral("Нет сети"));
        QCOMPARE(state->body(), ScreenState::Body::List);
        QVERIFY(uitest::visibleTexts(page()).contains("Нет сети"));
        // A conversation read before opens from the store.
        QCOMPARE(state->chats()->shownRow(0)->chatId, firstChat);
        // The first chat opens from the store with the count read before and the stored notice.
        chat = tapChat(0);
        QVERIFY(chat);
        QCOMPARE(chat->messageCount(), read);
        QCOMPARE(chat->notice(), QString::fromUtf8(ChatScreenState::kStoredNotice));
        // Going back finds the same state object, so the list page lived on under the chat.
        Router::instance().back();
        settle();
        QCOMPARE(listState(), state);

        f->sandbox.clearOverrides();
        // Back online, a new buyer message in the sandbox; a reload applies the fresh read without
        // a reset and the first row shows the new text.
        QVERIFY(!f->sandbox.addBuyerMessage(kMaria, 4, QStringLiteral("Ещё актуально? 🙂"))
                     .isEmpty());
        QSignalSpy resets(state->chats(), &QAbstractItemModel::modelReset);
        state->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        QCOMPARE(resets.size(), 0);
        QVERIFY(state->freshness().startsWith(QStringLiteral("Обновлено в ")));
        QCOMPARE(state->chats()->shownRow(0)->lastMessageText(),
                 QStringLiteral("Ещё актуально? 🙂"));

        // A text is in the store while its send is on the way, and leaves it with the answer.
        chat = tapChat(0);
        QVERIFY(chat);
        // The send is carried out and answered after 600 ms, once.
        SandboxServer::Override slow;
        slow.act = true;
        slow.delayMs = 600;
        slow.times = 1;
        f->sandbox.setOverride("POST",
                               "/messenger/v1/accounts/10000001/chats/" + chat->chatId() + "/messages", slow);
        chat->setInputText(QStringLiteral("Да, актуально"));
        chat->send();
        // The text is stored as pending while the send is out, and leaves the store once it is
        // Sent.
        QTRY_COMPARE(syncWait(store.store()->pendingOutgoing()).size(), 1);
        QCOMPARE(syncWait(store.store()->pendingOutgoing()).first().text, QStringLiteral("Да, актуально"));
        QTRY_VERIFY_WITH_TIMEOUT(
            chat->messages()->entries().last().state == MessageListModel::SendState::Sent, 10000);
        QTRY_COMPARE(syncWait(store.store()->pendingOutgoing()).size(), 0);
    }

    // Texts typed while the marketplace cannot be reached, or while another is on its way, wait
    // in the outbox ("В очереди") in the order typed, survive the screen being left, and go
    // once each when the account is reachable again.
    void textsWaitInTheOutboxAndGoInOrder() {
        ScratchStore scratch;
        QCOMPARE(scratch.open(), LocalStore::OpenStatus::Created);
        LocalStore* store = StoreService::instance().store();
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatScreenState* chat = tapChat(5);
        QVERIFY(chat);
        const QString chatId = chat->chatId();
        const int before = chat->messageCount();
        // Reads the text from the JSON body of each POST to this chat's messages, in the order the
        // sandbox received them.
        const auto postedTexts = [&] {
            QStringList texts;
            for (const auto& r : requestsTo("POST", chatId + "/messages"))
                texts << QJsonDocument::fromJson(r.body)["message"]["text"].toString();
            return texts;
        };
        // The state of the entry fromEnd places before the last; value() gives a default entry
        // when there are fewer entries.
        const auto stateOf = [&](int fromEnd) {
            const auto& entries = chat->messages()->entries();
            return entries.value(entries.size() - 1 - fromEnd).state;
        };

        // While one is on its way, the next waits behind it.
        SandboxServer::Override slow;
        slow.act = true;
        slow.delayMs = 600;
        slow.times = 1;
        // The first send is held for 600 ms; the second is typed meanwhile and must wait behind it
        // as Queued.
        f->sandbox.setOverride("POST", "/messenger/v1/accounts/10000001/chats/" + chatId + "/messages", slow);
        chat->setInputText(QStringLiteral("Первое 🙂"));
        chat->send();
        chat->setInputText(QStringLiteral("Второе"));
        chat->send();
        QTRY_COMPARE(stateOf(1), MessageListModel::SendState::Sending);
        QCOMPARE(stateOf(0), MessageListModel::SendState::Queued);
        auto* list = uitest::namedItems(page(), "messageList").value(0);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_COMPARE(uitest::namedItems(list, "sendQueued").size(), 1);
        QVERIFY(uitest::visibleTexts(uitest::namedItems(list, "sendQueued")[0]).contains("В очереди"));
        shot("chat_send_queued");
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(0) == MessageListModel::SendState::Sent, 10000);
        QCOMPARE(stateOf(1), MessageListModel::SendState::Sent);
        // Both end Sent and went in the order typed.
        QCOMPARE(postedTexts(), QStringList({"Первое 🙂", "Второе"}));

        // No network: nothing can be asked, so both wait, stored, and the screen may be left.
        f->freshSessions();
        f->sandbox.clearRequests();
        SandboxServer::Override lost;
        lost.drop = true;
        f->sandbox.setOverride("POST", "/token", lost);
        chat->setInputText(QStringLiteral("Третье"));
        chat->send();
        chat->setInputText(QStringLiteral("Четвёртое"));
        chat->send();
        QTRY_COMPARE(stateOf(1), MessageListModel::SendState::Queued);
        QTRY_VERIFY(f->lines.contains("⏳ Нет связи, сообщение ждёт в очереди: " + chatId));
        QCOMPARE(stateOf(0), MessageListModel::SendState::Queued);
        QTRY_COMPARE(syncWait(store->pendingOutgoing()).size(), 2);
        const QList<store::OutboxEntry> stored = syncWait(store->pendingOutgoing());
        QCOMPARE(stored[0].text, QStringLiteral("Третье"));
        QCOMPARE(stored[1].state, store::OutboxState::Queued);
        // The screen is left while both wait; they stay stored.
        Router::instance().back();
        settle();

        // Opened again while still offline (the chat went to the top with the texts sent
        // before): the texts are where they were, still waiting.
        chat = tapChat(0);
        QVERIFY(chat);
        QCOMPARE(chat->chatId(), chatId);
        QCOMPARE(chat->messageCount(), before + 4);
        QCOMPARE(stateOf(1), MessageListModel::SendState::Queued);
        QCOMPARE(chat->messages()->entries().last().row.text, QStringLiteral("Четвёртое"));

        // Reachable again: the queue goes by itself, in order, once each.
        f->sandbox.clearOverrides();
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(0) == MessageListModel::SendState::Sent, 10000);
        QCOMPARE(stateOf(1), MessageListModel::SendState::Sent);
        QCOMPARE(postedTexts(), QStringList({"Третье", "Четвёртое"}));
        QTRY_COMPARE(syncWait(store->pendingOutgoing()).size(), 0);
        // A reload then finds the four texts in the history with no extra copy.
        chat->reload();
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(chat->messageCount(), before + 4);
    }

    // A conversation opens at its newest message and keeps up with new ones while the user
    // reads the end; scrolled back, it stays where the user put it.
    void conversationFollowsItsEnd() {
        // Thirty more messages make the conversation taller than its view, so following the end
        // can be seen.
        for (int i = 0; i < 30; ++i)
            QVERIFY(!f->sandbox.addBuyerMessage(kMaria, 6, QStringLiteral("Строка %1").arg(i)).isEmpty());
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatScreenState* chat = tapChat(0);
        QVERIFY(chat);
        auto* list = uitest::namedItems(page(), "messageList").value(0);
        QVERIFY(list);
        QVERIFY(list->property("contentHeight").toReal() > list->height());
        // The chat opens at its newest message, and a new send keeps the end in view.
        QTRY_VERIFY(showsItsEnd(list));

        chat->setInputText("Последнее");
        chat->send();
        QTRY_VERIFY(showsItsEnd(list));
        QTRY_COMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Sent);

        // The user scrolls to the top: a new message does not pull the view down.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QMetaObject::invokeMethod(list, "movementEnded");
        const qreal top = list->property("contentY").toReal();
        // A new buyer message and a reload; after a short wait for any repositioning, the view
        // must stay where the user left it.
        f->sandbox.addBuyerMessage(kMaria, chat->chatId(), "Ещё одно");
        chat->reload();
        QTRY_VERIFY(!chat->loading());
        QTest::qWait(50);
        QCOMPARE(list->property("contentY").toReal(), top);
    }

    // Enter sends and Shift+Enter starts a new line; with "Отправлять по Ctrl+Enter" on, Enter
    // starts the line and Ctrl+Enter sends. Sending by key has the button's guards: a second
    // press while the first send runs finds the field empty and sends nothing, a blank text is
    // neither sent nor cleared. The hint under the field says which key sends.
    // From the message field, Shift+Tab reaches the conversation at its newest message; the
    // arrows move through the messages, each holding the focus (what a screen reader reads).
    void messagesReadOneByOneFromTheKeyboard() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatScreenState* chat = tapChat(1);
        QVERIFY(chat);
        // The window must be active for the keys below to reach the focused item.
        m_window->requestActivate();
        QTRY_VERIFY(m_window->isActive());
        auto* field = uitest::namedItems(page(), "messageField").value(0);
        QTRY_VERIFY(field->property("activeFocus").toBool());
        const int count = chat->messageCount();
        QVERIFY(count >= 2);
        // The text of the focused bubble, or a marker naming what holds the focus instead, so a
        // failure shows where the focus went.
        const auto focusedText = [this] {
            QQuickItem* focused = m_window->activeFocusItem();
            return focused && focused->objectName().endsWith("Bubble")
                       ? focused->property("text").toString()
                       : QStringLiteral("<not a message: %1 %2>")
                             .arg(focused ? focused->metaObject()->className() : "none",
                                  focused ? focused->objectName() : QString());
        };
        const auto textAt = [chat](int i) { return chat->messages()->entries()[i].row.text; };

        // Back over the buttons beside the field to the conversation above them.
        for (int i = 0; i < 6 && focusedText().startsWith("<not a message"); ++i)
            QTest::keyClick(m_window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusedText(), textAt(count - 1));
        // Up moves to the message before; Down twice returns to the newest and stays there.
        QTest::keyClick(m_window, Qt::Key_Up);
        QTRY_COMPARE(focusedText(), textAt(count - 2));
        QTest::keyClick(m_window, Qt::Key_Down);
        QTest::keyClick(m_window, Qt::Key_Down); // stays at the newest
        QTRY_COMPARE(focusedText(), textAt(count - 1));
        // Tab goes on to the controls below: no trap.
        QTest::keyClick(m_window, Qt::Key_Tab);
        QTRY_VERIFY(focusedText().startsWith("<not a message"));
    }

    void keyboardFocusAndBack_data() {
        QTest::addColumn<bool>("ctrlEnter");
        QTest::addColumn<int>("lineKeys");
        QTest::addColumn<int>("sendKeys");
        QTest::addColumn<QString>("hint");
        // The modifiers are kept as ints; each row says which modifier starts a line, which sends,
        // and the hint shown.
        QTest::newRow("Enter sends") << false << int(Qt::ShiftModifier) << int(Qt::NoModifier)
                                     << "Enter — отправить, Shift+Enter — новая строка";
        QTest::newRow("Ctrl+Enter sends") << true << int(Qt::NoModifier) << int(Qt::ControlModifier)
                                          << "Ctrl+Enter — отправить, Enter — новая строка";
    }
    void keyboardFocusAndBack() {
        QFETCH(bool, ctrlEnter);
        QFETCH(int, lineKeys);
        QFETCH(int, sendKeys);
        QFETCH(QString, hint);
        // The setting set through the chat settings is read back from the settings service.
        ChatSettings::instance().setSendWithCtrlEnter(ctrlEnter);
        QCOMPARE(globalSettingsService().sendWithCtrlEnter(), ctrlEnter);
        ChatListScreenState* state = openList();
        QVERIFY(state);
        m_window->requestActivate();
        QTRY_VERIFY(m_window->isActive());
        auto* list = uitest::namedItems(page(), "chatList").value(0);
        // Page Down scrolls more than half a view; End shows the last card, Home the first, and
        // Page Up returns to the start.
        QTest::keyClick(m_window, Qt::Key_PageDown);
        QTRY_VERIFY(list->property("contentY").toReal() > list->height() / 2);
        QTest::keyClick(m_window, Qt::Key_End);
        QTRY_VERIFY(showsItsEnd(list));
        QTest::keyClick(m_window, Qt::Key_Home);
        QTRY_VERIFY(showsItsStart(list));
        QTest::keyClick(m_window, Qt::Key_PageDown);
        QTRY_VERIFY(!showsItsStart(list));
        QTest::keyClick(m_window, Qt::Key_PageUp);
        QTRY_VERIFY(showsItsStart(list));

        ChatScreenState* chat = tapChat(2);
        QVERIFY(chat);
        auto* field = uitest::namedItems(page(), "messageField").value(0);
        QTRY_VERIFY(field->property("activeFocus").toBool());
        QCOMPARE(textOf(page(), "sendHint"), hint);
        const int before = chat->messageCount();
        // Types each character as a key of its own, so only plain ASCII texts are given to it.
        const auto type = [this](const char* text) {
            for (const char* c = text; *c; ++c)
                QTest::keyClick(m_window, *c);
        };
        // Counts send POSTs in the whole request log, since a path ending in "/messages" is a send
        // and not a history read.
        const auto sends = [this] {
            int n = 0;
            for (const auto& r : f->sandbox.requests())
                n += r.method == "POST" && r.path.endsWith("/messages") ? 1 : 0;
            return n;
        };
        f->sandbox.clearRequests();
        // The line key puts a newline between the words, and nothing is sent.
        type("first");
        QTest::keyClick(m_window, Qt::Key_Return, Qt::KeyboardModifiers(lineKeys));
        type("second");
        const qreal oneLine = field->height();
        QCOMPARE(chat->messageCount(), before); // a new line, nothing sent
        QCOMPARE(field->property("text").toString(), QString("first\nsecond"));
        // Twice at once: the second press finds the field empty.
        QTest::keyClick(m_window, Qt::Key_Return, Qt::KeyboardModifiers(sendKeys));
        QTest::keyClick(m_window, Qt::Key_Return, Qt::KeyboardModifiers(sendKeys));
        QCOMPARE(chat->messageCount(), before + 1);
        QCOMPARE(chat->messages()->entries().last().row.text, QString("first\nsecond"));
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(field->property("activeFocus").toBool());
        // The field shrank back after the two-line text left it, and kept the focus.
        QVERIFY(oneLine > field->height()); // two lines were taller than the empty field
        QTRY_COMPARE(chat->messages()->entries().last().state, MessageListModel::SendState::Sent);
        QCOMPARE(sends(), 1);
        // Blanks stay in the field and go nowhere.
        type("   ");
        QTest::keyClick(m_window, Qt::Key_Return, Qt::KeyboardModifiers(sendKeys));
        QCOMPARE(field->property("text").toString(), QString("   "));
        QCOMPARE(chat->messageCount(), before + 1);
        QCOMPARE(sends(), 1);
        chat->setInputText({});
        // The send setting goes back to plain Enter for the tests that follow.
        ChatSettings::instance().setSendWithCtrlEnter(false);

        // Escape closes the chat, and Alt+Left then leaves the list for the hub.
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(page()->objectName(), QString("ChatListScreen"));
        settle();
        QTest::keyClick(m_window, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(page()->objectName(), QString("AccountsScreen"));
    }

    // Esc first empties the search, then leaves; Ctrl+F gives the search field the focus
    // wherever it is. The same in an account's chat list and in the inbox of every account.
    void escEmptiesTheSearchThenLeaves_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("chat list") << "ChatListScreen";
        QTest::newRow("inbox") << "AllChatsScreen";
    }
    void escEmptiesTheSearchThenLeaves() {
        QFETCH(QString, screen);
        Router::instance().go("/accounts");
        settle();
        if (screen == "ChatListScreen")
            Router::instance().push(screen, {{"accountName", kMariaName}, {"account", kMaria}});
        else
            Router::instance().open("/all-chats");
        settle();
        QCOMPARE(page()->objectName(), screen);
        m_window->requestActivate();
        QTRY_VERIFY(m_window->isActive());
        QQuickItem* field = uitest::namedItems(page(), "searchField").value(0);
        QVERIFY(field);
        // The search field does not hold the focus when the screen opens; Ctrl+F gives it the
        // focus, and a typed key lands in it.
        QVERIFY(!field->hasActiveFocus());
        QTest::keySequence(m_window, QKeySequence("Ctrl+F"));
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_A);
        QTRY_COMPARE(field->property("text").toString(), QString("a"));
        // The first Escape only empties the search and the screen stays; the second leaves for the
        // hub.
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(field->property("text").toString(), QString());
        settle();
        QCOMPARE(page()->objectName(), screen);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(page()->objectName(), QString("AccountsScreen"));
    }

    void headerMenu() {
        ChatListScreenState* state = openList();
        QVERIFY(state);
        const int withListing = firstWithListing(state);
        ChatScreenState* chat = tapChat(withListing);
        QVERIFY(chat);
        // The menu is found as a child of the page, opened by its button, and its items are
        // triggered directly.
        auto* menu = page()->findChild<QObject*>("moreMenu");
        QVERIFY(menu);
        QMetaObject::invokeMethod(uitest::namedItems(page(), "moreButton").value(0), "clicked");
        QTRY_VERIFY(menu->property("opened").toBool());
        // Copy puts the chat id on the clipboard; open hands the listing link to the launcher
        // once.
        QMetaObject::invokeMethod(menu->findChild<QObject*>("menuCopyId"), "triggered");
        QCOMPARE(QGuiApplication::clipboard()->text(), chat->chatId());
        QMetaObject::invokeMethod(menu->findChild<QObject*>("menuOpenItem"), "triggered");
        QCOMPARE(m_opened, QStringList({chat->itemUrl()}));
        f->sandbox.clearRequests();
        // Refresh from the menu reads the history once.
        QMetaObject::invokeMethod(menu->findChild<QObject*>("menuRefresh"), "triggered");
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(requestsTo("GET", "/messages/").size(), 1);
    }

    void longTextsAreCutForDisplay() {
        // Each repeat is 22 characters, so 600 give 13 200, and 400 "Имя" give a name of 1 200.
        const QString body = QString("Очень длинное письмо. ").repeated(600); // 13,200 characters
        const QString longName = QString("Имя").repeated(400);
        QVERIFY(!f->sandbox.addBuyerMessage(kMaria, 7, body).isEmpty());
        ChatListScreenState* state = openList();
        QVERIFY(state);
        ChatListModel* model = state->chats();
        const QString lastText = model->data(model->index(0), ChatListModel::LastMessageRole).toString();
        // The list keeps at most 301 characters of the last message; without its final character
        // the kept text is the start of the body.
        QVERIFY(lastText.size() <= 301 && body.startsWith(lastText.chopped(1)));
        ChatScreenState* chat = tapChat(0);
        QVERIFY(chat);
        MessageListModel* messages = chat->messages();
        const int last = messages->rowCount() - 1;
        // The message is marked cut and its shown text is at most 10 001 characters.
        QVERIFY(messages->data(messages->index(last), MessageListModel::CutRole).toBool());
        QVERIFY(messages->data(messages->index(last), MessageListModel::TextRole).toString().size() <= 10001);
        auto* list = uitest::namedItems(page(), "messageList").value(0);
        QTRY_VERIFY(!uitest::namedItems(list, "showWholeButton").isEmpty());
        // Show whole opens a view holding the full 13 200 characters.
        QMetaObject::invokeMethod(uitest::namedItems(list, "showWholeButton").last(), "clicked");
        auto* whole = page()->findChild<QObject*>("wholeTextView");
        QVERIFY(whole);
        QTRY_VERIFY(whole->property("opened").toBool());
        QCOMPARE(whole->property("text").toString(), body);
        QMetaObject::invokeMethod(whole, "close");

        // A name of 1,200 characters is cut on the card.
        f->sandbox.setOverride("GET", "/messenger/v2/*",
                               answer(200, QStringLiteral(R"({"chats":[
                {"id":"n-1","users":[{"id":5,"name":"%1"}],"last_message":{"direction":"in","created":1700000000,
                 "content":{"text":"Привет"}}}]})")
                                               .arg(longName)
                                               .toUtf8()));
        state = openList();
        QVERIFY(state);
        const QString title =
            state->chats()->data(state->chats()->index(0), ChatListModel::TitleRole).toString();
        // The card's title is at most 301 characters and ends in the ellipsis character, U+2026.
        QVERIFY(title.size() <= 301);
        QVERIFY(title.endsWith(QChar(0x2026)));
    }

    void emptyAccountSaysSo() {
        // The chatless account, back to zero chats, shows the empty layout with no error.
        ChatListScreenState* state = openList("demo_noname_client", "Без чатов");
        QVERIFY(state);
        QVERIFY(!state->hasError());
        QCOMPARE(state->totalCount(), 0);
        QCOMPARE(state->body(), ScreenState::Body::Empty);
        QVERIFY(uitest::visibleTexts(page()).contains("Нет активных чатов"));
        QVERIFY(uitest::visibleTexts(page()).contains("У этого аккаунта пока нет чатов"));
    }
};

// QTEST_MAIN makes the application and runs the private slots in their declared order, each data
// row after init.
QTEST_MAIN(TestChatScreens)
#include "tst_chat_screens.moc"
