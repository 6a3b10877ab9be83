#pragma once

#include "sandbox_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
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

    // The newest messages a chat keeps; older ones are dropped as new ones arrive, as a
    // long-running demo would otherwise grow without end. History pages count from the
    // newest, so a page beyond what is kept is simply empty.
    static constexpr qsizetype kMaxMessagesPerChat = 500;

    // Appends a message and moves the chat to the top. author: the seller or the buyer.
    // Afterwards the reference given names the list's old place of the chat, no longer the
    // chat: callers must not use it again.
    QJsonObject addMessage(const SandboxServer::Seller& seller, SandboxChat& chat, bool fromBuyer,
                           const QString& text);
    static void markRead(SandboxChat& chat);

    // The scripted buyer reads each seller's message this long after it was sent (3 s, scaled
    // by QUILLO_TIME_SCALE as the program's own delays are). Its read marks are set when the
    // history is next asked for.
    static qint64 buyerReadDelayMs();
    // Another delay for the messages sent from now on (a negative one: the default again).
    void setBuyerReadDelayMs(qint64 ms) { m_readDelayMs = ms; }
    void settleReads(SandboxChat& chat);

    // Pictures sellers uploaded, by image id: the bytes and their type.
    QString storeImage(QByteArray bytes, QByteArray contentType);
    std::pair<QByteArray, QByteArray> image(const QString& id) const { return m_images.value(id); }
    // The sizes an uploaded picture is offered in (paths on this server).
    static QJsonObject uploadedSizes(const QString& id);
    // Appends a message of the seller's with another type than text and moves the chat up.
    QJsonObject addSellerMessage(const SandboxServer::Seller& seller, SandboxChat& chat, const QString& type,
                                 const QJsonObject& content);

private:
    QJsonObject append(const SandboxServer::Seller& seller, SandboxChat& chat, bool fromBuyer,
                       const QString& type, const QJsonObject& content);

public:
    // Users a seller blocked, by seller id.
    void blacklist(qint64 sellerId, qint64 userId) { m_blocked[sellerId].insert(userId); }
    bool isBlocked(qint64 sellerId, qint64 userId) const {
        return m_blocked.value(sellerId).contains(userId);
    }

    // Buyers' names, so their avatars can carry an initial.
    QString buyerName(qint64 userId) const { return m_buyerNames.value(userId); }

private:
    QHash<qint64, QList<SandboxChat>> m_chats; // by seller id
    QHash<qint64, QString> m_buyerNames;
    QHash<QString, qint64> m_readDueMs; // seller's message id -> when the buyer reads it
    qint64 m_readDelayMs = -1;
    QHash<QString, std::pair<QByteArray, QByteArray>> m_images;
    QHash<qint64, QSet<qint64>> m_blocked;
};

} // namespace sandbox
