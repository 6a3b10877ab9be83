#include "wallet_screen.h"

#include "core/console.h"
#include "core/network.h"
#include "services/account_registry.h"

#include <QPointer>
#include <QTimer>

WalletScreenState::WalletScreenState(QObject* parent) : ScreenState(parent) {
    connect(&RateLimitNotifier::instance(), &RateLimitNotifier::rateLimited, this, [this](int seconds) {
        if (loading())
            setWaitingText(RateLimitNotifier::text(seconds));
    });
}

void WalletScreenState::start(const QVariantMap& args) {
    if (!beginStart())
        return;
    setLoading(true);
    resolveAndLoad(args.value(QStringLiteral("account")).toString());
}

QCoro::Task<> WalletScreenState::resolveAndLoad(QString asked) {
    QPointer<WalletScreenState> self = guard(this);
    co_await AccountRegistry::instance().ensureLoaded();
    if (!self)
        co_return;
    AccountRegistry& registry = AccountRegistry::instance();
    m_clientId = registry.resolve(asked);
    m_accountResolved = true;
    if (!m_clientId.isEmpty() && registry.currentClientId() != m_clientId)
        registry.setCurrentClientId(m_clientId);
    // The title bar's account selector changes the registry's current account.
    connect(&registry, &AccountRegistry::currentChanged, this, &WalletScreenState::followCurrentAccount);
    Q_EMIT accountChanged();
    if (m_clientId.isEmpty()) {
        setLoading(false);
        refreshBody();
        co_return;
    }
    co_await load();
}

void WalletScreenState::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (m_shown && m_accountResolved)
        followCurrentAccount();
}

void WalletScreenState::followCurrentAccount() {
    // Looked at once the event loop turns: a page being replaced learns it only then.
    QTimer::singleShot(0, this, [this] {
        if (m_shown && m_accountResolved)
            followNow();
    });
}

void WalletScreenState::followNow() {
    const QString current = AccountRegistry::instance().currentClientId();
    if (current == m_clientId)
        return;
    m_clientId = current;
    Q_EMIT accountChanged();
    reload();
}

void WalletScreenState::reload() {
    if (!m_accountResolved)
        return;
    if (m_clientId.isEmpty()) {
        ++m_loadSerial;
        setLoading(false);
        refreshBody();
        return;
    }
    load();
}

int WalletScreenState::beginLoad() {
    setLoading(true);
    setError(std::nullopt);
    setWaitingText(QString());
    setProgressText(QString());
    return ++m_loadSerial;
}

void WalletScreenState::finishLoad(std::optional<QString> error) {
    setError(std::move(error));
    setWaitingText(QString());
    setProgressText(QString());
    setLoading(false);
    refreshBody();
}

void WalletScreenState::setProgressText(const QString& text) {
    if (text == m_progressText)
        return;
    m_progressText = text;
    Q_EMIT progressTextChanged();
}

void WalletScreenState::setWaitingText(const QString& text) {
    if (text == m_waitingText)
        return;
    m_waitingText = text;
    Q_EMIT waitingTextChanged();
}
