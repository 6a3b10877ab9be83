/*
 * Keeps each seller's chats in memory, keyed by the profile's id, and generates them on first
 * access. It also holds the state that changes over time: messages either side adds, pending read
 * deadlines in m_readDueMs, buyer names and uploaded images. append keeps the newest chat at the
 * front and sets a read deadline for the seller's messages. settleReads later turns due deadlines
 * into read times, and markRead marks the buyer's messages as read.
 */
#include "chat_store.h"

#include "chat_fixtures.h"

#include <QDateTime>

#include <algorithm>

namespace sandbox {

namespace {

qint64 sellerIdOf(const SandboxServer::Seller& seller) {
    return seller.profile.value("id").toInteger();
}

} // namespace

// The generated list is stored even when it is empty, so a seller without seeded chats is not
// generated again on the next call.
QList<SandboxChat>& ChatStore::chatsOf(const SandboxServer::Seller& seller) {
    const qint64 id = sellerIdOf(seller);
    auto it = m_chats.find(id);
    if (it == m_chats.end()) {
        replace(seller,
                generateChats(seller.profile, seededChatCount(id), QDateTime::currentSecsSinceEpoch()));
        it = m_chats.find(id);
    }
    return *it;
}

// Linear search; the pointer indexes into the list and names another chat once append reorders it.
SandboxChat* ChatStore::find(const SandboxServer::Seller& seller, const QString& chatId) {
    for (SandboxChat& chat : chatsOf(seller)) {
        if (chat.id == chatId)
            return &chat;
    }
    return nullptr;
}

// Names are taken only from the user entry whose id matches the chat's buyer. They are kept after
// the chats are replaced, and a later name for the same buyer overwrites the earlier one.
void ChatStore::replace(const SandboxServer::Seller& seller, QList<SandboxChat> chats) {
    for (const SandboxChat& chat : chats) {
        for (const QJsonValue& user : chat.users) {
            const QJsonObject u = user.toObject();
            if (u.value("id").toInteger() == chat.buyerId && u.contains("name"))
                m_buyerNames.insert(chat.buyerId, u.value("name").toString());
        }
    }
    m_chats.insert(sellerIdOf(seller), std::move(chats));
}

// The summary copies six fields of the newest message, leaving out is_read and read; a chat with
// no messages takes its created time as updated.
QJsonObject ChatStore::chatJson(const SandboxChat& chat) {
    QJsonObject o{{"id", chat.id}, {"created", chat.created}, {"users", chat.users}};
    if (!chat.context.isEmpty())
        o.insert("context", chat.context);
    if (!chat.messages.isEmpty()) {
        const QJsonObject& m = chat.messages.last();
        QJsonObject last;
        for (const char* key : {"id", "author_id", "content", "created", "direction", "type"})
            last.insert(QLatin1String(key), m.value(QLatin1String(key)));
        o.insert("last_message", last);
        o.insert("updated", m.value("created"));
    } else {
        o.insert("updated", chat.created);
    }
    return o;
}

// A missing is_read reads as false, so such an incoming message counts as unread.
bool ChatStore::hasUnread(const SandboxChat& chat) {
    for (const QJsonObject& m : chat.messages) {
        if (m.value("direction").toString() == QLatin1String("in") && !m.value("is_read").toBool())
            return true;
    }
    return false;
}

QString ChatStore::storeImage(QByteArray bytes, QByteArray contentType) {
    // The running count before the dot orders uploads; the random 32-digit part follows it.
    const QString id = QStringLiteral("%1.%2").arg(m_images.size() + 1).arg(newMessageId());
    m_images.insert(id, {std::move(bytes), std::move(contentType)});
    return id;
}

QJsonObject ChatStore::uploadedSizes(const QString& id) {
    QJsonObject sizes;
    for (const char* size : {"1280x960", "640x480", "140x105", "32x32"})
        sizes.insert(QLatin1String(size), QStringLiteral("/static/upload/") + id);
    return sizes;
}

QJsonObject ChatStore::addSellerMessage(const SandboxServer::Seller& seller, SandboxChat& chat,
                                        const QString& type, const QJsonObject& content) {
    // Whole before it is stored: the chat moves to the top as it is, and `chat` then names
    // the place it left, where another chat now stands.
    return append(seller, chat, false, type, content);
}

QJsonObject ChatStore::addMessage(const SandboxServer::Seller& seller, SandboxChat& chat, bool fromBuyer,
                                  const QString& text) {
    return append(seller, chat, fromBuyer, QStringLiteral("text"), QJsonObject{{"text", text}});
}

QJsonObject ChatStore::append(const SandboxServer::Seller& seller, SandboxChat& chat, bool fromBuyer,
                              const QString& type, const QJsonObject& content) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject message{
        {"id", newMessageId()},  {"author_id", fromBuyer ? chat.buyerId : sellerIdOf(seller)},
        {"created", now},        {"direction", fromBuyer ? "in" : "out"},
        {"type", type},          {"content", content},
        {"is_read", !fromBuyer}, {"read", QJsonValue::Null}};
    chat.messages.append(message);
    // Dropping the oldest messages also drops their pending read deadlines, so m_readDueMs keeps
    // no ids that no longer exist.
    if (chat.messages.size() > kMaxMessagesPerChat) {
        const qsizetype drop = chat.messages.size() - kMaxMessagesPerChat;
        for (qsizetype i = 0; i < drop; ++i)
            m_readDueMs.remove(chat.messages[i].value("id").toString());
        chat.messages.remove(0, drop);
    }
    // Only the seller's messages wait to be read: after m_readDelayMs when it is zero or more,
    // otherwise after the scaled default.
    if (!fromBuyer)
        m_readDueMs.insert(message.value("id").toString(),
                           QDateTime::currentMSecsSinceEpoch() +
                               (m_readDelayMs >= 0 ? m_readDelayMs : buyerReadDelayMs()));
    // The chats answer is newest first: the chat moves to the top. Last: from here on `chat`
    // refers to whichever chat the move put in its old place.
    QList<SandboxChat>& chats = chatsOf(seller);
    for (qsizetype i = 0; i < chats.size(); ++i) {
        if (&chats[i] == &chat) {
            chats.move(i, 0);
            break;
        }
    }
    return message;
}

qint64 ChatStore::buyerReadDelayMs() {
    bool ok = false;
    const double scale = qEnvironmentVariable("QUILLO_TIME_SCALE").toDouble(&ok);
    // A scale of 0.5 gives 1500 ms; an unset, unreadable, zero or negative value gives 3000 ms.
    return qint64(3000 * (ok && scale > 0 ? scale : 1.0));
}

void ChatStore::settleReads(SandboxChat& chat) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (QJsonObject& m : chat.messages) {
        const auto due = m_readDueMs.constFind(m.value("id").toString());
        // Deadlines still in the future stay in the map for a later call.
        if (due == m_readDueMs.cend() || *due > now)
            continue;
        // Whole seconds, as the marketplace writes times; never before the message itself.
        m.insert("read", std::max(m.value("created").toInteger(), (*due + 999) / 1000));
        m_readDueMs.erase(due);
    }
}

// Marks only the buyer's messages and leaves m_readDueMs as it is.
void ChatStore::markRead(SandboxChat& chat) {
    for (QJsonObject& m : chat.messages) {
        if (m.value("direction").toString() == QLatin1String("in"))
            m.insert("is_read", true);
    }
}

} // namespace sandbox
