#include "features/feature_routes.h"

namespace features::inbox {

RouteTable::Feature routes() {
    return {
        {
            {QStringLiteral("AllChatsScreen"), QStringLiteral("features/inbox/AllChatsScreen.qml")},
        },
        {
            {QStringLiteral("/messages"), QStringLiteral("AllChatsScreen")},
            {QStringLiteral("/all-chats"), QStringLiteral("AllChatsScreen")},
        },
    };
}

} // namespace features::inbox
