#include "features/feature_routes.h"

namespace features::oauth {

// Registers the OAuth page under its name and adds no address routes.
RouteTable::Feature routes() {
    return {
        {
            {QStringLiteral("OAuthScreen"), QStringLiteral("features/oauth/OAuthScreen.qml")},
        },
        {},
    };
}

} // namespace features::oauth
