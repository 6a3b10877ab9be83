// The inbox's pure parts: the newest-first merge of several accounts' rows, a chat turned
// into the messages screen's client-chat record, and what one such card shows.
#include "core/avito/messenger_api.h"
#include "core/json/json_util.h"
#include "core/rules/chat_row.h"
#include "core/rules/chat_time.h"
#include "core/rules/key_search.h"
#include "core/rules/record_access.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <QTest>

namespace {

const QString kOwn = QStringLiteral("100");

boost::json::object obj(const QString& json) {
    return boost::json::parse(json.toStdString()).as_object();
}

rules::ChatRow row(const QString& account, const QString& id, std::optional<qint64> created) {
    QString json = QStringLiteral(R"({"id":"%1","client_id":"%2","account_name":"A")").arg(id, account);
    if (created)
        json += QStringLiteral(
                    R"(,"last_message":{"id":"m%1","created":%2,"direction":"in","content":{"text":"t"}})")
                    .arg(id)
                    .arg(*created);
    json += QLatin1Char('}');
    return rules::makeChatRow(obj(json), kOwn, rules::Variant::AllChats,
                              QDateTime::fromSecsSinceEpoch(2000000000));
}

QStringList order(const QList<rules::ChatRow>& rows) {
    QStringList out;
    for (const rules::ChatRow& r : rows)
        out << r.accountKey + QLatin1Char('/') + r.chatId;
    return out;
}

// The first row of the chat, found by walking the list.
qsizetype walk(const QList<rules::ChatRow>& rows, const QString& account, const QString& id) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!id.isEmpty() && rules::sameChat(rows[i].accountKey, rows[i].chatId, account, id))
            return i;
    }
    return -1;
}

} // namespace

class TestInboxRules : public QObject {
    Q_OBJECT

private slots:
    // The keystroke search finds exactly what QString::contains finds: keys and texts over a
    // few letters (so partial matches abound), every length around the eight-place steps, the
    // text at the very end, longer than the key, empty, and pairs of surrogates.
    void keySearchFindsWhatContainsFinds() {
        QRandomGenerator rng(11);
        const QString letters = QStringLiteral("даиваб");
        const auto randomText = [&](int length) {
            QString out;
            for (int i = 0; i < length; ++i)
                out += letters[int(rng.bounded(letters.size()))];
            return out;
        };
        int found = 0;
        int checked = 0;
        for (int length = 0; length <= 40; ++length) {
            for (int k = 0; k < 60; ++k) {
                const QString key = randomText(length);
                // Half the texts are taken from the key (the end included), half made up.
                QString text;
                if (k % 2 == 0 && length > 0) {
                    const int from = int(rng.bounded(length));
                    text = key.mid(from, 1 + int(rng.bounded(std::min(8, length - from))));
                } else {
                    text = randomText(int(rng.bounded(7)));
                }
                const bool expected = key.contains(text);
                QVERIFY2(rules::KeySearch(text).foundIn(key) == expected, qPrintable(key + " / " + text));
                found += expected ? 1 : 0;
                ++checked;
            }
        }
        QVERIFY(found > checked / 4 && found < checked);
        const QString emoji = QStringLiteral("ищу 😀 диван");
        QVERIFY(rules::KeySearch(QStringLiteral("😀")).foundIn(emoji));
        QVERIFY(!rules::KeySearch(QStringLiteral("😁")).foundIn(emoji));
        QVERIFY(rules::KeySearch(QStringLiteral("диван")).foundIn(emoji));
        QVERIFY(!rules::KeySearch(QStringLiteral("ищу 😀 диваны")).foundIn(emoji));
        QVERIFY(rules::KeySearch(QString()).foundIn(QString()));
    }

    // Search keys are lower-cased as QString::toLower does it, every character of the basic
    // plane included (letters of other scripts, the dotted capital I that becomes two
    // characters, lone and paired surrogates).
    void lowerCasedAsQtDoes() {
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            const QString text = QStringLiteral("ЯbЁ") + QChar(char16_t(c)) + QStringLiteral("Дz");
            const QString lower = rules::lowerCased(text);
            if (lower != text.toLower())
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
        }
        const QStringList texts{QString(),
                                QStringLiteral(""),
                                QStringLiteral("Продавец 7 • 1 500 ₽"),
                                QStringLiteral("İSTANBUL Ёлка"),
                                QStringLiteral("😀 ПРИВЕТ 𐐀"),
                                QStringLiteral("ABC") + QChar(0xD83D),
                                QStringLiteral("ΣΊΣΥΦΟΣ"),
                                QStringLiteral("abc") + QChar(0xDC00) + QStringLiteral("Я")};
        for (const QString& text : texts) {
            QCOMPARE(rules::lowerCased(text), text.toLower());
            QCOMPARE(rules::lowerCased(text).isNull(), text.toLower().isNull());
        }
    }

    // Participants are found by id without making its text: the answer is the one of comparing
    // the id's text.
    void sameIdAsTextComparison_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("id");
        QTest::newRow("string") << R"("100")"
                                << "100";
        QTest::newRow("string, other") << R"("1000")"
                                       << "100";
        QTest::newRow("number") << "100"
                                << "100";
        QTest::newRow("number, other") << "101"
                                       << "100";
        QTest::newRow("negative") << "-7"
                                  << "-7";
        QTest::newRow("large unsigned") << "18446744073709551615"
                                        << "18446744073709551615";
        QTest::newRow("fraction") << "100.5"
                                  << "100.5";
        QTest::newRow("whole double") << "1e2"
                                      << "100";
        QTest::newRow("non-ASCII") << R"("ид7")"
                                   << "ид7";
        QTest::newRow("non-ASCII, other") << R"("ид7")"
                                          << "ид8";
        QTest::newRow("empty id") << R"("")"
                                  << "";
        QTest::newRow("bool") << "true"
                              << "true";
        QTest::newRow("null") << "null"
                              << "";
    }
    void sameIdAsTextComparison() {
        QFETCH(QString, value);
        QFETCH(QString, id);
        const boost::json::value v = boost::json::parse(value.toStdString());
        const std::optional<QString> text = json::idText(v);
        const bool expected = !id.isEmpty() && text && *text == id;
        QCOMPARE(rules::detail::sameId(v, id), expected);
    }

    // The row's two ids as the rules give them, one text when they agree.
    void rowIdsAsTheRulesGiveThem_data() {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QString>("cardId");
        QTest::newRow("id") << R"({"id":"c1","chat_id":"x"})"
                            << "c1"
                            << "c1";
        QTest::newRow("number id") << R"({"id":7})"
                                   << "7"
                                   << "7";
        QTest::newRow("empty id") << R"({"id":"","chat_id":"x"})"
                                  << "x"
                                  << "";
        QTest::newRow("null id") << R"({"id":null,"chat_id":"x"})"
                                 << "x"
                                 << "N/A";
        QTest::newRow("no id") << R"({"chat_id":"x"})"
                               << "x"
                               << "N/A";
        QTest::newRow("none") << "{}"
                              << ""
                              << "N/A";
    }
    void rowIdsAsTheRulesGiveThem() {
        QFETCH(QString, chat);
        QFETCH(QString, chatId);
        QFETCH(QString, cardId);
        const boost::json::object c = obj(chat);
        QCOMPARE(rules::chatOpenId(c), chatId);
        QCOMPARE(rules::chatCardId(c), cardId);
        const rules::ChatRow r =
            rules::makeChatRow(c, kOwn, rules::Variant::AllChats, QDateTime::currentDateTime());
        QCOMPARE(r.chatId, chatId);
        QCOMPARE(r.cardId(), cardId);
    }

    void mergeOrdersNewestFirstWithStableTies() {
        QList<rules::ChatRow> rows;
        // The first account's page: not in order, a tie on time, one without a last message.
        rules::mergeRows(
            rows, {row("a", "3", 50), row("a", "9", 70), row("a", "2", 70), row("a", "0", std::nullopt)});
        QCOMPARE(order(rows), (QStringList{"a/2", "a/9", "a/3", "a/0"}));
        // A second account's chats interleave; the same chat id under another account is
        // another chat, the same chat again (moved to a later page) is dropped.
        const QList<int> moved = rules::mergeRows(
            rows, {row("b", "9", 70), row("b", "5", 60), row("a", "3", 50), row("b", "1", 10)});
        QCOMPARE(order(rows), (QStringList{"a/2", "a/9", "b/9", "b/5", "a/3", "b/1", "a/0"}));
        QCOMPARE(moved, (QList<int>{0, 1, 4, 6}));
        // Either arrival order of the accounts gives the same list.
        QList<rules::ChatRow> other;
        rules::mergeRows(other, {row("b", "9", 70), row("b", "5", 60), row("b", "1", 10)});
        rules::mergeRows(
            other, {row("a", "3", 50), row("a", "9", 70), row("a", "2", 70), row("a", "0", std::nullopt)});
        QCOMPARE(order(other), order(rows));
    }

    // "Дольше ждут": chats whose last message is the buyer's first, the longest waiting on
    // top (an unknown time after the known ones), then the answered ones newest first.
    void waitingLongestFirst_data() {
        QTest::addColumn<QString>("a"); // account/id/created/direction; "-" for no time
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("aFirst");
        QTest::newRow("waiting before answered, however old") << "a/1/10/in"
                                                              << "a/2/99/out" << true;
        QTest::newRow("answered after waiting") << "a/2/99/out"
                                                << "a/1/10/in" << false;
        QTest::newRow("older wait first") << "a/1/10/in"
                                          << "a/2/20/in" << true;
        QTest::newRow("newer wait later") << "a/2/20/in"
                                          << "a/1/10/in" << false;
        QTest::newRow("known wait before unknown") << "a/1/99/in"
                                                   << "a/2/-/in" << true;
        QTest::newRow("unknown wait after known") << "a/2/-/in"
                                                  << "a/1/99/in" << false;
        QTest::newRow("answered: newest first") << "a/1/20/out"
                                                << "a/2/10/out" << true;
        QTest::newRow("answered: older later") << "a/2/10/out"
                                               << "a/1/20/out" << false;
        QTest::newRow("same wait: chat id") << "b/1/10/in"
                                            << "a/2/10/in" << true;
        QTest::newRow("same wait and id: account") << "a/1/10/in"
                                                   << "b/1/10/in" << true;
        QTest::newRow("same wait, id, account: neither first") << "a/1/10/in"
                                                               << "a/1/10/in" << false;
    }
    void waitingLongestFirst() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, aFirst);
        const auto make = [](const QString& fields) {
            const QStringList p = fields.split('/');
            QString json =
                QStringLiteral(R"({"id":"%1","client_id":"%2","last_message":{"id":"m","direction":"%3")")
                    .arg(p[1], p[0], p[3]);
            if (p[2] != "-")
                json += QStringLiteral(R"(,"created":%1)").arg(p[2]);
            json += QStringLiteral("}}");
            return rules::makeChatRow(obj(json), kOwn, rules::Variant::AllChats,
                                      QDateTime::fromSecsSinceEpoch(2000000000));
        };
        const rules::ChatRow ra = make(a);
        const rules::ChatRow rb = make(b);
        QCOMPARE(ra.unread, a.endsWith("/in"));
        QCOMPARE(rules::waitingLongestFirst(ra, rb), aFirst);
    }

    void newLastMessageUpdatesTheRow() {
        rules::ChatRow r = row("a", "7", 100);
        // Shown before the message came: the texts made then give way to the new ones.
        QCOMPARE(r.lastMessageText(), QString("t"));
        QVERIFY(r.unreadBadge().isEmpty());
        QVERIFY(r.timeLabel() != QString("сейчас"));
        const boost::json::object chat =
            obj(R"({"id":"7","unread_count":3,"last_message":{"id":"old","created":1}})");
        rules::applyLastMessage(
            r, obj(R"({"id":"m2","created":1999999990,"direction":"in","content":{"text":"Где?"}})"), &chat,
            rules::Variant::AllChats, QDateTime::fromSecsSinceEpoch(2000000000));
        QCOMPARE(r.lastMessageText(), QString("Где?"));
        QCOMPARE(r.lastCreated, std::optional<qint64>(1999999990));
        QCOMPARE(r.timeLabel(), QString("сейчас"));
        QVERIFY(r.unread);
        QCOMPARE(r.unreadBadge(), QString("3"));
        // The account keys stay with the record; the new text is searchable.
        QCOMPARE(rules::detail::asText(r.chat.at("client_id")), QString("a"));
        QVERIFY(rules::rowMatches(r, u"где"));
        QVERIFY(rules::rowMatches(r, u"a"));

        // A later message alone (no whole chat) replaces the texts shown since.
        rules::applyLastMessage(
            r, obj(R"({"id":"m3","created":1999999000,"direction":"out","content":{"text":"Вот"}})"), nullptr,
            rules::Variant::AllChats, QDateTime::fromSecsSinceEpoch(2000000000));
        QCOMPARE(r.lastMessageText(), QString("Вот"));
        QCOMPARE(r.timeLabel(), QString("16м"));
        QVERIFY(!r.unread);
        QCOMPARE(r.unreadBadge(), QString("3"));
        QVERIFY(rules::rowMatches(r, u"вот"));
        QVERIFY(!rules::rowMatches(r, u"где"));

        // A whole chat read again brings its listing as it is now, shown and searchable.
        QVERIFY(!r.productInfo().contains("Новый стол"));
        const boost::json::object renamed = obj(
            R"({"id":"7","context":{"type":"item","value":{"title":"Новый стол","price_string":"5 ₽"}}})");
        rules::applyLastMessage(
            r, obj(R"({"id":"m4","created":1999999995,"direction":"in","content":{"text":"Ещё"}})"), &renamed,
            rules::Variant::AllChats, QDateTime::fromSecsSinceEpoch(2000000000));
        QVERIFY(r.productInfo().contains("Новый стол"));
        QVERIFY(rules::rowMatches(r, u"новый стол"));
    }

    // The index finds what a walk finds (the first row of the chat; accounts compared unless
    // either side names none), whether the list is in the merged order (a search) or in the
    // peer's order (the walk), with the same chat id under several accounts, chats listed
    // twice, ties on time and chats without a last message.
    void rowIndexFindsWhatAWalkFinds() {
        QRandomGenerator rng(11);
        const QStringList accounts{"", "a", "b"};
        for (int round = 0; round < 60; ++round) {
            QList<rules::ChatRow> rows;
            const int count = int(rng.bounded(40));
            for (int i = 0; i < count; ++i) {
                const QString account = accounts[int(rng.bounded(3))];
                const QString id = QString::number(rng.bounded(15));
                const int t = int(rng.bounded(9));
                rows << row(account, id, t == 0 ? std::nullopt : std::optional<qint64>(100 + t));
            }
            if (round % 2 == 0)
                std::sort(rows.begin(), rows.end(), [](const rules::ChatRow& a, const rules::ChatRow& b) {
                    return rules::newerFirst(a, b);
                });
            rules::ChatRowIndex index;
            for (const rules::ChatRow& r : std::as_const(rows))
                index.add(rules::rowOrder(r));
            for (const QString& account : accounts + QStringList{"z"}) {
                for (int id = -1; id < 16; ++id) {
                    const QString chatId = id < 0 ? QString() : QString::number(id);
                    QCOMPARE(index.find(rows, rules::rowOrder, account, chatId), walk(rows, account, chatId));
                }
            }
            // A row taken out is no longer found.
            if (!rows.isEmpty()) {
                const rules::ChatRow gone = rows.takeAt(qsizetype(rng.bounded(int(rows.size()))));
                index.remove(rules::rowOrder(gone));
                QCOMPARE(index.find(rows, rules::rowOrder, gone.accountKey, gone.chatId),
                         walk(rows, gone.accountKey, gone.chatId));
            }
        }
    }

    // Rows share their page's record (moving a row copies nothing); a new message gives the
    // changed row a record of its own, outside the page's arena, and leaves the record the
    // other rows hold as it was.
    void changedRowGetsItsOwnRecord() {
        const QList<rules::ChatRow> rows = rules::makeChatRows(
            avito::chatsFromAnswer(
                R"({"chats":[{"id":"1","client_id":"a","last_message":{"id":"m1","created":10,"direction":"in"}}]})"),
            kOwn, rules::Variant::AllChats, QDateTime::fromSecsSinceEpoch(2000000000));
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].chat->storage().is_deallocate_trivial()); // the page's arena
        rules::ChatRow changed = rows[0];
        QCOMPARE(&changed.chat.get(), &rows[0].chat.get());
        rules::applyLastMessage(changed,
                                obj(R"({"id":"m2","created":20,"direction":"in","content":{"text":"Да"}})"),
                                nullptr, rules::Variant::AllChats, QDateTime::fromSecsSinceEpoch(2000000000));
        QVERIFY(&changed.chat.get() != &rows[0].chat.get());
        QVERIFY(!changed.chat->storage().is_deallocate_trivial());
        QCOMPARE(rules::detail::asText(changed.chat.at("last_message").at("id")), QString("m2"));
        QCOMPARE(rules::detail::asText(changed.chat.at("client_id")), QString("a"));
        QCOMPARE(rules::detail::asText(rows[0].chat.at("last_message").at("id")), QString("m1"));
        QCOMPARE(changed.lastMessageText(), QString("Да"));
        // A row made empty reads as an empty record.
        QVERIFY(rules::ChatRow().chat->empty());
    }
};

QTEST_GUILESS_MAIN(TestInboxRules)
#include "tst_inbox_rules.moc"
