/*
 * Runs the shared base of the wallet screens: start and reload pass the account to the common
 * account-screen logic, which calls the subclass's load(), and each text setter emits its signal
 * only when the text actually changes.
 */
#include "wallet_screen.h"

#include "core/network.h"

WalletScreenState::WalletScreenState(QObject* parent) : AccountScreenState(Selector::Follow, parent) {
    connect(&RateLimitNotifier::instance(), &RateLimitNotifier::rateLimited, this, [this](int seconds) {
        // A rate-limit notice is shown only while a load is running; loadEdge clears it when the
        // next load begins.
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

void WalletScreenState::reload() {
    reloadAccount();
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
