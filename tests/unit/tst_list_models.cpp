// The list models' live changes against the plain definition: a changed chat is the first
// row of that chat (by account and id), it leaves its place and goes where the newest-first
// order puts it, and the model tells exactly that. Long random runs over loads, merges and
// changes check that the models' own bookkeeping (the index that finds a chat's row) never
// falls behind their rows.
#include "core/rules/chat_row.h"
#include "features/chats/chat_list_model.h"
#include "services/chat_events.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kOwn = QStringLiteral("100");
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(2000000000);

boost::json::object obj(const QString& json) {
    return boost::json::parse(json.toStdString()).as_object();
}

avito::ChatObject chat(const QString& account, const QString& id, qint64 created) {
    return obj(
        QStringLiteral(
            R"({"id":"%1","client_id":"%2","account_name":"A %2","users":[{"id":100},{"id":5,"name":"Анна"}],)"
            R"("last_message":{"id":"m","created":%3,"direction":"in","content":{"text":"t"}}})")
            .arg(id, account)
            .arg(created));
}

boost::json::object message(const QString& text, qint64 created) {
    return obj(QStringLiteral(R"({"id":"%1","created":%2,"direction":"in","content":{"text":"%1"}})")
                   .arg(text)
                   .arg(created));
}

QStringList described(const QList<rules::ChatRow>& rows) {
    QStringList out;
    for (const rules::ChatRow& r : rows)
        out << QStringLiteral("%1/%2@%3:%4")
                   .arg(r.accountKey, r.chatId)
                   .arg(r.lastCreated.value_or(0))
                   .arg(r.lastMessageText());
    return out;
}

QStringList shownIds(const QAbstractItemModel& model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i, 0), Qt::UserRole + 1).toString();
    return out;
}

} // namespace

class TestListModels : public QObject {
    Q_OBJECT

private slots:
    // While the pointer is on the list its order is held: a chat with a new message changes
    // where it is and waits; releasing (the pointer leaves) or the chip ("apply") moves the
    // waiting rows to their places with one move each, and the hold keeps working after the chip.
    void heldOrderWaitsForTheRelease_data() {
        QTest::addColumn<bool>("byChip");
        QTest::addColumn<bool>("sorted");
        QTest::newRow("pointer leaves") << false << false;
        QTest::newRow("chip pressed") << true << false;
        QTest::newRow("pointer leaves, longest wait first") << false << true;
    }
    void heldOrderWaitsForTheRelease() {
        QFETCH(bool, byChip);
        QFETCH(bool, sorted);
        ChatListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<rules::ChatRow> rows;
        for (int i = 0; i < 6; ++i)
            rows << rules::makeChatRow(chat("a", QString::number(i), 1000 - i), kOwn,
                                       rules::Variant::AllChats, kNow);
        model.setRows(rows);
        const auto shownOrder = [&] {
            QList<int> all;
            for (int i = 0; i < model.rows().size(); ++i)
                all << i;
            if (model.shownOrder())
                std::stable_sort(all.begin(), all.end(), [&](int a, int b) {
                    return model.shownOrder()(model.rows()[a], model.rows()[b]);
                });
            return all;
        };
        if (sorted) {
            // Chats 1 and 3 answered: the longest waiting (5, the oldest) leads.
            for (const char* id : {"1", "3"}) {
                boost::json::object answered = message("ответ", 900);
                answered["direction"] = "out";
                model.applyChange("a", id, answered, nullptr, rules::Variant::AllChats, kNow, {});
            }
            model.setShownOrder(rules::waitingLongestFirst);
            model.setShown(shownOrder());
        }
        const QStringList before = shownIds(model);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy waiting(&model, &ShownListModel::orderWaitingChanged);

        model.setOrderHeld(true);
        // The buyer writes in 4, then in 2 (the seller answers 2 in the sorted view).
        const int at4 = int(before.indexOf("4"));
        QCOMPARE(
            model.applyChange("a", "4", message("новое", 2000), nullptr, rules::Variant::AllChats, kNow, {}),
            at4);
        boost::json::object reply = message("ответ", 2001);
        if (sorted)
            reply["direction"] = "out";
        const int at2 = int(before.indexOf("2"));
        QCOMPARE(model.applyChange("a", "2", reply, nullptr, rules::Variant::AllChats, kNow, {}), at2);
        QCOMPARE(shownIds(model), before);
        QCOMPARE(model.data(model.index(at4), ChatListModel::LastMessageRole).toString(), QString("новое"));
        QVERIFY(model.orderWaiting());
        QCOMPARE(moves.size(), 0);

        if (byChip)
            model.applyWaitingOrder();
        else
            model.setOrderHeld(false);
        QVERIFY(!model.orderWaiting());
        QCOMPARE(model.orderHeld(), byChip);
        QStringList expected;
        for (int i : shownOrder())
            expected << model.rows()[i].chatId;
        QCOMPARE(shownIds(model), expected);
        QVERIFY(shownIds(model) != before);
        // One move per row out of place: both rows in the newest-first list; in the sorted
        // one the answered chat 2 drops to where the others already are, and 0 moves past 4.
        QCOMPARE(moves.size(), sorted ? 1 : 2);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(waiting.size(), 2);

        // Still held after the chip; once let go, a change moves at once.
        model.applyChange("a", "5", message("ещё", 3000), nullptr, rules::Variant::AllChats, kNow, {});
        QCOMPARE(model.orderWaiting(), byChip);
        model.setOrderHeld(false);
        const auto expectedIds = [&] {
            QStringList ids;
            for (int i : shownOrder())
                ids << model.rows()[i].chatId;
            return ids;
        };
        QCOMPARE(shownIds(model), expectedIds());
        const int at3 =
            model.applyChange("a", "3", message("сразу", 4000), nullptr, rules::Variant::AllChats, kNow, {});
        QCOMPARE(shownIds(model), expectedIds());
        QCOMPARE(at3, int(expectedIds().indexOf("3")));
        QVERIFY(!model.orderWaiting());
    }

    // "Новое" and "Ждут ответа" are two things. A chat is unread while its last message is the
    // buyer's and neither the peer's flag nor a read in this program covers it; it awaits a
    // reply while the buyer wrote last, read or not. Checked through the model, at load and
    // after a later last message.
    void unreadAndAwaiting_data() {
        QTest::addColumn<QString>("last");  // the last message at load
        QTest::addColumn<bool>("readHere"); // the chat was read here before the load
        QTest::addColumn<QString>("next");  // a later last message, "" for none
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("awaiting");
        const QString in = R"({"id":"m1","created":1000,"direction":"in")";
        QTest::newRow("incoming, unread") << in + "}" << false << "" << true << true;
        QTest::newRow("incoming, is_read") << in + R"(,"is_read":true})" << false << "" << false << true;
        QTest::newRow("incoming, isRead") << in + R"(,"isRead":true})" << false << "" << false << true;
        QTest::newRow("incoming, read at a time") << in + R"(,"read":1500})" << false << "" << false << true;
        QTest::newRow("incoming, is_read false")
            << in + R"(,"is_read":false,"read":null})" << false << "" << true << true;
        QTest::newRow("incoming, read here") << in + "}" << true << "" << false << true;
        QTest::newRow("outgoing last")
            << R"({"id":"m1","created":1000,"direction":"out"})" << false << "" << false << false;
        QTest::newRow("new incoming after read here")
            << in + "}" << true << R"({"id":"m2","created":1060,"direction":"in"})" << true << true;
        QTest::newRow("new incoming in the second read")
            << in + "}" << true << R"({"id":"m2","created":1000,"direction":"in"})" << true << true;
        QTest::newRow("reply after read here")
            << in + "}" << true << R"({"id":"m2","created":1060,"direction":"out"})" << false << false;
        QTest::newRow("the read message told again")
            << in + "}" << true << in + R"(,"content":{"text":"t"}})" << false << true;
    }
    void unreadAndAwaiting() {
        QFETCH(QString, last);
        QFETCH(bool, readHere);
        QFETCH(QString, next);
        QFETCH(bool, unread);
        QFETCH(bool, awaiting);
        ChatEvents::instance().forgetReads();
        if (readHere)
            ChatEvents::instance().publishRead("a", "7", {"m1", 1000});
        const avito::ChatObject c =
            obj(QStringLiteral(R"({"id":"7","client_id":"a","last_message":%1})").arg(last));
        ChatListModel model;
        model.setRows({rules::makeChatRow(c, kOwn, rules::Variant::AllChats, kNow)});
        if (!next.isEmpty())
            model.applyChange("a", "7", obj(next), nullptr, rules::Variant::AllChats, kNow, {});
        QCOMPARE(model.data(model.index(0), ChatListModel::UnreadRole).toBool(), unread);
        QCOMPARE(model.awaitingCount(), awaiting ? 1 : 0);
        // The one-account list, whose rows name no account, reads the same.
        ChatListModel single;
        single.setAccount("a");
        single.setRows({rules::makeChatRow(c, kOwn, rules::Variant::ChatList, kNow)});
        if (!next.isEmpty())
            single.applyChange({}, "7", obj(next), nullptr, rules::Variant::ChatList, kNow, {});
        QCOMPARE(single.data(single.index(0), ChatListModel::UnreadRole).toBool(), unread);
        ChatEvents::instance().forgetReads();
    }

    // A chat read while a list shows it loses its mark in place, in that list only for its
    // account: one redraw of the card, no move, no reset.
    void readingClearsTheMarkInAnOpenList() {
        ChatEvents::instance().forgetReads();
        ChatListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<rules::ChatRow> loaded;
        for (const QString& account : {QStringLiteral("a"), QStringLiteral("b")})
            loaded << rules::makeChatRow(chat(account, "7", 1000), kOwn, rules::Variant::AllChats, kNow);
        QList<rules::ChatRow> rows;
        rules::mergeRows(rows, loaded);
        model.setRows(rows);
        QObject::connect(&ChatEvents::instance(), &ChatEvents::chatRead, &model, &ChatListModel::markRead);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        const auto unreadOf = [&](const QString& account) {
            for (int i = 0; i < model.rowCount(); ++i) {
                if (model.shownRow(i)->accountKey == account)
                    return model.data(model.index(i), ChatListModel::UnreadRole).toBool();
            }
            return false;
        };
        QVERIFY(unreadOf("a") && unreadOf("b"));
        ChatEvents::instance().publishRead("b", "7", {"m", 1000});
        QVERIFY(unreadOf("a"));
        QVERIFY(!unreadOf("b"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{ChatListModel::UnreadRole});
        QCOMPARE(moved.size(), 0);
        // Awaiting a reply all the same.
        QCOMPARE(model.awaitingCount(), 2);
        ChatEvents::instance().forgetReads();
    }

    // All-chats: pages of three accounts (the same chat ids under each) loaded and merged,
    // then hundreds of new messages to random chats, newer or older than their last one,
    // named with or without their account, and to chats not listed.
    void chatListFollowsEveryChange() {
        QRandomGenerator rng(5);
        ChatListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList accounts{"a", "b", "c"};
        const auto page = [&](int count) {
            QList<rules::ChatRow> rows;
            for (int i = 0; i < count; ++i)
                rows << rules::makeChatRow(chat(accounts[int(rng.bounded(3))],
                                                QString::number(rng.bounded(60)), 1000 + rng.bounded(50)),
                                           kOwn, rules::Variant::AllChats, kNow);
            return rows;
        };
        QList<rules::ChatRow> expected;
        rules::mergeRows(expected, page(40));
        model.setRows(expected);
        for (int step = 0; step < 3; ++step) {
            QList<rules::ChatRow> more = page(30);
            rules::mergeRows(expected, more);
            model.mergeRows(more);
            QList<int> all;
            for (int i = 0; i < model.rows().size(); ++i)
                all << i;
            model.setShown(all);
        }
        QCOMPARE(described(model.rows()), described(expected));
        // Every chat here awaits a reply; a chat met again on a later page is counted once.
        QCOMPARE(model.awaitingCount(), int(expected.size()));

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        int moved = 0;
        for (int step = 0; step < 400; ++step) {
            const QString account = rng.bounded(4) == 0 ? QString() : accounts[int(rng.bounded(3))];
            const QString id = QString::number(rng.bounded(70)); // some are not listed
            const qint64 created = 990 + rng.bounded(100 + step);
            const QString text = QStringLiteral("s%1").arg(step);

            qsizetype k = -1;
            for (qsizetype i = 0; i < expected.size() && k < 0; ++i) {
                if (rules::sameChat(expected[i].accountKey, expected[i].chatId, account, id))
                    k = i;
            }
            qsizetype p = -1;
            if (k >= 0) {
                rules::ChatRow row = expected.takeAt(k);
                rules::applyLastMessage(row, message(text, created), nullptr, rules::Variant::AllChats, kNow);
                p = std::partition_point(expected.begin(), expected.end(),
                                         [&](const rules::ChatRow& r) { return rules::newerFirst(r, row); }) -
                    expected.begin();
                expected.insert(p, row);
                moved += p != k ? 1 : 0;
            }
            const int at = model.applyChange(account, id, message(text, created), nullptr,
                                             rules::Variant::AllChats, kNow, {});
            QCOMPARE(at, int(p));
            QCOMPARE(described(model.rows()), described(expected));
        }
        QVERIFY(moved > 100);
        QCOMPARE(resets.size(), 0);
        QStringList ids;
        for (const rules::ChatRow& r : std::as_const(expected))
            ids << r.chatId;
        QCOMPARE(shownIds(model), ids);
    }

    // A fresh read of a stored list is applied as its difference: whatever changed, the cards
    // shown afterwards read exactly as a fresh load would show them, without a reset, and a
    // card that stays keeps its delegate (a persistent index follows it).
    void freshReadAppliedInPlace_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("new chat") << "new";
        QTest::newRow("moved chat") << "moved";
        QTest::newRow("read mark") << "read";
        QTest::newRow("edited listing name") << "listing";
        QTest::newRow("deleted chat") << "deleted";
        QTest::newRow("nothing") << "none";
        QTest::newRow("many changes") << "churn";
        QTest::newRow("filtered") << "filtered";
    }
    void freshReadAppliedInPlace() {
        QFETCH(QString, change);
        const auto card = [](const QString& id, qint64 created, const QString& listing, bool read) {
            return obj(QStringLiteral(
                           R"({"id":"%1","users":[{"id":100},{"id":5,"name":"Анна %1"}],)"
                           R"("context":{"type":"item","value":{"title":"%3","price_string":"1 000 ₽"}},)"
                           R"("last_message":{"id":"m%2","created":%2,"direction":"in",)"
                           R"("is_read":%4,"content":{"text":"t%2"}}})")
                           .arg(id)
                           .arg(created)
                           .arg(listing, read ? QStringLiteral("true") : QStringLiteral("false")));
        };
        QList<avito::ChatObject> stored;
        for (int i = 0; i < 30; ++i)
            stored << card(QString::number(i), 2000 - i * 10, QStringLiteral("Диван"), false);
        QList<avito::ChatObject> fresh = stored;
        QRandomGenerator rng(11);
        if (change == "new") {
            fresh.insert(0, card(QStringLiteral("new"), 2100, QStringLiteral("Стол"), false));
        } else if (change == "moved") {
            fresh.insert(0, card(QStringLiteral("17"), 2050, QStringLiteral("Диван"), false));
            fresh.removeAt(18);
        } else if (change == "read") {
            fresh[3] = card(QStringLiteral("3"), 1970, QStringLiteral("Диван"), true);
        } else if (change == "listing") {
            fresh[5] = card(QStringLiteral("5"), 1950, QStringLiteral("Диван угловой"), false);
        } else if (change == "deleted") {
            fresh.removeAt(7);
        } else if (change == "churn" || change == "filtered") {
            for (int step = 0; step < 12; ++step) {
                const int at = int(rng.bounded(fresh.size()));
                const QString id = QStringLiteral("x%1").arg(step);
                switch (rng.bounded(3)) {
                case 0:
                    fresh.removeAt(at);
                    break;
                case 1:
                    fresh.insert(at, card(id, 2000 - at * 10 + 5, QStringLiteral("Шкаф"), false));
                    break;
                default:
                    fresh.move(at, int(rng.bounded(fresh.size())));
                    break;
                }
            }
        }
        const auto rowsOf = [](const QList<avito::ChatObject>& chats) {
            return rules::makeChatRows(chats, kOwn, rules::Variant::ChatList, kNow);
        };
        // "filtered": only every other card is shown, before and after.
        const auto shownOf = [&](const QList<rules::ChatRow>& rows) {
            QList<int> shown;
            for (int i = 0; i < rows.size(); ++i)
                if (change != "filtered" || rows[i].chatId.size() % 2 == 0 || i % 2 == 0)
                    shown << i;
            return shown;
        };
        ChatListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<rules::ChatRow> before = rowsOf(stored);
        model.setRows(before);
        model.setShown(shownOf(before));
        const QPersistentModelIndex second = model.index(1);
        const QString secondId = second.data(ChatListModel::ChatIdRole).toString();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        const QList<rules::ChatRow> after = rowsOf(fresh);
        model.replaceRows(after, shownOf(after));

        ChatListModel loaded;
        loaded.setRows(after);
        loaded.setShown(shownOf(after));
        QCOMPARE(model.rowCount(), loaded.rowCount());
        for (int r = 0; r < loaded.rowCount(); ++r)
            for (int role : {int(ChatListModel::ChatIdRole), int(ChatListModel::ProductInfoRole),
                             int(ChatListModel::UnreadRole), int(ChatListModel::LastMessageRole)})
                QCOMPARE(model.index(r).data(role), loaded.index(r).data(role));
        QCOMPARE(described(model.rows()), described(loaded.rows()));
        QCOMPARE(model.awaitingCount(), loaded.awaitingCount());
        QCOMPARE(resets.size(), 0);
        if (fresh.contains(stored[1]) || change == "read" || change == "listing") {
            QVERIFY(second.isValid());
            QCOMPARE(second.data(ChatListModel::ChatIdRole).toString(), secondId);
        }
        if (change == "read")
            QCOMPARE(model.index(3).data(ChatListModel::UnreadRole).toBool(), false);
    }

    // The inbox sorted by the longest wait, narrowed to some chats: each new message (the
    // buyer's or the seller's) moves its chat to where a fresh sort of the shown chats puts it,
    // as one move, insertion or removal, and the count of chats awaiting a reply follows.
    void sortedViewFollowsEveryChange() {
        QRandomGenerator rng(7);
        ChatListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList accounts{"a", "b"};
        const auto said = [](const QString& text, qint64 created, bool buyer) {
            boost::json::object m = message(text, created);
            m["direction"] = buyer ? "in" : "out";
            return m;
        };
        QList<rules::ChatRow> rows;
        for (const QString& account : accounts) {
            for (int i = 0; i < 40; ++i) {
                rules::ChatRow r =
                    rules::makeChatRow(chat(account, QString::number(i), 1000 + rng.bounded(40)), kOwn,
                                       rules::Variant::AllChats, kNow);
                if (rng.bounded(2) == 0)
                    rules::applyLastMessage(r, said("o", r.lastCreated.value_or(0), false), nullptr,
                                            rules::Variant::AllChats, kNow);
                rows << r;
            }
        }
        std::sort(rows.begin(), rows.end(), rules::newerFirst);
        model.setRows(rows);
        model.setShownOrder(rules::waitingLongestFirst);
        // Shown: chat ids not ending in 7 (a filter the view keeps), sorted as the view wants.
        const auto passes = [](const rules::ChatRow& r) { return !r.chatId.endsWith('7'); };
        const auto expectedShown = [&] {
            QList<rules::ChatRow> shown;
            for (const rules::ChatRow& r : model.rows()) {
                if (passes(r))
                    shown << r;
            }
            std::sort(shown.begin(), shown.end(), rules::waitingLongestFirst);
            QStringList out;
            for (const rules::ChatRow& r : std::as_const(shown))
                out << r.accountKey + '/' + r.chatId;
            return out;
        };
        const auto shownNow = [&] {
            QStringList out;
            for (int i = 0; i < model.shownCount(); ++i)
                out << model.shownRow(i)->accountKey + '/' + model.shownRow(i)->chatId;
            return out;
        };
        const auto awaiting = [&] {
            return int(std::count_if(model.rows().cbegin(), model.rows().cend(),
                                     [](const rules::ChatRow& r) { return r.awaiting; }));
        };
        QList<int> shown;
        for (int i = 0; i < model.rows().size(); ++i) {
            if (passes(model.rows()[i]))
                shown << i;
        }
        std::sort(shown.begin(), shown.end(),
                  [&](int x, int y) { return rules::waitingLongestFirst(model.rows()[x], model.rows()[y]); });
        model.setShown(shown);
        QCOMPARE(shownNow(), expectedShown());
        QCOMPARE(model.awaitingCount(), awaiting());

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy counts(&model, &ChatListModel::awaitingCountChanged);
        int moved = 0;
        for (int step = 0; step < 300; ++step) {
            const QString account = accounts[int(rng.bounded(2))];
            const QString id = QString::number(rng.bounded(44)); // some are not listed
            const bool buyer = rng.bounded(2) == 0;
            const QStringList before = shownNow();
            const int at = model.applyChange(
                account, id, said(QStringLiteral("s%1").arg(step), 990 + rng.bounded(100 + step), buyer),
                nullptr, rules::Variant::AllChats, kNow, passes);
            const QStringList after = expectedShown();
            QCOMPARE(shownNow(), after);
            QCOMPARE(at, int(after.indexOf(account + '/' + id)));
            QCOMPARE(model.awaitingCount(), awaiting());
            moved += before.indexOf(account + '/' + id) != at ? 1 : 0;
        }
        QVERIFY(moved > 50);
        QVERIFY(counts.size() > 20);
        QCOMPARE(resets.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestListModels)
#include "tst_list_models.moc"
