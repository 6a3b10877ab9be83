#pragma once

#include "oauth_token.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The personal authorization's requests: the address the user opens, the code exchange and
// the renewal by refresh token. They use the program's own registration, not an account's.
namespace oauth {

// The program's registration with the marketplace and its two pages.
struct Registration {
    QString clientId;
    QString clientSecret;
    QString redirectUri;
    QString authUrl;
    // From the configuration (the secret only ever comes from the environment or command line).
    static Registration fromConfig();
};

// The scopes asked for, in the order they are asked.
const QStringList& scopes();

// HTML form encoding: letters, digits and "-._~" stay, a space is "+", everything else %XX
// per UTF-8 byte.
QByteArray formComponent(const QString& text);
// URI-component encoding: letters, digits and "-_.!~*'()" stay, everything else (a space
// too) %XX per UTF-8 byte.
QByteArray uriComponent(const QString& text);

// 32 random bytes of the system's secure generator as URL-safe Base64 with padding (44 chars).
QString generateState();

// The authorization page address with response_type, client_id, redirect_uri, scope and
// state, form-encoded.
QString authorizationUrl(const Registration& registration, const QStringList& scopes, const QString& state);

// The bodies of the two token requests, URI-component encoded, pairs in the documented order.
QByteArray exchangeBody(const Registration& registration, const QString& code);
QByteArray refreshBody(const Registration& registration, const QString& refreshToken);

// POST <api base>/token. An answer other than 200 throws OAuthException
// "Ошибка получения токена: <status> - <body>" (the exchange) or "Ошибка обновления токена:
// <status> - <body>" (the renewal); a registration without a secret throws OAuthException
// before anything is sent; transport and decoding failures are thrown unchanged.
QCoro::Task<OAuthToken> exchangeCode(Registration registration, QString code);
QCoro::Task<OAuthToken> refresh(Registration registration, QString refreshToken);

// The status of a refused token request (the number after "токена: "), 0 for other errors.
int refusalStatus(const QString& message);

// What the user pasted: a bare code, or the whole redirect address the browser shows.
struct PastedCode {
    QString code;
    bool fromAddress = false;
    std::optional<QString> state; // the address's state; only for an address
};
PastedCode readPasted(const QString& trimmedText);

} // namespace oauth
