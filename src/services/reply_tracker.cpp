#include "reply_tracker.h"

#include "chat_events.h"
#include "core/json/json_util.h"
#include "core/rules/chat_rules.h"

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

bool ReplyTracker::setState(Account& account, const QString& clientId, const QString& chatId,
                            const boost::json::object& last) {
    const qsizetype unread = account.unread.size();
    const qsizetype awaiting = account.awaiting.size();
    const boost::json::value* direction = last.if_contains("direction");
    const bool in = direction && direction->is_string() && direction->get_string() == "in";
    const QString messageId = json::idTextAt(last, "id").value_or(QString());
    const boost::json::value* created = last.if_contains("created");
    const std::optional<qint64> at =
        created && created->is_int64() ? std::optional<qint64>(created->get_int64()) : std::nullopt;
    account.last.insert(chatId, {messageId, at.value_or(0)});
    if (in) {
        account.awaiting.insert(chatId);
    } else {
        account.awaiting.remove(chatId);
    }
    if (in && !rules::hasReadMark(last) &&
        !ChatEvents::instance().readHere(clientId, chatId, messageId, at)) {
        account.unread.insert(chatId);
    } else {
        account.unread.remove(chatId);
    }
    return unread != account.unread.size() || awaiting != account.awaiting.size();
}

void ReplyTracker::takePage(const QString& clientId, const QString& name,
                            const QList<avito::ChatObject>& chats) {
    const bool isNew = !m_accounts.contains(clientId);
    if (isNew) {
        m_order.append(clientId);
    }
    Account& account = m_accounts[clientId];
    const Account previous = account;
    account.name = name;
    // The page is the whole truth for its chats; a chat that left it keeps what we knew.
    for (const avito::ChatObject& chat : chats) {
        const std::optional<QString> chatId = json::idTextAt(chat, "id");
        const boost::json::value* last = chat.if_contains("last_message");
        if (!chatId || !last || !last->is_object()) {
            continue;
        }
        account.known.insert(*chatId);
        setState(account, clientId, *chatId, last->get_object());
    }
    if (isNew || account.name != previous.name || account.unread != previous.unread ||
        account.awaiting != previous.awaiting) {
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
    it->known.insert(change.chatId);
    if (setState(*it, clientId, change.chatId, change.lastMessage)) {
        Q_EMIT changed();
    }
}

void ReplyTracker::markRead(const QString& clientId, const QString& chatId) {
    QString account = clientId.isEmpty() ? accountOfChat(chatId) : clientId;
    const auto it = m_accounts.find(account);
    if (it == m_accounts.end()) {
        return;
    }
    // The read stays in the chat events' marks: a newer buyer message makes it unread again.
    if (it->unread.remove(chatId)) {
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
    Q_EMIT changed();
}

int ReplyTracker::total() const {
    int n = 0;
    for (const Account& a : m_accounts) {
        n += int(a.unread.size());
    }
    return n;
}

QList<ReplyTracker::AccountCount> ReplyTracker::perAccount() const {
    QList<AccountCount> out;
    for (const QString& id : m_order) {
        const Account& a = m_accounts[id];
        out.append({id, a.name, int(a.unread.size()), int(a.awaiting.size())});
    }
    return out;
}

ReadMark ReplyTracker::lastSeen(const QString& clientId, const QString& chatId) const {
    const auto it = m_accounts.constFind(clientId.isEmpty() ? accountOfChat(chatId) : clientId);
    return it == m_accounts.cend() ? ReadMark() : it->last.value(chatId);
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
        text += QStringLiteral("\n%1: новых %2, ждут ответа %3")
                    .arg(a.name.isEmpty() ? a.clientId : a.name)
                    .arg(a.count)
                    .arg(a.awaiting);
    }
    return text;
}
