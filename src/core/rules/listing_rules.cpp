/*
 * Turns listing records into rows the list can filter, and maps codes and counts to what the
 * screens show. makeItemRow reads a record's fields once and lower-cases its title and category
 * name into search keys. filterItems lower-cases the search text once, runs itemPasses over every
 * row and returns the indices of the rows that pass. The chip, conversion, rating and
 * recommendation functions pick fixed Russian labels, colours and icons, and plainNumber writes a
 * variant without grouping; nothing keeps state between calls.
 */
#include "listing_rules.h"

#include "formats.h"

namespace rules {

// Lower-casing first makes "Active" and "ACTIVE" match the same chip; any other code, the empty
// one included, falls through to the "Неизвестно" chip.
Chip statusChip(const QString& status) {
    const QString s = status.toLower();
    if (s == QLatin1String("active"))
        return {QStringLiteral("Активно"), QStringLiteral("green"), QStringLiteral("check_circle")};
    if (s == QLatin1String("inactive"))
        return {QStringLiteral("Неактивно"), QStringLiteral("grey"), QStringLiteral("pause")};
    if (s == QLatin1String("moderation"))
        return {QStringLiteral("На модерации"), QStringLiteral("orange"), QStringLiteral("hourglass_empty")};
    if (s == QLatin1String("rejected"))
        return {QStringLiteral("Отклонено"), QStringLiteral("red"), QStringLiteral("cancel")};
    if (s == QLatin1String("old"))
        return {QStringLiteral("Архив"), QStringLiteral("grey"), QStringLiteral("archive")};
    if (s == QLatin1String("removed"))
        return {QStringLiteral("Удалено"), QStringLiteral("grey"), QStringLiteral("delete")};
    if (s == QLatin1String("blocked"))
        return {QStringLiteral("Заблокировано"), QStringLiteral("red"), QStringLiteral("block")};
    return {QStringLiteral("Неизвестно"), QStringLiteral("grey"), QStringLiteral("help_outline")};
}

ItemRow makeItemRow(QVariantMap item) {
    ItemRow row;
    // A missing or non-numeric id reads as 0 through QVariant's conversion.
    row.id = item.value(QStringLiteral("id")).toLongLong();
    row.title = item.value(QStringLiteral("title")).toString();
    // The category is read as a nested map: when it is absent or not a map, toMap gives an empty
    // map and the name becomes "".
    row.categoryName =
        item.value(QStringLiteral("category")).toMap().value(QStringLiteral("name")).toString();
    row.status = item.value(QStringLiteral("status")).toString();
    row.draft = item.value(QStringLiteral("draft")).toBool();
    // The keys are lower-cased once per load so each keystroke's filter compares without
    // lower-casing every row again.
    row.titleKey = row.title.toLower();
    row.categoryKey = row.categoryName.toLower();
    // The record is moved in only after every field above has been read from it; moving it earlier
    // would leave those reads an empty map.
    row.item = std::move(item);
    return row;
}

// An empty key skips the search test, so only the status decides. Otherwise either key may contain
// it. The status is compared case-sensitively, unlike statusChip: a row with "Active" fails the
// filter "active" yet its chip says "Активно".
bool itemPasses(const ItemRow& row, const QString& searchKey, const QString& statusFilter) {
    if (!searchKey.isEmpty() && !row.titleKey.contains(searchKey) && !row.categoryKey.contains(searchKey))
        return false;
    return statusFilter == QLatin1String("all") || row.status == statusFilter;
}

QList<int> filterItems(const QList<ItemRow>& rows, const QString& searchText, const QString& statusFilter) {
    // The text is lower-cased once for the whole pass, as itemPasses expects its key already
    // lower-cased.
    const QString key = searchText.toLower();
    QList<int> shown;
    // Reserved for the case where every row passes; indices are narrowed to int.
    shown.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (itemPasses(rows[i], key, statusFilter))
            shown.append(int(i));
    }
    return shown;
}

QString cutTitle(const QString& title, int limit) {
    // A title exactly `limit` long is kept whole; a longer one becomes `limit` characters plus
    // three dots, e.g. "Велосипед" with limit 5 gives "Велос...".
    return title.size() > limit ? title.left(limit) + QStringLiteral("...") : title;
}

QString conversionText(qint64 views, qint64 contacts) {
    // Example: 40 views and 3 contacts give 7.5, which percentText writes; zero or negative views
    // give 0 instead of dividing.
    const double value = views > 0 ? double(contacts) / double(views) * 100.0 : 0.0;
    return percentText(value);
}

// The checks run in this order: no views wins even when there are contacts, then no contacts, then
// under 5 percent. With 100 views, 4 contacts rate "Средняя" and 5 contacts "Высокая".
Rating effectiveness(qint64 views, qint64 contacts) {
    if (views == 0)
        return {QStringLiteral("Нет данных"), QStringLiteral("grey"),
                QStringLiteral("Объявление не получает просмотров")};
    if (contacts == 0)
        return {QStringLiteral("Низкая"), QStringLiteral("red"),
                QStringLiteral("Улучшите описание и фотографии")};
    if (double(contacts) < double(views) * 0.05)
        return {QStringLiteral("Средняя"), QStringLiteral("orange"),
                QStringLiteral("Попробуйте изменить цену или описание")};
    return {QStringLiteral("Высокая"), QStringLiteral("green"), QStringLiteral("Отличная эффективность!")};
}

// The three checks are independent, so several entries can come back: 0 views with 2 contacts and
// no favourites gives both "Нет просмотров" and the favourites hint. "Все хорошо" is added only
// when none applied, so the list is never empty.
QList<Recommendation> recommendations(qint64 views, qint64 contacts, qint64 favorites) {
    QList<Recommendation> out;
    if (views == 0)
        out.append({QStringLiteral("visibility"), QStringLiteral("Нет просмотров"),
                    QStringLiteral("Проверьте, что объявление активно и в правильной категории"),
                    QStringLiteral("red")});
    if (views > 0 && contacts == 0)
        out.append({QStringLiteral("edit"), QStringLiteral("Улучшите описание"),
                    QStringLiteral("Добавьте больше деталей и качественные фотографии"),
                    QStringLiteral("orange")});
    if (contacts > 0 && favorites == 0)
        out.append({QStringLiteral("favorite"), QStringLiteral("Добавьте в избранное"),
                    QStringLiteral("Попросите клиентов добавить объявление в избранное"),
                    QStringLiteral("blue")});
    if (out.isEmpty())
        out.append({QStringLiteral("check_circle"), QStringLiteral("Все хорошо"),
                    QStringLiteral("Ваше объявление работает эффективно"), QStringLiteral("green")});
    return out;
}

QString plainNumber(const QVariant& value) {
    // Invalid and null variants show "0" rather than an empty text.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("0");
    // Non-floating values go through toLongLong: the string "12" shows "12", while text that is no
    // integer is shown as it stands.
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float) {
        bool whole = false;
        const qlonglong n = value.toLongLong(&whole);
        return whole ? QString::number(n) : value.toString();
    }
    const double d = value.toDouble();
    // Whole doubles drop the fraction, so 3.0 shows "3"; other values get up to 15 significant
    // digits.
    if (d == double(qint64(d)))
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

} // namespace rules
