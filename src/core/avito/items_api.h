#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>

// The seller's listings on the marketplace: the listings themselves, their statistics, the
// price update and paid promotion. Records reach the screens as QVariantMap in the listing
// shape the screens read (id, title, price.value, status, category, location, url, images).
namespace avito {

// The peer refuses per_page of 100 and more, and gives no total: a short page is the last.
inline constexpr int kItemsPerPage = 99;
// The peer's quota for the listings endpoint.
inline constexpr int kItemsRequestsPerMinute = 25;
// Every status, so that archived, removed and blocked listings are listed too.
inline constexpr const char* kItemStatuses = "active,old,removed,blocked,rejected";
// Statistics are kept for this many days; asking further back fails.
inline constexpr int kStatsMaxDays = 270;

QString itemsPageUrl(int page, int perPage = kItemsPerPage);

// One record of the peer's listing list in the screens' shape: the price number becomes
// price.value, the address location.name; url and images are kept when given.
QVariantMap itemFromPeer(const QJsonObject& record);
// The `resources` of a listings answer, mapped. Throws Exception when the body is not a
// JSON object.
QVariantList itemsFromAnswer(QByteArrayView body);

// Reads every page until a short one; each page is handed to onPage as it arrives, so the
// first cards can be shown while the rest is read. Gives the number of listings read.
// A failure throws Exception with a readable text.
QCoro::Task<int> fetchItems(QString token, std::function<void(const QVariantList&)> onPage);

enum class StatsPeriod { Week, Month, Year };
int periodDays(StatsPeriod period);
StatsPeriod periodFromCode(const QString& code); // "week", "month", "year"; else week

struct StatsDay {
    QDate date;
    qint64 views = 0;
    qint64 contacts = 0;
};

// ItemStatsObject's counts plus the days of the period in order (days without data as 0).
struct ItemStats {
    qint64 views = 0;
    qint64 contacts = 0;
    qint64 favorites = 0;
    qint64 calls = 0;
    QList<StatsDay> days;
    QVariantMap toRecord() const;
};

// The first and last day asked for a period ending today; never beyond the peer's bound.
std::pair<QDate, QDate> statsRange(StatsPeriod period, const QDate& today);
QCoro::Task<ItemStats> fetchItemStats(QString token, QString userId, qint64 itemId, StatsPeriod period,
                                      QDate today);

// POST /core/v1/items/{id}/update_price. Throws Exception with a readable text.
QCoro::Task<> updatePrice(QString token, qint64 itemId, qint64 price);

// The offers for one listing as PromotionObject records: id (the peer's slug), name,
// description, price, and duration where the slug names one.
QVariantList offersFromAnswer(QByteArrayView body, qint64 itemId);
QCoro::Task<QVariantList> fetchPromotionOffers(QString token, QString userId, qint64 itemId);
// PUT /core/v2/items/{id}/vas/ with the offer's slug.
QCoro::Task<> applyPromotion(QString token, qint64 itemId, QString slug);
// The wallet's real money, in roubles.
QCoro::Task<double> fetchBalance(QString token, QString userId);

} // namespace avito
