#pragma once

#include "oauth_service.h"

#include "core/oauth/oauth_token.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The personal-authorization screen's state: the address to open, the pasted code, the
// exchange and its error. A token set is recorded on the screen's account only when the
// token's own user is the account's user; then the screen closes itself with the token set
// (its JSON form) as its result, at once when its page is on top, else when it is shown
// again (a notification may have opened a chat over it meanwhile).
class OAuthScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString authorizationUrl READ authorizationUrl CONSTANT)
    Q_PROPERTY(QString codeText READ codeText WRITE setCodeText NOTIFY codeTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // The client id of the account being authorized.
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    // The view tells whether its page is the top one; a finished authorization waits for it.
    Q_PROPERTY(bool frontmost READ frontmost WRITE setFrontmost NOTIFY frontmostChanged)
public:
    explicit OAuthScreenState(QObject* parent = nullptr);
    ~OAuthScreenState() override;

    QString authorizationUrl() const { return m_authorizationUrl; }
    QString codeText() const { return m_codeText; }
    void setCodeText(const QString& text);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; } // empty: no error card
    const OAuthService& service() const { return m_service; }
    QString account() const { return m_account; }
    void setAccount(const QString& clientId);
    bool frontmost() const { return m_frontmost; }
    void setFrontmost(bool frontmost);

    Q_INVOKABLE void copyUrl();
    Q_INVOKABLE void openBrowser();
    Q_INVOKABLE void exchangeCode();

    QCoro::Task<> _exchangeCode();

Q_SIGNALS:
    void codeTextChanged();
    void busyChanged();
    void errorTextChanged();
    void accountChanged();
    void frontmostChanged();

private:
    void setBusy(bool value);
    void setErrorText(const QString& text);
    // Closes the page with the result once it is the top one.
    void finish(QVariantMap result);

    OAuthService m_service;
    QString m_authorizationUrl;
    QString m_codeText;
    bool m_busy = false;
    QString m_errorText;
    QString m_account;
    bool m_frontmost = true;
    std::optional<QVariantMap> m_result; // recorded, the page not closed yet
    // A token set whose code is spent but whose user could not be asked yet: the next press
    // asks again instead of sending the spent code.
    std::optional<OAuthToken> m_unchecked;
    QString m_uncheckedCode;
};
