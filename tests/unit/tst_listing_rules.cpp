// How listings and their statistics are presented: chips, the filter, the conversion, the
// rating, the recommendations and the cut titles.
#include "core/rules/listing_rules.h"

#include <QTest>

using namespace rules;

// QtTest calls each *_data slot first and then runs the slot of the same name once per row, with
// QFETCH reading each value by its column name.
class TestListingRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Chip lookup ignores case: "ACTIVE", "Moderation" and "BLOCKED" get the same chips as their
    // lower-case forms. An empty status and any status not listed, such as "paused", get the
    // unknown label in grey.
    void statusChips_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");
        QTest::newRow("active") << "active"
                                << "Активно"
                                << "green";
        QTest::newRow("ACTIVE") << "ACTIVE"
                                << "Активно"
                                << "green";
        QTest::newRow("inactive") << "inactive"
                                  << "Неактивно"
                                  << "grey";
        QTest::newRow("moderation") << "Moderation"
                                    << "На модерации"
                                    << "orange";
        QTest::newRow("rejected") << "rejected"
                                  << "Отклонено"
                                  << "red";
        QTest::newRow("old") << "old"
                             << "Архив"
                             << "grey";
        QTest::newRow("removed") << "removed"
                                 << "Удалено"
                                 << "grey";
        QTest::newRow("blocked") << "BLOCKED"
                                 << "Заблокировано"
                                 << "red";
        QTest::newRow("unknown") << "unknown"
                                 << "Неизвестно"
                                 << "grey";
        QTest::newRow("empty") << ""
                               << "Неизвестно"
                               << "grey";
        QTest::newRow("other") << "paused"
                               << "Неизвестно"
                               << "grey";
    }
    void statusChips() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QString, colour);
        // Label and colour are compared separately, so a failing row names the field that differs.
        QCOMPARE(statusChip(status).label, label);
        QCOMPARE(statusChip(status).colour, colour);
    }

    // The shown column holds indices into the five rows built in filter(), in ascending order.
    // filterItems must therefore return positions in input order, not copies of the rows.
    void filter_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<int>>("shown");
        // 0: capital ACTIVE in title, 1: category "Мебель" active, 2: description only,
        // 3: no status, 4: title with a leading blank word " диван"
        QTest::newRow("all") << ""
                             << "all" << QList<int>{0, 1, 2, 3, 4};
        // Status matching in the filter is exact and case-sensitive, unlike statusChip. "active"
        // picks rows 1 and 2 but not row 0, whose status is "ACTIVE", and "ACTIVE" picks only row
        // 0.
        QTest::newRow("status exact") << ""
                                      << "active" << QList<int>{1, 2};
        QTest::newRow("capitals not under active") << ""
                                                   << "ACTIVE" << QList<int>{0};
        // Search ignores case and covers both title and category name. "мебель" finds row 1
        // through its nested category map, and "диван" finds row 0 ("ДИВАН угловой") and row 4.
        QTest::newRow("lower finds capital category") << "мебель"
                                                      << "all" << QList<int>{1};
        QTest::newRow("lower finds capital title") << "диван"
                                                   << "all" << QList<int>{0, 4};
        // The description is not searched: "скрытое" occurs only in row 2's description, so no row
        // is shown.
        QTest::newRow("description ignored") << "скрытое"
                                             << "all" << QList<int>{};
        // The search text is not trimmed. With its space, " диван" matches "Угловой диван" but not
        // row 0, where the word opens the title.
        QTest::newRow("leading blank kept") << " диван"
                                            << "all" << QList<int>{4};
        // The whole search string is matched as one substring, not as separate words; "диван
        // мебель" occurs in no title or category.
        QTest::newRow("not split into words") << "диван мебель"
                                              << "all" << QList<int>{};
        // Row 3, which has no status, is not picked by "unknown", even though statusChip labels an
        // empty status as unknown.
        QTest::newRow("no status is not unknown") << ""
                                                  << "unknown" << QList<int>{};
    }
    void filter() {
        QFETCH(QString, search);
        QFETCH(QString, status);
        QFETCH(QList<int>, shown);
        // Row 3 carries only a title, so makeItemRow and filterItems must cope with a missing
        // status and category. Row 1 shows the category name nested in a map under "name".
        const QList<ItemRow> rows{
            makeItemRow({{"title", "ДИВАН угловой"}, {"status", "ACTIVE"}}),
            makeItemRow(
                {{"title", "Стол"}, {"status", "active"}, {"category", QVariantMap{{"name", "Мебель"}}}}),
            makeItemRow({{"title", "Шкаф"}, {"status", "active"}, {"description", "скрытое слово"}}),
            makeItemRow({{"title", "Стул"}}),
            makeItemRow({{"title", "Угловой диван"}, {"status", "old"}}),
        };
        QCOMPARE(filterItems(rows, search, status), shown);
    }

    // Conversion is contacts over views as a percentage with one decimal and a comma, e.g. 3 of 40
    // is 7.5 %, shown as "7,5 %". Zero views give "0,0 %" and no rating even when contacts exist.
    void conversionAndRating_data() {
        QTest::addColumn<qint64>("views");
        QTest::addColumn<qint64>("contacts");
        QTest::addColumn<QString>("conversion");
        QTest::addColumn<QString>("rating");
        QTest::addColumn<QString>("advice");
        QTest::newRow("nothing") << 0LL << 0LL << "0,0 %"
                                 << "Нет данных"
                                 << "Объявление не получает просмотров";
        QTest::newRow("contacts without views") << 0LL << 3LL << "0,0 %"
                                                << "Нет данных"
                                                << "Объявление не получает просмотров";
        QTest::newRow("3 of 40") << 40LL << 3LL << "7,5 %"
                                 << "Высокая"
                                 << "Отличная эффективность!";
        // The boundary between high and medium lies between 4 % and 5 %: 5 of 100 is already high
        // while 4 of 100 is medium. 0 of 10 is low.
        QTest::newRow("5 of 100") << 100LL << 5LL << "5,0 %"
                                  << "Высокая"
                                  << "Отличная эффективность!";
        QTest::newRow("4 of 100") << 100LL << 4LL << "4,0 %"
                                  << "Средняя"
                                  << "Попробуйте изменить цену или описание";
        QTest::newRow("none of 10") << 10LL << 0LL << "0,0 %"
                                    << "Низкая"
                                    << "Улучшите описание и фотографии";
        QTest::newRow("1 of 3") << 3LL << 1LL << "33,3 %"
                                << "Высокая"
                                << "Отличная эффективность!";
        // The value is rounded to nearest, not truncated: 2 of 3 is 66.666… %, shown as "66,7 %";
        // truncation would give "66,6 %".
        QTest::newRow("2 of 3 rounds up") << 3LL << 2LL << "66,7 %"
                                          << "Высокая"
                                          << "Отличная эффективность!";
    }
    void conversionAndRating() {
        QFETCH(qint64, views);
        QFETCH(qint64, contacts);
        QFETCH(QString, conversion);
        QFETCH(QString, rating);
        QFETCH(QString, advice);
        QCOMPARE(conversionText(views, contacts), conversion);
        // Rating and advice are fed the same views and contacts as conversionText, so they must
        // agree with the percentage shown.
        QCOMPARE(effectiveness(views, contacts).rating, rating);
        QCOMPARE(effectiveness(views, contacts).advice, advice);
    }

    // Titles are compared as an ordered list, so recommendations must return its entries in a
    // fixed order; several can appear together.
    void recommendationsTable_data() {
        QTest::addColumn<qint64>("views");
        QTest::addColumn<qint64>("contacts");
        QTest::addColumn<qint64>("favorites");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("nothing") << 0LL << 0LL << 0LL << QStringList{"Нет просмотров"};
        QTest::newRow("100/5/0") << 100LL << 5LL << 0LL << QStringList{"Добавьте в избранное"};
        // With no contacts the favourites advice is not given even though favourites are zero. It
        // appears in the rows that have contacts but no favourites.
        QTest::newRow("10/0") << 10LL << 0LL << 0LL << QStringList{"Улучшите описание"};
        // Contacts with zero views yield both the no-views and the favourites advice, in that
        // order.
        QTest::newRow("0/3/0") << 0LL << 3LL << 0LL << QStringList{"Нет просмотров", "Добавьте в избранное"};
        QTest::newRow("50/10/2") << 50LL << 10LL << 2LL << QStringList{"Все хорошо"};
    }
    void recommendationsTable() {
        QFETCH(qint64, views);
        QFETCH(qint64, contacts);
        QFETCH(qint64, favorites);
        QFETCH(QStringList, titles);
        QStringList got;
        for (const Recommendation& r : recommendations(views, contacts, favorites))
            got << r.title;
        QCOMPARE(got, titles);
    }

    // A title at the limit is kept whole. One character over is cut to limit characters plus
    // "...", so 41 characters with limit 40 become 43.
    void titleCuts_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        QTest::newRow("40 whole") << 40 << 40 << 40;
        QTest::newRow("41 cut") << 40 << 41 << 43;
        QTest::newRow("30 whole") << 30 << 30 << 30;
        QTest::newRow("31 cut") << 30 << 31 << 33;
    }
    void titleCuts() {
        QFETCH(int, limit);
        QFETCH(int, length);
        QFETCH(int, shown);
        // Repeating a Cyrillic letter makes the expected sizes count QString characters, not UTF-8
        // bytes.
        const QString title(length, QChar(u'я'));
        const QString cut = cutTitle(title, limit);
        QCOMPARE(cut.size(), shown);
        QVERIFY(cut.startsWith(title.left(limit)));
        // The ellipsis must appear exactly when the title is longer than the limit.
        QCOMPARE(cut.endsWith("..."), length > limit);
    }

    // A missing value gives "0", a whole double drops its ".0" (2500.0 becomes "2500") and a
    // fraction keeps a dot, unlike the comma in conversion percentages.
    void plainNumbers_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << QVariant() << "0";
        QTest::newRow("whole") << QVariant(1500000LL) << "1500000";
        QTest::newRow("whole double") << QVariant(2500.0) << "2500";
        QTest::newRow("fraction") << QVariant(12.5) << "12.5";
    }
    void plainNumbers() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(plainNumber(value), text);
    }
};

QTEST_GUILESS_MAIN(TestListingRules)
#include "tst_listing_rules.moc"
