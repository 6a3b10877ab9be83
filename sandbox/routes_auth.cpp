/*
 * Serves POST /token, the sandbox's token endpoint. After the form body is parsed, grant_type
 * chooses the path. client_credentials issues an access token for the registered client itself.
 * authorization_code and refresh_token go through issuePersonalToken, which checks the
 * application's credentials, gets a grant from the SellerRegistry and issues an access token and a
 * refresh token for the seller named in that grant. Every failure answers with a JSON error: 400
 * for malformed input, 403 for bad credentials or suspended access.
 */
#include "routes.h"

#include <QUrl>

namespace sandbox {

namespace {

// 86400 seconds, one day, reported as expires_in with every token.
constexpr int kTokenLifetimeSeconds = 86400;

// application/x-www-form-urlencoded: '+' is a space and %XX a byte, in names and values
// alike. The '+' goes first so that an encoded "%2B" stays a plus sign.
QHash<QString, QString> parseForm(const QByteArray& body) {
    QHash<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        auto decode = [](QByteArray part) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
        };
        // Example: "a+b=%2B" gives the name "a b" and the value "+"; a pair without '=' such as
        // "flag" gives "flag" with an empty value.
        const QString name = decode(eq < 0 ? pair : pair.left(eq));
        // When a name repeats, its first occurrence is kept.
        if (!fields.contains(name))
            fields.insert(name, eq < 0 ? QString() : decode(pair.mid(eq + 1)));
    }
    return fields;
}

// Linear scan over the registry; null when no seller has the id.
const SandboxServer::Seller* sellerWithId(const SellerRegistry& sellers, const QString& clientId) {
    for (const SandboxServer::Seller& s : sellers.sellers()) {
        if (s.clientId == clientId)
            return &s;
    }
    return nullptr;
}

// The application authenticates with its own registration (any known client); the token
// it gets acts for the seller who allowed access on the authorization page.
ApiResponse issuePersonalToken(const QString& grantType, const QHash<QString, QString>& form,
                               SellerRegistry& sellers) {
    const QString clientId = form.value("client_id");
    const QString clientSecret = form.value("client_secret");
    if (clientId.isEmpty() || clientSecret.isEmpty())
        return jsonError(400, QStringLiteral("Bad request: client_id and client_secret are required"));
    const SandboxServer::Seller* app = sellers.find(clientId, clientSecret);
    // A refused application gets the same message as wrong credentials.
    if (!app || app->refused)
        return jsonError(403, QStringLiteral("Forbidden: invalid client_id or client_secret"));

    std::optional<SellerRegistry::Grant> grant;
    if (grantType == QLatin1String("authorization_code")) {
        const QString code = form.value("code");
        if (code.isEmpty())
            return jsonError(400, QStringLiteral("Bad request: code is required"));
        // The grant must exist and must have been made for this application's client_id.
        grant = sellers.takeCode(code);
        if (!grant || grant->appClientId != clientId)
            return jsonError(400, QStringLiteral("Bad request: invalid or used authorization code"));
        // redirect_uri is optional here; when it is sent, it must equal the one stored with the
        // grant.
        if (form.contains("redirect_uri") && form.value("redirect_uri") != grant->redirectUri)
            return jsonError(400,
                             QStringLiteral("Bad request: redirect_uri does not match the authorization"));
    } else {
        const QString refreshToken = form.value("refresh_token");
        if (refreshToken.isEmpty())
            return jsonError(400, QStringLiteral("Bad request: refresh_token is required"));
        grant = sellers.takeRefreshToken(refreshToken);
        if (!grant || grant->appClientId != clientId)
            return jsonError(400, QStringLiteral("Bad request: invalid refresh_token"));
    }
    // The token belongs to the seller from the grant, not to the application, and that seller
    // being refused gives 403.
    const SandboxServer::Seller* seller = sellerWithId(sellers, grant->sellerClientId);
    if (!seller || seller->refused)
        return jsonError(403, QStringLiteral("Forbidden: access for this user is suspended"));
    // The response carries the grant's scope and a refresh token issued from the same grant.
    return jsonAnswer({
        {"access_token", sellers.issueToken(*seller)},
        {"expires_in", kTokenLifetimeSeconds},
        {"refresh_token", sellers.issueRefreshToken(*grant)},
        {"scope", grant->scope},
        {"token_type", "Bearer"},
    });
}

ApiResponse issueToken(const ApiRequest& request, SellerRegistry& sellers) {
    const QString contentType = request.header("content-type");
    // A request with no Content-Type is accepted; startsWith lets parameters such as ";
    // charset=UTF-8" through, and the comparison ignores case.
    if (!contentType.isEmpty() &&
        !contentType.startsWith(QLatin1String("application/x-www-form-urlencoded"), Qt::CaseInsensitive))
        return jsonError(400,
                         QStringLiteral("Bad request: the body must be application/x-www-form-urlencoded"));

    const QHash<QString, QString> form = parseForm(request.body);
    const QString grantType = form.value("grant_type");
    if (grantType.isEmpty())
        return jsonError(400, QStringLiteral("Bad request: grant_type is required"));
    // These two grants share one checker that differs only in how the grant is obtained.
    if (grantType == QLatin1String("authorization_code") || grantType == QLatin1String("refresh_token"))
        return issuePersonalToken(grantType, form, sellers);
    if (grantType != QLatin1String("client_credentials"))
        return jsonError(400, QStringLiteral("Bad request: unsupported grant_type \"%1\"").arg(grantType));

    const QString clientId = form.value("client_id");
    const QString clientSecret = form.value("client_secret");
    if (clientId.isEmpty() || clientSecret.isEmpty())
        return jsonError(400, QStringLiteral("Bad request: client_id and client_secret are required"));

    const SandboxServer::Seller* seller = sellers.find(clientId, clientSecret);
    if (!seller)
        return jsonError(403, QStringLiteral("Forbidden: invalid client_id or client_secret"));
    // Unlike the personal path, a suspended client gets a message of its own here.
    if (seller->refused)
        return jsonError(403, QStringLiteral("Forbidden: access for this client is suspended"));

    return jsonAnswer({
        {"access_token", sellers.issueToken(*seller)},
        {"expires_in", kTokenLifetimeSeconds},
        {"token_type", "Bearer"},
    });
}

} // namespace

void addAuthRoutes(RouteTable& routes, SellerRegistry& sellers) {
    // The route is public because the caller has no token yet; sellers is captured by reference
    // and must outlive the route table.
    routes.add("POST", "/token", RouteTable::Access::Public,
               [&sellers](const ApiRequest& request, const SandboxServer::Seller*) {
                   return issueToken(request, sellers);
               });
}

} // namespace sandbox
