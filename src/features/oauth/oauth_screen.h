#pragma once

#include "oauth_service.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The personal-authorization screen's state: the address to open, the pasted code, the
// exchange and its error. It closes itself with the token set (its JSON form) as the
// screen's result; the hub records it on the account.
class OAuthScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString authorizationUrl READ authorizationUrl CONSTANT)
    Q_PROPERTY(QString codeText READ codeText WRITE setCodeText NOTIFY codeTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
public:
    explicit OAuthScreenState(QObject* parent = nullptr);

    QString authorizationUrl() const { return m_authorizationUrl; }
    QString codeText() const { return m_codeText; }
    void setCodeText(const QString& text);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; } // empty: no error card
    const OAuthService& service() const { return m_service; }

    Q_INVOKABLE void copyUrl();
    Q_INVOKABLE void openBrowser();
    Q_INVOKABLE void exchangeCode();

    QCoro::Task<> _exchangeCode();

Q_SIGNALS:
    void codeTextChanged();
    void busyChanged();
    void errorTextChanged();

private:
    void setBusy(bool value);
    void setErrorText(const QString& text);

    OAuthService m_service;
    QString m_authorizationUrl;
    QString m_codeText;
    bool m_busy = false;
    QString m_errorText;
};
