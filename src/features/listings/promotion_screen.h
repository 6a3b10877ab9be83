#pragma once

#include "features/common/account_screen_state.h"

#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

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
public:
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

    Q_INVOKABLE void start(const QVariantMap& args);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void select(int index);
    // The apply button: reads the wallet, then asks for confirmation (confirmationNeeded).
    Q_INVOKABLE void requestApply();
    // "Подтвердить" in the confirmation.
    Q_INVOKABLE void confirmApply();

    QCoro::Task<> _loadAvailablePromotions();
    QCoro::Task<> _prepareConfirmation();
    QCoro::Task<> _applyPromotion();

    // An offer's shown values: "Промо-акция", "Описание недоступно", 0.
    static QVariantMap shownOffer(const QVariantMap& offer);
    Q_INVOKABLE QVariantMap offerShown(int index) const { return shownOffer(m_offers.value(index).toMap()); }

Q_SIGNALS:
    void itemChanged();
    void offersChanged();
    void selectionChanged();
    void applyingChanged();
    // The confirmation's texts; balance is "" when the wallet could not be read.
    void confirmationNeeded(const QString& name, const QString& price, const QString& balance);

protected:
    bool isEmpty() const override { return noAccount(); }
    QCoro::Task<> loadAccount() override { return _loadAvailablePromotions(); }

private:
    void setApplying(bool value);

    QVariantMap m_item;
    QVariantList m_offers;
    std::optional<QVariantMap> m_selected;
    bool m_applying = false;
    bool m_confirming = false;
    int m_loadSerial = 0;
};
