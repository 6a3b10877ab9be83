// Listings, their statistics, the price update, paid promotion and the wallet, for each
// seller generated on first use from a generator seeded with the seller's id.
#include "routes.h"
#include "wallet_history.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtMath>

#include <memory>

namespace sandbox {

namespace {

// A seller's generated state: its listings in generation order, the wallet that promotion
// purchases draw from, and the counter that numbers purchase operations from 1.
struct SellerListings {
    QList<QJsonObject> items;
    double wallet = 0;
    qint64 nextOperation = 1;
};

// Keyed by the seller's profile id; one store is shared through a shared_ptr by the route handlers
// added in addItemRoutes.
struct ListingStore {
    QHash<qint64, SellerListings> bySeller;
};

qint64 sellerIdOf(const SandboxServer::Seller* seller) {
    // A profile without a numeric "id" yields 0; all such sellers then share one set of listings
    // and get the 5000 wallet.
    return seller->profile.value("id").toInteger();
}

// Мария has less than one page, Алексей three pages (99 + 99 + 32); the others none.
int seededListingCount(qint64 sellerId) {
    if (sellerId == 10000001)
        return 42;
    if (sellerId == 10000002)
        return 230;
    return 0;
}

struct Category {
    int id;
    const char* name;
    const char* titles[3];
    int basePrice;
};

constexpr Category kCategories[] = {
    {9, "Транспорт", {"Велосипед горный Stels", "Шины зимние R16", "Детский самокат"}, 8000},
    {24, "Недвижимость", {"Сдаётся комната у метро", "Гараж кирпичный", "Дача с участком"}, 25000},
    {98, "Личные вещи", {"Куртка зимняя мужская", "Кроссовки беговые", "Рюкзак городской"}, 3500},
    {21, "Для дома и дачи", {"Диван угловой раскладной", "Шкаф-купе с зеркалом", "Газонокосилка"}, 15000},
    {83, "Хобби и отдых", {"Гитара акустическая Yamaha", "Палатка трёхместная", "Коллекция марок"}, 6000},
    {84, "Электроника", {"Смартфон Samsung Galaxy", "Ноутбук Lenovo ThinkPad", "Наушники Sony"}, 20000},
};
constexpr const char* kAddresses[] = {"Москва, ул. Тверская, 12", "Санкт-Петербург, Невский пр., 45",
                                      "Казань, ул. Баумана, 3", "Новосибирск, Красный пр., 18",
                                      "Екатеринбург, ул. Ленина, 24"};
// Every status the peer knows, active most often.
constexpr const char* kStatuses[] = {"active", "active",  "active",  "active",
                                     "old",    "removed", "blocked", "rejected"};

// Generates a seller's listings on the first request that needs them and returns the stored entry
// afterwards, so changed prices and bought services persist for the life of the store. The
// generator is seeded with the seller id, so each run produces the same listings; only the baseUrl
// of that first request goes into the image addresses.
SellerListings& listingsOf(ListingStore& store, const SandboxServer::Seller* seller, const QString& baseUrl) {
    const qint64 sellerId = sellerIdOf(seller);
    auto it = store.bySeller.find(sellerId);
    if (it != store.bySeller.end())
        return *it;
    SellerListings listings;
    // Seller 10000001 starts with 1500, every other seller with 5000.
    listings.wallet = sellerId == 10000001 ? 1500 : 5000;
    QRandomGenerator rng{quint32(sellerId)};
    const int count = seededListingCount(sellerId);
    for (int i = 0; i < count; ++i) {
        // The order of draws from rng (category, then status after the eighth listing, then title,
        // price and address) fixes every later value; adding or moving a draw changes all the
        // generated listings.
        const Category& c = kCategories[rng.bounded(int(std::size(kCategories)))];
        // Ids come from the last three digits of the seller id: seller 10000002 gets 2001000 to
        // 2001229, seller 10000001 gets 1001000 to 1001041.
        const qint64 id = (sellerId % 1000) * 1000000 + 1000 + i;
        // The first listings show every status; the rest are mostly active.
        const char* status = i < int(std::size(kStatuses))
                                 ? kStatuses[(i * 3) % std::size(kStatuses)]
                                 : kStatuses[rng.bounded(int(std::size(kStatuses)))];
        // The price is half the base plus a random amount rounded down to hundreds; for a base of
        // 8000 it lies between 4000 and 11900 in steps of 100.
        QJsonObject item{
            {"id", id},
            {"title", QString::fromUtf8(c.titles[rng.bounded(3)])},
            {"price", c.basePrice / 2 + int(rng.bounded(c.basePrice)) / 100 * 100},
            {"status", QString::fromLatin1(status)},
            {"category", QJsonObject{{"id", c.id}, {"name", QString::fromUtf8(c.name)}}},
            {"address", QString::fromUtf8(kAddresses[rng.bounded(int(std::size(kAddresses)))])},
            {"url", QStringLiteral("https://www.avito.ru/items/%1").arg(id)},
        };
        // Most listings have pictures; some have none, as on the marketplace.
        if (i % 5 != 3)
            item.insert(
                "images",
                QJsonArray{QJsonObject{
                    {"url", QStringLiteral("%1/static/photo/%2/640x480.png").arg(baseUrl).arg(id % 9973)}}});
        // Listings 3, 8, 13 and every fifth after them have no "images" key; the rest point at
        // /static/photo with id % 9973 in the path.
        listings.items.append(item);
    }
    // insert returns an iterator to the stored copy, and that copy is what callers go on to
    // modify.
    return *store.bySeller.insert(sellerId, listings);
}

// Linear search over the seller's own listings, so an id that belongs to another seller, or a
// non-numeric path value read as 0, gives null.
QJsonObject* findItem(SellerListings& listings, qint64 id) {
    for (QJsonObject& item : listings.items) {
        if (item.value("id").toInteger() == id)
            return &item;
    }
    return nullptr;
}

bool ownPath(const ApiRequest& request, const SandboxServer::Seller* seller, const QString& name) {
    // The comparison is on text against the decimal id: "10000001" matches seller 10000001,
    // "010000001" does not.
    return request.params.value(name) == QString::number(sellerIdOf(seller));
}

QJsonObject bodyObject(const ApiRequest& request, bool* ok) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// A believable day: a weekly rhythm (more at weekends), a slow rise and noise, all fixed by
// the listing and the date so that asking again gives the same numbers.
QJsonObject dayStats(qint64 itemId, const QDate& date) {
    // Seeding with the item id and the Julian day makes each pair of listing and date give the
    // same numbers on every request.
    QRandomGenerator rng{quint32(itemId * 7919 + date.toJulianDay())};
    const double weekly = date.dayOfWeek() >= 6 ? 1.5 : 1.0;
    // The trend factor swings between 0.7 and 1.3 over a 60-day cycle.
    const double trend = 1.0 + 0.3 * std::sin(double(date.toJulianDay() % 60) / 60.0 * 2 * M_PI);
    const int base = int(itemId % 17) + 8;
    // Example: listing 1001000 gives a base of 1001000 % 17 + 8 = 14. On a Saturday with a trend
    // of 1.0 that is 21, plus 0 to 5 from the generator.
    const int views = int(base * weekly * trend) + int(rng.bounded(6));
    const int contacts = views / 12 + int(rng.bounded(2));
    const int favorites = views / 20 + int(rng.bounded(2));
    // Total views are the unique views plus a quarter, so 21 unique views give 26.
    return QJsonObject{{"date", date.toString(Qt::ISODate)},
                       {"uniqViews", views},
                       {"uniqContacts", contacts},
                       {"uniqFavorites", favorites},
                       {"views", views + views / 4},
                       {"contacts", contacts},
                       {"favorites", favorites}};
}

// Statistics reach back 270 days counting today, so the earliest allowed dateFrom is today minus
// 269 days.
constexpr int kStatsDays = 270;

struct VasPrice {
    const char* slug;
    int price;
    int serviceId;       // as the operations history names it
    const char* service; // likewise
    int days;            // how long it stays applied
};
constexpr VasPrice kVasPrices[] = {{"highlight", 149, 17, "Выделить цветом", 7},
                                   {"xl", 249, 16, "Сделать XL объявлением", 7},
                                   {"x2_1", 99, 22, "До 2 раз больше просмотров на 1 день", 1},
                                   {"x2_7", 399, 23, "До 2 раз больше просмотров на 7 дней", 7},
                                   {"x5_7", 899, 21, "До 5 раз больше просмотров на 7 дней", 7}};

// What a purchase leaves behind: the reservation in the wallet history and the service in
// the listing's applied list.
void recordPurchase(PurchaseLog& log, qint64 sellerId, QJsonObject& item, const VasPrice& vas) {
    // One timestamp serves both the operation's updatedAt and the service's finish time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 itemId = item.value("id").toInteger();
    // Appended to the shared purchase log under the seller id, so the seller's entries stay oldest
    // first.
    log.bySeller[sellerId].append(QJsonObject{
        {"amountBonus", 0},
        {"amountRub", vas.price},
        {"amountTotal", vas.price},
        {"itemId", itemId},
        {"operationName", QStringLiteral("Резервирование средств. Услуга «%1» для объявления №%2")
                              .arg(QString::fromUtf8(vas.service))
                              .arg(itemId)},
        {"operationType", QStringLiteral("резервирование средств под услугу")},
        {"serviceId", vas.serviceId},
        {"serviceName", QString::fromUtf8(vas.service)},
        {"serviceType", "vas"},
        {"updatedAt", now.toString(Qt::ISODateWithMs)},
    });
    // Each purchase adds another entry even when the same service is already applied; finish_time
    // is now plus the service's days, for example seven days for "highlight".
    QJsonArray applied = item.value("vas").toArray();
    applied.append(QJsonObject{{"vas_id", QString::fromLatin1(vas.slug)},
                               {"finish_time", now.addDays(vas.days).toString(Qt::ISODate)},
                               {"schedule", QJsonArray{}}});
    item.insert("vas", applied);
}

} // namespace

void addItemRoutes(RouteTable& routes, std::shared_ptr<PurchaseLog> purchases) {
    // Created once per call of addItemRoutes and captured by the handlers that need it, so the
    // generated data lives as long as those handlers.
    auto store = std::make_shared<ListingStore>();
    const RouteTable::Access bearer = RouteTable::Access::Bearer;

    routes.add(
        "GET", "/core/v1/items", bearer,
        [store](const ApiRequest& request, const SandboxServer::Seller* seller) {
            SellerListings& listings = listingsOf(*store, seller, request.baseUrl);
            // A missing per_page means 25 and a missing page means 1; a value that is not a number
            // reads as 0 and is rejected below.
            const int perPage = request.query.hasQueryItem("per_page")
                                    ? request.query.queryItemValue("per_page").toInt()
                                    : 25;
            const int page =
                request.query.hasQueryItem("page") ? request.query.queryItemValue("page").toInt() : 1;
            // Both a per_page outside 1..99 and a page below 1 get this 400.
            if (perPage < 1 || perPage > 99 || page < 1)
                return jsonError(400, QStringLiteral("per_page должен быть от 1 до 99"));
            // status takes a comma-separated list such as "active,old"; when it is absent or
            // empty, only active listings are returned.
            QStringList statuses =
                request.query.queryItemValue("status", QUrl::FullyDecoded).split(',', Qt::SkipEmptyParts);
            if (statuses.isEmpty())
                statuses << QStringLiteral("active");
            QJsonArray resources;
            int skipped = 0;
            for (const QJsonObject& item : listings.items) {
                if (!statuses.contains(item.value("status").toString()))
                    continue;
                // Paging counts only listings that pass the status filter: page 2 with per_page 99
                // skips the first 99 matching listings, wherever they sit among all listings.
                if (skipped++ < (page - 1) * perPage)
                    continue;
                // Once the page is full the scan stops, so later listings are not examined.
                if (resources.size() >= perPage)
                    break;
                resources.append(item);
            }
            return jsonAnswer(QJsonObject{{"meta", QJsonObject{{"page", page}, {"per_page", perPage}}},
                                          {"resources", resources}});
        });

    routes.add("POST", "/core/v1/items/:item_id/update_price", bearer,
               [store](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   SellerListings& listings = listingsOf(*store, seller, request.baseUrl);
                   // The listing is looked up only among the caller's listings, so another
                   // seller's item id answers 404.
                   QJsonObject* item = findItem(listings, request.params.value("item_id").toLongLong());
                   if (!item)
                       return jsonError(404, QStringLiteral("Объявление не найдено"));
                   bool ok = false;
                   const QJsonObject body = bodyObject(request, &ok);
                   // price must be a JSON number of at least 1; a string such as "500" is refused.
                   if (!ok || !body.value("price").isDouble() || body.value("price").toDouble() < 1)
                       return jsonError(400, QStringLiteral("Некорректная цена"));
                   item->insert("price", body.value("price").toInteger());
                   return jsonAnswer(QJsonObject{{"result", QJsonObject{{"success", true}}}});
               });

    routes.add("POST", "/stats/v1/accounts/:user_id/items", bearer,
               [](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   // The user_id in the path must be the caller's own id; otherwise the answer is
                   // 403 before the body is read.
                   if (!ownPath(request, seller, "user_id"))
                       return jsonError(403, QStringLiteral("Доступ запрещён"));
                   bool ok = false;
                   const QJsonObject body = bodyObject(request, &ok);
                   const QDate from = QDate::fromString(body.value("dateFrom").toString(), Qt::ISODate);
                   const QDate to = QDate::fromString(body.value("dateTo").toString(), Qt::ISODate);
                   const QDate today = QDate::currentDate();
                   if (!ok || !from.isValid() || !to.isValid() || from > to)
                       return jsonError(400, QStringLiteral("Некорректный период"));
                   // Example: a dateFrom 269 days before today is accepted, one 270 days before is
                   // refused.
                   if (from < today.addDays(-(kStatsDays - 1)))
                       return jsonError(400, QStringLiteral("Статистика доступна не более чем за 270 дней"));
                   QJsonArray items;
                   // Item ids are taken as given and need not belong to the seller; an item with
                   // no days in range still appears, with an empty stats list.
                   for (const QJsonValue& id : body.value("itemIds").toArray()) {
                       QJsonArray days;
                       // Days after today are left out, so a dateTo in the future only shortens
                       // the list.
                       for (QDate d = from; d <= to && d <= today; d = d.addDays(1))
                           days.append(dayStats(id.toInteger(), d));
                       items.append(QJsonObject{{"itemId", id.toInteger()}, {"stats", days}});
                   }
                   return jsonAnswer(QJsonObject{{"result", QJsonObject{{"items", items}}}});
               });

    routes.add(
        "POST", "/core/v1/accounts/:user_id/calls/stats", bearer,
        [](const ApiRequest& request, const SandboxServer::Seller* seller) {
            if (!ownPath(request, seller, "user_id"))
                return jsonError(403, QStringLiteral("Доступ запрещён"));
            bool ok = false;
            const QJsonObject body = bodyObject(request, &ok);
            const QDate from = QDate::fromString(body.value("dateFrom").toString(), Qt::ISODate);
            const QDate to = QDate::fromString(body.value("dateTo").toString(), Qt::ISODate);
            // Unlike the item statistics, this range has no lower limit and may run into the
            // future.
            if (!ok || !from.isValid() || !to.isValid() || from > to)
                return jsonError(400, QStringLiteral("Некорректный период"));
            QJsonArray items;
            for (const QJsonValue& id : body.value("itemIds").toArray()) {
                QJsonArray days;
                for (QDate d = from; d <= to; d = d.addDays(1)) {
                    // One call, counted as answered and new as well, falls on days where the item
                    // id plus the Julian day is a multiple of 5, which is every fifth day for each
                    // item; other days have zeros.
                    const int calls = int((id.toInteger() + d.toJulianDay()) % 5 == 0);
                    days.append(QJsonObject{{"date", d.toString(Qt::ISODate)},
                                            {"calls", calls},
                                            {"answered", calls},
                                            {"new", calls},
                                            {"newAnswered", calls}});
                }
                items.append(QJsonObject{{"itemId", id.toInteger()}, {"employeeId", 0}, {"days", days}});
            }
            return jsonAnswer(QJsonObject{{"result", QJsonObject{{"items", items}}}});
        });

    routes.add("POST", "/core/v1/accounts/:userId/vas/prices", bearer,
               [store](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   // This route names its path value "userId", so the check reads that name.
                   if (!ownPath(request, seller, "userId"))
                       return jsonError(403, QStringLiteral("Доступ запрещён"));
                   SellerListings& listings = listingsOf(*store, seller, request.baseUrl);
                   bool ok = false;
                   const QJsonObject body = bodyObject(request, &ok);
                   QJsonArray answer;
                   // A body that fails to parse gives no itemIds, and ids not among the caller's
                   // listings are skipped, so the answer may be an empty array.
                   for (const QJsonValue& id : body.value("itemIds").toArray()) {
                       if (!findItem(listings, id.toInteger()))
                           continue;
                       QJsonArray vas;
                       // priceOld is the price plus a fifth, rounded down: 149 gives 178.
                       for (const VasPrice& p : kVasPrices)
                           vas.append(QJsonObject{{"slug", QString::fromLatin1(p.slug)},
                                                  {"price", p.price},
                                                  {"priceOld", p.price + p.price / 5}});
                       answer.append(
                           QJsonObject{{"itemId", id.toInteger()}, {"vas", vas}, {"stickers", QJsonArray{}}});
                   }
                   // The answer is a top-level JSON array, written directly as the body with
                   // status 200.
                   return ApiResponse{200, QJsonDocument(answer).toJson(QJsonDocument::Compact)};
               });

    // The listing with the services applied to it, as the marketplace shows it.
    routes.add("GET", "/core/v1/accounts/:user_id/items/:item_id", bearer,
               [store](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   if (!ownPath(request, seller, "user_id"))
                       return jsonError(403, QStringLiteral("Доступ запрещён"));
                   SellerListings& listings = listingsOf(*store, seller, request.baseUrl);
                   const QJsonObject* item = findItem(listings, request.params.value("item_id").toLongLong());
                   if (!item)
                       return jsonError(404, QStringLiteral("Объявление не найдено"));
                   // The three time fields are always null; vas holds what recordPurchase has
                   // added, an empty array for a listing never promoted.
                   QJsonObject info{
                       {"status", item->value("status")},      {"url", item->value("url")},
                       {"autoload_item_id", QJsonValue::Null}, {"start_time", QJsonValue::Null},
                       {"finish_time", QJsonValue::Null},      {"vas", item->value("vas").toArray()}};
                   return jsonAnswer(info);
               });

    routes.add("PUT", "/core/v2/items/:itemId/vas", bearer,
               [store, purchases](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   SellerListings& listings = listingsOf(*store, seller, request.baseUrl);
                   QJsonObject* item = findItem(listings, request.params.value("itemId").toLongLong());
                   if (!item)
                       return jsonError(404, QStringLiteral("Объявление не найдено"));
                   bool ok = false;
                   const QJsonObject body = bodyObject(request, &ok);
                   const QJsonArray slugs = body.value("slugs").toArray();
                   if (!ok || slugs.isEmpty())
                       return jsonError(400, QStringLiteral("Не указаны услуги"));
                   // Every slug is checked and the total summed before the wallet is touched, so
                   // an unknown slug or a short balance leaves the wallet, the listing and the log
                   // unchanged.
                   int total = 0;
                   QList<const VasPrice*> bought;
                   for (const QJsonValue& slug : slugs) {
                       const VasPrice* found = nullptr;
                       for (const VasPrice& p : kVasPrices)
                           found = slug.toString() == QLatin1String(p.slug) ? &p : found;
                       if (!found)
                           return jsonError(400, QStringLiteral("Неизвестная услуга"));
                       total += found->price;
                       bought.append(found);
                   }
                   // Example: ["highlight", "xl"] costs 149 + 249 = 398. Seller 10000001, starting
                   // at 1500, is left with 1102, while a wallet holding 300 gets 402.
                   if (listings.wallet < total)
                       return jsonError(402, QStringLiteral("Недостаточно средств на кошельке"));
                   listings.wallet -= total;
                   QJsonObject answer;
                   for (const VasPrice* vas : bought) {
                       // Each service writes its own log entry and applied entry, and takes the
                       // next operation id from the seller's counter.
                       recordPurchase(*purchases, sellerIdOf(seller), *item, *vas);
                       answer.insert(QString::fromLatin1(vas->slug),
                                     QJsonObject{{"operationId", listings.nextOperation++}});
                   }
                   return jsonAnswer(answer);
               });

    routes.add("GET", "/core/v1/accounts/:user_id/balance", bearer,
               [store](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   if (!ownPath(request, seller, "user_id"))
                       return jsonError(403, QStringLiteral("Доступ запрещён"));
                   // Asking for the balance also generates the listings on a seller's first
                   // request, since the wallet is stored with them.
                   const SellerListings& listings = listingsOf(*store, seller, request.baseUrl);
                   return jsonAnswer(
                       QJsonObject{{"real", listings.wallet}, {"bonus", walletBonus(sellerIdOf(seller))}});
               });
}

} // namespace sandbox
