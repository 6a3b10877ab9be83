// The list models' live changes against the plain definition: a changed chat is the first
// row of that chat (by account and id), it leaves its place and goes where the newest-first
// order puts it, and the model tells exactly that. Long random runs over loads, merges and
// changes check that the models' own bookkeeping (the index that finds a chat's row) never
// falls behind their rows.
#include "core/rules/chat_row.h"
#include "core/rules/client_chat.h"
#include "features/chats/chat_list_model.h"
#include "features/inbox/client_chat_model.h"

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
                   .arg(r.lastMessageText);
    return out;
}

QStringList described(const QList<rules::ClientChatRow>& rows) {
    QStringList out;
    for (const rules::ClientChatRow& r : rows)
        out << QStringLiteral("%1/%2@%3:%4")
                   .arg(r.account, r.chatId)
                   .arg(r.createdSecs.value_or(0))
                   .arg(r.lastText);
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

    // The messages list: client-chat rows of two accounts, each change replacing a row
    // found by account and chat id and moving it to its place.
    void messagesListFollowsEveryChange() {
        QRandomGenerator rng(9);
        ClientChatModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList accounts{"a", "b"};
        const auto clientRow = [](const QString& account, const QString& id, qint64 created,
                                  const QString& text) {
            avito::ChatObject c = chat(account, id, created);
            c["last_message"].as_object()["content"] = obj(QStringLiteral(R"({"text":"%1"})").arg(text));
            boost::json::object record = rules::clientChatRecord(c, kOwn, account);
            return rules::makeClientChatRow(std::move(c), std::move(record), kNow);
        };
        QList<rules::ClientChatRow> expected;
        for (const QString& account : accounts) {
            for (int i = 0; i < 50; ++i)
                expected << clientRow(account, QString::number(i), 1000 + rng.bounded(30),
                                      QStringLiteral("t"));
        }
        std::sort(expected.begin(), expected.end(), rules::clientNewerFirst);
        model.setRows(expected);
        for (int step = 0; step < 300; ++step) {
            const QString account = accounts[int(rng.bounded(2))];
            const QString id = QString::number(rng.bounded(55));
            const int k = model.indexOf(account, id);
            qsizetype want = -1;
            for (qsizetype i = 0; i < expected.size() && want < 0; ++i) {
                if (expected[i].account == account && expected[i].chatId == id)
                    want = i;
            }
            QCOMPARE(k, int(want));
            if (k < 0)
                continue;
            rules::ClientChatRow row =
                clientRow(account, id, 990 + rng.bounded(60 + step), QStringLiteral("s%1").arg(step));
            expected.removeAt(k);
            const qsizetype p = std::partition_point(expected.begin(), expected.end(),
                                                     [&](const rules::ClientChatRow& r) {
                                                         return rules::clientNewerFirst(r, row);
                                                     }) -
                                expected.begin();
            expected.insert(p, row);
            QCOMPARE(model.replaceRow(k, row, true), int(p));
            QCOMPARE(described(model.rows()), described(expected));
        }
    }
};

QTEST_GUILESS_MAIN(TestListModels)
#include "tst_list_models.moc"
