#pragma once

#include <QString>
#include <QVariantMap>

// What the statistics and promotion screens show of their listing.
struct ListingHeader {
    QString title;       // the listing's title, or "Без названия"
    QString barTitle;    // the title for the app bar, or "Объявление"
    QString priceText;   // "<price> ₽", 0 when missing
    QString statusLabel; // the status chip
    QString statusColour;
    QString statusIcon;
    QString categoryText; // or "Категория"
    QString locationText; // or "Город"

    static ListingHeader of(const QVariantMap& item);
};
