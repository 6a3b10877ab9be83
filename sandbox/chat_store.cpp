#include "chat_store.h"

#include "chat_fixtures.h"

#include <QDateTime>

namespace sandbox {

namespace {

qint64 sellerIdOf(const SandboxServer::Seller& seller) {
    return seller.profile.value("id").toInteger();
}

} // namespace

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

SandboxChat* ChatStore::find(const SandboxServer::Seller& seller, const QString& chatId) {
    for (SandboxChat& chat : chatsOf(seller)) {
        if (chat.id == chatId)
            return &chat;
    }
    return nullptr;
}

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

bool ChatStore::hasUnread(const SandboxChat& chat) {
    for (const QJsonObject& m : chat.messages) {
        if (m.value("direction").toString() == QLatin1String("in") && !m.value("is_read").toBool())
            return true;
    }
    return false;
}

QJsonObject ChatStore::addMessage(const SandboxServer::Seller& seller, SandboxChat& chat, bool fromBuyer,
                                  const QString& text) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject message{
        {"id", newMessageId()},  {"author_id", fromBuyer ? chat.buyerId : sellerIdOf(seller)},
        {"created", now},        {"direction", fromBuyer ? "in" : "out"},
        {"type", "text"},        {"content", QJsonObject{{"text", text}}},
        {"is_read", !fromBuyer}, {"read", QJsonValue::Null}};
    chat.messages.append(message);
    // The chats answer is newest first: the chat moves to the top.
    QList<SandboxChat>& chats = chatsOf(seller);
    for (qsizetype i = 0; i < chats.size(); ++i) {
        if (&chats[i] == &chat) {
            chats.move(i, 0);
            break;
        }
    }
    return message;
}

void ChatStore::markRead(SandboxChat& chat) {
    for (QJsonObject& m : chat.messages) {
        if (m.value("direction").toString() == QLatin1String("in"))
            m.insert("is_read", true);
    }
}

} // namespace sandbox
