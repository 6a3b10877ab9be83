/*
 * Registers the accounts screen's QML file under the name AccountsScreen and makes the path
 * /accounts open it.
 */
#include "features/feature_routes.h"

namespace features::accounts {

RouteTable::Feature routes() {
    return {
        {
            {QStringLiteral("AccountsScreen"), QStringLiteral("features/accounts/AccountsScreen.qml")},
        },
        {
            {QStringLiteral("/accounts"), QStringLiteral("AccountsScreen")},
        },
    };
}

} // namespace features::accounts
