#pragma once

#include "auth_api.h"

#include <QString>

// The messenger's addresses below the API base; ids go in as single path segments.
namespace avito::messenger_paths {

inline QString accountPath(const QString& version, const QString& userId) {
    return QStringLiteral("/messenger/%1/accounts/%2").arg(version, pathSegment(userId));
}

inline QString chatPath(const QString& version, const QString& userId, const QString& chatId) {
    return accountPath(version, userId) + QStringLiteral("/chats/") + pathSegment(chatId);
}

} // namespace avito::messenger_paths
