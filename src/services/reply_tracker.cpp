#include "reply_tracker.h"

#include "chat_events.h"
#include "core/json/json_util.h"

namespace {
QString readKey(const QString& clientId, const QString& chatId) {
    return clientId + QLatin1Char('/') + chatId;
}

bool isTrue(const boost::json::object& o, const char* key) {
    const boost::json::value* v = o.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}
} // namespace

ReplyTracker& ReplyTracker::instance() {
    static auto* tracker = [] {
        auto* t = new ReplyTracker();
        QObject::connect(&ChatEvents::instance(), &ChatEvents::chatChanged, t, &ReplyTracker::takeChange);
        QObject::connect(&ChatEvents::instance(), &ChatEvents::chatRead, t, &ReplyTracker::markRead);
        return t;
    }();
    return *tracker;
}

ReplyTracker::ReplyTracker(QObject* parent) : QObject(parent) {}

bool ReplyTracker::waits(const QString& clientId, const QString& chatId, const QString& messageId,
                         const boost::json::object& last) const {
    const boost::json::value* direction = last.if_contains("direction");
    if (!direction || !direction->is_string() || direction->get_string() != "in" || isTrue(last, "is_read")) {
        return false;
    }
    return m_readHere.value(readKey(clientId, chatId)) != messageId;
}

void ReplyTracker::setWaiting(Account& account, const QString& clientId, const QString& chatId,
                              const QString& messageId, const boost::json::object& last) {
    if (waits(clientId, chatId, messageId, last)) {
        account.waits.insert(chatId, messageId);
    } else {
        account.waits.remove(chatId);
    }
}

void ReplyTracker::takePage(const QString& clientId, const QString& name,
                            const QList<avito::ChatObject>& chats) {
    const bool isNew = !m_accounts.contains(clientId);
    if (isNew) {
        m_order.append(clientId);
    }
    Account& account = m_accounts[clientId];
    const QHash<QString, QString> previous = account.waits;
    const bool renamed = account.name != name;
    account.name = name;
    // The page is the whole truth for its chats; a chat that left it keeps what we knew.
    for (const avito::ChatObject& chat : chats) {
        const std::optional<QString> chatId = json::idTextAt(chat, "id");
        const boost::json::value* last = chat.if_contains("last_message");
        if (!chatId || !last || !last->is_object()) {
            continue;
        }
        account.known.insert(*chatId);
        const QString messageId = json::idTextAt(last->get_object(), "id").value_or(QString());
        setWaiting(account, clientId, *chatId, messageId, last->get_object());
    }
    if (isNew || renamed || account.waits != previous) {
        Q_EMIT changed();
    }
}

void ReplyTracker::takeChange(const ChatChange& change) {
    QString clientId = change.clientId;
    if (clientId.isEmpty()) {
        clientId = accountOfChat(change.chatId);
    }
    const auto it = m_accounts.find(clientId);
    if (it == m_accounts.end() || change.chatId.isEmpty()) {
        return;
    }
    const bool before = it->waits.contains(change.chatId);
    it->known.insert(change.chatId);
    setWaiting(*it, clientId, change.chatId, change.messageId, change.lastMessage);
    if (before != it->waits.contains(change.chatId)) {
        Q_EMIT changed();
    }
}

void ReplyTracker::markRead(const QString& clientId, const QString& chatId) {
    QString account = clientId.isEmpty() ? accountOfChat(chatId) : clientId;
    const auto it = m_accounts.find(account);
    if (it == m_accounts.end()) {
        return;
    }
    // Remembered by message: a newer buyer message makes the chat wait again.
    m_readHere.insert(readKey(account, chatId), it->waits.value(chatId));
    if (it->waits.remove(chatId) > 0) {
        Q_EMIT changed();
    }
}

void ReplyTracker::forgetAccount(const QString& clientId) {
    if (m_accounts.remove(clientId) > 0) {
        m_order.removeAll(clientId);
        Q_EMIT changed();
    }
}

void ReplyTracker::clear() {
    m_order.clear();
    m_accounts.clear();
    m_readHere.clear();
    Q_EMIT changed();
}

int ReplyTracker::total() const {
    int n = 0;
    for (const Account& a : m_accounts) {
        n += int(a.waits.size());
    }
    return n;
}

QList<ReplyTracker::AccountCount> ReplyTracker::perAccount() const {
    QList<AccountCount> out;
    for (const QString& id : m_order) {
        const Account& a = m_accounts[id];
        out.append({id, a.name, int(a.waits.size())});
    }
    return out;
}

QString ReplyTracker::accountOfChat(const QString& chatId) const {
    QString found;
    for (const QString& id : m_order) {
        if (m_accounts[id].known.contains(chatId)) {
            if (!found.isEmpty()) {
                return QString();
            }
            found = id;
        }
    }
    return found;
}

QString ReplyTracker::toolTip() const {
    QString text = QStringLiteral("Quillo Desktop");
    for (const AccountCount& a : perAccount()) {
        text +=
            QStringLiteral("\n%1: ждут ответа %2").arg(a.name.isEmpty() ? a.clientId : a.name).arg(a.count);
    }
    return text;
}
