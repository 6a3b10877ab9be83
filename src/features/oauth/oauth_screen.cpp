#include "oauth_screen.h"

#include "core/exception.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "providers/url_launcher.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

OAuthScreenState::OAuthScreenState(QObject* parent) : QObject(parent) {
    // Made once per opening: the state stays the same until the screen closes.
    m_authorizationUrl = m_service.getAuthorizationUrl(oauth::scopes());
}

void OAuthScreenState::setCodeText(const QString& text) {
    if (text != m_codeText) {
        m_codeText = text;
        Q_EMIT codeTextChanged();
    }
}

void OAuthScreenState::setBusy(bool value) {
    if (value != m_busy) {
        m_busy = value;
        Q_EMIT busyChanged();
    }
}

void OAuthScreenState::setErrorText(const QString& text) {
    if (text != m_errorText) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
}

void OAuthScreenState::copyUrl() {
    if (m_authorizationUrl.isEmpty()) {
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(m_authorizationUrl);
    }
    MessageBar::instance().show(QStringLiteral("URL скопирован в буфер обмена"));
}

void OAuthScreenState::openBrowser() {
    if (m_authorizationUrl.isEmpty()) {
        return;
    }
    try {
        if (!urlLauncher::open(m_authorizationUrl)) {
            setErrorText(QStringLiteral("Не удалось открыть браузер"));
        }
    } catch (...) {
        setErrorText(QStringLiteral("Ошибка открытия браузера: ") + currentErrorText());
    }
}

void OAuthScreenState::exchangeCode() {
    _exchangeCode();
}

QCoro::Task<> OAuthScreenState::_exchangeCode() {
    if (m_busy) {
        co_return;
    }
    if (m_codeText.isEmpty()) {
        setErrorText(QStringLiteral("Введите код авторизации"));
        co_return;
    }
    // A pasted redirect address must answer this screen's own request.
    const std::optional<QString> code = m_service.codeFromInput(m_codeText.trimmed());
    if (!code) {
        setErrorText(QStringLiteral("Ошибка авторизации: ответ относится к другому запросу"));
        co_return;
    }
    QPointer<OAuthScreenState> self(this);
    setBusy(true);
    setErrorText(QString());
    QVariantMap result;
    QString failure;
    try {
        const OAuthToken token = co_await m_service.exchangeCodeForToken(*code);
        result = token.toVariantMap();
    } catch (...) {
        failure = QStringLiteral("Ошибка авторизации: ") + currentErrorText();
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        setErrorText(failure);
        setBusy(false);
        co_return;
    }
    // The hub waiting on this screen records the token set on the account.
    Router::instance().pop(result);
}
