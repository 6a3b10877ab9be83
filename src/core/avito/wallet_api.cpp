/*
 * Reads the wallet balance and the operations history. The history is asked one time window at a
 * time, and windows already read are cached per account. fetchOperations first loads the
 * OperationsCache file. windowsToAsk then gives only the windows outside the span the cache
 * already covers, which are fetched in order. add files each answer: operations older than the
 * settle point extend the saved span, and newer ones are kept for this load only. Finally the
 * cache is saved, and operationsIn returns the period's operations newest first without
 * duplicates. operationKind and summarize sort operation types into payments and refunds to total
 * what was spent.
 */
#include "wallet_api.h"

#include "auth_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/preferences_store.h"
#include "http.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace avito {

namespace {

// Both a parse error and a non-object root end in the same readable exception.
QJsonObject parseObject(QByteArrayView body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(QStringLiteral("Неожиданный формат ответа"));
    return doc.object();
}

void requireOk(const http::Response& r) {
    http::raiseFor(r);
}

// UTC ISO text without milliseconds. The request body and the cache file both use it, and load
// reads it back with Qt::ISODate.
QString utcText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODate);
}

// The compact JSON of the whole record is the key that operationsIn uses to drop duplicates. Two
// records equal field by field collapse into one.
QByteArray identity(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Cuts the span backward from to into windows of at most kOperationsWindowSecs, newest first, and
// clips the last one to from. With a 10 s window, from 0 and to 25 give [15,25], [5,15], [0,5].
// When to is not after from, the list is empty.
QList<TimeWindow> cutWindows(const QDateTime& from, const QDateTime& to) {
    QList<TimeWindow> out;
    QDateTime end = to;
    while (end > from) {
        QDateTime begin = end.addSecs(-kOperationsWindowSecs);
        if (begin < from)
            begin = from;
        out.append({begin, end});
        end = begin;
    }
    return out;
}

// Any code other than "month" or "year", the empty code included, means Week.
WalletPeriod walletPeriodFromCode(const QString& code) {
    if (code == QLatin1String("month"))
        return WalletPeriod::Month;
    if (code == QLatin1String("year"))
        return WalletPeriod::Year;
    return WalletPeriod::Week;
}

// The final return covers an enum value outside the three cases.
int walletPeriodDays(WalletPeriod period) {
    switch (period) {
    case WalletPeriod::Week:
        return 7;
    case WalletPeriod::Month:
        return 30;
    case WalletPeriod::Year:
        return 365;
    }
    return 7;
}

// The earliest allowed start: one year before now, moved by kYearBoundMarginSecs.
QDateTime oneYearBound(const QDateTime& now) {
    return now.addYears(-1).addSecs(kYearBoundMarginSecs);
}

// A period never starts before oneYearBound. A Week keeps now minus 7 days; for a Year the later
// of the two starts wins.
QDateTime walletPeriodStart(WalletPeriod period, const QDateTime& now) {
    const QDateTime start = now.addSecs(-qint64(walletPeriodDays(period)) * 24 * 3600);
    return std::max(start, oneYearBound(now));
}

Balance balanceFromAnswer(QByteArrayView body) {
    const QJsonObject o = parseObject(body);
    // The peer documents a flat object; some of its answers wrap it in "result".
    const QJsonObject b =
        o.value(QLatin1String("result")).isObject() ? o.value(QLatin1String("result")).toObject() : o;
    // A missing or non-numeric real or bonus counts as 0.
    return {b.value(QLatin1String("real")).toDouble(0.0), b.value(QLatin1String("bonus")).toDouble(0.0)};
}

QCoro::Task<Balance> fetchWalletBalance(QString token, QString userId) {
    const QString url = apiUrl(QStringLiteral("/core/v1/accounts/%1/balance/").arg(pathSegment(userId)));
    const http::Headers headers = http::bearer(token);
    const http::Response r = co_await http::get(url, headers);
    requireOk(r);
    co_return balanceFromAnswer(r.body);
}

// The list is read from result.operations, or else from top-level operations. Entries that are not
// objects are skipped, and an answer with neither list gives an empty result.
QList<QJsonObject> operationsFromAnswer(QByteArrayView body) {
    const QJsonObject o = parseObject(body);
    QJsonValue list = o.value(QLatin1String("result")).toObject().value(QLatin1String("operations"));
    if (!list.isArray())
        list = o.value(QLatin1String("operations"));
    QList<QJsonObject> out;
    for (const QJsonValue& v : list.toArray())
        if (v.isObject())
            out.append(v.toObject());
    return out;
}

QByteArray operationsRequest(const TimeWindow& window) {
    const QJsonObject body{{QStringLiteral("dateTimeFrom"), utcText(window.from)},
                           {QStringLiteral("dateTimeTo"), utcText(window.to)}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<QList<QJsonObject>> fetchOperationsWindow(QString token, TimeWindow window) {
    const QString url = apiUrl(QStringLiteral("/core/v1/accounts/operations_history/"));
    http::Headers headers = http::bearer(token);
    headers += http::Headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    const QByteArray body = operationsRequest(window);
    const http::Response r = co_await http::post(url, headers, body);
    requireOk(r);
    co_return operationsFromAnswer(r.body);
}

// Accepts updatedAt with or without milliseconds. Text that is missing or unreadable gives an
// invalid time, which add and operationsIn handle apart.
QDateTime operationTime(const QJsonObject& peer) {
    const QString text = peer.value(QLatin1String("updatedAt")).toString();
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    return at;
}

// Matches on the trimmed, lower-cased type, and the tests run in this order. For example, "
// Резервирование средств" gives "payment". A type matching no rule is returned as it came, or as
// "unknown" when it is empty.
QString operationKind(const QString& operationType) {
    const QString t = operationType.trimmed().toLower();
    if (t.startsWith(QStringLiteral("возврат")) || t == QStringLiteral("сторно"))
        return QStringLiteral("refund");
    // A service is paid in two stages: the money is reserved when the service is bought
    // (the wallet goes down then), and the reservation is recognised as the marketplace's
    // revenue once the service is rendered, or returned. The payment counts at the
    // reservation; its recognition is the same money and keeps its own name.
    if (t.startsWith(QStringLiteral("резервирование")) || t.startsWith(QStringLiteral("списание")) ||
        t == QStringLiteral("постоплата"))
        return QStringLiteral("payment");
    if (t == QStringLiteral("сжигание бонусов"))
        return QStringLiteral("bonus");
    // Only a type containing both "cpa" and "аванс" counts as a commission.
    if (t.contains(QLatin1String("cpa")) && t.contains(QStringLiteral("аванс")))
        return QStringLiteral("commission");
    return operationType.isEmpty() ? QStringLiteral("unknown") : operationType;
}

// Builds the record shown for one operation. Each key is set only when its source field is
// present, except currency, which is always RUB. description falls back from operationName to
// serviceName.
QVariantMap operationRecord(const QJsonObject& peer) {
    QVariantMap op;
    const QString type = peer.value(QLatin1String("operationType")).toString();
    if (!type.isEmpty())
        op.insert(QStringLiteral("type"), operationKind(type));
    const QJsonValue amount = peer.value(QLatin1String("amountTotal"));
    if (amount.isDouble())
        op.insert(QStringLiteral("amount"), amount.toDouble());
    op.insert(QStringLiteral("currency"), QStringLiteral("RUB"));
    QString description = peer.value(QLatin1String("operationName")).toString();
    if (description.isEmpty())
        description = peer.value(QLatin1String("serviceName")).toString();
    if (!description.isEmpty())
        op.insert(QStringLiteral("description"), description);
    const QString date = peer.value(QLatin1String("updatedAt")).toString();
    if (!date.isEmpty())
        op.insert(QStringLiteral("date"), date);
    return op;
}

// Payments add and refunds subtract, so a payment of 500 and a refund of 200 give 300. Every other
// kind is skipped in the sums but still counted in totalOperations.
OperationsSummary summarize(const QList<QJsonObject>& operations) {
    OperationsSummary s;
    s.totalOperations = int(operations.size());
    for (const QJsonObject& o : operations) {
        const QString kind = operationKind(o.value(QLatin1String("operationType")).toString());
        const double sign = kind == QLatin1String("payment")  ? 1.0
                            : kind == QLatin1String("refund") ? -1.0
                                                              : 0.0;
        if (sign == 0.0)
            continue;
        s.totalAmountTotal += sign * o.value(QLatin1String("amountTotal")).toDouble(0.0);
        s.spentRub += sign * o.value(QLatin1String("amountRub")).toDouble(0.0);
        s.spentBonus += sign * o.value(QLatin1String("amountBonus")).toDouble(0.0);
    }
    return s;
}

OperationsCache::OperationsCache(QString file, QString userId)
    : m_file(std::move(file)), m_userId(std::move(userId)) {}

// Clears the covered span first, so a missing file, a file of another user, or unreadable or
// reversed bounds all leave the cache empty and every window is asked again.
void OperationsCache::load() {
    m_from = m_to = QDateTime();
    m_settled.clear();
    QFile file(m_file);
    if (m_file.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    if (o.value(QLatin1String("userId")).toString() != m_userId)
        return;
    const QDateTime from = QDateTime::fromString(o.value(QLatin1String("from")).toString(), Qt::ISODate);
    const QDateTime to = QDateTime::fromString(o.value(QLatin1String("to")).toString(), Qt::ISODate);
    if (!from.isValid() || !to.isValid() || to < from)
        return;
    m_from = from;
    m_to = to;
    for (const QJsonValue& v : o.value(QLatin1String("operations")).toArray())
        if (v.isObject())
            m_settled.append(v.toObject());
}

// Only settled operations are written, so fresh ones are asked again on the next load. QSaveFile
// replaces the file only on commit, so a failed write leaves the previous file in place.
void OperationsCache::save() const {
    if (m_file.isEmpty() || isEmpty())
        return;
    QJsonArray list;
    for (const QJsonObject& op : m_settled)
        list.append(op);
    const QJsonObject o{{QStringLiteral("userId"), m_userId},
                        {QStringLiteral("from"), utcText(m_from)},
                        {QStringLiteral("to"), utcText(m_to)},
                        {QStringLiteral("operations"), list}};
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit())
        console::line(
            QStringLiteral(
                "⚠️ Не удалось сохранить операции кошелька: ") +
            file.errorString());
}

QList<TimeWindow> OperationsCache::windowsToAsk(const QDateTime& from, const QDateTime& now) {
    // A span that ended before the period began can never be extended into it.
    if (!isEmpty() && (m_to < from || m_from > now)) {
        m_from = m_to = QDateTime();
        m_settled.clear();
    }
    if (isEmpty())
        return cutWindows(from, now);
    // With a covered span [A,B] inside the period [F,now], [B,now] is asked oldest first and [F,A]
    // newest first. Each window then touches the span as it grows, so add can join it.
    QList<TimeWindow> out;
    // The newer part oldest first, so each window adjoins the covered span...
    QList<TimeWindow> newer = cutWindows(m_to, now);
    std::reverse(newer.begin(), newer.end());
    out += newer;
    // ...then the older part newest first, for the same reason.
    if (from < m_from)
        out += cutWindows(from, m_from);
    return out;
}

void OperationsCache::add(const TimeWindow& window, const QList<QJsonObject>& operations,
                          const QDateTime& settled) {
    // The span grows only up to the settle point, so a window ending at now records coverage only
    // up to now minus kSettleSecs, and its later part is asked again next time.
    const QDateTime settledEnd = std::min(window.to, settled);
    // A window joins only when it has settled time and touches or overlaps the span, so the span
    // never gets a gap.
    const bool joins =
        settledEnd > window.from && (isEmpty() || (window.to >= m_from && window.from <= m_to));
    for (const QJsonObject& op : operations) {
        const QDateTime at = operationTime(op);
        // An operation goes into the saved list only when the window joins and its time is valid
        // and settled; any other operation is kept only for this load.
        if (joins && at.isValid() && at <= settledEnd)
            m_settled.append(op);
        else
            m_fresh.append(op);
    }
    if (!joins)
        return;
    if (isEmpty()) {
        m_from = window.from;
        m_to = settledEnd;
    } else {
        m_from = std::min(m_from, window.from);
        m_to = std::max(m_to, settledEnd);
    }
}

// Returns operations with a time after from and at or before to. Fresh operations are read first,
// so when a settled copy duplicates one, the fresh copy is kept. stable_sort puts the newest first
// and keeps the original order between equal times.
QList<QJsonObject> OperationsCache::operationsIn(const QDateTime& from, const QDateTime& to) const {
    struct Entry {
        QDateTime at;
        QJsonObject op;
    };
    QList<Entry> entries;
    QSet<QByteArray> seen;
    for (const QList<QJsonObject>* list : {&m_fresh, &m_settled}) {
        for (const QJsonObject& op : *list) {
            const QDateTime at = operationTime(op);
            // Without a readable time only this load's own answers can place it.
            if (at.isValid() ? (at <= from || at > to) : list != &m_fresh)
                continue;
            if (!seen.contains(identity(op))) {
                seen.insert(identity(op));
                entries.append({at, op});
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.at > b.at; });
    QList<QJsonObject> out;
    out.reserve(entries.size());
    for (const Entry& e : entries)
        out.append(e.op);
    return out;
}

QString operationsCacheFile(const QString& clientId) {
    QString root;
    const QString folder = preferences::folder();
    if (!folder.isEmpty())
        root = folder + QStringLiteral("/wallet");
    else
        root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/wallet");
    // A client id is the user's text: its hash names the file, so it cannot leave the folder.
    const QByteArray hash =
        QCryptographicHash::hash(clientId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return root + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".json");
}

QCoro::Task<QList<QJsonObject>> fetchOperations(QString token, QString userId, QString cacheFile,
                                                QDateTime from, QDateTime now,
                                                std::function<void(int, int)> progress) {
    OperationsCache cache(cacheFile, userId);
    cache.load();
    const QList<TimeWindow> windows = cache.windowsToAsk(from, now);
    // The settle point is computed once from now, so every window in this load is judged by the
    // same point.
    const QDateTime settled = now.addSecs(-kSettleSecs);
    const int total = int(windows.size());
    if (progress)
        progress(0, total);
    for (int i = 0; i < total; ++i) {
        QList<QJsonObject> ops;
        const TimeWindow window = windows[i];
        try {
            ops = co_await fetchOperationsWindow(token, window);
        } catch (...) {
            // Saves what was gathered before passing the failure on, so the next load asks only
            // the windows that remain.
            cache.save();
            throw;
        }
        cache.add(window, ops, settled);
        // progress receives (windows done, total), starting from (0, total).
        if (progress)
            progress(i + 1, total);
    }
    cache.save();
    co_return cache.operationsIn(from, now);
}

} // namespace avito
