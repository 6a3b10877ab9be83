#pragma once

#include "api_types.h"
#include "sandbox_server.h"

#include <functional>
#include <optional>

namespace sandbox {

// Method + path pattern -> handler. Patterns are literal segments and ":name" segments
// ("/messenger/v3/accounts/:user_id/chats/:chat_id/messages"); the values of the latter
// reach the handler in ApiRequest::params.
class RouteTable {
public:
    enum class Access {
        Public, // no token needed
        Bearer, // a valid "Authorization: Bearer <token>"; the seller reaches the handler
    };
    // seller is null for public routes.
    using Handler = std::function<ApiResponse(const ApiRequest&, const SandboxServer::Seller* seller)>;

    struct Route {
        QByteArray method;
        QStringList segments;
        Access access = Access::Public;
        Handler handler;
    };

    struct Match {
        const Route* route = nullptr; // null: nothing answers this method and path
        bool pathKnown = false;       // some route has the path under another method
        QHash<QString, QString> params;
    };

    void add(const QByteArray& method, const QString& pattern, Access access, Handler handler);
    Match find(const QByteArray& method, const QString& encodedPath) const;

private:
    QList<Route> m_routes;
};

} // namespace sandbox
