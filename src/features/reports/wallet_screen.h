#pragma once

#include "features/common/account_screen_state.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The base of the screens that show one stored account's wallet; the account follows the
// title bar's selector.
class WalletScreenState : public AccountScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the wallet screens")
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY waitingTextChanged)
public:
    explicit WalletScreenState(QObject* parent = nullptr);

    QString progressText() const { return m_progressText; }
    QString waitingText() const { return m_waitingText; }

    // Takes "account" (optional) and loads.
    Q_INVOKABLE void start(const QVariantMap& args);
    // The refresh and "Повторить" buttons.
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void progressTextChanged();
    void waitingTextChanged();

protected:
    bool isEmpty() const override { return noAccount(); }
    // Loads the account's data; runs on every reload. Implementations take a serial with
    // beginLoad() and read with request().
    virtual QCoro::Task<> load() = 0;
    QCoro::Task<> loadAccount() override { return load(); }
    // The wait and the progress belong to one load.
    void loadEdge() override {
        setWaitingText(QString());
        setProgressText(QString());
    }
    void setProgressText(const QString& text);

private:
    void setWaitingText(const QString& text);

    QString m_progressText;
    QString m_waitingText;
};
