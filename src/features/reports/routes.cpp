#include "features/feature_routes.h"

namespace features::reports {

// Registers the three report pages by name and maps the /profile, /analytics and /statistics
// addresses onto them. The second list refers to names from the first, so renaming a page means
// changing both lists.
RouteTable::Feature routes() {
    return {
        {
            {QStringLiteral("StatisticsScreen"), QStringLiteral("features/reports/StatisticsScreen.qml")},
            {QStringLiteral("UserProfileScreen"), QStringLiteral("features/reports/UserProfileScreen.qml")},
            {QStringLiteral("AnalyticsScreen"), QStringLiteral("features/reports/AnalyticsScreen.qml")},
        },
        {
            {QStringLiteral("/profile"), QStringLiteral("UserProfileScreen")},
            {QStringLiteral("/analytics"), QStringLiteral("AnalyticsScreen")},
            {QStringLiteral("/statistics"), QStringLiteral("StatisticsScreen")},
        },
    };
}

} // namespace features::reports
