#include "features/feature_routes.h"

namespace features::listings {

namespace {
// A listing's screen opened by its location knows only the id; the title is filled in when
// the listing is read.
QVariantMap itemArgs(const QVariantMap& params, const QUrlQuery& query) {
    bool ok = false;
    const qlonglong id = params.value(QStringLiteral("itemId")).toString().toLongLong(&ok, 10);
    QVariantMap args = RouteTable::accountArgs(query);
    // QVariantMap is ordered by key, and "id" < "title" keeps the record's order.
    args.insert(QStringLiteral("item"), QVariantMap{{QStringLiteral("id"), ok ? id : 0LL},
                                                    {QStringLiteral("title"), QStringLiteral("Объявление")}});
    return args;
}
} // namespace

RouteTable::Feature routes() {
    return {
        {
            {QStringLiteral("ItemsScreen"), QStringLiteral("features/listings/ItemsScreen.qml")},
            {QStringLiteral("CreateItemScreen"), QStringLiteral("features/listings/CreateItemScreen.qml")},
            {QStringLiteral("ItemStatsScreen"), QStringLiteral("features/listings/ItemStatsScreen.qml")},
            {QStringLiteral("PromotionScreen"), QStringLiteral("features/listings/PromotionScreen.qml")},
        },
        {
            {QStringLiteral("/items"), QStringLiteral("ItemsScreen")},
            {QStringLiteral("/create-item"), QStringLiteral("CreateItemScreen")},
            {QStringLiteral("/item-stats/:itemId"), QStringLiteral("ItemStatsScreen"), itemArgs},
            {QStringLiteral("/promotion/:itemId"), QStringLiteral("PromotionScreen"), itemArgs},
        },
    };
}

} // namespace features::listings
