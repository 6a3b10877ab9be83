/*
 * Registers the settings feature: the SettingsScreen name mapped to its QML file, and the
 * /settings path routed to it.
 */
#include "features/feature_routes.h"

namespace features::settings {

RouteTable::Feature routes() {
    return {
        {
            {QStringLiteral("SettingsScreen"), QStringLiteral("features/settings/SettingsScreen.qml")},
        },
        {
            {QStringLiteral("/settings"), QStringLiteral("SettingsScreen")},
        },
    };
}

} // namespace features::settings
