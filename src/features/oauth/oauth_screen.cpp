#include "oauth_screen.h"

#include "core/exception.h"
#include "personal_binding.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "providers/url_launcher.h"
#include "services/account_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

OAuthScreenState::OAuthScreenState(QObject* parent) : QObject(parent) {
    // Made once per opening: the state stays the same until the screen closes.
    m_authorizationUrl = m_service.getAuthorizationUrl(oauth::scopes());
}

OAuthScreenState::~OAuthScreenState() {
    // Recorded, but the page went with the stack before it was shown again: the hub that
    // asked will not hear it, so the seller is told here.
    if (m_result)
        MessageBar::instance().show(
            QStringLiteral("Персональная авторизация успешна! Теперь можно отправлять сообщения"));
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

void OAuthScreenState::setAccount(const QString& clientId) {
    if (clientId != m_account) {
        m_account = clientId;
        Q_EMIT accountChanged();
    }
}

void OAuthScreenState::setFrontmost(bool frontmost) {
    if (frontmost == m_frontmost)
        return;
    m_frontmost = frontmost;
    Q_EMIT frontmostChanged();
    if (m_frontmost && m_result) {
        // After the page stack has settled: it is still completing the transition that made
        // this page the top one.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_frontmost && m_result)
                    finish(*m_result);
            },
            Qt::QueuedConnection);
    }
}

void OAuthScreenState::finish(QVariantMap result) {
    if (!m_frontmost) {
        m_result = result;
        return;
    }
    // Taken by value: it may be the pending result, which is dropped here.
    m_result.reset();
    // The hub waiting on this screen shows the outcome.
    Router::instance().pop(result);
}

void OAuthScreenState::exchangeCode() {
    _exchangeCode();
}

QCoro::Task<> OAuthScreenState::_exchangeCode() {
    if (m_busy || m_result) {
        co_return;
    }
    if (m_codeText.isEmpty()) {
        setErrorText(QStringLiteral("Введите код авторизации"));
        co_return;
    }
    const QString input = m_codeText.trimmed();
    if (m_unchecked && input != m_uncheckedCode)
        m_unchecked.reset(); // another code: the unchecked token set is given up
    std::optional<QString> code;
    if (!m_unchecked) {
        // A pasted redirect address must answer this screen's own request.
        code = m_service.codeFromInput(input);
        if (!code) {
            setErrorText(QStringLiteral("Ошибка авторизации: ответ относится к другому запросу"));
            co_return;
        }
    }
    QPointer<OAuthScreenState> self(this);
    setBusy(true);
    setErrorText(QString());
    // From here on nothing of the screen is needed: the outcome is settled even when it closes.
    const QString clientId = m_account;
    const oauth::Registration registration = m_service.registration();
    std::optional<OAuthToken> token = std::exchange(m_unchecked, std::nullopt);
    QString failure;
    std::optional<personalBinding::Outcome> outcome;
    // Named arguments: GCC 12 destroys a temporary made inside a co_await twice.
    const QString exchanged = code.value_or(QString());
    const QPointer<AccountRegistry> registry(&AccountRegistry::instance());
    if (!token) {
        try {
            token = co_await oauth::exchangeCode(registration, exchanged);
        } catch (...) {
            failure = QStringLiteral("Ошибка авторизации: ") + currentErrorText();
        }
    }
    if (token) {
        try {
            const OAuthToken held = *token;
            outcome = co_await personalBinding::bind(registry, clientId, held);
        } catch (...) {
            failure = QStringLiteral("Ошибка авторизации: код принят, но не удалось узнать, кто вошёл (%1). "
                                     "Нажмите «Авторизоваться» ещё раз.")
                          .arg(currentErrorText());
        }
    }
    if (!self) {
        // The screen was closed meanwhile: the outcome is told where the seller looks now.
        MessageBar::instance().show(outcome ? outcome->text() : failure);
        co_return;
    }
    setBusy(false);
    if (!outcome) {
        if (token) {
            m_unchecked = token;
            m_uncheckedCode = input;
        }
        setErrorText(failure);
        co_return;
    }
    if (outcome->kind != personalBinding::Outcome::Kind::Recorded) {
        setErrorText(outcome->text());
        co_return;
    }
    finish(outcome->tokenSet);
}
