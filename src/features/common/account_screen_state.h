#pragma once

#include "screen_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// A screen that shows one stored account: the one its location names ("?account="), else
// the first stored one. It becomes the registry's current account, so the title bar's
// account selector shows it; a screen that follows the selector switches with it. With no
// stored account the screen shows its empty state, never an error.
class AccountScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the one-account screens")
    Q_PROPERTY(QString account READ account NOTIFY accountChanged)
    Q_PROPERTY(bool noAccount READ noAccount NOTIFY accountChanged)
public:
    QString account() const { return m_clientId; }
    bool noAccount() const { return m_resolved && m_clientId.isEmpty(); }

Q_SIGNALS:
    void accountChanged();

protected:
    enum class Selector {
        Follow, // the account selector switches the screen (the items and wallet screens)
        Keep,   // the screen stays with its account (chat statistics, a listing's statistics)
    };
    explicit AccountScreenState(Selector selector, QObject* parent = nullptr);

    // Waits for the stored accounts, settles the account and runs loadAccount() for it; with
    // none, shows the empty state.
    QCoro::Task<> resolveAndLoad(QString asked);
    // Reads the account's data; called once it is settled and after every switch.
    virtual QCoro::Task<> loadAccount() = 0;
    // The selector chose another account; what the old one showed goes before the new load.
    virtual void accountSwitched() {}
    // "Повторить" and reload: the account's data again, or the empty state with none.
    void reloadAccount();

    bool accountResolved() const { return m_resolved; }
    QString clientId() const { return m_clientId; }
    bool showsError() const override { return hasError() && !noAccount(); }

private:
    void followCurrentAccount();
    void showNoAccount();

    Selector m_selector;
    QString m_clientId;
    bool m_resolved = false;
};
