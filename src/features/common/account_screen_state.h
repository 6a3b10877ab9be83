#pragma once

#include "core/console.h"
#include "core/exception.h"
#include "screen_state.h"
#include "services/account_sessions.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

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

    // A load's serial: a newer load, a switch to another account or a reload without one
    // makes it stale, and a stale answer is dropped.
    int beginLoad();
    bool isCurrent(int serial) const { return serial == m_loadSerial; }
    // Ends the current load with its error (none: it succeeded).
    void endLoad(std::optional<QString> error);
    // Called as a load begins and ends (texts that belong to one load go here).
    virtual void loadEdge() {}
    // One read of the account's data for the load `serial`: the answer reaches `show` only while
    // the load is current and the screen open; a failure (of the read or of `show`) is written
    // to the console after `failureLine` and becomes the screen's error. Ends the load.
    // Pass named std::function objects: GCC 12 destroys a temporary made inside a co_await twice.
    template <typename T>
    QCoro::Task<> request(int serial, std::function<QCoro::Task<T>(Session)> read,
                          std::function<void(T)> show, QString failureLine);

    bool accountResolved() const { return m_resolved; }
    QString clientId() const { return m_clientId; }
    bool showsError() const override { return hasError() && !noAccount(); }

private:
    void followCurrentAccount();
    void showNoAccount();

    Selector m_selector;
    QString m_clientId;
    bool m_resolved = false;
    int m_loadSerial = 0;
};

template <typename T>
QCoro::Task<> AccountScreenState::request(int serial, std::function<QCoro::Task<T>(Session)> read,
                                          std::function<void(T)> show, QString failureLine) {
    QPointer<AccountScreenState> self(this);
    try {
        T answer = co_await AccountSessions::instance().withSession<T>(clientId(), read);
        if (!self || !isCurrent(serial))
            co_return;
        show(std::move(answer));
        endLoad(std::nullopt);
    } catch (...) {
        const QString error = currentErrorText();
        if (!self || !isCurrent(serial))
            co_return;
        console::line(failureLine + error);
        endLoad(error);
    }
}
