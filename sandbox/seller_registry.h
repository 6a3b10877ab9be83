#pragma once

#include "sandbox_server.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace sandbox {

// The sellers the sandbox knows and the tokens it has issued to them.
class SellerRegistry {
public:
    const QList<SandboxServer::Seller>& sellers() const { return m_sellers; }

    // A seller with the same client id replaces the earlier one (tokens stay valid).
    void add(const SandboxServer::Seller& seller);

    // Null when no seller has exactly these credentials.
    const SandboxServer::Seller* find(const QString& clientId, const QString& clientSecret) const;
    const SandboxServer::Seller* findById(qint64 id) const;

    QString issueToken(const SandboxServer::Seller& seller);
    const SandboxServer::Seller* sellerForToken(const QString& token) const;
    void expireTokens() { m_tokens.clear(); }

    // Personal authorization: a code names the seller who allowed access, the application
    // (registered client id) that asked, and the redirect address it was given for.
    struct Grant {
        QString sellerClientId;
        QString appClientId;
        QString redirectUri;
        QString scope;
    };
    QString issueCode(const Grant& grant);
    // The code's grant, once: a code can be exchanged a single time.
    std::optional<Grant> takeCode(const QString& code);
    QString issueRefreshToken(const Grant& grant);
    // The refresh token's grant, once: a renewal hands out a new refresh token.
    std::optional<Grant> takeRefreshToken(const QString& refreshToken);
    void revokeRefreshTokens() { m_refreshTokens.clear(); }

private:
    QList<SandboxServer::Seller> m_sellers;
    QHash<QString, QString> m_tokens; // token -> client id
    QHash<QString, Grant> m_codes;
    QHash<QString, Grant> m_refreshTokens;
};

} // namespace sandbox
