#pragma once

#include "features/common/screen_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The base of the screens that show one stored account's wallet: the account comes from
// "?account=", else the registry's current one, and follows the title bar's selector.
class WalletScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the wallet screens")
    Q_PROPERTY(QString account READ account NOTIFY accountChanged)
    Q_PROPERTY(bool noAccount READ noAccount NOTIFY accountChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY waitingTextChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
public:
    explicit WalletScreenState(QObject* parent = nullptr);

    QString account() const { return m_clientId; }
    bool noAccount() const { return m_accountResolved && m_clientId.isEmpty(); }
    QString progressText() const { return m_progressText; }
    QString waitingText() const { return m_waitingText; }
    // The page is the one on top. A page being left does not follow the account selector:
    // the screen that replaces it may choose another account while it is created.
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    // Takes "account" (optional) and loads.
    Q_INVOKABLE void start(const QVariantMap& args);
    // The refresh and "Повторить" buttons.
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void accountChanged();
    void progressTextChanged();
    void waitingTextChanged();
    void shownChanged();

protected:
    bool isEmpty() const override { return noAccount(); }
    bool showsError() const override { return hasError() && !noAccount(); }
    // Loads the account's data; runs on every reload. Implementations take a serial with
    // beginLoad() and check it after each co_await with isCurrent().
    virtual QCoro::Task<> load() = 0;
    int beginLoad();
    bool isCurrent(int serial) const { return serial == m_loadSerial; }
    void finishLoad(std::optional<QString> error);
    void setProgressText(const QString& text);
    QString clientId() const { return m_clientId; }

private:
    QCoro::Task<> resolveAndLoad(QString asked);
    void followCurrentAccount();
    void followNow();
    void setWaitingText(const QString& text);

    QString m_clientId;
    bool m_accountResolved = false;
    QString m_progressText;
    QString m_waitingText;
    int m_loadSerial = 0;
    bool m_shown = true;
};
