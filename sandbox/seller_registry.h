#pragma once

#include "sandbox_server.h"

#include <QHash>
#include <QList>
#include <QString>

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

private:
    QList<SandboxServer::Seller> m_sellers;
    QHash<QString, QString> m_tokens; // token -> client id
};

} // namespace sandbox
