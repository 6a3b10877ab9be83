#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

// What the statistics and promotion screens show of their listing.
struct ListingHeader {
    QString title;       // the listing's title, or "Без названия"
    QString barTitle;    // the title for the app bar, or "Объявление"
    QString priceText;   // "16 700 ₽", "0 ₽" when missing
    QString statusLabel; // the status chip
    QString statusColour;
    QString statusIcon;
    QString categoryText; // or "Категория"
    QString locationText; // or "Город"

    static ListingHeader of(const QVariantMap& item);
};

// A screen opened by its location knows only the listing's id; its title, price and status
// come from the listings the program has read already, or else from the marketplace's list.
namespace listingLookup {

// Only the id (and the placeholder title a location gives): the rest is to be looked up.
bool needsLookup(const QVariantMap& item);
// The items screen hands over every page it reads, per account.
void remember(const QString& clientId, const QVariantList& items);
std::optional<QVariantMap> known(const QString& clientId, qint64 itemId);
// The listing of this account with this id: one already read, else the marketplace's list is
// read (and remembered). Nothing when the account has no such listing. Throws the request's
// error.
QCoro::Task<std::optional<QVariantMap>> find(QString clientId, qint64 itemId);

} // namespace listingLookup
