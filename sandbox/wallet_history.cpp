/*
 * Builds a seller's wallet history one UTC day at a time. dayOperations seeds a generator from the
 * seller id and the day's Julian day number, then draws the day's count and times, and for each
 * operation a weighted kind, a service, a listing, an amount and a bonus split, giving JSON
 * objects. walletOperations regenerates every day the window touches and keeps those inside it.
 * Output depends only on the id and the date, so the draw order must stay fixed for a day to
 * repeat.
 */
#include "wallet_history.h"

#include <QRandomGenerator>

#include <iterator>

namespace sandbox {

namespace {

// One row of kKinds: its texts go into each operation, weight sets how often pick chooses it, and
// the flags decide the bonus and the service fields.
struct Kind {
    const char* operationType;
    const char* namePattern; // %1: the service, %2: the listing
    int weight;
    int minAmount, maxAmount;
    bool bonusOnly;
    // Adds the service and listing fields and allows a partial bonus on the purchase.
    bool withService;
};

// Service spending most often, then its refunds and the rarer kinds.
constexpr Kind kKinds[] = {
    {"резервирование средств под услугу", "Резервирование средств. Услуга «%1» для объявления №%2", 30, 49,
     499, false, true},
    {"признание выручки", "Оплата услуги «%1» для объявления №%2", 22, 49, 499, false, true},
    {"постоплата", "Постоплата за целевые действия по объявлению №%2", 8, 30, 900, false, false},
    {"резервирование под автостратегию", "Резервирование средств под автостратегию", 5, 300, 1500, false,
     false},
    {"списание в счёт кредита", "Списание в счёт кредита", 2, 100, 600, false, false},
    {"списание остатка", "Списание остатка по тарифу", 2, 10, 150, false, false},
    {"списание средств с кошелька в доход (не за оказанные услуги)", "Списание средств с кошелька", 1, 10, 90,
     false, false},
    {"возврат зарзервированных средств на баланс кошелька", "Возврат средств за услугу «%1»", 6, 49, 499,
     false, true},
    {"возврат зарезервированных средств под автостатегию на кошелек", "Возврат средств автостратегии", 2, 100,
     800, false, false},
    {"сторно", "Сторно операции по объявлению №%2", 1, 49, 300, false, false},
    {"сжигание бонусов", "Сгорание бонусов", 3, 50, 300, true, false},
    {"внесение CPA аванса", "Внесение аванса за целевые действия", 4, 500, 3000, false, false},
    {"возврат CPA аванса", "Возврат аванса за целевые действия", 1, 200, 1500, false, false},
    {"аванс", "Пополнение кошелька", 5, 500, 5000, false, false},
    {"опротестовано", "Опротестованный платёж", 1, 100, 500, false, false},
    {"чарджбэк", "Возврат платежа банком", 1, 100, 500, false, false},
};

struct Service {
    int id;
    const char* name;
    const char* type;
};
constexpr Service kServices[] = {
    {16, "Сделать XL объявлением", "vas"},
    {17, "Выделить цветом", "vas"},
    {21, "До 5 раз больше просмотров на 7 дней", "vas"},
    {22, "До 2 раз больше просмотров на 1 день", "vas"},
    {40, "Поднятие в поиске", "perf_vas"},
    {61, "Тариф «Базовый»", "tariff"},
};

// Busy sellers have more operations a day; the seller without a name has none, so the
// empty wallet can be seen too.
int maxPerDay(qint64 sellerId) {
    if (sellerId == 10000002)
        return 5;
    if (sellerId == 10000003)
        return 0;
    // dayOperations draws the count from 0 to this value inclusive, so 3 gives zero to three
    // operations.
    return 3;
}

const Kind& pick(QRandomGenerator& rng) {
    int total = 0;
    for (const Kind& k : kKinds)
        total += k.weight;
    // The sum is 94 with this table. For at = 55: 55 − 30 = 25, 25 − 22 = 3, and 3 < 8 picks the
    // third kind.
    int at = rng.bounded(total);
    for (const Kind& k : kKinds) {
        if (at < k.weight)
            return k;
        at -= k.weight;
    }
    return kKinds[0];
}

QList<QJsonObject> dayOperations(qint64 sellerId, const QDate& day) {
    QList<QJsonObject> out;
    const int most = maxPerDay(sellerId);
    if (most == 0)
        return out;
    // The same seller and day give the same seed and sequence in every process; adding or
    // reordering any draw below changes every later operation of that day.
    QRandomGenerator rng{quint32(quint64(sellerId) * 7919u + quint64(day.toJulianDay()))};
    const int count = rng.bounded(most + 1);
    QList<int> seconds;
    for (int i = 0; i < count; ++i)
        seconds << rng.bounded(24 * 3600);
    // Times are sorted before kinds are drawn, so the day's operations come out oldest first.
    std::sort(seconds.begin(), seconds.end());
    for (int i = 0; i < count; ++i) {
        const Kind& kind = pick(rng);
        const Service& service = kServices[rng.bounded(int(std::size(kServices)))];
        // The seller id's last three digits pick a block of 40 listings: seller 10000002 gets
        // 2001000..2001039.
        const qint64 itemId = (sellerId % 1000) * 1000000 + 1000 + rng.bounded(40);
        // Inclusive range: 49..499 draws bounded(451), giving 49 plus 0..450. The bonus draw below
        // happens only for service kinds, because of the bonusOnly test and the && short-circuit;
        // a hit gives a fifth, e.g. 499 gives bonus 99 and 400 roubles.
        const int amount = kind.minAmount + rng.bounded(kind.maxAmount - kind.minAmount + 1);
        // Some service spending is paid partly with bonuses.
        const int bonus =
            kind.bonusOnly ? amount : (kind.withService && rng.bounded(4) == 0 ? amount / 5 : 0);
        const QDateTime at =
            QDateTime(day, QTime(0, 0), Qt::UTC).addSecs(seconds[i]).addMSecs(rng.bounded(1000));
        const QString text = QString::fromUtf8(kind.namePattern)
                                 .replace(QLatin1String("%1"), QString::fromUtf8(service.name))
                                 .replace(QLatin1String("%2"), QString::number(itemId));
        // Both time fields hold the same instant written at +03:00; walletOperations parses the
        // offset back, so its comparisons are by instant.
        QJsonObject op{
            {"operationType", QString::fromUtf8(kind.operationType)},
            {"operationName", text},
            {"amountTotal", amount},
            {"amountRub", amount - bonus},
            {"amountBonus", bonus},
            // Moscow time, as the marketplace writes it.
            {"updatedAt", at.toOffsetFromUtc(3 * 3600).toString(Qt::ISODateWithMs)},
            {"paidAt", at.toOffsetFromUtc(3 * 3600).toString(Qt::ISODateWithMs)},
        };
        if (kind.withService) {
            op.insert("serviceId", service.id);
            op.insert("serviceName", QString::fromUtf8(service.name));
            op.insert("serviceType", QString::fromUtf8(service.type));
            op.insert("itemId", itemId);
        }
        out.append(op);
    }
    return out;
}

} // namespace

QList<QJsonObject> walletOperations(qint64 sellerId, const QDateTime& from, const QDateTime& to,
                                    const QDateTime& now) {
    QList<QJsonObject> out;
    const QDateTime end = std::min(to, now);
    // Days are generated per UTC date, so the first and last day may hold operations outside the
    // window; the check below drops them. A from later than end gives an empty list.
    for (QDate day = from.toUTC().date(); day <= end.toUTC().date(); day = day.addDays(1)) {
        for (const QJsonObject& op : dayOperations(sellerId, day)) {
            const QDateTime at = QDateTime::fromString(op.value("updatedAt").toString(), Qt::ISODateWithMs);
            // from is exclusive and end inclusive: an operation exactly at from is left out.
            if (from < at && at <= end)
                out.append(op);
        }
    }
    return out;
}

double walletBonus(qint64 sellerId) {
    if (sellerId == 10000001)
        return 350;
    if (sellerId == 10000002)
        return 1200.5;
    return 0;
}

} // namespace sandbox
