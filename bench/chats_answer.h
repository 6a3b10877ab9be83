#pragma once

// A seller's chats answer as the sandbox would give it, all in one body, for the benches
// that need realistic rows without a server.
#include "chat_fixtures.h"
#include "routes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace bench {

inline const QString kOwnUserId = QStringLiteral("10000002");

inline QByteArray chatsAnswer(int count) {
    const QJsonObject seller{
        {"id", 10000002},
        {"name", QStringLiteral("Алексей Петров")},
        {"avatar", "/static/avatar/10000002.png"},
        {"profile_url", "https://www.avito.ru/user/8b1e0d4c6a2f49e7b3d5c7a9e1f3b5d7/profile"}};
    QJsonArray chats;
    for (const sandbox::SandboxChat& chat :
         sandbox::generateChats(seller, count, QDateTime::currentSecsSinceEpoch()))
        chats.append(sandbox::ChatStore::chatJson(chat));
    const QJsonValue local =
        sandbox::withLocalAddresses(QJsonObject{{"chats", chats}}, "http://127.0.0.1:8080");
    return QJsonDocument(local.toObject()).toJson(QJsonDocument::Compact);
}

} // namespace bench
