#include "features/feature_routes.h"

namespace features::chats {

namespace {
// The chat list and the chat keep their bare locations' meaning: without an account nothing can
// be fetched (the other one-account screens fall back to the first stored account themselves).
QVariantMap chatListArgs(const QVariantMap&, const QUrlQuery& query) {
    const QVariantMap account = RouteTable::accountArgs(query);
    if (!account.isEmpty())
        return account;
    return {{QStringLiteral("accountName"), QStringLiteral("Все чаты")},
            {QStringLiteral("account"), QString()}};
}

QVariantMap chatArgs(const QVariantMap& params, const QUrlQuery& query) {
    return {{QStringLiteral("chatId"), params.value(QStringLiteral("chatId"))},
            {QStringLiteral("account"),
             RouteTable::accountArgs(query).value(QStringLiteral("account")).toString()}};
}
} // namespace

RouteTable::Feature routes() {
    return {
        {
            {QStringLiteral("ChatListScreen"), QStringLiteral("features/chats/ChatListScreen.qml")},
            {QStringLiteral("ChatScreen"), QStringLiteral("features/chats/ChatScreen.qml")},
        },
        {
            {QStringLiteral("/chats"), QStringLiteral("ChatListScreen"), chatListArgs},
            {QStringLiteral("/chat/:chatId"), QStringLiteral("ChatScreen"), chatArgs},
        },
    };
}

} // namespace features::chats
