// The inbox against the sandbox: all accounts' chats merged and paged, failing accounts
// shown on their chips, accounts told apart by client id, accounts asked a few at a time,
// and lists following new messages in place.
#include "accounts_fixture.h"
#include "core/avito/messenger_api.h"
#include "core/sync_wait.h"
#include "features/chats/chat_list_screen.h"
#include "features/chats/chat_screen.h"
#include "features/inbox/account_pool.h"
#include "features/inbox/all_chats_screen.h"
#include "features/inbox/chat_list_follower.h"
#include "platform/account_vault.h"
#include "providers/router_provider.h"
#include "scratch_store.h"
#include "services/chat_events.h"
#include "services/reply_tracker.h"
#include "services/store_service.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

const QString kMaria = QStringLiteral("demo_maria_client");
const QString kAlexey = QStringLiteral("demo_alexey_client");
const QString kRefused = QStringLiteral("demo_refused_client");
const QString kTwin = QStringLiteral("twin_maria_client");

SandboxServer::Override answer(int status, const QByteArray& body = "{}", int delayMs = 0) {
    SandboxServer::Override o;
    o.status = status;
    o.body = body;
    o.delayMs = delayMs;
    return o;
}

// The chats path of a seller's page: "...?limit=100&offset=<(page-1)*100>".
QString pagePath(const QString& userId, int page) {
    return QStringLiteral("/messenger/v2/accounts/%1/chats?limit=100&offset=%2*")
        .arg(userId)
        .arg((page - 1) * 100);
}

} // namespace

class TestInbox : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;

    // These accounts stored, in this order, and read by a fresh registry.
    void store(const QStringList& clientIds) {
        QJsonArray list;
        for (const QString& id : clientIds) {
            const SandboxServer::Seller& s = f->seller(id);
            list.append(QJsonObject{{"clientId", s.clientId},
                                    {"clientSecret", s.clientSecret},
                                    {"name", s.profile.value("name").toString()},
                                    {"id", s.profile.value("id").toInteger()}});
        }
        syncWait(writeSavedAccounts(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        f->freshRegistry();
        syncWait(f->registry->_loadAccounts());
        QTRY_VERIFY(f->monitor->isIdle());
        f->freshSessions();
        f->sandbox.clearRequests();
        f->lines.clear();
    }
    // `count` more sellers with 20, 21, ... chats each.
    QStringList manySellers(int count) {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            SandboxServer::Seller s = f->seller(kMaria);
            s.clientId = QStringLiteral("many_%1").arg(i);
            s.clientSecret = QStringLiteral("many_secret_%1").arg(i);
            s.profile.insert("id", 10000100 + i);
            s.profile.insert("name", QStringLiteral("Продавец %1").arg(i));
            f->sandbox.addSeller(s);
            f->sandbox.setChatCount(s.clientId, 20 + i);
            ids << s.clientId;
        }
        return ids;
    }
    QString userIdOf(const QString& clientId) {
        return QString::number(f->seller(clientId).profile.value("id").toInteger());
    }
    QList<SandboxServer::Request> chatRequests(const QString& clientId = {}) {
        QList<SandboxServer::Request> out;
        for (const auto& r : f->sandbox.requests()) {
            if (r.path.contains("/chats") && !r.path.contains("/messages") &&
                (clientId.isEmpty() || r.path.contains("/accounts/" + userIdOf(clientId) + "/")))
                out << r;
        }
        return out;
    }
    int tokenRequests() {
        int n = 0;
        for (const auto& r : f->sandbox.requests())
            n += r.path == "/token" || r.path == "/token/";
        return n;
    }
    static void waitLoaded(AllChatsScreenState& s) {
        QTRY_VERIFY_WITH_TIMEOUT(!s.loading() && !s.loadingMore(), 15000);
    }
    static void loadMore(AllChatsScreenState& s) {
        QSignalSpy done(&s, &AllChatsScreenState::loadFinished);
        s.loadMore();
        QVERIFY(done.wait(15000) || done.size() == 1);
    }
    static QStringList accountsShown(AllChatsScreenState& s) {
        QStringList out;
        for (int i = 0; i < s.shownCount(); ++i)
            out << s.chats()->shownRow(i)->accountKey;
        out.removeDuplicates();
        return out;
    }
    static void verifyNewestFirst(const QList<rules::ChatRow>& rows) {
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY2(!rules::newerFirst(rows[i], rows[i - 1]), qPrintable(QString::number(i)));
    }
    static QVariantMap chip(AllChatsScreenState& s, const QString& value) {
        for (const QVariant& c : s.chips()) {
            if (c.toMap().value("value") == value)
                return c.toMap();
        }
        return {};
    }

private slots:
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        // Мария's twin: another account of the same name with its own chats.
        SandboxServer::Seller twin = f->seller(kMaria);
        twin.clientId = kTwin;
        twin.clientSecret = "twin_maria_secret";
        twin.profile.insert("id", 10000009);
        f->sandbox.addSeller(twin);
    }
    void cleanupTestCase() { f.reset(); }
    void init() {
        f->sandbox.clearOverrides();
        f->sandbox.setChatCount(kMaria, 100);
        f->sandbox.setChatCount(kAlexey, 30);
        f->sandbox.setChatCount(kTwin, 100);
    }

    void firstLoadMergesThenPagesOnlyAccountsWithMore() {
        store({kMaria, kAlexey});
        AllChatsScreenState s;
        QAbstractItemModelTester tester(s.chats());
        s.start();
        waitLoaded(s);
        QCOMPARE(s.chats()->rows().size(), 130);
        QCOMPARE(s.shownCount(), 130);
        verifyNewestFirst(s.chats()->rows());
        QCOMPARE(accountsShown(s).size(), 2);
        QVERIFY(s.canLoadMore());
        QVERIFY(s.hasMoreOf(kMaria));
        QVERIFY(!s.hasMoreOf(kAlexey));
        for (const char* line : {"Загружаем первую страницу чатов для аккаунта: Мария Иванова",
                                 "Загружено 100 чатов для Мария Иванова",
                                 "Загружено 30 чатов для Алексей Петров", "Всего загружено чатов: 130"})
            QVERIFY2(f->lines.contains(QString::fromUtf8(line)), line);
        QCOMPARE(s.body(), ScreenState::Body::List);

        // The next step asks Мария alone for page 2 (offset 100), and asks for no token.
        f->sandbox.clearRequests();
        QSignalSpy resets(s.chats(), &QAbstractItemModel::modelReset);
        loadMore(s);
        QCOMPARE(chatRequests().size(), 1);
        QVERIFY(chatRequests(kMaria).value(0).query.contains("offset=100"));
        QCOMPARE(tokenRequests(), 0);
        // Page 2 is empty: her mark goes off, and with it the footer.
        QVERIFY(!s.hasMoreOf(kMaria));
        QVERIFY(!s.canLoadMore());
        QCOMPARE(s.chats()->rows().size(), 130);
        QCOMPARE(resets.size(), 0);
    }

    void morePagesComeInAsInsertions() {
        f->sandbox.setChatCount(kMaria, 230);
        store({kMaria, kAlexey});
        AllChatsScreenState s;
        QAbstractItemModelTester tester(s.chats());
        s.start();
        waitLoaded(s);
        QSignalSpy resets(s.chats(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(s.chats(), &QAbstractItemModel::rowsInserted);
        loadMore(s);
        QCOMPARE(s.chats()->rows().size(), 230);
        QVERIFY(f->lines.contains("Загружено 100 чатов для Мария Иванова (страница 2)"));
        QVERIFY(f->lines.contains("Всего загружено дополнительных чатов: 100"));
        loadMore(s);
        QCOMPARE(s.chats()->rows().size(), 260);
        QCOMPARE(s.pageOf(kMaria), 3);
        QVERIFY(!s.canLoadMore());
        verifyNewestFirst(s.chats()->rows());
        QCOMPARE(resets.size(), 0);
        QVERIFY(inserted.size() > 0);
    }

    void failingAccountIsShownAndOfferedAgain_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("failingPage");
        QTest::addColumn<QString>("consoleStart");
        QTest::newRow("token refused") << kRefused << 1 << "Ошибка загрузки чатов для Игорь Кузнецов: ";
        QTest::newRow("page 2 fails")
            << kMaria << 2 << "Ошибка загрузки дополнительных чатов для Мария Иванова: ";
    }
    void failingAccountIsShownAndOfferedAgain() {
        QFETCH(QString, failing);
        QFETCH(int, failingPage);
        QFETCH(QString, consoleStart);
        f->sandbox.setChatCount(kAlexey, 100);
        store({kMaria, kAlexey, kRefused});
        if (failingPage == 2) {
            SandboxServer::Override broken;
            broken.drop = true;
            f->sandbox.setOverride("GET", pagePath(userIdOf(kMaria), 2), broken);
        }
        AllChatsScreenState s;
        s.start();
        waitLoaded(s);
        QVERIFY(s.canLoadMore());
        if (failingPage == 2)
            loadMore(s);

        // The others' chats are there; the failing account's chip says so, with the reason.
        QVERIFY(!accountsShown(s).contains(kRefused));
        QVERIFY(accountsShown(s).contains(kAlexey));
        const QVariantMap c = chip(s, failing);
        QVERIFY(c.value("failed").toBool());
        QVERIFY(!c.value("error").toString().isEmpty());
        QVERIFY(!chip(s, kAlexey).value("failed").toBool());
        QVERIFY(std::any_of(f->lines.cbegin(), f->lines.cend(), [&](const QString& l) {
            return l.startsWith(consoleStart) && l.endsWith(c.value("error").toString());
        }));
        // Offered again: the next step asks the failing account for the page it missed.
        QVERIFY(s.hasMoreOf(failing));
        QVERIFY(s.canLoadMore());
        f->sandbox.clearOverrides();
        f->sandbox.clearRequests();
        loadMore(s);
        if (failing == kRefused) {
            QVERIFY(tokenRequests() >= 1); // the refused token is asked for again, no page without one
            QCOMPARE(s.pageOf(kRefused), 0);
        } else {
            QVERIFY(chatRequests(kMaria).value(0).query.contains("offset=100"));
            QVERIFY(!s.hasMoreOf(kMaria)); // her page 2 is empty
            QVERIFY(!chip(s, kMaria).value("failed").toBool());
        }
    }

    void accountsOfOneNameAreKeptApart() {
        store({kMaria, kTwin});
        AllChatsScreenState s;
        s.start();
        waitLoaded(s);
        QCOMPARE(s.chats()->rows().size(), 200);
        // Two chips that tell them apart, each account paged on its own.
        const QString a = chip(s, kMaria).value("label").toString();
        const QString b = chip(s, kTwin).value("label").toString();
        QVERIFY(a.startsWith("Мария Иванова") && b.startsWith("Мария Иванова"));
        QVERIFY(a != b);
        QVERIFY(s.hasMoreOf(kMaria) && s.hasMoreOf(kTwin));
        f->sandbox.clearRequests();
        loadMore(s);
        QCOMPARE(chatRequests(kMaria).size(), 1);
        QCOMPARE(chatRequests(kTwin).size(), 1);
        s.chooseAccount(kTwin);
        QCOMPARE(s.shownCount(), 100);
        QCOMPARE(accountsShown(s), QStringList{kTwin});
        // The cards name the account by the chip's label.
        QCOMPARE(s.chats()->data(s.chats()->index(0), ChatListModel::AccountLabelRole).toString(), b);
    }

    void chipAndSearchNarrowTheList() {
        f->sandbox.setChatCount(kMaria, 150);
        store({kMaria, kAlexey});
        AllChatsScreenState s;
        QAbstractItemModelTester tester(s.chats());
        s.start();
        waitLoaded(s);
        s.chooseAccount(kAlexey);
        QCOMPARE(s.shownCount(), 30);
        QCOMPARE(accountsShown(s), QStringList{kAlexey});
        // A load-more step keeps the chip's narrowing.
        loadMore(s);
        QCOMPARE(s.chats()->rows().size(), 180);
        QCOMPARE(accountsShown(s), QStringList{kAlexey});
        // With "all", the account's name typed finds every one of its chats.
        s.chooseAccount("all");
        s.setSearchText("Алексей ПЕТРОВ");
        QCOMPARE(accountsShown(s), QStringList{kAlexey});
        QCOMPARE(s.shownCount(), 30);
        s.setSearchText("нет такого текста");
        QCOMPARE(s.shownCount(), 0);
        QCOMPARE(s.body(), ScreenState::Body::Empty);
    }

    // Typing that extends the search tests only the rows shown; every step, with chips, the
    // awaiting switch, the sort and a live message between, equals a full pass.
    void narrowingSearchEqualsAFullPass() {
        store({kMaria, kAlexey});
        AllChatsScreenState s;
        QAbstractItemModelTester tester(s.chats());
        s.start();
        waitLoaded(s);
        const auto shownIds = [&s] {
            QStringList out;
            for (int i = 0; i < s.shownCount(); ++i)
                out << s.chats()->shownRow(i)->accountKey + '/' + s.chats()->shownRow(i)->chatId;
            return out;
        };
        const auto step = [&](const QString& text) {
            s.setSearchText(text);
            const QStringList narrowed = shownIds();
            // Choosing the same chip again makes a full pass.
            s.chooseAccount(s.selectedAccount());
            QCOMPARE(narrowed, shownIds());
        };
        const QStringList texts{"", "а", "ан", "ана", "ан", "д", "ди", "дива", "", "ма", "мар"};
        for (const QString& text : texts)
            step(text);
        s.setAwaitingOnly(true);
        for (const QString& text : texts)
            step(text);
        s.setWaitingFirst(true);
        s.chooseAccount(kMaria);
        for (const QString& text : texts)
            step(text);
        // A buyer's message while a search is on: the next narrowing keeps the list exact.
        s.chooseAccount("all");
        step("е");
        const QJsonObject m = f->sandbox.addBuyerMessage(kAlexey, 20, "Есть ещё?");
        syncWait(f->monitor->_checkForNewMessages());
        QTRY_VERIFY(shownIds().contains(kAlexey + '/' + m.value("chat_id").toVariant().toString()));
        step("ес");
        step("есть");
        QVERIFY(s.shownCount() > 0);
    }

    // With "Дольше ждут" on, typing (narrowing, widening, a new word) and the account chips
    // change the list by removals and insertions, never a reset, and every step shows what
    // filtering every row and sorting them by the longest wait shows.
    void sortedListFollowsTypingWithoutReset() {
        store({kMaria, kAlexey});
        AllChatsScreenState s;
        QAbstractItemModelTester tester(s.chats(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        s.start();
        waitLoaded(s);
        s.setWaitingFirst(true);
        const auto fullPass = [&s] {
            QList<rules::ChatRow> rows;
            for (const rules::ChatRow& r : s.chats()->rows()) {
                if ((s.selectedAccount() == "all" || r.accountKey == s.selectedAccount()) &&
                    r.searchKey.contains(s.searchText().toLower()))
                    rows << r;
            }
            std::sort(rows.begin(), rows.end(), rules::waitingLongestFirst);
            QStringList out;
            for (const rules::ChatRow& r : std::as_const(rows))
                out << r.accountKey + '/' + r.chatId;
            return out;
        };
        const auto shownIds = [&s] {
            QStringList out;
            for (int i = 0; i < s.shownCount(); ++i)
                out << s.chats()->shownRow(i)->accountKey + '/' + s.chats()->shownRow(i)->chatId;
            return out;
        };
        QCOMPARE(shownIds(), fullPass());
        QSignalSpy resets(s.chats(), &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy removed(s.chats(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(s.chats(), &QAbstractItemModel::rowsInserted);
        int sizes = 0;
        const QStringList texts{"а", "ан", "ана", "ан", "", "Д", "ди", "дива", "д", "ма", "мар", "ма"};
        for (const QString& text : texts) {
            const int before = s.shownCount();
            s.setSearchText(text);
            QCOMPARE(shownIds(), fullPass());
            sizes += s.shownCount() != before ? 1 : 0;
        }
        s.chooseAccount(kAlexey);
        QCOMPARE(shownIds(), fullPass());
        s.setSearchText("а");
        QCOMPARE(shownIds(), fullPass());
        s.chooseAccount("all");
        QCOMPARE(shownIds(), fullPass());
        QCOMPARE(resets.size(), 0);
        // The steps did change the list, and it was told row by row.
        QVERIFY(sizes >= 6);
        QVERIFY(!removed.isEmpty());
        QVERIFY(!inserted.isEmpty());
    }

    void accountsAreAskedFourAtATime() {
        // Six accounts whose chats take 400 ms each.
        const QStringList ids = manySellers(6);
        store(ids);
        // Tokens are held already, so only the pages take time.
        for (const QString& id : ids)
            syncWait(f->sessions->authorize(id));
        f->sandbox.setOverride("GET", "/messenger/v2/*", answer(200, {}, 400));
        AllChatsScreenState s;
        QElapsedTimer clock;
        clock.start();
        s.start();
        waitLoaded(s);
        const qint64 took = clock.elapsed();
        // Two rounds (4, then 2): not one after another (2.4 s), not all at once (0.4 s).
        QVERIFY2(took >= 790 && took < 2000, qPrintable(QString::number(took)));

        // The same as asking one after another and merging.
        QList<rules::ChatRow> expected;
        f->sandbox.clearOverrides();
        for (const QString& id : ids) {
            const Session session = syncWait(f->sessions->authorize(id));
            avito::ChatsPage page = syncWait(avito::fetchChatsPage(session.token, session.userId, 1));
            for (avito::ChatObject& c : page.chats)
                c["client_id"] = id.toStdString();
            rules::mergeRows(expected,
                             rules::makeChatRows(std::move(page.chats), session.userId,
                                                 rules::Variant::AllChats, QDateTime::currentDateTime()));
        }
        QCOMPARE(s.chats()->rows().size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(s.chats()->rows()[i].chatId, expected[i].chatId);
            QCOMPARE(s.chats()->rows()[i].accountKey, expected[i].accountKey);
        }
    }

    // Closed with accounts still queued behind the four being read: the queued ones are never
    // asked, and nothing of the closed screen is touched afterwards (the sanitizer build
    // reports any such touch).
    void closedMidLoadAsksNoQueuedAccount() {
        const QStringList ids = manySellers(6);
        store(ids);
        for (const QString& id : ids)
            syncWait(f->sessions->authorize(id));
        f->sandbox.setOverride("GET", "/messenger/v2/*", answer(200, {}, 300));
        f->sandbox.clearRequests();
        auto s = std::make_unique<AllChatsScreenState>();
        s->start();
        QTRY_COMPARE(chatRequests().size(), inbox::kMaxInFlight);
        s.reset();
        // Long enough for the pages in flight to be answered and any queued one to be asked.
        QTest::qWait(900);
        QCOMPARE(chatRequests().size(), inbox::kMaxInFlight);
        QVERIFY(chatRequests(ids[4]).isEmpty() && chatRequests(ids[5]).isEmpty());
    }

    // The chats stored at the last run are the inbox's first cards, before any answer, and
    // stay readable when no account answers; the next read merges its first pages in place:
    // a chat that moved goes to the top, the stored chats beyond the first pages stay.
    void storedChatsShowFirstThenMergeInPlace() {
        ScratchStore scratch;
        QCOMPARE(scratch.open(), LocalStore::OpenStatus::Created);
        StoreService& local = StoreService::instance();
        f->sandbox.setChatCount(kMaria, 230);
        store({kMaria, kAlexey});
        {
            AllChatsScreenState first;
            first.start();
            waitLoaded(first);
            loadMore(first);
            loadMore(first);
            QCOMPARE(first.chats()->rows().size(), 260);
        }
        QTRY_COMPARE(syncWait(local.storedChats(kMaria)).size(), 230);
        QTRY_COMPARE(syncWait(local.storedChats(kAlexey)).size(), 30);

        SandboxServer::Override lost;
        lost.drop = true;
        lost.delayMs = 300; // long enough to see the stored cards while the load runs
        f->sandbox.setOverride("GET", "/*", lost);
        f->sandbox.setOverride("POST", "/*", lost);
        f->freshSessions();
        AllChatsScreenState s;
        QAbstractItemModelTester tester(s.chats());
        s.start();
        QTRY_COMPARE(s.chats()->rows().size(), 260);
        QVERIFY(s.loading());
        QCOMPARE(s.body(), ScreenState::Body::List);
        waitLoaded(s);
        QCOMPARE(s.freshness(), QStringLiteral("Нет сети"));
        QCOMPARE(s.body(), ScreenState::Body::List);
        QCOMPARE(s.chats()->rows().size(), 260);

        f->sandbox.clearOverrides();
        const QJsonObject m = f->sandbox.addBuyerMessage(kMaria, 200, "Ещё продаёте? 🙂");
        const QString moving = m.value("chat_id").toVariant().toString();
        QSignalSpy resets(s.chats(), &QAbstractItemModel::modelReset);
        s.reload();
        waitLoaded(s);
        QCOMPARE(resets.size(), 0);
        QVERIFY(s.freshness().startsWith(QStringLiteral("Обновлено в ")));
        QCOMPARE(s.chats()->shownRow(0)->chatId, moving);
        QCOMPARE(s.chats()->shownRow(0)->lastMessageText(), QStringLiteral("Ещё продаёте? 🙂"));
        QCOMPARE(s.chats()->rows().size(), 260);
        verifyNewestFirst(s.chats()->rows());
    }

    void newMessageMovesItsChatToTheTop() {
        store({kMaria, kAlexey});
        AllChatsScreenState all;
        QAbstractItemModelTester t1(all.chats());
        all.start();
        waitLoaded(all);
        // Alexey's 20th chat gets a buyer's message; the monitor's next look tells the lists.
        syncWait(f->monitor->_checkForNewMessages());
        QSignalSpy moved(all.chats(), &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(all.chats(), &QAbstractItemModel::modelReset);
        const QJsonObject m = f->sandbox.addBuyerMessage(kAlexey, 20, "Ещё продаёте?");
        const QString moving = m.value("chat_id").toVariant().toString();
        QVERIFY(!moving.isEmpty());
        QVERIFY(all.chats()->shownRow(0)->chatId != moving);
        syncWait(f->monitor->_checkForNewMessages());
        QTRY_COMPARE(all.chats()->shownRow(0)->chatId, moving);
        QCOMPARE(all.chats()->shownRow(0)->lastMessageText(), QString("Ещё продаёте?"));
        QVERIFY(all.chats()->shownRow(0)->unread);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(all.chats()->rows().size(), 130);

        // A chat hidden by the search stays hidden; another account's chat of that id is not touched.
        all.setSearchText("zzz");
        QCOMPARE(all.shownCount(), 0);
        ChatEvents::instance().publishPushed(kMaria, moving, "push-1", "zzz пришло");
        QCOMPARE(all.shownCount(), 0);
        ChatEvents::instance().publishPushed(kAlexey, moving, "push-2", "zzz пришло");
        QCOMPARE(all.shownCount(), 1);
        QCOMPARE(all.chats()->shownRow(0)->lastMessageText(), QString("zzz пришло"));
    }

    // Opening a chat reads it: the lists already open and the shop's counts lose its unread
    // mark at once, without a reload, while it still awaits a reply. The seller's answer is
    // the chat's last message in every list at once and ends the wait; a newer buyer message
    // makes the chat unread and awaiting again.
    void readingAndAnsweringReachEveryList() {
        store({kMaria, kAlexey});
        ChatEvents::instance().forgetReads();
        AllChatsScreenState all;
        ChatListScreenState list;
        ChatListFollower follower;
        follower.setState(&list);
        follower.setAccount(kMaria);
        all.start();
        list.start({{"account", kMaria}});
        waitLoaded(all);
        QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), 15000);
        syncWait(f->monitor->_checkForNewMessages());
        QString id;
        for (const rules::ChatRow& r : all.chats()->rows()) {
            if (id.isEmpty() && r.accountKey == kMaria && r.unread)
                id = r.chatId;
        }
        QVERIFY(!id.isEmpty());
        const auto rowIn = [&id](const ChatListModel* model) -> const rules::ChatRow* {
            for (const rules::ChatRow& r : model->rows()) {
                if (r.chatId == id && (r.accountKey.isEmpty() || r.accountKey == kMaria))
                    return &r;
            }
            return nullptr;
        };
        const auto counts = [] {
            for (const ReplyTracker::AccountCount& c : ReplyTracker::instance().perAccount()) {
                if (c.clientId == kMaria)
                    return c;
            }
            return ReplyTracker::AccountCount();
        };
        QVERIFY(rowIn(list.chats()) && rowIn(list.chats())->unread);
        const ReplyTracker::AccountCount before = counts();
        QVERIFY(before.count > 0 && before.awaiting >= before.count);
        const int awaitingAll = all.awaitingCount();
        const int awaitingList = list.awaitingCount();

        ChatScreenState chat;
        chat.start({{"chatId", id}, {"account", kMaria}});
        QTRY_VERIFY_WITH_TIMEOUT(!chat.loading(), 10000);
        QVERIFY(!rowIn(all.chats())->unread);
        QVERIFY(!rowIn(list.chats())->unread);
        QVERIFY(rowIn(all.chats())->awaiting);
        QCOMPARE(counts().count, before.count - 1);
        QCOMPARE(counts().awaiting, before.awaiting);
        // A look at the page after the read keeps it read.
        syncWait(f->monitor->_checkForNewMessages());
        QCOMPARE(counts().count, before.count - 1);

        chat.setInputText("Да, в наличии");
        chat.send();
        QTRY_COMPARE_WITH_TIMEOUT(all.chats()->shownRow(0)->chatId, id, 10000);
        for (const ChatListModel* model : {all.chats(), list.chats()}) {
            QCOMPARE(model->shownRow(0)->chatId, id);
            QCOMPARE(model->shownRow(0)->lastMessageText(), QString("Да, в наличии"));
            QVERIFY(!model->shownRow(0)->awaiting);
        }
        QCOMPARE(all.awaitingCount(), awaitingAll - 1);
        QCOMPARE(list.awaitingCount(), awaitingList - 1);
        QCOMPARE(counts().awaiting, before.awaiting - 1);

        f->sandbox.addBuyerMessage(kMaria, id, "А доставка есть?");
        syncWait(f->monitor->_checkForNewMessages());
        QTRY_VERIFY(rowIn(all.chats())->unread);
        QVERIFY(rowIn(list.chats())->unread && rowIn(list.chats())->awaiting);
        QCOMPARE(counts().count, before.count);
        QCOMPARE(counts().awaiting, before.awaiting);
        ChatEvents::instance().forgetReads();
    }
};

QTEST_GUILESS_MAIN(TestInbox)
#include "tst_inbox.moc"
