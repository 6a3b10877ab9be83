#pragma once

#include "features/common/account_screen_state.h"
#include "listing_header.h"

#include <QDate>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

// The statistics of one listing for a week, a month or the 270 days the marketplace keeps:
// four counts, the conversion, a rating with advice, recommendations and a daily chart.
class ItemStatsScreenState : public AccountScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    Q_PROPERTY(QVariant header READ headerValue NOTIFY itemChanged)
    Q_PROPERTY(int periodIndex READ periodIndex NOTIFY periodChanged)
    Q_PROPERTY(QStringList periodTitles READ periodTitles CONSTANT)
    Q_PROPERTY(QVariant stats READ statsValue NOTIFY statsChanged)
    Q_PROPERTY(QVariantList recommendations READ recommendations NOTIFY statsChanged)
    Q_PROPERTY(QVariantList days READ days NOTIFY statsChanged)
    Q_PROPERTY(int dayMaximum READ dayMaximum NOTIFY statsChanged)
public:
    explicit ItemStatsScreenState(QObject* parent = nullptr);

    QString title() const;
    QVariantMap header() const;
    // For QML as a plain value: the view reads its members by name.
    QVariant headerValue() const { return header(); }
    int periodIndex() const { return m_period; }
    QStringList periodTitles() const;
    QString periodCode() const;
    QVariantMap stats() const;
    // For QML as a plain value: the view reads its members by name.
    QVariant statsValue() const { return stats(); }
    QVariantList recommendations() const;
    QVariantList days() const { return m_days; }
    int dayMaximum() const { return m_dayMaximum; }

    // Takes "item" and "account" and loads.
    Q_INVOKABLE void start(const QVariantMap& args);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void choosePeriod(int index);

    // The day the periods end on; tests fix it.
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }

Q_SIGNALS:
    void itemChanged();
    void periodChanged();
    void statsChanged();

protected:
    bool isEmpty() const override { return noAccount(); }
    QCoro::Task<> loadAccount() override { return _loadItemStats(); }

private:
    QCoro::Task<> _loadItemStats();
    // Opened by its location: the listing's title, price and status are looked up.
    QCoro::Task<> lookUpListing();

    QVariantMap m_item;
    bool m_lookingUp = false;
    int m_period = 0; // week, month, year
    qint64 m_views = 0, m_contacts = 0, m_favorites = 0, m_calls = 0;
    bool m_callsUnavailable = false;
    QVariantList m_days;
    int m_dayMaximum = 0;
    std::function<QDate()> m_today;
};
