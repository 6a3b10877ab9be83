/*
 * Loads one account's wallet for a chosen period and turns it into the values the analytics page
 * binds to. A load reads the balance, then the period's operations while reporting progress. It
 * hands both to a show step that fills the balance, summary, display records and raw operations
 * together before a single dataChanged. Changing the period stores the code and reloads. The
 * getters only format what the last successful load left, and each load is numbered so that
 * progress from a superseded load is dropped.
 */
#include "analytics_screen.h"

#include "core/console.h"
#include "core/exception.h"
#include "core/rules/report_rules.h"
#include "providers/message_bar.h"
#include "services/account_sessions.h"
#include "wallet_view.h"

#include <QColor>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace {

// Indexed by drop-down position: periodIndex and choosePeriod both depend on this order and on
// there being three entries.
constexpr const char* kPeriodCodes[] = {"week", "month", "year"};

// What one load delivers, handed whole to the show step.
struct WalletData {
    avito::Balance balance;
    QList<QJsonObject> operations;
};

// Parameters, not captures: the coroutine's frame keeps its own copies.
QCoro::Task<WalletData> loadWallet(Session s, QString cacheFile, QDateTime from, QDateTime at,
                                   std::function<void(int, int)> progress) {
    WalletData data;
    // The balance is fetched first; if this request throws, no operations are asked for.
    data.balance = co_await avito::fetchWalletBalance(s.token, s.userId);
    data.operations = co_await avito::fetchOperations(s.token, s.userId, cacheFile, from, at, progress);
    co_return data;
}

} // namespace

AnalyticsScreenState::AnalyticsScreenState(QObject* parent) : WalletScreenState(parent) {}

int AnalyticsScreenState::periodIndex() const {
    for (int i = 0; i < 3; ++i)
        if (m_period == QLatin1String(kPeriodCodes[i]))
            return i;
    // An unknown code reads as index 0, week, which matches setPeriod's fallback.
    return 0;
}

QStringList AnalyticsScreenState::periodTitles() const {
    return {QStringLiteral("Неделя"), QStringLiteral("Месяц"), QStringLiteral("Год")};
}

QVariantMap AnalyticsScreenState::balance() const {
    // The total is the plain sum; for example, real 100 and bonus 25 give 125.
    const double total = m_balance.real + m_balance.bonus;
    return {{QStringLiteral("real"), m_balance.real},
            {QStringLiteral("bonus"), m_balance.bonus},
            {QStringLiteral("total"), total},
            {QStringLiteral("realText"), rules::moneyText(m_balance.real)},
            {QStringLiteral("bonusText"), rules::moneyText(m_balance.bonus)},
            {QStringLiteral("totalText"), rules::moneyText(total)}};
}

QVariantMap AnalyticsScreenState::statistics() const {
    return {{QStringLiteral("totalOperations"), m_summary.totalOperations},
            {QStringLiteral("totalAmountTotal"), m_summary.totalAmountTotal},
            {QStringLiteral("totalOperationsText"), QString::number(m_summary.totalOperations)},
            {QStringLiteral("totalAmountTotalText"), rules::moneyText(m_summary.totalAmountTotal)}};
}

QVariantList AnalyticsScreenState::operations() const {
    QVariantList out;
    for (const QVariant& r : m_records)
        out.append(walletView::operationRow(r.toMap()));
    return out;
}

QVariantList AnalyticsScreenState::shownOperations() const {
    QVariantList out;
    for (const QVariant& r : m_records) {
        // Stops at kShownOperations rows; hasMoreOperations tells the page whether m_records holds
        // more than that.
        if (out.size() >= kShownOperations)
            break;
        out.append(walletView::operationRow(r.toMap()));
    }
    return out;
}

QVariantList AnalyticsScreenState::recommendations() const {
    QVariantList out;
    for (const rules::Advice& a :
         rules::analyticsAdvice(m_summary.totalOperations, m_summary.totalAmountTotal))
        out.append(QVariantMap{{QStringLiteral("icon"), a.icon},
                               {QStringLiteral("title"), a.title},
                               {QStringLiteral("text"), a.text},
                               {QStringLiteral("colour"), a.colour}});
    return out;
}

QVariantList AnalyticsScreenState::spendingBars() const {
    // The bars span the period's length in days. Before the first load m_today is invalid, so
    // today's date is used instead.
    const int days = avito::walletPeriodDays(avito::walletPeriodFromCode(m_period));
    return walletView::spendingBars(m_peerOperations, days,
                                    m_today.isValid() ? m_today : QDate::currentDate());
}

void AnalyticsScreenState::setPeriod(const QString& code) {
    // Anything but month or year, including an empty string, becomes week.
    const QString chosen =
        code == QLatin1String("month") || code == QLatin1String("year") ? code : QStringLiteral("week");
    m_period = chosen;
    // Emits and reloads even when the code is unchanged.
    Q_EMIT periodChanged();
    reload();
}

void AnalyticsScreenState::choosePeriod(int index) {
    // An out-of-range index passes an empty code, which setPeriod turns into week.
    setPeriod(index >= 0 && index < 3 ? QString::fromLatin1(kPeriodCodes[index]) : QString());
}

QString AnalyticsScreenState::suggestedFileName() const {
    return QStringLiteral("operations-%1-%2.csv").arg(m_period, QDate::currentDate().toString(Qt::ISODate));
}

bool AnalyticsScreenState::exportCsv(const QUrl& file) {
    // A non-local URL is used in its text form as the path.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    QSaveFile out(path);
    // The checks run in order and stop at the first failure. QSaveFile replaces the target only at
    // commit, so a failed step leaves any existing file as it was.
    if (path.isEmpty() || !out.open(QIODevice::WriteOnly) ||
        out.write(walletView::operationsCsv(m_records)) < 0 || !out.commit()) {
        MessageBar::instance().show(QStringLiteral("Не удалось сохранить файл: ") + out.errorString(),
                                    messageColors::kError);
        return false;
    }
    MessageBar::instance().show(QStringLiteral("Операции сохранены: ") + QFileInfo(path).fileName(),
                                messageColors::kSuccess);
    return true;
}

QCoro::Task<> AnalyticsScreenState::_loadAnalytics() {
    // A guarded pointer for the progress callback, which may be called after the screen is gone.
    QPointer<AnalyticsScreenState> self = guard(this);
    // This load's serial; progress is shown only while isCurrent confirms it is still the latest
    // load.
    const int serial = beginLoad();
    // A single instant serves as the fetch end, as the base of the period start and as the day the
    // bars count back from.
    const QDateTime at = now();
    const QDateTime from = avito::walletPeriodStart(avito::walletPeriodFromCode(m_period), at);
    const QString cacheFile = avito::operationsCacheFile(clientId());
    const std::function<void(int, int)> progress = [self, serial](int asked, int total) {
        // A total of zero shows nothing, so no progress ratio is formed from it.
        if (self && self->isCurrent(serial) && total > 0)
            self->setProgressText(walletView::progressText(asked, total));
    };
    // Captures only values, never the screen; request supplies the session.
    const std::function<QCoro::Task<WalletData>(Session)> fetch = [cacheFile, from, at, progress](Session s) {
        return loadWallet(s, cacheFile, from, at, progress);
    };
    const std::function<void(WalletData)> show = [this, at](WalletData data) {
        m_balance = data.balance;
        // Summary and records are both derived from the same operation list, so the figures and
        // the rows always agree.
        m_summary = avito::summarize(data.operations);
        m_records.clear();
        for (const QJsonObject& op : data.operations)
            m_records.append(avito::operationRecord(op));
        // Moved only after the loop above has built the records from data.operations.
        m_peerOperations = std::move(data.operations);
        // The local calendar day of the load instant, so the bars end on the day the data was read
        // rather than the day they are drawn.
        m_today = at.toLocalTime().date();
        console::line(QStringLiteral("📊 Операций за период: %1").arg(m_summary.totalOperations));
        Q_EMIT dataChanged();
    };
    co_await request<WalletData>(serial, fetch, show, QStringLiteral("❌ Ошибка загрузки аналитики: "));
}
