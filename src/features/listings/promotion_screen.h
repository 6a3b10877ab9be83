#pragma once

#include "features/common/account_screen_state.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The paid promotions on offer for one listing. Applying spends the seller's money, so it
// goes through a confirmation naming the offer, its price and the wallet's balance; only
// the confirmation applies.
class PromotionScreenState : public AccountScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    Q_PROPERTY(QVariant header READ headerValue NOTIFY itemChanged)
    Q_PROPERTY(QVariantList offers READ offers NOTIFY offersChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QVariant selected READ selectedValue NOTIFY selectionChanged)
    Q_PROPERTY(bool applying READ applying NOTIFY applyingChanged)
    Q_PROPERTY(Purchase purchase READ purchase NOTIFY purchaseChanged)
    Q_PROPERTY(QString purchaseNotice READ purchaseNotice NOTIFY purchaseChanged)
    Q_PROPERTY(bool canApply READ canApply NOTIFY purchaseChanged)
    Q_PROPERTY(QStringList appliedServices READ appliedServices NOTIFY appliedChanged)
    Q_PROPERTY(QString appliedText READ appliedText NOTIFY appliedChanged)
public:
    // Where the last confirmed purchase stands.
    enum class Purchase {
        None,     // nothing on its way
        Applying, // sent, no answer yet
        Unknown,  // sent, no clear answer: the same offer waits until it is settled
        Settling, // reading the listing and the wallet to settle it
    };
    Q_ENUM(Purchase)
    // A purchase whose outcome is unknown is read back this many times, this far apart,
    // before it counts as not made (the marketplace may show it a few minutes late).
    static constexpr int kSettleChecks = 3;
    static constexpr std::chrono::milliseconds kSettleInterval{30000};

    explicit PromotionScreenState(QObject* parent = nullptr);

    QString title() const;
    QVariantMap header() const;
    // For QML as a plain value: the view reads its members by name.
    QVariant headerValue() const { return header(); }
    QVariantList offers() const { return m_offers; }
    // The first offer whose id equals the selected one's; -1 with none.
    int selectedIndex() const;
    Q_INVOKABLE bool isSelected(int index) const;
    bool hasSelection() const { return m_selected.has_value(); }
    // The selected offer with its texts filled in (name, description, price, duration).
    QVariantMap selected() const;
    // For QML as a plain value: the view reads its members by name.
    QVariant selectedValue() const { return selected(); }
    bool applying() const { return m_applying; }
    Purchase purchase() const { return m_purchase; }
    QString purchaseNotice() const { return m_purchaseNotice; }
    // The selection may be bought: nothing on its way, and not the offer whose purchase is unsettled.
    bool canApply() const;
    // The names of the services the marketplace shows as applied to the listing.
    QStringList appliedServices() const { return m_applied; }
    // "Подключено: XL-объявление, Выделение цветом"; "" with none.
    QString appliedText() const {
        return m_applied.isEmpty() ? QString()
                                   : QStringLiteral("Подключено: ") + m_applied.join(QStringLiteral(", "));
    }

    Q_INVOKABLE void start(const QVariantMap& args);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void select(int index);
    // The apply button: reads the wallet, then asks for confirmation (confirmationNeeded).
    Q_INVOKABLE void requestApply();
    // "Подтвердить" in the confirmation.
    Q_INVOKABLE void confirmApply();
    // "Проверить снова": reads the listing and the wallet for an unsettled purchase.
    Q_INVOKABLE void settle();

    // An offer's shown values: "Промо-акция", "Описание недоступно", 0.
    static QVariantMap shownOffer(const QVariantMap& offer);
    Q_INVOKABLE QVariantMap offerShown(int index) const { return shownOffer(m_offers.value(index).toMap()); }

Q_SIGNALS:
    void itemChanged();
    void offersChanged();
    void selectionChanged();
    void applyingChanged();
    void purchaseChanged();
    void appliedChanged();
    // The confirmation's texts: the offer's name and price ("15 000,50 ₽"), the wallet's
    // balance ("" when it could not be read), the listing ("Диван угловой, 16 700 ₽"), the
    // duration ("7 дней", "" when unknown) and the balance after the purchase ("" unknown).
    void confirmationNeeded(const QString& name, const QString& price, const QString& balance,
                            const QString& listing, const QString& duration, const QString& balanceAfter);

protected:
    bool isEmpty() const override { return noAccount(); }
    QCoro::Task<> loadAccount() override { return _loadAvailablePromotions(); }

private:
    QCoro::Task<> _loadAvailablePromotions();
    QCoro::Task<> _prepareConfirmation();
    QCoro::Task<> _applyPromotion();
    QCoro::Task<> _settlePurchase(int checksLeft);
    QCoro::Task<> _loadApplied();
    QCoro::Task<> _findListing();
    void setApplying(bool value);
    void setPurchase(Purchase state, const QString& notice);
    void purchaseApplied();
    qint64 itemId() const;

    QVariantMap m_item;
    QVariantList m_offers;
    std::optional<QVariantMap> m_selected;
    bool m_applying = false;
    bool m_confirming = false;
    Purchase m_purchase = Purchase::None;
    QString m_purchaseNotice;
    QString m_pendingSlug; // the offer whose purchase is on its way or unsettled
    QDateTime m_pendingSince;
    QStringList m_applied;
    int m_loadSerial = 0;
};
