/*
 * Loads and presents one listing's statistics for the chosen period. start stores the listing and
 * hands the account to the base class, which runs _loadItemStats; that fetches the counts for the
 * period's code up to the day from m_today, and show copies them into members and builds the daily
 * chart. stats and recommendations derive conversion, rating and advice from those members on
 * every read. A listing passed with only its id is filled in by lookUpListing alongside the load.
 */
#include "item_stats_screen.h"

#include "core/avito/items_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/listing_rules.h"
#include "item_list_model.h"
#include "services/account_sessions.h"

#include <QPointer>

namespace {
constexpr const char* kPeriodCodes[] = {"week", "month", "year"};
}

ItemStatsScreenState::ItemStatsScreenState(QObject* parent) : AccountScreenState(Selector::Keep, parent) {
    setLoading(true);
}

QString ItemStatsScreenState::title() const {
    return QStringLiteral("Статистика: ") + rules::cutTitle(ListingHeader::of(m_item).barTitle, 40);
}

QVariantMap ItemStatsScreenState::header() const {
    const ListingHeader h = ListingHeader::of(m_item);
    return {{QStringLiteral("title"), h.title},
            {QStringLiteral("priceText"), h.priceText},
            {QStringLiteral("statusLabel"), h.statusLabel},
            {QStringLiteral("statusColour"), h.statusColour},
            {QStringLiteral("statusIcon"), h.statusIcon},
            {QStringLiteral("categoryText"), h.categoryText},
            {QStringLiteral("locationText"), h.locationText}};
}

QStringList ItemStatsScreenState::periodTitles() const {
    // The marketplace keeps statistics for 270 days, so the year is those days.
    return {QStringLiteral("Неделя"), QStringLiteral("Месяц"), QStringLiteral("Год (270 дней)")};
}

QString ItemStatsScreenState::periodCode() const {
    return QString::fromLatin1(kPeriodCodes[m_period]);
}

QVariantMap ItemStatsScreenState::stats() const {
    const rules::Rating rating = rules::effectiveness(m_views, m_contacts);
    return {{QStringLiteral("views"), m_views},
            {QStringLiteral("contacts"), m_contacts},
            {QStringLiteral("favorites"), m_favorites},
            {QStringLiteral("calls"), m_calls},
            {QStringLiteral("callsUnavailable"), m_callsUnavailable},
            {QStringLiteral("conversion"), rules::conversionText(m_views, m_contacts)},
            {QStringLiteral("rating"), rating.rating},
            {QStringLiteral("ratingColour"), rating.colour},
            {QStringLiteral("advice"), rating.advice}};
}

QVariantList ItemStatsScreenState::recommendations() const {
    QVariantList out;
    for (const rules::Recommendation& r : rules::recommendations(m_views, m_contacts, m_favorites))
        out.append(QVariantMap{{QStringLiteral("icon"), r.icon},
                               {QStringLiteral("title"), r.title},
                               {QStringLiteral("description"), r.description},
                               {QStringLiteral("colour"), r.colour}});
    return out;
}

void ItemStatsScreenState::start(const QVariantMap& args) {
    if (!beginStart())
        return;
    m_item = args.value(QStringLiteral("item")).toMap();
    Q_EMIT itemChanged();
    resolveAndLoad(args.value(QStringLiteral("account")).toString());
}

void ItemStatsScreenState::reload() {
    reloadAccount();
}

void ItemStatsScreenState::choosePeriod(int index) {
    // Anything outside the three entries falls back to the week, so kPeriodCodes is never read out
    // of range.
    m_period = index >= 0 && index < 3 ? index : 0;
    Q_EMIT periodChanged();
    reloadAccount();
}

QCoro::Task<> ItemStatsScreenState::lookUpListing() {
    // m_lookingUp stops a second lookup while one is still waiting, for example when the period
    // changes during a lookup.
    if (m_lookingUp || !listingLookup::needsLookup(m_item))
        co_return;
    // The screen can be destroyed while the read is awaited; self then turns null, and no member
    // is touched afterwards.
    QPointer<ItemStatsScreenState> self(this);
    m_lookingUp = true;
    const qint64 itemId = m_item.value(QStringLiteral("id")).toLongLong();
    std::optional<QVariantMap> found;
    try {
        found = co_await listingLookup::find(clientId(), itemId);
        if (!found)
            console::line(QStringLiteral("Объявление %1 не найдено среди объявлений аккаунта").arg(itemId));
    } catch (...) {
        console::line(QStringLiteral("Не удалось прочитать объявление %1: ").arg(itemId) +
                      currentErrorText());
    }
    if (!self)
        co_return;
    m_lookingUp = false;
    if (found) {
        m_item = *found;
        Q_EMIT itemChanged();
    }
}

QCoro::Task<> ItemStatsScreenState::_loadItemStats() {
    // This is not awaited: the statistics request goes ahead without the lookup, which updates the
    // header through itemChanged when it finishes.
    lookUpListing();
    const int serial = beginLoad();
    const qint64 itemId = m_item.value(QStringLiteral("id")).toLongLong();
    const avito::StatsPeriod period = avito::periodFromCode(periodCode());
    const QDate today = m_today ? m_today() : QDate::currentDate();
    // The lambda captures copies of the id, period and day, so the request does not read members
    // that may change while it runs.
    const std::function<QCoro::Task<avito::ItemStats>(Session)> fetch = [itemId, period, today](Session s) {
        return avito::fetchItemStats(s.token, s.userId, itemId, period, today);
    };
    const std::function<void(avito::ItemStats)> show = [this](avito::ItemStats stats) {
        m_views = stats.views;
        m_contacts = stats.contacts;
        m_favorites = stats.favorites;
        m_calls = stats.calls;
        m_callsUnavailable = stats.callsUnavailable;
        m_days.clear();
        m_dayMaximum = 0;
        for (const avito::StatsDay& d : stats.days) {
            m_days.append(QVariantMap{{QStringLiteral("date"), d.date.toString(QStringLiteral("dd.MM"))},
                                      {QStringLiteral("views"), d.views},
                                      {QStringLiteral("contacts"), d.contacts}});
            // The chart's scale is the largest single daily count of either kind. Example: days of
            // (12 views, 3 contacts) and (5, 7) give 12; with no days it stays 0.
            m_dayMaximum = std::max<int>(m_dayMaximum, int(std::max(d.views, d.contacts)));
        }
        Q_EMIT statsChanged();
    };
    co_await request<avito::ItemStats>(serial, fetch, show, QStringLiteral("Ошибка загрузки статистики: "));
}
