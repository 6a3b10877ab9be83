#include "listing_header.h"

#include "core/rules/formats.h"
#include "core/rules/listing_rules.h"
#include "item_list_model.h"

ListingHeader ListingHeader::of(const QVariantMap& item) {
    ListingHeader h;
    const QString title = item.value(QStringLiteral("title")).toString();
    h.title = title.isEmpty() ? QStringLiteral("Без названия") : title;
    h.barTitle = title.isEmpty() ? QStringLiteral("Объявление") : title;
    h.priceText = rules::rublesOf(item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value")));
    const rules::Chip chip = rules::statusChip(item.contains(QStringLiteral("status"))
                                                   ? item.value(QStringLiteral("status")).toString()
                                                   : QStringLiteral("unknown"));
    h.statusLabel = chip.label;
    h.statusColour = chipColour(chip.colour);
    h.statusIcon = chip.icon;
    const QString category =
        item.value(QStringLiteral("category")).toMap().value(QStringLiteral("name")).toString();
    h.categoryText = category.isEmpty() ? QStringLiteral("Категория") : category;
    const QString location =
        item.value(QStringLiteral("location")).toMap().value(QStringLiteral("name")).toString();
    h.locationText = location.isEmpty() ? QStringLiteral("Город") : location;
    return h;
}
