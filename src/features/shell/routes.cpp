#include "features/feature_routes.h"

namespace features::shell {

RouteTable::Feature routes() {
    return {
        {
            {QStringLiteral("SplashScreen"), QStringLiteral("features/shell/SplashScreen.qml")},
            {QStringLiteral("OnboardingScreen"), QStringLiteral("features/shell/OnboardingScreen.qml")},
        },
        {
            {QStringLiteral("/splash"), QStringLiteral("SplashScreen")},
            {QStringLiteral("/onboarding"), QStringLiteral("OnboardingScreen")},
        },
    };
}

} // namespace features::shell
