#pragma once

#include "sandbox_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace sandbox {

// One conversation as the sandbox keeps it. Messages are stored from the seller's side
// (`direction` "in" for the buyer's), oldest first.
struct SandboxChat {
    QString id;
    QJsonObject context; // empty: a user-to-user chat without a listing
    QJsonArray users;
    qint64 created = 0;
    qint64 buyerId = 0;
    QList<QJsonObject> messages;
};

// The sellers' chats, generated on first use from the fixtures, newest first (the order
// of the chats answer). Addresses of the sandbox's own files stay paths ("/static/...").
class ChatStore {
public:
    QList<SandboxChat>& chatsOf(const SandboxServer::Seller& seller);
    SandboxChat* find(const SandboxServer::Seller& seller, const QString& chatId);
    void replace(const SandboxServer::Seller& seller, QList<SandboxChat> chats);

    // The chat as the chats answer shows it, with its `last_message` and `updated`.
    static QJsonObject chatJson(const SandboxChat& chat);
    static bool hasUnread(const SandboxChat& chat);
    static bool isU2u(const SandboxChat& chat) { return chat.context.isEmpty(); }

    // Appends a message and moves the chat to the top. author: the seller or the buyer.
    QJsonObject addMessage(const SandboxServer::Seller& seller, SandboxChat& chat, bool fromBuyer,
                           const QString& text);
    static void markRead(SandboxChat& chat);

    // Buyers' names, so their avatars can carry an initial.
    QString buyerName(qint64 userId) const { return m_buyerNames.value(userId); }

private:
    QHash<qint64, QList<SandboxChat>> m_chats; // by seller id
    QHash<qint64, QString> m_buyerNames;
};

} // namespace sandbox
