/*
 * Gathers the chats of every loaded chat list into a quick switcher. Each list registers in
 * LoadedChats with an owner, and once that owner is destroyed the list is dropped. A list may also
 * give a function that supplies a fixed account key. refresh takes a snapshot of the entries,
 * resolves their account names and counts distinct account/chat pairs. match then ranks that
 * snapshot against the query, keeping indices into it, and opening a row pushes ChatScreen with
 * that chat's arguments.
 */
#include "chat_switcher.h"

#include "chat_list_model.h"
#include "chat_record.h"
#include "core/rules/chat_switch.h"
#include "features/common/display_text.h"
#include "providers/router_provider.h"
#include "services/account_registry.h"

#include <QSet>

#include <vector>

namespace {

// The model pointer is raw; it is only read while owner is still alive.
struct Source {
    QPointer<QObject> owner;
    const ChatListModel* model;
    LoadedChats::AccountOf account;
};

std::vector<Source>& sources() {
    static std::vector<Source> all;
    return all;
}

} // namespace

void LoadedChats::add(QObject* owner, const ChatListModel* model, AccountOf account) {
    sources().push_back({owner, model, std::move(account)});
}

QList<LoadedChats::Entry> LoadedChats::entries() {
    auto& all = sources();
    // Sources whose owner is gone are removed before any model is read.
    std::erase_if(all, [](const Source& s) { return s.owner.isNull(); });
    QList<Entry> out;
    for (const Source& s : all) {
        const QString fixed = s.account ? s.account() : QString();
        for (const rules::ChatRow& row : s.model->rows()) {
            // A non-empty fixed account overrides every row's own accountKey; an absent or empty
            // one keeps the row's key.
            const QString account = fixed.isEmpty() ? row.accountKey : fixed;
            // Rows without a chat id cannot be opened, so they are left out.
            if (!row.chatId.isEmpty())
                out.append({row, account});
        }
    }
    return out;
}

ChatSwitcherModel::ChatSwitcherModel(QObject* parent) : QAbstractListModel(parent) {}

int ChatSwitcherModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ChatSwitcherModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    // m_shown holds indices into m_entries, and m_accountNames runs parallel to m_entries.
    const int i = m_shown[index.row()];
    const rules::ChatRow& row = m_entries[i].row;
    switch (role) {
    case TitleRole:
        return displayText::cut(row.title());
    case AccountRole:
        return displayText::cut(m_accountNames[i]);
    case LastMessageRole:
        return displayText::cut(row.lastMessageText());
    case AvatarRole:
        return row.avatarUrl();
    case TimeLabelRole:
        return row.timeLabel();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatSwitcherModel::roleNames() const {
    return {{TitleRole, "title"},
            {AccountRole, "accountName"},
            {LastMessageRole, "lastMessage"},
            {AvatarRole, "avatarUrl"},
            {TimeLabelRole, "timeLabel"}};
}

void ChatSwitcherModel::setQuery(const QString& query) {
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    match();
}

void ChatSwitcherModel::refresh() {
    m_entries = LoadedChats::entries();
    m_accountNames.clear();
    m_accountNames.reserve(m_entries.size());
    AccountRegistry* registry = AccountRegistry::current();
    QSet<QString> chats;
    for (const LoadedChats::Entry& e : std::as_const(m_entries)) {
        // The registry's name is preferred; the row's own accountName is used when there is no
        // registry or it knows no name.
        QString name = registry ? registry->nameOf(e.account) : QString();
        if (name.isEmpty())
            name = e.row.accountName;
        m_accountNames.append(name);
        chats.insert(e.account + QLatin1Char('/') + e.row.chatId);
    }
    // Counts distinct account/chat keys, so a chat listed twice counts once: entries a/1, a/1 and
    // b/1 give 2.
    m_loaded = int(chats.size());
    match();
}

void ChatSwitcherModel::match() {
    QList<rules::SwitchCandidate> candidates;
    candidates.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const rules::ChatRow& row = m_entries[i].row;
        // The candidate key takes the same account/chat form, and a missing lastCreated ranks as
        // 0.
        candidates.append({m_entries[i].account + QLatin1Char('/') + row.chatId, row.title(),
                           row.interlocutorName(), m_accountNames[i], row.lastCreated.value_or(0)});
    }
    // A full reset is used because the set and order of matches may change entirely; at most
    // kLimit rows are kept.
    beginResetModel();
    m_shown = rules::switchMatches(candidates, m_query, kLimit);
    endResetModel();
    Q_EMIT countChanged();
}

QVariantMap ChatSwitcherModel::argsAt(int position) const {
    // An out-of-range position gives an empty map, and open then pushes nothing.
    if (position < 0 || position >= m_shown.size())
        return {};
    const LoadedChats::Entry& e = m_entries[m_shown[position]];
    return {{QStringLiteral("chatId"), e.row.chatId},
            {QStringLiteral("account"), e.account},
            {QStringLiteral("chat"), chatRecord::toVariant(e.row.chat)}};
}

void ChatSwitcherModel::open(int position) {
    const QVariantMap args = argsAt(position);
    if (!args.isEmpty())
        Router::instance().push(QStringLiteral("ChatScreen"), args);
}
