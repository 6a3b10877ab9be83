// The search across every account: the search state against a real store in a temporary
// folder (two accounts seeded through the store's own writes), and the dialog in the window:
// Ctrl+K, typing, Enter opening the conversation at the message found.
#include "../integration/accounts_fixture.h"
#include "core/sync_wait.h"
#include "features/chats/chat_screen.h"
#include "features/search/store_search.h"
#include "platform/account_vault.h"
#include "services/store_service.h"
#include "ui_fixture.h"

#include <set>
#include <tuple>

namespace {
// Account names used both as store keys and in the sandbox; only Maria's account gets a sandbox
// message.
const QString kMaria = QStringLiteral("demo_maria_client");
const QString kAlexey = QStringLiteral("demo_alexey_client");

using Hit = std::tuple<QString, QString, QString, QString>; // account name, kind, chat, message

// Collects the rows into a set, so the comparison ignores their order.
std::set<Hit> hitsOf(StoreSearchState& search) {
    std::set<Hit> out;
    SearchHitModel* m = search.hits();
    for (int i = 0; i < m->rowCount(); ++i) {
        const QModelIndex at = m->index(i);
        out.insert({at.data(SearchHitModel::AccountNameRole).toString(),
                    at.data(SearchHitModel::KindRole).toString(),
                    at.data(SearchHitModel::ChatIdRole).toString(),
                    at.data(SearchHitModel::MessageIdRole).toString()});
    }
    return out;
}

// Builds a chat whose update and last-message times are the same, with an empty JSON object as its
// record.
store::ChatRecord chat(const QString& id, const QString& buyer, const QString& listing, qint64 at) {
    store::ChatRecord c;
    c.chatId = id;
    c.updated = at;
    c.lastMessageAt = at;
    c.buyerName = buyer;
    c.listingTitle = listing;
    c.record = "{}";
    return c;
}

// Builds the struct positionally. Every message gets the same two fixed labels "in" and "text" and
// an empty JSON record; only id, chat, time and text vary.
store::MessageRecord message(const QString& id, const QString& chatId, const QString& text, qint64 at) {
    return {id, chatId, at, QStringLiteral("in"), QStringLiteral("text"), text, "{}"};
}
} // namespace

// All tests share one AccountsFixture and one store seeded in initTestCase. The window is loaded
// only by the last test.
class TestSearch : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    // Stays null until ctrlKFindsAndOpensAtTheMessage loads the root; cleanupTestCase checks it.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    QString m_chatId;    // a chat of Maria's at the sandbox
    QString m_messageId; // the buyer's message in it, stored and at the sandbox

    // Kept inside the fixture's folder, so reopening the store finds the seeded records.
    QString storeFolder() const { return f->dir.filePath(QStringLiteral("store")); }
    void openStore() {
        // The key lives in a file under the fixture's folder instead of the keyring. Opening again
        // reuses that key, which withoutAStoreItSaysSo relies on.
        store::KeyOptions key;
        key.keyringEnabled = false;
        key.keyFilePath = f->dir.filePath(QStringLiteral("keys/store.key"));
        syncWait(StoreService::instance().open(storeFolder(), key));
        QVERIFY(StoreService::instance().store());
    }
    // The hits of a text once its answer is shown.
    bool typed(StoreSearchState& search, const QString& text) {
        search.setQuery(text);
        // Waits up to 10 s until no search runs and the answered query equals the text typed, so
        // an answer to an earlier query is not taken. Returns false on timeout, failing the
        // caller's QVERIFY.
        return QTest::qWaitFor([&] { return !search.searching() && search.answeredQuery() == text; }, 10000);
    }
    // Linear scan by message id; gives -1 when absent. Chat hits carry an empty message id.
    int rowOf(StoreSearchState& search, const QString& messageId) {
        for (int i = 0; i < search.hits()->rowCount(); ++i) {
            if (search.hits()->rows()[i].hit.messageId == messageId)
                return i;
        }
        return -1;
    }
    void typeText(const QString& text) {
        for (const QChar ch : text) {
            // The key code comes from the upper-cased character. The character itself travels as
            // the event text, which is how non-Latin letters are delivered too.
            const auto key = Qt::Key(ch.toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(m_window, &press);
            QCoreApplication::sendEvent(m_window, &release);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        f->startWithSaved();
        const QJsonObject sent =
            f->sandbox.addBuyerMessage(kMaria, 0, QStringLiteral("Диван ещё продаётся? Заберу завтра"));
        m_chatId = sent.value("chat_id").toString();
        // toVariant().toString() yields the id's text whether the JSON holds it as a string or a
        // number.
        m_messageId = sent.value("id").toVariant().toString();
        QVERIFY(!m_chatId.isEmpty() && !m_messageId.isEmpty());

        openStore();
        LocalStore& s = *StoreService::instance().store();
        // Each store key pairs the account name with that seller's profile id from the fixture.
        const store::AccountKey maria{kMaria, f->seller(kMaria).profile.value("id").toVariant().toString()};
        const store::AccountKey alexey{kAlexey,
                                       f->seller(kAlexey).profile.value("id").toVariant().toString()};
        // Times are set relative to now: Maria's sandbox message at −3000 ms, the markup message
        // at −2000, Alexey's a1 at −1000 and a2 at now.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        syncWait(s.putChats(
            maria, {chat(m_chatId, QStringLiteral("Ольга"), QStringLiteral("Диван угловой серый"), now)}));
        // Each write is awaited before the next, so every test starts with all four messages
        // stored.
        syncWait(s.putMessages(
            maria,
            {message(m_messageId, m_chatId, QStringLiteral("Диван ещё продаётся? Заберу завтра"), now - 3000),
             message(QStringLiteral("m-markup"), m_chatId,
                     QStringLiteral("<script>alert(1)</script> диван & <b>жирный</b>"), now - 2000)}));
        syncWait(s.putChats(alexey, {chat(QStringLiteral("a-chat"), QStringLiteral("Пётр"),
                                          QStringLiteral("Шкаф-купе"), now)}));
        syncWait(s.putMessages(alexey, {message(QStringLiteral("a1"), QStringLiteral("a-chat"),
                                                QStringLiteral("Диваны тоже продаёте?"), now - 1000),
                                        message(QStringLiteral("a2"), QStringLiteral("a-chat"),
                                                QStringLiteral("Шкаф ещё в наличии?"), now)}));
    }
    // Routes away only if a window was loaded. The engine goes first, then the store is closed,
    // then the fixture and its folder are removed.
    void cleanupTestCase() {
        if (m_engine)
            Router::instance().go(QStringLiteral("/accounts"));
        m_engine.reset();
        StoreService::instance().close();
        f.reset();
    }

    // What is typed finds the chats (buyer, listing) and messages of every account, named by
    // their account; what is not there says so.
    void typingFindsEveryAccount_data() {
        QTest::addColumn<QString>("query");
        // Placeholders %chat and %msg stand for the sandbox ids, which are only known at run time.
        QTest::addColumn<QStringList>("expected"); // "account|kind|chat|message"
        QTest::addColumn<int>("status");
        // Account display names as the search reports them, with the field separator appended.
        const QString maria = QStringLiteral("Мария Иванова|");
        const QString alexey = QStringLiteral("Алексей Петров|");
        // By prefix, "диван" finds Maria's listing title, her sandbox message, the markup message
        // and Alexey's "Диваны" in a1. Alexey's chat, titled with a different word, gives no hit.
        QTest::newRow("a word in both accounts, by prefix")
            << "диван"
            << QStringList{maria + "chat|%chat|", maria + "message|%chat|%msg",
                           maria + "message|%chat|m-markup", alexey + "message|a-chat|a1"}
            << int(StoreSearchState::Status::Results);
        // A prefix of the buyer's name finds only Maria's chat, not any message.
        QTest::newRow("the buyer's name")
            << "ольг" << QStringList{maria + "chat|%chat|"} << int(StoreSearchState::Status::Results);
        // Only a2 contains both words, once ё is read as е. Alexey's chat listing holds only the
        // first word, so the chat itself is not a hit.
        QTest::newRow("listing and text, ё as е") << "шкаф еще" << QStringList{alexey + "message|a-chat|a2"}
                                                  << int(StoreSearchState::Status::Results);
        QTest::newRow("nothing there")
            << "трамвай" << QStringList{} << int(StoreSearchState::Status::NoResults);
        // Whitespace alone starts no search and leaves the state Idle.
        QTest::newRow("nothing typed") << "  " << QStringList{} << int(StoreSearchState::Status::Idle);
    }
    void typingFindsEveryAccount() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(int, status);
        StoreSearchState search;
        QVERIFY(typed(search, query));
        std::set<Hit> wanted;
        // Taken by value because replace changes the string in place.
        for (QString e : expected) {
            // A chat hit ends with an empty message field after the trailing separator.
            const QStringList p = e.replace("%chat", m_chatId).replace("%msg", m_messageId).split('|');
            wanted.insert({p[0], p[1], p[2], p[3]});
        }
        QCOMPARE(hitsOf(search), wanted);
        QCOMPARE(int(search.status()), status);
        if (status == int(StoreSearchState::Status::NoResults))
            QCOMPARE(search.statusText(), QString("Ничего не найдено"));
        // Every hit must carry at least one bold span.
        for (const SearchHitModel::Row& r : search.hits()->rows())
            QVERIFY2(r.markedText.contains("<b>"), qPrintable(r.markedText));
    }

    // Keystrokes while a search runs: only the latest text is answered; the answer of an
    // earlier one, arriving after it was typed over, is never shown.
    void aLateAnswerIsDropped() {
        StoreSearchState search;
        QSignalSpy answered(&search, &StoreSearchState::answered);
        QSignalSpy inserted(search.hits(), &QAbstractItemModel::rowsInserted);
        // The first query is still in flight when the second replaces it.
        search.setQuery("д");
        QVERIFY(search.searching()); // its answer is on the way
        search.setQuery("ольг");
        QTRY_VERIFY(!search.searching() && search.answeredQuery() == "ольг");
        // Only one answer is signalled, and it is for the latest query.
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().first().toString(), QString("ольг"));
        QCOMPARE(hitsOf(search), (std::set<Hit>{{"Мария Иванова", "chat", m_chatId, ""}}));
        // One insertion: rows from the answer to "д" never reach the model.
        QCOMPARE(inserted.size(), 1);
    }

    // A stored text is shown as written: its own angle brackets and ampersands are escaped,
    // only the hit is bold.
    void storedTextIsNeverMarkup() {
        StoreSearchState search;
        QVERIFY(typed(search, "диван"));
        const int at = rowOf(search, "m-markup");
        QVERIFY(at >= 0);
        QCOMPARE(
            search.hits()->index(at).data(SearchHitModel::MarkedTextRole).toString(),
            QString("&lt;script&gt;alert(1)&lt;/script&gt; <b>диван</b> &amp; &lt;b&gt;жирный&lt;/b&gt;"));
        // The plain role keeps the stored text exactly as written.
        QCOMPARE(search.hits()->index(at).data(SearchHitModel::PlainTextRole).toString(),
                 QString("<script>alert(1)</script> диван & <b>жирный</b>"));
    }

    void markedText_data() {
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QList<int>>("spans"); // start, length, ...
        QTest::addColumn<QString>("marked");
        QTest::newRow("at both ends")
            << "диван и стол" << QList<int>{0, 5, 8, 4} << "<b>диван</b> и <b>стол</b>";
        // Span 1,3 covers the "<b>" characters of the snippet, which are escaped inside the mark;
        // the ampersand outside it is escaped too.
        QTest::newRow("escaped inside a mark") << "a<b>&c" << QList<int>{1, 3} << "a<b>&lt;b&gt;</b>&amp;c";
        // Start 2 with length 9 runs past the 4-character snippet. The span is dropped whole, not
        // clipped.
        QTest::newRow("a span past the end is dropped") << "стол" << QList<int>{2, 9} << "стол";
        QTest::newRow("overlapping: the first stands")
            << "диваны" << QList<int>{0, 5, 2, 3} << "<b>диван</b>ы";
    }
    void markedText() {
        QFETCH(QString, snippet);
        QFETCH(QList<int>, spans);
        QFETCH(QString, marked);
        QList<std::pair<int, int>> marks;
        // Pairs are read as start and length; a trailing odd value is ignored.
        for (int i = 0; i + 1 < spans.size(); i += 2)
            marks.append({spans[i], spans[i + 1]});
        QCOMPARE(SearchHitModel::markedText(snippet, marks), marked);
    }

    void timeLabels() {
        const QDateTime now(QDate(2026, 8, 14), QTime(15, 30));
        QCOMPARE(
            SearchHitModel::timeLabel(QDateTime(QDate(2026, 8, 14), QTime(12, 3)).toMSecsSinceEpoch(), now),
            QString("12:03"));
        QCOMPARE(
            SearchHitModel::timeLabel(QDateTime(QDate(2026, 8, 13), QTime(23, 0)).toMSecsSinceEpoch(), now),
            QString("Вчера"));
        QCOMPARE(
            SearchHitModel::timeLabel(QDateTime(QDate(2026, 8, 2), QTime(9, 0)).toMSecsSinceEpoch(), now),
            QString("2 августа"));
        // A zero time gives an empty label.
        QCOMPARE(SearchHitModel::timeLabel(0, now), QString());
    }

    // A hit opens its conversation over the current page: a message hit at that message.
    void openingAHitPushesTheChat() {
        StoreSearchState search;
        // This word appears only in Maria's sandbox message, giving one hit.
        QVERIFY(typed(search, "заберу"));
        QCOMPARE(search.hits()->rowCount(), 1);
        // The spy records the push's arguments: index 1 is the screen name and index 2 the
        // argument map.
        QSignalSpy pushed(&Router::instance(), &Router::pushRequested);
        // open emits pushRequested before returning, so the count is checked at once.
        search.open(0);
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(1).toString(), QString("ChatScreen"));
        const QVariantMap args = pushed.first().at(2).toMap();
        QCOMPARE(args.value("chatId").toString(), m_chatId);
        QCOMPARE(args.value("account").toString(), kMaria);
        QCOMPARE(args.value("messageId").toString(), m_messageId);
        Router::instance().pop();

        // A prefix of Alexey's buyer name matches only his chat. A chat hit's arguments hold
        // chatId and account with no messageId, and argsAt past the last row gives an empty map.
        QVERIFY(typed(search, "пётр"));
        QCOMPARE(search.argsAt(0), (QVariantMap{{"chatId", QStringLiteral("a-chat")}, {"account", kAlexey}}));
        QVERIFY(search.argsAt(1).isEmpty());
    }

    // Without a store there is nothing to search, and the dialog says so.
    void withoutAStoreItSaysSo() {
        // Closing the store makes every later query answer Unavailable.
        StoreService::instance().close();
        StoreSearchState search;
        QVERIFY(typed(search, "диван"));
        QCOMPARE(search.status(), StoreSearchState::Status::Unavailable);
        QCOMPARE(search.statusText(), QString("Поиск недоступен: локальное хранилище не открыто"));
        QCOMPARE(search.hits()->rowCount(), 0);
        // Opened again, what is typed is looked up.
        openStore();
        // The same state re-runs its query once the store reopens, without retyping, hence QTRY.
        QTRY_COMPARE(search.status(), StoreSearchState::Status::Results);
    }

    // In the window: Ctrl+K opens the dialog with its field focused; typing lists the hits;
    // Enter opens the conversation, which scrolls to the message and marks it.
    void ctrlKFindsAndOpensAtTheMessage() {
        // The only test with a window; setting m_engine also makes cleanupTestCase route to
        // /accounts.
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);

        Router::instance().go(QStringLiteral("/accounts"));
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));
        // Waits until the hub has built its search button before pressing the shortcut.
        QTRY_VERIFY(!uitest::namedItems(uitest::currentPage(m_window), "hubSearchButton").isEmpty());
        // Ctrl+K reaches the window's shortcut only while it is active.
        m_window->requestActivate();
        QTRY_VERIFY(m_window->isActive());
        QTest::keySequence(m_window, QKeySequence("Ctrl+K"));
        auto* dialog = m_window->findChild<QObject*>("searchDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem* field = nullptr;
        // The assignment inside QTRY re-reads the focus item on every poll.
        QTRY_VERIFY((field = m_window->activeFocusItem()) && field->objectName() == "globalSearchField");
        typeText("диван");
        // The same four hits as the "диван" data row.
        QTRY_COMPARE(uitest::namedItems(m_window->contentItem(), "searchHit").size(), 4);
        // Down to the stored buyer message of Maria's chat, then Enter.
        auto* results = uitest::namedItems(m_window->contentItem(), "searchResults").value(0);
        QVERIFY(results);
        // The dialog's own search state gives the row of the sandbox message.
        StoreSearchState* search = dialog->findChild<StoreSearchState*>();
        QVERIFY(search);
        const int at = rowOf(*search, m_messageId);
        QVERIFY(at >= 0);
        for (int i = 0; i < at; ++i)
            QTest::keyClick(m_window, Qt::Key_Down);
        QCOMPARE(results->property("currentIndex").toInt(), at);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(uitest::currentPageName(m_window), QString("ChatScreen"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QQuickItem* page = uitest::currentPage(m_window);
        auto* chat = page->property("state").value<ChatScreenState*>();
        QVERIFY(chat);
        QCOMPARE(chat->chatId(), m_chatId);
        // The position stays negative until the conversation has loaded and found the message.
        QTRY_VERIFY(chat->targetPosition() >= 0);
        QCOMPARE(
            chat->messages()->index(chat->targetPosition()).data(MessageListModel::MessageIdRole).toString(),
            m_messageId);
        auto* list = uitest::namedItems(page, "messageList").value(0);
        QVERIFY(list);
        // The list marks the found message by id and stops following once it has moved to it.
        QCOMPARE(list->property("flashedId").toString(), m_messageId);
        QTRY_COMPARE(list->property("following").toBool(), false);

        // Esc closes the dialog and leaves the page where it is.
        QTest::keySequence(m_window, QKeySequence("Ctrl+K"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(uitest::currentPageName(m_window), QString("ChatScreen"));
        // Pops the chat pushed by Enter.
        Router::instance().pop();
    }
};

// QTEST_MAIN runs the slots in order, so the store test before the window test leaves the store
// reopened.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
