/*
 * Issues the authorization address with a fresh state kept on the service, exchanges a code for a
 * token, and reads the code out of pasted text. codeFromInput relies on getAuthorizationUrl having
 * run first, since it compares a pasted address's state with the kept one.
 */
#include "oauth_service.h"

OAuthService::OAuthService(oauth::Registration registration) : m_registration(std::move(registration)) {}

QString OAuthService::_generateState() {
    return oauth::generateState();
}

QString OAuthService::getAuthorizationUrl(const QStringList& scopes) {
    // Replaces the kept state, so an address built by an earlier call no longer passes
    // codeFromInput.
    m_state = _generateState();
    return oauth::authorizationUrl(m_registration, scopes, m_state);
}

QCoro::Task<OAuthToken> OAuthService::exchangeCodeForToken(QString code) {
    oauth::Registration registration = m_registration;
    OAuthToken token = co_await oauth::exchangeCode(std::move(registration), std::move(code));
    co_return token;
}

std::optional<QString> OAuthService::codeFromInput(const QString& trimmedText) const {
    const oauth::PastedCode pasted = oauth::readPasted(trimmedText);
    // With no state issued yet, every pasted address is refused; bare text that is not an address
    // passes without any state check.
    if (pasted.fromAddress && (m_state.isEmpty() || pasted.state != m_state)) {
        return std::nullopt;
    }
    return pasted.code;
}
