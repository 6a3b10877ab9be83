#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>

// The seller's wallet on the marketplace: the balance and the history of operations.
//
// The history is asked in windows of at most a week, never further back than a year. A
// period is cut into consecutive windows ending now and asked one after another. Windows
// that lie wholly in the past do not change, so their operations are kept per account in a
// small file (OperationsCache) and later loads ask only for what the file does not cover.
namespace avito {

inline constexpr qint64 kOperationsWindowSecs = 7LL * 24 * 3600;
// The peer's one-year bound is measured when the request arrives: the oldest window starts
// this much later, so a request that takes a while is not refused.
inline constexpr qint64 kYearBoundMarginSecs = 10 * 60;
// Operations of the last hour may still be booked late; they are asked again next time.
inline constexpr qint64 kSettleSecs = 3600;

struct TimeWindow {
    QDateTime from;
    QDateTime to;
    bool operator==(const TimeWindow&) const = default;
};

// Windows of at most a week covering [from, to] exactly: the first ends at `to`, each next
// one ends where the previous began, the oldest is clipped at `from`. Newest first.
QList<TimeWindow> cutWindows(const QDateTime& from, const QDateTime& to);

enum class WalletPeriod { Week, Month, Year };
WalletPeriod walletPeriodFromCode(const QString& code); // "week", "month", "year"; else week
int walletPeriodDays(WalletPeriod period);              // 7, 30, 365
// The earliest moment the peer will be asked about.
QDateTime oneYearBound(const QDateTime& now);
// Where a period ending now starts: its days back, but never before oneYearBound.
QDateTime walletPeriodStart(WalletPeriod period, const QDateTime& now);

struct Balance {
    double real = 0;
    double bonus = 0;
};
// `real` and `bonus` of a balance answer (0 when missing). Throws Exception when the body
// is not a JSON object.
Balance balanceFromAnswer(QByteArrayView body);
QCoro::Task<Balance> fetchWalletBalance(QString token, QString userId);

// The peer's operation records of a history answer: `result.operations`, or `operations`
// at the root. Throws Exception when the body is not a JSON object.
QList<QJsonObject> operationsFromAnswer(QByteArrayView body);
// The request body of one window: dateTimeFrom and dateTimeTo in UTC.
QByteArray operationsRequest(const TimeWindow& window);
QCoro::Task<QList<QJsonObject>> fetchOperationsWindow(QString token, TimeWindow window);

// The screens' operation type of the marketplace's `operationType`: "payment", "refund",
// "bonus", "commission", or the marketplace's own text (shown in grey, not counted as spent).
// "признание выручки" is the second stage of a payment already counted at its reservation.
QString operationKind(const QString& operationType);

// The operation's `updatedAt`; invalid when it does not parse.
QDateTime operationTime(const QJsonObject& peer);
// The screens' operation record: type (operationKind), amount (amountTotal), currency "RUB",
// description (operationName, else serviceName), date (updatedAt); missing values stay out.
QVariantMap operationRecord(const QJsonObject& peer);

struct OperationsSummary {
    int totalOperations = 0;
    double totalAmountTotal = 0; // spent: payments less refunds
    double spentRub = 0;         // of which real money
    double spentBonus = 0;       // of which bonuses
};
OperationsSummary summarize(const QList<QJsonObject>& operations);

// One account's settled operations: those of a continuous span of past time, kept in a file.
// The file names the user id it belongs to; another id's file is ignored.
class OperationsCache {
public:
    OperationsCache(QString file, QString userId);

    // Missing, unreadable or another user's file: an empty cache.
    void load();
    // Writes atomically; a failure is only logged (the cache can always be asked again).
    void save() const;

    bool isEmpty() const { return !m_from.isValid(); }
    QDateTime coveredFrom() const { return m_from; }
    QDateTime coveredTo() const { return m_to; }

    // The windows still to ask for [from, now], in the order to ask them: each adjoins what
    // is covered by then, so a load cut short keeps a continuous span.
    QList<TimeWindow> windowsToAsk(const QDateTime& from, const QDateTime& now);
    // A window's answer: operations up to `settled` join the covered span, later ones are
    // kept for this load only.
    void add(const TimeWindow& window, const QList<QJsonObject>& operations, const QDateTime& settled);
    // Every operation known for (from, to], newest first, each once.
    QList<QJsonObject> operationsIn(const QDateTime& from, const QDateTime& to) const;

private:
    QString m_file;
    QString m_userId;
    QDateTime m_from, m_to;
    QList<QJsonObject> m_settled;
    QList<QJsonObject> m_fresh;
};

// "<settings folder>/wallet" when one is configured (demo, tests, portable use), else the
// per-user cache folder's "wallet"; one file per account, named by a hash of its client id.
QString operationsCacheFile(const QString& clientId);

// The operations of (from, now], newest first: the cache first, then the missing windows
// one after another, each counted on `progress(asked, total)` (also once with 0 before the
// first). A failing window throws; what the windows before it gave stays in the cache.
QCoro::Task<QList<QJsonObject>> fetchOperations(QString token, QString userId, QString cacheFile,
                                                QDateTime from, QDateTime now,
                                                std::function<void(int, int)> progress);

} // namespace avito
