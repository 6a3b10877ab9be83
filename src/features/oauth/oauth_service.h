#pragma once

#include "core/oauth/oauth_api.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// One personal authorization: the address the user opens, and the exchange of the code the
// redirect page gave. Made for each opening of the screen; it keeps the state it issued so
// that a pasted redirect address can be matched to this request.
class OAuthService {
public:
    explicit OAuthService(oauth::Registration registration = oauth::Registration::fromConfig());

    // A new state each call; the last one issued is what answers must carry.
    QString getAuthorizationUrl(const QStringList& scopes);
    QCoro::Task<OAuthToken> exchangeCodeForToken(QString code);
    static QString _generateState();

    // The code in what the user pasted: the text itself, or the "code" of a redirect address.
    // Nothing when the address answers another request (its state is not the one issued).
    std::optional<QString> codeFromInput(const QString& trimmedText) const;

    const QString& issuedState() const { return m_state; }
    const oauth::Registration& registration() const { return m_registration; }

private:
    oauth::Registration m_registration;
    QString m_state;
};
