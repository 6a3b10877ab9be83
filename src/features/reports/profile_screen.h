#pragma once

#include "wallet_screen.h"

#include <QDateTime>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// Who the account's user is (name, id, e-mail, phone), the wallet balance and the last
// week's operations in figures. Every value has a text shown while it is missing.
class UserProfileScreenState : public WalletScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY profileChanged)
public:
    // The values as the data source delivers them; a missing one stays empty.
    struct Values {
        std::optional<QString> name, id, email, phone;
        std::optional<double> totalBalance, realBalance, bonusBalance;
        std::optional<int> weekOperations;
        std::optional<double> weekSpent, weekSpentRub, weekSpentBonus;
    };

    explicit UserProfileScreenState(QObject* parent = nullptr);

    // The texts the page shows, each with its fallback.
    QVariantMap profile() const;
    static QVariantMap texts(const Values& values);
    void setValues(const Values& values);

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void profileChanged();

protected:
    QCoro::Task<> load() override { return _loadUserData(); }

private:
    QCoro::Task<> _loadUserData();
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    Values m_values;
    std::function<QDateTime()> m_clock;
};
