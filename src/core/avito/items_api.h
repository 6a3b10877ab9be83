#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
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
    // The calls statistics could not be read: `calls` is then unknown, not 0.
    bool callsUnavailable = false;
};

// The first and last day asked for a period ending today; never beyond the peer's bound.
std::pair<QDate, QDate> statsRange(StatsPeriod period, const QDate& today);
QCoro::Task<ItemStats> fetchItemStats(QString token, QString userId, qint64 itemId, StatsPeriod period,
                                      QDate today);

// POST /core/v1/items/{id}/update_price. An absolute price: asking again changes nothing.
// Throws http::Refused for a refused token, Exception with a readable text for any other
// failure, an answer whose result.success is not true among them.
QCoro::Task<> updatePrice(QString token, qint64 itemId, qint64 price);

// The offers for one listing as PromotionObject records: id (the peer's slug), name,
// description, price, and duration where the slug names one.
QVariantList offersFromAnswer(QByteArrayView body, qint64 itemId);
QCoro::Task<QVariantList> fetchPromotionOffers(QString token, QString userId, qint64 itemId);
// What became of a purchase.
enum class PurchaseOutcome {
    Applied, // the peer accepted it
    Failed,  // the peer refused it, or it never left: nothing was bought
    Unknown, // it went out but no clear answer came (time-out, broken connection, 5xx
             // without a listed code): read the listing and the wallet before buying again
};
struct PurchaseResult {
    PurchaseOutcome outcome = PurchaseOutcome::Failed;
    QString error; // otherwise: why, as a user should read it
    int status = 0;
};
// The answer of a purchase as the peer documents it: a refusal with one of its listed codes
// (1001..1011 for 4xx, 1000 for 5xx) or any other 4xx bought nothing; a 5xx without a listed
// code may have bought it.
PurchaseResult purchaseResultOf(int status, QByteArrayView body);
// PUT /core/v2/items/{id}/vas/ with the offer's slug: sent once, never again by itself.
// Throws http::Refused when the token was refused (nothing was bought); every other
// outcome is in the result.
QCoro::Task<PurchaseResult> applyPromotion(QString token, qint64 itemId, QString slug);
// The slugs of the services applied to a listing now (GET .../items/{id}/ "vas").
QCoro::Task<QStringList> fetchAppliedServices(QString token, QString userId, qint64 itemId);
// Whether a purchase for this listing shows in the wallet's operations since `since`:
// how an unknown purchase is settled together with the applied services.
QCoro::Task<bool> purchaseInHistory(QString token, qint64 itemId, QDateTime since);
// Sticker packs go only with an XL purchase (alone the peer refuses them), so they are no
// offer of their own.
bool isStickerPack(const QString& slug);
// The wallet's real money, in roubles.
QCoro::Task<double> fetchBalance(QString token, QString userId);

// GET /core/v1/accounts/{user_id}/items/{item_id}/: what the marketplace tells of one listing
// beyond the list (status, url, autoload_item_id, start_time, finish_time, vas), its members as
// given (null ones left out). Throws Exception with a readable text.
QCoro::Task<QVariantMap> fetchItemInfo(QString token, QString userId, qint64 itemId);

} // namespace avito
