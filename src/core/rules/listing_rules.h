#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// How listings and their statistics are presented: status chips, the list filter, the
// conversion, the effectiveness rating and the recommendations. Pure functions.
namespace rules {

struct Chip {
    QString label;
    QString colour; // "green", "grey", "orange", "red", "blue"
    QString icon;   // Material icon ligature
};

// The chip of a status code; the code's case is ignored.
Chip statusChip(const QString& status);

// One listing as the list shows and filters it, derived once per load.
struct ItemRow {
    QVariantMap item;
    qint64 id = 0;
    QString title;        // "" when missing
    QString categoryName; // "" when missing
    QString status;       // "" when missing (the chip then says "Неизвестно")
    QString titleKey;     // lower-cased, for the search
    QString categoryKey;  // lower-cased, for the search
    bool draft = false;
};
ItemRow makeItemRow(QVariantMap item);

// Search over title and category name (case ignored, plain substring); status compared
// exactly, "all" passes every listing. searchKey is the lower-cased search text.
bool itemPasses(const ItemRow& row, const QString& searchKey, const QString& statusFilter);
QList<int> filterItems(const QList<ItemRow>& rows, const QString& searchText, const QString& statusFilter);

// "Объявление" titles longer than `limit` characters are cut and followed by "...".
QString cutTitle(const QString& title, int limit);

// Contacts per view in percent, one decimal: "7,5 %"; "0,0 %" without views.
QString conversionText(qint64 views, qint64 contacts);

struct Rating {
    QString rating;
    QString colour;
    QString advice;
};
Rating effectiveness(qint64 views, qint64 contacts);

struct Recommendation {
    QString icon;
    QString title;
    QString description;
    QString colour;
};
QList<Recommendation> recommendations(qint64 views, qint64 contacts, qint64 favorites);

// A number as the screens show it: plain, without grouping.
QString plainNumber(const QVariant& value);

} // namespace rules
