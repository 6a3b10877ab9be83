#include "wallet_screen.h"

#include "core/network.h"

WalletScreenState::WalletScreenState(QObject* parent) : AccountScreenState(Selector::Follow, parent) {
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

void WalletScreenState::reload() {
    // With no account, a load still running is not current any more.
    if (noAccount())
        ++m_loadSerial;
    reloadAccount();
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
