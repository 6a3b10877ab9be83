#pragma once

#include "core/avito/wallet_api.h"
#include "wallet_screen.h"

#include <QDate>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The wallet of one account for a week, a month or a year: balance, the period's operations
// and their summary, advice, and the amount spent per day or week. The operations are read
// window by window (a week each) with a progress line; past windows come from the cache.
class AnalyticsScreenState : public WalletScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString period READ period NOTIFY periodChanged)
    Q_PROPERTY(int periodIndex READ periodIndex NOTIFY periodChanged)
    Q_PROPERTY(QStringList periodTitles READ periodTitles CONSTANT)
    Q_PROPERTY(QVariantMap balance READ balance NOTIFY dataChanged)
    Q_PROPERTY(QVariantMap statistics READ statistics NOTIFY dataChanged)
    Q_PROPERTY(QVariantList operations READ operations NOTIFY dataChanged)
    Q_PROPERTY(QVariantList shownOperations READ shownOperations NOTIFY dataChanged)
    Q_PROPERTY(bool hasMoreOperations READ hasMoreOperations NOTIFY dataChanged)
    Q_PROPERTY(QVariantList recommendations READ recommendations NOTIFY dataChanged)
    Q_PROPERTY(QVariantList spendingBars READ spendingBars NOTIFY dataChanged)
public:
    static constexpr int kShownOperations = 10;

    explicit AnalyticsScreenState(QObject* parent = nullptr);

    QString period() const { return m_period; }
    int periodIndex() const;
    QStringList periodTitles() const;
    // real, bonus, total (numbers) and realText, bonusText, totalText.
    QVariantMap balance() const;
    // totalOperations, totalAmountTotal and their texts.
    QVariantMap statistics() const;
    // The analytics record's operations in display form (all of them).
    QVariantList operations() const;
    QVariantList shownOperations() const;
    bool hasMoreOperations() const { return m_records.size() > kShownOperations; }
    QVariantList recommendations() const;
    QVariantList spendingBars() const;
    // The operation records as delivered (the Part's shape), newest first.
    const QVariantList& records() const { return m_records; }

    // The drop-down: "week", "month" or "year" ("week" for anything else); loads again.
    Q_INVOKABLE void setPeriod(const QString& code);
    Q_INVOKABLE void choosePeriod(int index);
    Q_INVOKABLE bool exportCsv(const QUrl& file);
    Q_INVOKABLE QString suggestedFileName() const;

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void periodChanged();
    void dataChanged();

protected:
    QCoro::Task<> load() override { return _loadAnalytics(); }

private:
    QCoro::Task<> _loadAnalytics();
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    QString m_period = QStringLiteral("week");
    avito::Balance m_balance;
    avito::OperationsSummary m_summary;
    QVariantList m_records;
    QList<QJsonObject> m_peerOperations;
    QDate m_today;
    std::function<QDateTime()> m_clock;
};
