/*
 * Reads and changes a seller's listings on the marketplace: pages through the listing list at a
 * capped request rate, gathers a listing's daily unique views and contacts plus its calls, changes
 * a price, lists and buys promotion services, and reads the balance and a listing's own record.
 * Each call builds its body and bearer headers, sends them through the http layer, and passes the
 * answer to requireOk, which throws for anything but 2xx, before the body is read. A body of the
 * wrong shape fails with "Неожиданный формат ответа". Refused is always let through, so the caller
 * can ask again with a renewed token. The only state kept across calls is the pacing record in
 * paceItemsRequest.
 */
#include "items_api.h"
#include "wallet_api.h"

#include "auth_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/timing.h"
#include "http.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <deque>

namespace avito {

namespace {

using namespace std::chrono_literals;

// Throws unless the body parses and its top level is an object, so a JSON array fails here just as
// broken text does.
QJsonDocument parseObject(QByteArrayView body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(QStringLiteral("Неожиданный формат ответа"));
    return doc;
}

// The bearer header comes first, then the JSON content type and accept headers. The JSON-bodied
// POST and PUT calls use this, while GETs send the bearer header alone.
http::Headers jsonHeaders(const QString& token) {
    http::Headers headers = http::bearer(token);
    headers += http::Headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    return headers;
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A 2xx passes, 401/403 throws Refused, and any other status throws Exception with the peer's
// readable message.
void requireOk(const http::Response& r) {
    http::raiseFor(r);
}

// The listings endpoint allows 25 requests a minute: a long list waits rather than being
// refused halfway.
QCoro::Task<> paceItemsRequest() {
    // Static, so one record is shared by every fetchItems call in the process. It holds the clock
    // stamps of the requests still inside the window, oldest first.
    static std::deque<qint64> sent; // monotonic ms of the requests within the last minute
    static QElapsedTimer clock;
    // Started on the first call, and never restarted, so all stamps share one origin.
    if (!clock.isValid())
        clock.start();
    // The one-minute window goes through timing::scaled like the module's other waits.
    const qint64 window = timing::scaled(60000ms).count();
    // Stamps a full window old no longer count, so afterwards the deque holds only requests from
    // the last window.
    while (!sent.empty() && clock.elapsed() - sent.front() >= window)
        sent.pop_front();
    // With the quota used, wait until the oldest stamp leaves the window. Example: a window of
    // 60000 ms, the oldest stamp at 10000 and now 40000 gives wait = 60000 − 30000 = 30000 ms.
    if (int(sent.size()) >= kItemsRequestsPerMinute) {
        const qint64 wait = window - (clock.elapsed() - sent.front());
        if (wait > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(wait));
        // After the sleep the oldest stamp has aged out, so dropping it keeps the deque at the
        // quota before the new stamp is added.
        sent.pop_front();
    }
    // The stamp is taken after any wait, so it marks when this request really goes out.
    sent.push_back(clock.elapsed());
}

// A string, null or missing value counts as 0, and a fraction is cut toward zero by the cast.
qint64 number(const QJsonValue& v) {
    return v.isDouble() ? qint64(v.toDouble()) : 0;
}

QString isoDate(const QDate& d) {
    return d.toString(Qt::ISODate);
}

// The display text for one promotion slug: Russian name, description and how many days it lasts.
struct OfferText {
    const char* slug;
    const char* name;
    const char* description;
    int duration;
};

// The peer names an offer only by its slug; these are the slugs it documents.
constexpr OfferText kOfferTexts[] = {
    {"highlight", "Выделение цветом", "Объявление выделяется цветом в результатах поиска", 7},
    {"xl", "XL-объявление", "Крупная карточка с описанием и кнопками в поиске", 7},
    {"x2_1", "До 2 раз больше просмотров на 1 день", "Объявление чаще показывается в поиске", 1},
    {"x2_7", "До 2 раз больше просмотров на 7 дней", "Объявление чаще показывается в поиске", 7},
    {"x5_1", "До 5 раз больше просмотров на 1 день", "Объявление чаще показывается в поиске", 1},
    {"x5_7", "До 5 раз больше просмотров на 7 дней", "Объявление чаще показывается в поиске", 7},
    {"x10_1", "До 10 раз больше просмотров на 1 день", "Объявление чаще показывается в поиске", 1},
    {"x10_7", "До 10 раз больше просмотров на 7 дней", "Объявление чаще показывается в поиске", 7},
    {"x15_1", "До 15 раз больше просмотров на 1 день", "Объявление чаще показывается в поиске", 1},
    {"x15_7", "До 15 раз больше просмотров на 7 дней", "Объявление чаще показывается в поиске", 7},
    {"x20_1", "До 20 раз больше просмотров на 1 день", "Объявление чаще показывается в поиске", 1},
    {"x20_7", "До 20 раз больше просмотров на 7 дней", "Объявление чаще показывается в поиске", 7},
};

// Unique counts grouped by day; made outside the coroutine, whose frame GCC 12 cannot
// give an initializer list.
QJsonObject statsRequest(const QDate& from, const QDate& to, qint64 itemId) {
    // Asks for one listing's unique views, contacts and favourites between the two ISO dates,
    // split by day.
    return QJsonObject{{"dateFrom", isoDate(from)},
                       {"dateTo", isoDate(to)},
                       {"itemIds", QJsonArray{itemId}},
                       {"fields", QJsonArray{"uniqViews", "uniqContacts", "uniqFavorites"}},
                       {"periodGrouping", "day"}};
}

// The same range and listing for the calls endpoint, which takes no field list.
QJsonObject callsRequest(const QDate& from, const QDate& to, qint64 itemId) {
    return QJsonObject{{"dateFrom", isoDate(from)}, {"dateTo", isoDate(to)}, {"itemIds", QJsonArray{itemId}}};
}

QByteArray pricesRequest(qint64 itemId) {
    return compact(QJsonObject{{"itemIds", QJsonArray{itemId}}});
}

QByteArray vasRequest(const QString& slug) {
    return compact(QJsonObject{{"slugs", QJsonArray{slug}}});
}

QByteArray priceRequest(qint64 price) {
    return compact(QJsonObject{{"price", price}});
}

} // namespace

// Page numbers start at 1, as fetchItems counts them, and the status filter is kItemStatuses as it
// stands.
QString itemsPageUrl(int page, int perPage) {
    return apiUrl(QStringLiteral("/core/v1/items?per_page=%1&page=%2&status=%3")
                      .arg(perPage)
                      .arg(page)
                      .arg(QString::fromLatin1(kItemStatuses)));
}

// Turns a peer record into the map the rest of the program reads. Listed scalar keys are copied
// when present. A plain numeric price becomes {"value": n}, while an object price is kept as is.
// An address string becomes location.name. Category and images are kept only when they have the
// expected JSON type. Example: {"price":1500,"address":"Москва"} gives
// {"price":{"value":1500},"location":{"name":"Москва"}}.
QVariantMap itemFromPeer(const QJsonObject& record) {
    QVariantMap item;
    // Missing and null values are left out rather than stored as null variants.
    for (const char* key : {"id", "title", "status", "url", "description", "condition"}) {
        const QJsonValue v = record.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            item.insert(QLatin1String(key), v.toVariant());
    }
    const QJsonValue price = record.value(QLatin1String("price"));
    if (price.isDouble())
        item.insert(QStringLiteral("price"), QVariantMap{{QStringLiteral("value"), price.toVariant()}});
    else if (price.isObject())
        item.insert(QStringLiteral("price"), price.toVariant());
    const QJsonValue category = record.value(QLatin1String("category"));
    if (category.isObject())
        item.insert(QStringLiteral("category"), category.toVariant());
    const QJsonValue address = record.value(QLatin1String("address"));
    if (address.isString())
        item.insert(QStringLiteral("location"), QVariantMap{{QStringLiteral("name"), address.toString()}});
    const QJsonValue images = record.value(QLatin1String("images"));
    if (images.isArray())
        item.insert(QStringLiteral("images"), images.toVariant());
    return item;
}

// Listings sit under "resources". When that is missing or not an array the list is empty, and
// entries that are not objects are skipped.
QVariantList itemsFromAnswer(QByteArrayView body) {
    const QJsonDocument doc = parseObject(body);
    QVariantList items;
    for (const QJsonValue& v : doc.object().value(QLatin1String("resources")).toArray()) {
        if (v.isObject())
            items.append(itemFromPeer(v.toObject()));
    }
    return items;
}

// Fetches pages from 1 onward, each one paced first, and hands every non-empty page to onPage as
// it arrives. The result is the total count. An error on any page throws after the earlier pages
// have already reached onPage. A total that is an exact multiple of kItemsPerPage costs one more
// request, which returns an empty page.
QCoro::Task<int> fetchItems(QString token, std::function<void(const QVariantList&)> onPage) {
    int total = 0;
    for (int page = 1;; ++page) {
        co_await paceItemsRequest();
        const QString url = itemsPageUrl(page);
        const http::Headers headers = http::bearer(token);
        const http::Response r = co_await http::get(url, headers);
        requireOk(r);
        const QVariantList items = itemsFromAnswer(r.body);
        total += int(items.size());
        if (onPage && !items.isEmpty())
            onPage(items);
        // A page shorter than kItemsPerPage, an empty one included, is taken for the last.
        if (items.size() < kItemsPerPage)
            break;
    }
    co_return total;
}

// Year maps to kStatsMaxDays. The return after the switch covers values outside the enum and gives
// a week.
int periodDays(StatsPeriod period) {
    switch (period) {
    case StatsPeriod::Week:
        return 7;
    case StatsPeriod::Month:
        return 30;
    case StatsPeriod::Year:
        return kStatsMaxDays;
    }
    return 7;
}

// Any code other than "month" or "year", empty included, means a week.
StatsPeriod periodFromCode(const QString& code) {
    if (code == QLatin1String("month"))
        return StatsPeriod::Month;
    if (code == QLatin1String("year"))
        return StatsPeriod::Year;
    return StatsPeriod::Week;
}

// The range ends today and counts both ends. A week runs from today minus 6 days to today, which
// is 7 days, and no period is longer than kStatsMaxDays.
std::pair<QDate, QDate> statsRange(StatsPeriod period, const QDate& today) {
    const int days = std::min(periodDays(period), kStatsMaxDays);
    return {today.addDays(-(days - 1)), today};
}

QCoro::Task<ItemStats> fetchItemStats(QString token, QString userId, qint64 itemId, StatsPeriod period,
                                      QDate today) {
    const std::pair<QDate, QDate> range = statsRange(period, today);
    const QDate from = range.first;
    const QDate to = range.second;
    ItemStats stats;
    // One zeroed entry per day, so a day without data still shows. Entry i is the day from + i.
    for (QDate d = from; d <= to; d = d.addDays(1))
        stats.days.append({d, 0, 0});
    // Reads the first ten characters as an ISO date, so a date followed by a time still matches.
    // Dates outside the range give nullptr, and their counts reach only the totals.
    const auto dayAt = [&](const QString& date) -> StatsDay* {
        const qint64 i = from.daysTo(QDate::fromString(date.left(10), Qt::ISODate));
        return i >= 0 && i < stats.days.size() ? &stats.days[i] : nullptr;
    };

    const QJsonObject statsBody = statsRequest(from, to, itemId);
    // Named values: GCC 12 mishandles temporaries made inside a co_await expression.
    const QString statsUrl = apiUrl(QStringLiteral("/stats/v1/accounts/%1/items").arg(pathSegment(userId)));
    // The same headers serve the calls request below.
    const http::Headers headers = jsonHeaders(token);
    const QByteArray statsBytes = compact(statsBody);
    const http::Response r = co_await http::post(statsUrl, headers, statsBytes);
    requireOk(r);
    // Chained value() calls on missing keys yield empty values. A 2xx object without result.items
    // therefore leaves every count at zero instead of failing.
    for (const QJsonValue& item :
         parseObject(r.body).object().value("result").toObject().value("items").toArray()) {
        for (const QJsonValue& day : item.toObject().value("stats").toArray()) {
            const QJsonObject o = day.toObject();
            const qint64 views = number(o.value("uniqViews"));
            const qint64 contacts = number(o.value("uniqContacts"));
            // The totals add up every day returned, while the per-day entries get only dates
            // inside the range. Favourites are kept only as a total.
            stats.views += views;
            stats.contacts += contacts;
            stats.favorites += number(o.value("uniqFavorites"));
            if (StatsDay* d = dayAt(o.value("date").toString())) {
                d->views += views;
                d->contacts += contacts;
            }
        }
    }

    // The calls are a second source: when it fails, the listing's own counts still stand.
    const QJsonObject callsBody = callsRequest(from, to, itemId);
    const QString callsUrl =
        apiUrl(QStringLiteral("/core/v1/accounts/%1/calls/stats/").arg(pathSegment(userId)));
    const QByteArray callsBytes = compact(callsBody);
    try {
        const http::Response c = co_await http::post(callsUrl, headers, callsBytes);
        requireOk(c);
        // Calls are added up over every item and every day the answer lists.
        qint64 calls = 0;
        for (const QJsonValue& item :
             parseObject(c.body).object().value("result").toObject().value("items").toArray()) {
            for (const QJsonValue& day : item.toObject().value("days").toArray())
                calls += number(day.toObject().value("calls"));
        }
        stats.calls = calls;
    } catch (const http::Refused&) {
        throw; // the token: the whole reading is done again with a renewed one
    } catch (...) {
        console::line(QStringLiteral("⚠️ Статистика звонков недоступна: ") +
                      currentErrorText());
        stats.callsUnavailable = true;
    }
    co_return stats;
}

// Posts the new price, then requires the answer to say so.
QCoro::Task<> updatePrice(QString token, qint64 itemId, qint64 price) {
    const QString url = apiUrl(QStringLiteral("/core/v1/items/%1/update_price").arg(itemId));
    const http::Headers headers = jsonHeaders(token);
    const QByteArray bytes = priceRequest(price);
    const http::Response r = co_await http::post(url, headers, bytes);
    requireOk(r);
    // {"result":{"success":true}}: a 200 that says otherwise changed nothing.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
    const QJsonValue success =
        doc.object().value(QLatin1String("result")).toObject().value(QLatin1String("success"));
    if (error.error != QJsonParseError::NoError || !success.isBool())
        throw Exception(QStringLiteral("Неожиданный формат ответа"));
    if (!success.toBool())
        throw Exception(QStringLiteral("Маркетплейс не обновил цену"));
}

// The answer must be a JSON array. Entries naming another listing's itemId are skipped, but
// entries without an itemId are kept. Each service becomes an offer whose id and name are its
// slug, plus its price when numeric. A known slug also gets its name, description and duration
// from kOfferTexts. Example: {"slug":"x2_7","price":99} gives name "До 2 раз больше просмотров на
// 7 дней", duration 7, price 99. An unknown slug keeps the slug as its name and has no duration.
QVariantList offersFromAnswer(QByteArrayView body, qint64 itemId) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw Exception(QStringLiteral("Неожиданный формат ответа"));
    QVariantList offers;
    for (const QJsonValue& entry : doc.array()) {
        const QJsonObject o = entry.toObject();
        if (o.contains("itemId") && number(o.value("itemId")) != itemId)
            continue;
        for (const QJsonValue& v : o.value("vas").toArray()) {
            const QJsonObject vas = v.toObject();
            const QString slug = vas.value("slug").toString();
            // Sticker packs are never offered.
            if (isStickerPack(slug))
                continue;
            QVariantMap offer{{QStringLiteral("id"), slug}, {QStringLiteral("name"), slug}};
            if (vas.value("price").isDouble())
                offer.insert(QStringLiteral("price"), number(vas.value("price")));
            // The table's slugs are distinct, so at most one entry matches.
            for (const OfferText& t : kOfferTexts) {
                if (slug == QLatin1String(t.slug)) {
                    offer.insert(QStringLiteral("name"), QString::fromUtf8(t.name));
                    offer.insert(QStringLiteral("description"), QString::fromUtf8(t.description));
                    offer.insert(QStringLiteral("duration"), t.duration);
                }
            }
            offers.append(offer);
        }
    }
    return offers;
}

// Posts this listing's id and reads the offers back through offersFromAnswer.
QCoro::Task<QVariantList> fetchPromotionOffers(QString token, QString userId, qint64 itemId) {
    const QString url = apiUrl(QStringLiteral("/core/v1/accounts/%1/vas/prices").arg(pathSegment(userId)));
    const http::Headers headers = jsonHeaders(token);
    const QByteArray bytes = pricesRequest(itemId);
    const http::Response r = co_await http::post(url, headers, bytes);
    requireOk(r);
    co_return offersFromAnswer(r.body, itemId);
}

// Sends the PUT through send, which goes out once on a connection of its own, and sorts the
// outcome here rather than through writeOnce.
QCoro::Task<PurchaseResult> applyPromotion(QString token, qint64 itemId, QString slug) {
    const QString url = apiUrl(QStringLiteral("/core/v2/items/%1/vas/").arg(itemId));
    const http::Headers headers = jsonHeaders(token);
    const QByteArray bytes = vasRequest(slug);
    http::Response r;
    try {
        r = co_await http::send("PUT", url, headers, bytes);
    } catch (const http::TransportError& e) {
        // The status line had come: the peer has decided, only its answer was lost.
        if (e.status() >= 200 && e.status() < 300)
            co_return PurchaseResult{PurchaseOutcome::Applied, {}, e.status()};
        // A 401/403 status line becomes Refused, as a complete refusal does below.
        if (e.status() != 0 && http::refusesToken(e.status()))
            throw http::Refused(e.message(), e.status());
        // A 4xx is the peer's decision, so the purchase failed. Otherwise (no status, 3xx or 5xx)
        // the outcome is Unknown when the request may have gone out. Example: a timeout after
        // sending gives Unknown, while a refused connection, with requestSent false, gives Failed.
        const bool decided = e.status() >= 400 && e.status() < 500;
        co_return PurchaseResult{e.requestSent() && !decided ? PurchaseOutcome::Unknown
                                                             : PurchaseOutcome::Failed,
                                 e.message(), e.status()};
    }
    // A complete 401/403 throws Refused through raiseFor. Every other status is sorted by
    // purchaseResultOf.
    if (http::refusesToken(r.status))
        http::raiseFor(r);
    co_return purchaseResultOf(r.status, r.body);
}

// A 2xx is Applied with no message, and anything below 500, 3xx included, is Failed with the
// readable error. For a 5xx, code 1000 at the top level or under "error" means Failed, and
// anything else means Unknown. Example: 500 with {"error":{"code":1000}} gives Failed, while 502
// with an HTML body gives Unknown.
PurchaseResult purchaseResultOf(int status, QByteArrayView body) {
    if (status >= 200 && status < 300)
        return {PurchaseOutcome::Applied, {}, status};
    const QString error = http::readableError(status, body);
    if (status < 500)
        return {PurchaseOutcome::Failed, error, status};
    // The peer lists 1000 as its own failure with nothing bought; any other 5xx may have
    // come after the purchase was made.
    QJsonParseError parse{};
    // A body that does not parse gives an empty object, so code is undefined, toInt() returns 0,
    // and the result is Unknown.
    const QJsonObject o = QJsonDocument::fromJson(body.toByteArray(), &parse).object();
    const QJsonValue code = o.contains(QLatin1String("code"))
                                ? o.value(QLatin1String("code"))
                                : o.value(QLatin1String("error")).toObject().value(QLatin1String("code"));
    if (code.toInt() == 1000)
        return {PurchaseOutcome::Failed, error, status};
    return {PurchaseOutcome::Unknown, error, status};
}

// A case-sensitive prefix test.
bool isStickerPack(const QString& slug) {
    return slug.startsWith(QLatin1String("stickerpack"));
}

// Collects the vas_id of each entry under "vas" in the listing's record, skipping entries without
// one.
QCoro::Task<QStringList> fetchAppliedServices(QString token, QString userId, qint64 itemId) {
    const QVariantMap info = co_await fetchItemInfo(std::move(token), std::move(userId), itemId);
    QStringList slugs;
    for (const QVariant& v : info.value(QStringLiteral("vas")).toList()) {
        const QString id = v.toMap().value(QStringLiteral("vas_id")).toString();
        if (!id.isEmpty())
            slugs.append(id);
    }
    co_return slugs;
}

QCoro::Task<bool> purchaseInHistory(QString token, qint64 itemId, QDateTime since) {
    // The window ends a minute past now, so operations stamped up to 60 s ahead of this machine's
    // clock still fall inside it.
    const TimeWindow window{since.toUTC(), QDateTime::currentDateTimeUtc().addSecs(60)};
    const QList<QJsonObject> operations = co_await fetchOperationsWindow(token, window);
    for (const QJsonObject& op : operations) {
        // Only an operation for this listing whose type is exactly this reservation text counts.
        if (number(op.value(QLatin1String("itemId"))) == itemId &&
            op.value(QLatin1String("operationType")).toString() ==
                QStringLiteral("резервирование средств под услугу"))
            co_return true;
    }
    co_return false;
}

QCoro::Task<double> fetchBalance(QString token, QString userId) {
    const QString url = apiUrl(QStringLiteral("/core/v1/accounts/%1/balance/").arg(pathSegment(userId)));
    const http::Headers headers = http::bearer(token);
    const http::Response r = co_await http::get(url, headers);
    requireOk(r);
    // A missing or non-numeric "real" reads as 0.0, the same as an empty balance.
    co_return parseObject(r.body).object().value(QStringLiteral("real")).toDouble();
}

QCoro::Task<QVariantMap> fetchItemInfo(QString token, QString userId, qint64 itemId) {
    const QString url =
        apiUrl(QStringLiteral("/core/v1/accounts/%1/items/%2/").arg(pathSegment(userId)).arg(itemId));
    const http::Headers headers = http::bearer(token);
    const http::Response r = co_await http::get(url, headers);
    requireOk(r);
    QVariantMap info;
    const QJsonObject o = parseObject(r.body).object();
    // Copies every non-null top-level key, with nested objects and arrays becoming QVariantMap and
    // QVariantList.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isNull() && !it.value().isUndefined())
            info.insert(it.key(), it.value().toVariant());
    }
    co_return info;
}

} // namespace avito
