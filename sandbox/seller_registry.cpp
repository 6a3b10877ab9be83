/*
 * Holds the sandbox's sellers in a list plus three tables of random strings: access tokens mapped
 * to a seller's client id, and authorization codes and refresh tokens mapped to a Grant. An access
 * token is resolved through its client id in the current list, so a seller replaced by add keeps
 * its tokens. Codes and refresh tokens are erased when taken, so each works once. Returned seller
 * pointers point into the list, which a later append can reallocate.
 */
#include "seller_registry.h"

#include <QRandomGenerator>

namespace sandbox {

namespace {

// Looks like the marketplace's own tokens ("kChqt9ewQNAcwgbHp4yFd5").
QString randomToken(int length = 22) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    token.reserve(length);
    for (int i = 0; i < length; ++i)
        token.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]));
    return token;
}

} // namespace

// A matching client id is overwritten in place, keeping its position; otherwise the seller is
// appended, so client ids stay unique.
void SellerRegistry::add(const SandboxServer::Seller& seller) {
    for (SandboxServer::Seller& known : m_sellers) {
        if (known.clientId == seller.clientId) {
            known = seller;
            return;
        }
    }
    m_sellers.append(seller);
}

const SandboxServer::Seller* SellerRegistry::find(const QString& clientId,
                                                  const QString& clientSecret) const {
    for (const SandboxServer::Seller& s : m_sellers) {
        if (s.clientId == clientId && s.clientSecret == clientSecret)
            return &s;
    }
    return nullptr;
}

const SandboxServer::Seller* SellerRegistry::findById(qint64 id) const {
    for (const SandboxServer::Seller& s : m_sellers) {
        // A profile without a numeric id reads as -1, so it matches only a request for -1.
        if (s.profile.value(QLatin1String("id")).toInteger(-1) == id)
            return &s;
    }
    return nullptr;
}

QString SellerRegistry::issueToken(const SandboxServer::Seller& seller) {
    QString token;
    do {
        // Redrawn until unused, so one token never names two sellers.
        token = randomToken();
    } while (m_tokens.contains(token));
    m_tokens.insert(token, seller.clientId);
    return token;
}

const SandboxServer::Seller* SellerRegistry::sellerForToken(const QString& token) const {
    const auto it = m_tokens.constFind(token);
    if (it == m_tokens.cend())
        return nullptr;
    for (const SandboxServer::Seller& s : m_sellers) {
        if (s.clientId == *it)
            return &s;
    }
    return nullptr;
}

QString SellerRegistry::issueCode(const Grant& grant) {
    QString code;
    do {
        code = randomToken(32);
    } while (m_codes.contains(code));
    m_codes.insert(code, grant);
    return code;
}

std::optional<SellerRegistry::Grant> SellerRegistry::takeCode(const QString& code) {
    const auto it = m_codes.constFind(code);
    if (it == m_codes.cend())
        return std::nullopt;
    Grant grant = *it;
    // Copied before erasing, so a second call with the same code gets nullopt.
    m_codes.erase(it);
    return grant;
}

QString SellerRegistry::issueRefreshToken(const Grant& grant) {
    QString token;
    do {
        token = randomToken(38);
    } while (m_refreshTokens.contains(token));
    m_refreshTokens.insert(token, grant);
    return token;
}

std::optional<SellerRegistry::Grant> SellerRegistry::takeRefreshToken(const QString& refreshToken) {
    const auto it = m_refreshTokens.constFind(refreshToken);
    if (it == m_refreshTokens.cend())
        return std::nullopt;
    Grant grant = *it;
    m_refreshTokens.erase(it);
    return grant;
}

} // namespace sandbox
