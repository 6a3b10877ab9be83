/*
 * Keeps an open chat list current for one account. It listens to the app-wide chat change signal
 * and passes each change that belongs to the followed account to the list screen's model. Along
 * with the change it passes a row test built from the screen's filter, date bounds, lowercased
 * search text and awaiting-only switch. Both state and account are set from QML, and until both
 * are set every change is dropped.
 */
#include "chat_list_follower.h"

#include "features/chats/chat_list_screen.h"
#include "services/chat_events.h"

ChatListFollower::ChatListFollower(QObject* parent) : QObject(parent) {
    connect(&ChatEvents::instance(), &ChatEvents::chatChanged, this, &ChatListFollower::onChatChanged);
}

void ChatListFollower::setState(ChatListScreenState* state) {
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void ChatListFollower::setAccount(const QString& account) {
    if (account == m_account)
        return;
    m_account = account;
    Q_EMIT accountChanged();
}

// A change with an empty clientId is taken as belonging to any account; one naming a different
// account is dropped.
void ChatListFollower::onChatChanged(const ChatChange& change) {
    // A list opened without an account lists nothing that could change.
    if (!m_state || m_account.isEmpty() || (!change.clientId.isEmpty() && change.clientId != m_account))
        return;
    ChatListModel* model = m_state->chats();
    const QDateTime now = QDateTime::currentDateTime();
    const rules::ChatFilter filter = m_state->filter();
    const QString query = m_state->searchText().toLower();
    // The row test captures these locals by reference, so each is read once here and stays fixed
    // while applyChange runs.
    const rules::DateBounds bounds = rules::DateBounds::at(now);
    const bool awaitingOnly = m_state->awaitingOnly();
    const ChatListModel::RowTest passes = [&](const rules::ChatRow& row) {
        return rules::rowPasses(row, filter, bounds) && rules::rowMatches(row, query) &&
               (!awaitingOnly || row.awaiting);
    };
    // The count is taken before the change because a change can hide or reveal a row, so the shown
    // count can move even when applyChange returns a negative result.
    const int before = model->shownCount();
    if (model->applyChange(QString(), change.chatId, change.lastMessage,
                           change.chat ? &*change.chat : nullptr, rules::Variant::ChatList, now,
                           passes) >= 0 ||
        model->shownCount() != before) {
        // The title counts what is shown.
        Q_EMIT m_state->shownChanged();
    }
}
