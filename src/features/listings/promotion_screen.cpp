/*
 * Runs the promotion screen for one listing: it loads the listing's paid offers through the
 * account's session, lets the seller pick one, shows a confirmation with the wallet balance, buys
 * it, and settles purchases whose outcome is unclear by reading the listing's applied services and
 * the wallet history. The load hook runs _loadAvailablePromotions, which first looks the listing
 * up, then fetches the offers, resumes any unsettled purchase and reads the applied services.
 * Buying goes requestApply, then _prepareConfirmation (which emits confirmationNeeded), then
 * confirmApply, _applyPromotion and, on an unclear answer, _settlePurchase. A process-wide table
 * of unsettled purchases, shared by every instance, keeps a reopened screen from buying the same
 * offer again.
 */
#include "promotion_screen.h"

#include "core/avito/items_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/formats.h"
#include "core/rules/listing_rules.h"
#include "core/timing.h"
#include "listing_header.h"
#include "providers/message_bar.h"
#include "services/account_sessions.h"

#include <QColor>
#include <QHash>
#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace {

// Purchases whose outcome is not known yet, by account, listing and offer, with when each was
// sent: kept for the run, so the same offer stays unbuyable on a screen opened again.
QHash<QString, QDateTime>& unsettledPurchases() {
    // A function-local static: one table for the whole run, shared by every screen instance and
    // outliving any of them.
    static QHash<QString, QDateTime> pending;
    return pending;
}

// Newline-joined, so purchaseKey("a", 42, "xl") is "a\n42\nxl". An empty slug gives "a\n42\n", a
// prefix of every key for that listing; the trailing newline keeps it from matching listing 420.
QString purchaseKey(const QString& clientId, qint64 itemId, const QString& slug) {
    return clientId + QLatin1Char('\n') + QString::number(itemId) + QLatin1Char('\n') + slug;
}

// How far the peer's clock may lag ours when a purchase is looked for in the wallet history.
constexpr qint64 kClockMarginSecs = 300;

} // namespace

// Starts as loading so the view shows progress before start has resolved the account.
PromotionScreenState::PromotionScreenState(QObject* parent) : AccountScreenState(Selector::Keep, parent) {
    setLoading(true);
}

QString PromotionScreenState::title() const {
    return QStringLiteral("Продвижение: ") + rules::cutTitle(ListingHeader::of(m_item).barTitle, 30);
}

QVariantMap PromotionScreenState::header() const {
    const ListingHeader h = ListingHeader::of(m_item);
    return {{QStringLiteral("title"), h.title},
            {QStringLiteral("priceText"), h.priceText},
            {QStringLiteral("statusLabel"), h.statusLabel},
            {QStringLiteral("statusColour"), h.statusColour},
            {QStringLiteral("statusIcon"), h.statusIcon}};
}

// Stateless, so QML can call it per row. Empty name and description get placeholders, and
// durationText is empty unless duration is positive, e.g. duration 0 gives "".
QVariantMap PromotionScreenState::shownOffer(const QVariantMap& offer) {
    const QString name = offer.value(QStringLiteral("name")).toString();
    const QString description = offer.value(QStringLiteral("description")).toString();
    return {{QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Промо-акция") : name},
            {QStringLiteral("description"),
             description.isEmpty() ? QStringLiteral("Описание недоступно") : description},
            {QStringLiteral("price"), rules::plainNumber(offer.value(QStringLiteral("price")))},
            {QStringLiteral("duration"), rules::plainNumber(offer.value(QStringLiteral("duration")))},
            {QStringLiteral("priceText"), rules::rublesOf(offer.value(QStringLiteral("price")))},
            {QStringLiteral("durationText"),
             offer.value(QStringLiteral("duration")).toLongLong() > 0
                 ? rules::daysText(offer.value(QStringLiteral("duration")).toLongLong())
                 : QString()}};
}

// False with no selection or an index out of range; otherwise the raw id QVariants are compared.
bool PromotionScreenState::isSelected(int index) const {
    if (!m_selected || index < 0 || index >= m_offers.size())
        return false;
    // Offers without an id count as having equal ids.
    return m_offers[index].toMap().value(QStringLiteral("id")) == m_selected->value(QStringLiteral("id"));
}

// A linear scan that returns the first match, since equal ids can repeat.
int PromotionScreenState::selectedIndex() const {
    for (int i = 0; i < m_offers.size(); ++i)
        if (isSelected(i))
            return i;
    return -1;
}

QVariantMap PromotionScreenState::selected() const {
    return m_selected ? shownOffer(*m_selected) : QVariantMap();
}

// Returns early when beginStart refuses. The route's item is published before loading so the
// header shows at once.
void PromotionScreenState::start(const QVariantMap& args) {
    if (!beginStart())
        return;
    m_item = args.value(QStringLiteral("item")).toMap();
    Q_EMIT itemChanged();
    resolveAndLoad(args.value(QStringLiteral("account")).toString());
}

QCoro::Task<> PromotionScreenState::_findListing() {
    // Opened by location: the title, price and status come from the listings already read,
    // else from the items list, so the confirmation names the listing.
    if (!listingLookup::needsLookup(m_item))
        co_return;
    // The lookup may outlive the screen; self becomes null then, and the result is dropped.
    QPointer<PromotionScreenState> self = guard(this);
    try {
        std::optional<QVariantMap> found = co_await listingLookup::find(clientId(), itemId());
        if (self && found) {
            m_item = std::move(*found);
            Q_EMIT itemChanged();
        }
    } catch (...) {
        console::line(QStringLiteral("Не удалось найти объявление: ") + currentErrorText());
    }
}

void PromotionScreenState::reload() {
    reloadAccount();
}

void PromotionScreenState::select(int index) {
    if (index < 0 || index >= m_offers.size())
        return;
    m_selected = m_offers[index].toMap();
    Q_EMIT selectionChanged();
}

void PromotionScreenState::setApplying(bool value) {
    if (value == m_applying)
        return;
    m_applying = value;
    Q_EMIT applyingChanged();
}

QCoro::Task<> PromotionScreenState::_loadAvailablePromotions() {
    QPointer<PromotionScreenState> self = guard(this);
    // Each load takes a new serial. After every await, a load whose serial is no longer current
    // drops its results, so the latest reload wins.
    const int serial = ++m_loadSerial;
    setLoading(true);
    setError(std::nullopt);
    co_await _findListing();
    if (!self || serial != m_loadSerial)
        co_return;
    try {
        // Read after _findListing, which may have replaced m_item with the looked-up record.
        const qint64 itemId = m_item.value(QStringLiteral("id")).toLongLong();
        const std::function<QCoro::Task<QVariantList>(Session)> fetch = [itemId](Session s) {
            return avito::fetchPromotionOffers(s.token, s.userId, itemId);
        };
        QVariantList offers =
            co_await AccountSessions::instance().withSession<QVariantList>(clientId(), fetch);
        if (!self || serial != m_loadSerial)
            co_return;
        m_offers = std::move(offers);
        Q_EMIT offersChanged();
        // Also emitted because selectedIndex and isSelected depend on m_offers, while m_selected
        // itself is kept.
        Q_EMIT selectionChanged();
        setLoading(false);
        // A purchase of this listing left unsettled by a screen closed meanwhile keeps waiting here.
        if (m_pendingSlug.isEmpty()) {
            // The empty slug makes a prefix matching this account's purchases of this listing
            // only. The first match is taken, its slug is the key's remainder, and one check is
            // made without waiting. The task is not awaited.
            const QString prefix = purchaseKey(clientId(), itemId, QString());
            for (auto it = unsettledPurchases().cbegin(); it != unsettledPurchases().cend(); ++it) {
                if (!it.key().startsWith(prefix))
                    continue;
                m_pendingSlug = it.key().mid(prefix.size());
                m_pendingSince = it.value();
                setPurchase(Purchase::Unknown, QStringLiteral("Статус покупки неизвестен"));
                _settlePurchase(1);
                break;
            }
        }
        // Not awaited: the applied services arrive after the offers are already shown.
        _loadApplied();
    } catch (...) {
        // Read inside the handler, before the serial check, while the exception is current.
        const QString error = currentErrorText();
        if (!self || serial != m_loadSerial)
            co_return;
        console::line(QStringLiteral("Ошибка загрузки промо-акций: ") + error);
        setError(error);
        setLoading(false);
    }
}

qint64 PromotionScreenState::itemId() const {
    return m_item.value(QStringLiteral("id")).toLongLong();
}

// False while a purchase is in any state but None, whichever offer it was for, and while one is
// being sent.
bool PromotionScreenState::canApply() const {
    if (!m_selected || m_applying || m_purchase != Purchase::None)
        return false;
    return true;
}

void PromotionScreenState::setPurchase(Purchase state, const QString& notice) {
    // Emits only when the state or the notice actually changes.
    if (state == m_purchase && notice == m_purchaseNotice)
        return;
    m_purchase = state;
    m_purchaseNotice = notice;
    Q_EMIT purchaseChanged();
}

void PromotionScreenState::requestApply() {
    // m_confirming blocks a second request while the balance is still being read.
    if (!canApply() || m_confirming)
        return;
    _prepareConfirmation();
}

QCoro::Task<> PromotionScreenState::_prepareConfirmation() {
    QPointer<PromotionScreenState> self = guard(this);
    m_confirming = true;
    std::optional<double> balance;
    try {
        const std::function<QCoro::Task<double>(Session)> fetch = [](Session s) {
            return avito::fetchBalance(s.token, s.userId);
        };
        balance = co_await AccountSessions::instance().withSession<double>(clientId(), fetch);
    } catch (...) {
        // The confirmation still names the offer and its price; the balance is then unknown.
        console::line(QStringLiteral("Не удалось получить баланс: ") + currentErrorText());
    }
    if (!self)
        co_return;
    m_confirming = false;
    // Checked again because the selection or purchase state may have changed during the balance
    // read.
    if (!m_selected || !canApply())
        co_return;
    const QVariantMap shown = shownOffer(*m_selected);
    const ListingHeader h = ListingHeader::of(m_item);
    // With a balance of 20000 and a price of 15000.5, the balance after is
    // rublesWithKopecks(4999.5). Without a balance, both texts are empty.
    const double price = m_selected->value(QStringLiteral("price")).toDouble();
    Q_EMIT confirmationNeeded(
        shown.value(QStringLiteral("name")).toString(), shown.value(QStringLiteral("priceText")).toString(),
        balance ? rules::rublesWithKopecks(*balance) : QString(),
        h.title + QStringLiteral(", ") + h.priceText, shown.value(QStringLiteral("durationText")).toString(),
        balance ? rules::rublesWithKopecks(*balance - price) : QString());
}

// No check here; _applyPromotion re-checks canApply itself.
void PromotionScreenState::confirmApply() {
    _applyPromotion();
}

void PromotionScreenState::settle() {
    if (m_purchase == Purchase::Unknown)
        _settlePurchase(1);
}

QCoro::Task<> PromotionScreenState::_applyPromotion() {
    if (!m_selected || !canApply())
        co_return;
    QPointer<PromotionScreenState> self = guard(this);
    const QString account = clientId();
    const qint64 id = itemId();
    const QString slug = m_selected->value(QStringLiteral("id")).toString();
    m_pendingSlug = slug;
    m_pendingSince = QDateTime::currentDateTimeUtc();
    // Unsettled until the answer says otherwise: a screen opened meanwhile does not offer it.
    unsettledPurchases().insert(purchaseKey(account, id, slug), m_pendingSince);
    setApplying(true);
    setPurchase(Purchase::Applying, QString());
    avito::PurchaseResult result;
    try {
        const std::function<QCoro::Task<avito::PurchaseResult>(Session)> apply = [id, slug](Session s) {
            return avito::applyPromotion(s.token, id, slug);
        };
        result = co_await AccountSessions::instance().withSession<avito::PurchaseResult>(
            account, apply, AccountSessions::Effect::Once);
    } catch (...) {
        // No session, or the token refused twice: nothing was bought.
        result = avito::PurchaseResult{avito::PurchaseOutcome::Failed, currentErrorText(), 0};
    }
    // Only an Unknown outcome stays in the table, so a later screen opening resumes settling it.
    if (result.outcome != avito::PurchaseOutcome::Unknown)
        unsettledPurchases().remove(purchaseKey(account, id, slug));
    // Logged before the self check so the outcome is recorded even if the screen has closed.
    switch (result.outcome) {
    case avito::PurchaseOutcome::Applied:
        console::line(QStringLiteral("✅ Промо-акция применена: ") + slug);
        break;
    case avito::PurchaseOutcome::Failed:
        console::line(QStringLiteral("Ошибка применения промо-акции: ") + result.error);
        break;
    case avito::PurchaseOutcome::Unknown:
        console::line(QStringLiteral("⚠️ Статус покупки неизвестен: ") +
                      result.error);
        break;
    }
    if (!self)
        co_return;
    setApplying(false);
    switch (result.outcome) {
    case avito::PurchaseOutcome::Applied:
        purchaseApplied();
        co_return;
    case avito::PurchaseOutcome::Failed:
        // A failure frees the offer at once for another try.
        m_pendingSlug.clear();
        setPurchase(Purchase::None, QString());
        MessageBar::instance().show(QStringLiteral("Ошибка применения промо-акции: ") + result.error,
                                    messageColors::kError);
        co_return;
    case avito::PurchaseOutcome::Unknown:
        setPurchase(Purchase::Unknown, QStringLiteral("Статус покупки неизвестен"));
        MessageBar::instance().show(QStringLiteral("Статус покупки неизвестен: проверяем историю кошелька"),
                                    messageColors::kError);
        // Up to kSettleChecks (3) checks, kSettleInterval apart as scaled by timing::scaled.
        co_await _settlePurchase(kSettleChecks);
        co_return;
    }
}

// Clears the selection and reloads everything, which also refreshes the applied services through
// _loadAvailablePromotions.
void PromotionScreenState::purchaseApplied() {
    m_pendingSlug.clear();
    m_selected.reset();
    Q_EMIT selectionChanged();
    setPurchase(Purchase::None, QString());
    MessageBar::instance().show(QStringLiteral("Промо-акция применена"), messageColors::kSuccess);
    _loadAvailablePromotions();
}

QCoro::Task<> PromotionScreenState::_settlePurchase(int checksLeft) {
    // Does nothing with nothing pending or while a check is already running, so a repeated
    // "Проверить снова" is ignored.
    if (m_pendingSlug.isEmpty() || m_purchase == Purchase::Settling)
        co_return;
    QPointer<PromotionScreenState> self = guard(this);
    const QString account = clientId();
    const qint64 id = itemId();
    const QString slug = m_pendingSlug;
    // Searches from before the send time: a purchase sent at 12:00:00 is looked for from 11:55:00,
    // allowing for the peer's clock lagging.
    const QDateTime since = m_pendingSince.addSecs(-kClockMarginSecs);
    // Each pass reads the applied services first and the wallet history only when the slug is
    // absent. found stays empty when the read threw.
    for (; checksLeft > 0; --checksLeft) {
        setPurchase(Purchase::Settling,
                    QStringLiteral("Статус покупки неизвестен: проверяем историю кошелька"));
        std::optional<bool> found;
        try {
            const std::function<QCoro::Task<bool>(Session)> read = [id, slug,
                                                                    since](Session s) -> QCoro::Task<bool> {
                const QStringList applied = co_await avito::fetchAppliedServices(s.token, s.userId, id);
                if (applied.contains(slug))
                    co_return true;
                const bool inHistory = co_await avito::purchaseInHistory(s.token, id, since);
                co_return inHistory;
            };
            found = co_await AccountSessions::instance().withSession<bool>(account, read);
        } catch (...) {
            console::line(QStringLiteral("❌ Не удалось проверить покупку: ") + currentErrorText());
        }
        if (!self)
            co_return;
        // The table entry stays, so settle or a reopened screen can try again.
        if (!found) {
            // Unreadable now: it stays unsettled until the seller asks again.
            setPurchase(Purchase::Unknown,
                        QStringLiteral("Статус покупки неизвестен: не удалось проверить историю кошелька"));
            co_return;
        }
        if (*found) {
            unsettledPurchases().remove(purchaseKey(account, id, slug));
            console::line(QStringLiteral("✅ Покупка найдена в истории: ") + slug);
            purchaseApplied();
            co_return;
        }
        // Waits only between checks, so three checks mean two waits.
        if (checksLeft > 1) {
            setPurchase(Purchase::Unknown,
                        QStringLiteral("Статус покупки неизвестен: покупка пока не видна"));
            co_await QCoro::sleepFor(timing::scaled(kSettleInterval));
            if (!self)
                co_return;
        }
    }
    // Every check saw nothing: the purchase counts as not made, and the offer may be bought again.
    unsettledPurchases().remove(purchaseKey(account, id, slug));
    m_pendingSlug.clear();
    setPurchase(Purchase::None, QString());
    console::line(QStringLiteral("Покупка не найдена в истории кошелька: ") + slug);
    MessageBar::instance().show(
        QStringLiteral("Покупка не найдена в истории кошелька: промо-акцию можно применить снова"),
        messageColors::kError);
}

// A failure is only logged and keeps the previous m_applied.
QCoro::Task<> PromotionScreenState::_loadApplied() {
    QPointer<PromotionScreenState> self = guard(this);
    const qint64 id = itemId();
    QStringList applied;
    try {
        const std::function<QCoro::Task<QStringList>(Session)> read = [id](Session s) {
            return avito::fetchAppliedServices(s.token, s.userId, id);
        };
        applied = co_await AccountSessions::instance().withSession<QStringList>(clientId(), read);
    } catch (...) {
        // Only informative: the offers stand without it.
        console::line(QStringLiteral("Не удалось получить применённые услуги: ") + currentErrorText());
        co_return;
    }
    if (!self)
        co_return;
    QStringList names;
    // Each slug becomes the matching offer's shown name, or stays as the slug when no offer
    // matches. Duplicate names are kept once.
    for (const QString& slug : std::as_const(applied)) {
        QString name = slug;
        for (const QVariant& offer : std::as_const(m_offers)) {
            const QVariantMap o = offer.toMap();
            if (o.value(QStringLiteral("id")).toString() == slug)
                name = shownOffer(o).value(QStringLiteral("name")).toString();
        }
        if (!names.contains(name))
            names.append(name);
    }
    // Emits only when the list of names changed.
    if (names != m_applied) {
        m_applied = names;
        Q_EMIT appliedChanged();
    }
}
