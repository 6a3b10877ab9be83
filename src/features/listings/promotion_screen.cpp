#include "promotion_screen.h"

#include "core/avito/items_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/listing_rules.h"
#include "listing_header.h"
#include "providers/message_bar.h"
#include "services/account_sessions.h"

#include <QColor>
#include <QPointer>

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

QVariantMap PromotionScreenState::shownOffer(const QVariantMap& offer) {
    const QString name = offer.value(QStringLiteral("name")).toString();
    const QString description = offer.value(QStringLiteral("description")).toString();
    return {{QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Промо-акция") : name},
            {QStringLiteral("description"),
             description.isEmpty() ? QStringLiteral("Описание недоступно") : description},
            {QStringLiteral("price"), rules::plainNumber(offer.value(QStringLiteral("price")))},
            {QStringLiteral("duration"), rules::plainNumber(offer.value(QStringLiteral("duration")))}};
}

bool PromotionScreenState::isSelected(int index) const {
    if (!m_selected || index < 0 || index >= m_offers.size())
        return false;
    // Offers without an id count as having equal ids.
    return m_offers[index].toMap().value(QStringLiteral("id")) == m_selected->value(QStringLiteral("id"));
}

int PromotionScreenState::selectedIndex() const {
    for (int i = 0; i < m_offers.size(); ++i)
        if (isSelected(i))
            return i;
    return -1;
}

QVariantMap PromotionScreenState::selected() const {
    return m_selected ? shownOffer(*m_selected) : QVariantMap();
}

void PromotionScreenState::start(const QVariantMap& args) {
    if (!beginStart())
        return;
    m_item = args.value(QStringLiteral("item")).toMap();
    Q_EMIT itemChanged();
    resolveAndLoad(args.value(QStringLiteral("account")).toString());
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
    const int serial = ++m_loadSerial;
    setLoading(true);
    setError(std::nullopt);
    try {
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
        Q_EMIT selectionChanged();
        setLoading(false);
    } catch (...) {
        const QString error = currentErrorText();
        if (!self || serial != m_loadSerial)
            co_return;
        console::line(QStringLiteral("Ошибка загрузки промо-акций: ") + error);
        setError(error);
        setLoading(false);
    }
}

void PromotionScreenState::requestApply() {
    if (!m_selected || m_applying || m_confirming)
        return;
    _prepareConfirmation();
}

QCoro::Task<> PromotionScreenState::_prepareConfirmation() {
    QPointer<PromotionScreenState> self = guard(this);
    m_confirming = true;
    QString balance;
    try {
        const std::function<QCoro::Task<double>(Session)> fetch = [](Session s) {
            return avito::fetchBalance(s.token, s.userId);
        };
        const double real = co_await AccountSessions::instance().withSession<double>(clientId(), fetch);
        balance = rules::plainNumber(QVariant(real)) + QStringLiteral(" ₽");
    } catch (...) {
        // The confirmation still names the offer and its price; the balance is then unknown.
        console::line(QStringLiteral("Не удалось получить баланс: ") + currentErrorText());
    }
    if (!self)
        co_return;
    m_confirming = false;
    if (!m_selected)
        co_return;
    const QVariantMap shown = shownOffer(*m_selected);
    Q_EMIT confirmationNeeded(shown.value(QStringLiteral("name")).toString(),
                              shown.value(QStringLiteral("price")).toString() + QStringLiteral(" ₽"),
                              balance);
}

void PromotionScreenState::confirmApply() {
    _applyPromotion();
}

QCoro::Task<> PromotionScreenState::_applyPromotion() {
    if (!m_selected || m_applying)
        co_return;
    QPointer<PromotionScreenState> self = guard(this);
    setApplying(true);
    const qint64 itemId = m_item.value(QStringLiteral("id")).toLongLong();
    const QString slug = m_selected->value(QStringLiteral("id")).toString();
    bool applied = false;
    try {
        const std::function<QCoro::Task<bool>(Session)> apply = [itemId,
                                                                 slug](Session s) -> QCoro::Task<bool> {
            co_await avito::applyPromotion(s.token, itemId, slug);
            co_return true;
        };
        applied = co_await AccountSessions::instance().withSession<bool>(clientId(), apply);
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("Ошибка применения промо-акции: ") + error);
        if (self)
            MessageBar::instance().show(QStringLiteral("Ошибка применения промо-акции: ") + error,
                                        messageColors::kError);
    }
    if (!self)
        co_return;
    setApplying(false);
    if (applied) {
        MessageBar::instance().show(QStringLiteral("Промо-акция применена"), messageColors::kSuccess);
        co_await _loadAvailablePromotions();
    }
}
