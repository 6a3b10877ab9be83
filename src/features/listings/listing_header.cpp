/*
 * Builds the header shown for one listing from its map of fields. It also keeps a per-account
 * cache of listings read from the marketplace, so that a listing known only by its id can be
 * filled in. remember stores each page read by the items screen or by find, and known looks an id
 * up. find falls back to reading all of the account's listings, remembering each page, and then
 * looks again.
 */
#include "listing_header.h"

#include "core/avito/items_api.h"
#include "core/rules/formats.h"
#include "core/rules/listing_rules.h"
#include "item_list_model.h"
#include "services/account_sessions.h"

#include <QHash>

#include <functional>

ListingHeader ListingHeader::of(const QVariantMap& item) {
    ListingHeader h;
    const QString title = item.value(QStringLiteral("title")).toString();
    h.title = title.isEmpty() ? QStringLiteral("Без названия") : title;
    // The card and the title bar use different fallbacks when the listing has no title.
    h.barTitle = title.isEmpty() ? QStringLiteral("Объявление") : title;
    h.priceText = rules::rublesOf(item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value")));
    // A listing without a status key gets the chip for unknown.
    const rules::Chip chip = rules::statusChip(item.contains(QStringLiteral("status"))
                                                   ? item.value(QStringLiteral("status")).toString()
                                                   : QStringLiteral("unknown"));
    h.statusLabel = chip.label;
    h.statusColour = chip.colour;
    h.statusIcon = chip.icon;
    const QString category =
        item.value(QStringLiteral("category")).toMap().value(QStringLiteral("name")).toString();
    h.categoryText = category.isEmpty() ? QStringLiteral("Категория") : category;
    const QString location =
        item.value(QStringLiteral("location")).toMap().value(QStringLiteral("name")).toString();
    h.locationText = location.isEmpty() ? QStringLiteral("Город") : location;
    return h;
}

namespace listingLookup {

namespace {

// client id -> item id -> the listing as last read; for the run only.
QHash<QString, QHash<qint64, QVariantMap>>& readListings() {
    // The cache lives for the process only, and later reads of the same id overwrite earlier ones.
    static QHash<QString, QHash<qint64, QVariantMap>> listings;
    return listings;
}

} // namespace

bool needsLookup(const QVariantMap& item) {
    // A listing with a positive id but neither a price nor a status was passed in bare, and its
    // fields need to be read.
    return item.value(QStringLiteral("id")).toLongLong() > 0 && !item.contains(QStringLiteral("price")) &&
           !item.contains(QStringLiteral("status"));
}

void remember(const QString& clientId, const QVariantList& items) {
    QHash<qint64, QVariantMap>& listings = readListings()[clientId];
    for (const QVariant& v : items) {
        const QVariantMap item = v.toMap();
        const qint64 id = item.value(QStringLiteral("id")).toLongLong();
        // Drafts and entries without a positive id are not cached.
        if (id > 0 && !item.value(QStringLiteral("draft")).toBool())
            listings.insert(id, item);
    }
}

std::optional<QVariantMap> known(const QString& clientId, qint64 itemId) {
    const auto account = readListings().constFind(clientId);
    if (account == readListings().cend())
        return std::nullopt;
    const auto it = account->constFind(itemId);
    if (it == account->cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<QVariantMap>> find(QString clientId, qint64 itemId) {
    // A cached listing is returned without any network read.
    if (std::optional<QVariantMap> item = known(clientId, itemId))
        co_return item;
    // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
    const std::function<QCoro::Task<int>(Session)> read = [clientId](Session s) {
        const std::function<void(const QVariantList&)> onPage = [clientId](const QVariantList& page) {
            remember(clientId, page);
        };
        return avito::fetchItems(s.token, onPage);
    };
    // The returned page count is not needed: the pages were remembered as they arrived, so the
    // cache is asked again, and it can still have no entry.
    co_await AccountSessions::instance().withSession<int>(clientId, read);
    co_return known(clientId, itemId);
}

} // namespace listingLookup
