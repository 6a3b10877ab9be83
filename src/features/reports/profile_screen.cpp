/*
 * Loads the account user's profile, the wallet balance and the last week's operations into one
 * Values record and formats it for the profile page. The fetch makes the profile, balance and
 * operations requests one after another. The show step stores the result through setValues, which
 * signals the page. texts gives every missing value a fallback, so the page reads the same before
 * the first load as after a load with gaps.
 */
#include "profile_screen.h"

#include "core/avito/auth_api.h"
#include "core/avito/wallet_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/report_rules.h"
#include "services/account_sessions.h"
#include "wallet_view.h"

#include <QPointer>

namespace {

// An empty string counts as missing, so it gets the same fallback text as an absent field.
std::optional<QString> nonEmpty(std::optional<QString> text) {
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// Parameters, not captures: the coroutine's frame keeps its own copies.
QCoro::Task<UserProfileScreenState::Values> loadProfile(Session s, QString cacheFile, QDateTime from,
                                                        QDateTime at,
                                                        std::function<void(int, int)> progress) {
    UserProfileScreenState::Values v;
    // Asks with the session token alone; the wallet requests below also pass the user id.
    const boost::json::object profile = co_await avito::getUserInfo(s.token);
    v.name = nonEmpty(json::stringAt(profile, "name"));
    v.id = nonEmpty(json::idTextAt(profile, "id"));
    v.email = nonEmpty(json::stringAt(profile, "email"));
    v.phone = nonEmpty(json::idTextAt(profile, "phone"));
    const avito::Balance balance = co_await avito::fetchWalletBalance(s.token, s.userId);
    v.realBalance = balance.real;
    v.bonusBalance = balance.bonus;
    // All three balance values come from the one balance response and are set together.
    v.totalBalance = balance.real + balance.bonus;
    const QList<QJsonObject> ops =
        co_await avito::fetchOperations(s.token, s.userId, cacheFile, from, at, progress);
    // Only the count and the spent totals are kept; the operations themselves are not stored on
    // the screen.
    const avito::OperationsSummary summary = avito::summarize(ops);
    v.weekOperations = summary.totalOperations;
    v.weekSpent = summary.totalAmountTotal;
    v.weekSpentRub = summary.spentRub;
    v.weekSpentBonus = summary.spentBonus;
    co_return v;
}

} // namespace

UserProfileScreenState::UserProfileScreenState(QObject* parent) : WalletScreenState(parent) {}

QVariantMap UserProfileScreenState::profile() const {
    return texts(m_values);
}

QVariantMap UserProfileScreenState::texts(const Values& v) {
    const auto money = [](const std::optional<double>& amount) {
        // A missing amount shows as the money text of zero, not as a dash.
        return rules::moneyText(amount.value_or(0.0));
    };
    // Missing text fields read as "Не указано" or "Не указан"; the id line keeps its "ID: " prefix
    // either way.
    return {{QStringLiteral("name"), v.name.value_or(QStringLiteral("Не указано"))},
            {QStringLiteral("idLine"), QStringLiteral("ID: ") + v.id.value_or(QStringLiteral("Не указан"))},
            {QStringLiteral("email"), v.email.value_or(QStringLiteral("Не указан"))},
            {QStringLiteral("phone"), v.phone.value_or(QStringLiteral("Не указан"))},
            {QStringLiteral("totalBalance"), money(v.totalBalance)},
            {QStringLiteral("realBalance"), money(v.realBalance)},
            {QStringLiteral("bonusBalance"), money(v.bonusBalance)},
            {QStringLiteral("weekOperations"), QString::number(v.weekOperations.value_or(0))},
            {QStringLiteral("weekSpent"), money(v.weekSpent)},
            {QStringLiteral("weekSpentRub"), money(v.weekSpentRub)},
            {QStringLiteral("weekSpentBonus"), money(v.weekSpentBonus)}};
}

void UserProfileScreenState::setValues(const Values& values) {
    // The whole record is replaced, so a value missing from this load clears the one shown before.
    m_values = values;
    // Emitted even when the values are unchanged.
    Q_EMIT profileChanged();
}

QCoro::Task<> UserProfileScreenState::_loadUserData() {
    QPointer<UserProfileScreenState> self = guard(this);
    const int serial = beginLoad();
    const QDateTime at = now();
    // Always the week ending at the load instant; there is no period choice here, unlike the
    // analytics screen.
    const QDateTime from = avito::walletPeriodStart(avito::WalletPeriod::Week, at);
    const QString cacheFile = avito::operationsCacheFile(clientId());
    // Progress is shown only while this load is still current and the total is positive.
    const std::function<void(int, int)> progress = [self, serial](int asked, int total) {
        if (self && self->isCurrent(serial) && total > 0)
            self->setProgressText(walletView::progressText(asked, total));
    };
    const std::function<QCoro::Task<Values>(Session)> fetch = [cacheFile, from, at, progress](Session s) {
        return loadProfile(s, cacheFile, from, at, progress);
    };
    const std::function<void(Values)> show = [this](Values values) { setValues(values); };
    co_await request<Values>(serial, fetch, show, QStringLiteral("❌ Ошибка загрузки профиля: "));
}
