// The quick switcher's matching: every word must be found in the chat's title, the other
// party's name or the account's name; whole-name prefixes lead, then word starts, then the
// rest; newest first within each; a chat listed twice is offered once.
#include "core/rules/chat_switch.h"

#include <QTest>

namespace {

// key, title, name, account, last message time
const QList<rules::SwitchCandidate> kChats{
    {"m/1", "Диван угловой", "Анна", "Мария", 500},
    {"m/2", "Анна Петрова", "Анна Петрова", "Мария", 300},
    {"a/1", "Стол", "Иван Анников", "Алексей", 900},
    {"a/2", "Ёлка искусственная", "Семён", "Алексей", 100},
    {"a/3", "Шкаф", "Пётр", "Алексей", 700},
    {"m/1", "Диван угловой", "Анна", "Мария", 800}, // the same chat from the inbox, newer
};

QStringList keysOf(const QList<int>& found) {
    QStringList out;
    for (int i : found)
        out << QStringLiteral("%1@%2").arg(kChats[i].key).arg(kChats[i].lastCreated);
    return out;
}

} // namespace

class TestChatSwitch : public QObject {
    Q_OBJECT
private slots:
    void matchesAndOrder_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty: every chat once, newest first")
            << "" << 10 << QStringList{"a/1@900", "m/1@800", "a/3@700", "m/2@300", "a/2@100"};
        QTest::newRow("limit") << "" << 2 << QStringList{"a/1@900", "m/1@800"};
        // "анн": a name that starts with it, then a word inside a name, by time.
        QTest::newRow("prefix, then word start")
            << "анн" << 10 << QStringList{"m/1@800", "m/2@300", "a/1@900"};
        QTest::newRow("case and spaces") << "  АННА   петр " << 10 << QStringList{"m/2@300"};
        QTest::newRow("ё folded both ways") << "елка" << 10 << QStringList{"a/2@100"};
        QTest::newRow("ё in the query; a name first, a surname after")
            << "пётр" << 10 << QStringList{"a/3@700", "m/2@300"};
        QTest::newRow("words across name and account") << "алексей шкаф" << 10 << QStringList{"a/3@700"};
        QTest::newRow("inside a word") << "ван" << 10 << QStringList{"a/1@900", "m/1@800"};
        QTest::newRow("nothing") << "холодильник" << 10 << QStringList{};
        QTest::newRow("one word missing") << "анна шкаф" << 10 << QStringList{};
    }
    void matchesAndOrder() {
        QFETCH(QString, query);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        QCOMPARE(keysOf(rules::switchMatches(kChats, query, limit)), expected);
    }
};

QTEST_GUILESS_MAIN(TestChatSwitch)
#include "tst_chat_switch.moc"
