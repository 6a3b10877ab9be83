/*
 * Settles which stored account a screen shows and runs the derived screen's loads for it.
 * resolveAndLoad() must finish first: until then reloadAccount() does nothing. A serial ties each
 * load to the moment it began, and switches and account-less reloads raise it so late answers are
 * dropped.
 */
#include "account_screen_state.h"

#include "services/account_registry.h"

#include <QPointer>

AccountScreenState::AccountScreenState(Selector selector, QObject* parent)
    : ScreenState(parent), m_selector(selector) {}

QCoro::Task<> AccountScreenState::resolveAndLoad(QString asked) {
    // The guard is taken before waiting on the registry, since the screen may close meanwhile.
    QPointer<AccountScreenState> self = guard(this);
    AccountRegistry& registry = AccountRegistry::instance();
    co_await registry.ensureLoaded();
    if (!self)
        co_return;
    // An empty result leads to the empty state instead of a load.
    m_clientId = registry.resolve(asked);
    m_resolved = true;
    if (!m_clientId.isEmpty() && registry.currentClientId() != m_clientId)
        registry.setCurrentClientId(m_clientId);
    // Connected only after this screen set the current account itself, so that change does not
    // reach followCurrentAccount().
    if (m_selector == Selector::Follow)
        connect(&registry, &AccountRegistry::currentChanged, this, &AccountScreenState::followCurrentAccount);
    Q_EMIT accountChanged();
    if (m_clientId.isEmpty()) {
        showNoAccount();
        co_return;
    }
    co_await loadAccount();
}

void AccountScreenState::followCurrentAccount() {
    const QString current = AccountRegistry::instance().currentClientId();
    if (current == m_clientId)
        return;
    m_clientId = current;
    // What the old account's load brings is not shown for the new one.
    ++m_loadSerial;
    Q_EMIT accountChanged();
    accountSwitched();
    reloadAccount();
}

void AccountScreenState::reloadAccount() {
    if (!m_resolved)
        return;
    if (m_clientId.isEmpty()) {
        // With no account, a load still running is not current any more.
        ++m_loadSerial;
        showNoAccount();
        return;
    }
    loadAccount();
}

// Example: the serial is 3, so this load gets 4; a switch before its answer makes it 5, and
// isCurrent(4) then drops the answer.
int AccountScreenState::beginLoad() {
    setLoading(true);
    setError(std::nullopt);
    loadEdge();
    return ++m_loadSerial;
}

// The error is set while loading is still true, so the body goes from Loading straight to Error or
// List.
void AccountScreenState::endLoad(std::optional<QString> error) {
    setError(std::move(error));
    loadEdge();
    setLoading(false);
}

void AccountScreenState::showNoAccount() {
    setError(std::nullopt);
    setLoading(false);
    refreshBody();
}
