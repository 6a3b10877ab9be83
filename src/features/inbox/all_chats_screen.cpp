#include "all_chats_screen.h"

#include "features/chats/chat_switcher.h"

#include "account_pool.h"
#include "core/avito/http.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/key_search.h"
#include "core/timing.h"
#include "features/chats/chat_record.h"
#include "providers/router_provider.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/chat_events.h"
#include "services/reply_tracker.h"
#include "services/store_service.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

const QString kAll = QStringLiteral("all");
// The stored chats read first of each account: more than a screen of cards, whichever
// accounts the newest are from.
constexpr int kFirstScreenChats = 40;

struct AccountPage {
    avito::ChatsPage page;
    QString userId;
};

QCoro::Task<AccountPage> readPage(Session session, int page) {
    AccountPage result;
    result.userId = session.userId;
    result.page =
        co_await avito::fetchChatsPage(session.token, session.userId, page, AllChatsScreenState::kPerPage);
    co_return result;
}

// Which account a chat came through, kept in memory with the record (never its secret).
void addAccountKeys(QList<avito::ChatObject>& chats, const inbox::Account& account) {
    const QByteArray name = account.name.toUtf8();
    const QByteArray id = account.id.toUtf8();
    const QByteArray avatar = account.avatar.toUtf8();
    const QByteArray clientId = account.clientId.toUtf8();
    const auto text = [](const QByteArray& b) {
        return boost::json::string_view(b.constData(), size_t(b.size()));
    };
    for (avito::ChatObject& chat : chats) {
        chat["account_name"] = text(name);
        chat["account_id"] = text(id);
        chat["account_avatar"] = text(avatar);
        chat["client_id"] = text(clientId);
    }
}

// A job of an account queued behind others: it runs only while its screen is there. The
// queue outlives a closed screen (its jobs in flight end on their own), so a job holds the
// screen by a guard, never by a plain pointer.
QCoro::Task<> nothing() {
    co_return;
}

} // namespace

AllChatsScreenState::AllChatsScreenState(QObject* parent) : ListScreenState(parent) {
    connect(this, &AllChatsScreenState::shownChanged, this, &AllChatsScreenState::refreshBody);
    m_minuteTick.setInterval(timing::scaledMs(timing::kTimeLabelRefresh));
    connect(&m_minuteTick, &QTimer::timeout, this, [this] { m_model.refreshTimeLabels(now()); });
    connect(&ChatEvents::instance(), &ChatEvents::chatChanged, this, &AllChatsScreenState::onChatChanged);
    connect(&ChatEvents::instance(), &ChatEvents::chatRead, &m_model, &ChatListModel::markRead);
    connect(&m_model, &ChatListModel::awaitingCountChanged, this, &AllChatsScreenState::awaitingCountChanged);
    // The quick switcher finds the inbox's chats; each row names its account.
    LoadedChats::add(this, &m_model, {});
}

void AllChatsScreenState::setAwaitingOnly(bool on) {
    if (on == m_awaitingOnly)
        return;
    m_awaitingOnly = on;
    _filterChats();
}

void AllChatsScreenState::start(const QVariantMap&) {
    if (!beginStart())
        return;
    followAccounts();
    m_minuteTick.start();
    _loadAllChats();
}

void AllChatsScreenState::followAccounts() {
    AccountRegistry& registry = AccountRegistry::instance();
    const auto refresh = [this] {
        m_accounts = inbox::accountsOf(AccountRegistry::instance());
        QHash<QString, QString> labels;
        bool selectedKnown = m_selected == kAll;
        for (const inbox::Account& a : std::as_const(m_accounts)) {
            labels.insert(a.clientId, a.label);
            selectedKnown = selectedKnown || a.clientId == m_selected;
        }
        m_model.setAccountLabels(std::move(labels));
        Q_EMIT chipsChanged();
        if (!selectedKnown)
            chooseAccount(kAll);
    };
    // The chips follow the account list at once; the chats are read again only on demand.
    connect(&registry, &QAbstractItemModel::rowsInserted, this, refresh);
    connect(&registry, &QAbstractItemModel::rowsRemoved, this, refresh);
    connect(&registry, &QAbstractItemModel::dataChanged, this, refresh);
    connect(&registry, &QAbstractItemModel::modelReset, this, refresh);
    refresh();
}

QVariantList AllChatsScreenState::chips() const {
    QVariantList out;
    out << QVariantMap{{QStringLiteral("value"), kAll},
                       {QStringLiteral("label"), QStringLiteral("Все аккаунты")},
                       {QStringLiteral("failed"), false},
                       {QStringLiteral("error"), QString()}};
    for (const inbox::Account& a : m_accounts) {
        out << QVariantMap{{QStringLiteral("value"), a.clientId},
                           {QStringLiteral("label"), a.label},
                           {QStringLiteral("failed"), m_errors.contains(a.clientId)},
                           {QStringLiteral("error"), m_errors.value(a.clientId)}};
    }
    return out;
}

void AllChatsScreenState::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    // A row that contains the longer text contains the shorter one.
    _filterChats(m_filteredQuery && text.toLower().contains(*m_filteredQuery));
}

void AllChatsScreenState::chooseAccount(const QString& value) {
    if (value != m_selected) {
        m_selected = value;
        Q_EMIT selectedAccountChanged();
    }
    _filterChats();
}

void AllChatsScreenState::reload() {
    _loadAllChats();
}

void AllChatsScreenState::loadMore() {
    _loadMoreChats();
}

void AllChatsScreenState::reachedEnd() {
    if (!m_loadingMore && !loading() && _hasMorePagesAvailable())
        _loadMoreChats();
}

bool AllChatsScreenState::_hasMorePagesAvailable() const {
    for (auto it = m_hasMore.cbegin(); it != m_hasMore.cend(); ++it) {
        if (it.value())
            return true;
    }
    return false;
}

bool AllChatsScreenState::passes(const rules::ChatRow& row) const {
    if (m_selected != kAll && row.accountKey != m_selected)
        return false;
    if (m_awaitingOnly && !row.awaiting)
        return false;
    return rules::rowMatches(row, m_searchText.toLower());
}

QList<int> AllChatsScreenState::shownOf(const QList<rules::ChatRow>& rows) const {
    const rules::KeySearch search(m_searchText.toLower());
    const bool byAccount = m_selected != kAll;
    QList<int> shown;
    shown.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i + rules::kKeysAhead < rows.size())
            rules::prefetchKey(rows[i + rules::kKeysAhead].searchKey);
        const rules::ChatRow& row = rows[i];
        if (!(byAccount && row.accountKey != m_selected) && !(m_awaitingOnly && !row.awaiting) &&
            search.foundIn(row.searchKey))
            shown.append(int(i));
    }
    if (m_waitingFirst) {
        std::stable_sort(shown.begin(), shown.end(),
                         [&rows](int a, int b) { return rules::waitingLongestFirst(rows[a], rows[b]); });
    }
    return shown;
}

void AllChatsScreenState::_filterChats(bool narrowing) {
    const rules::KeySearch search(m_searchText.toLower());
    const bool byAccount = m_selected != kAll;
    const QList<rules::ChatRow>& rows = m_model.rows();
    m_filteredQuery = search.text();
    if (!narrowing) {
        m_model.setShown(shownOf(rows));
        Q_EMIT shownChanged();
        return;
    }
    // The shown rows keep their order (the sort's too), so no sort is needed after.
    const auto passes = [&](const rules::ChatRow& row) {
        return !(byAccount && row.accountKey != m_selected) && !(m_awaitingOnly && !row.awaiting) &&
               search.foundIn(row.searchKey);
    };
    const QList<int> before = m_model.shownIndexes();
    QList<int> shown;
    shown.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        if (k + rules::kKeysAhead < before.size())
            rules::prefetchKey(rows[before[k + rules::kKeysAhead]].searchKey);
        const int i = before[k];
        if (passes(rows[i]))
            shown.append(i);
    }
    m_model.setShown(std::move(shown));
    Q_EMIT shownChanged();
}

void AllChatsScreenState::setWaitingFirst(bool on) {
    if (on == m_waitingFirst)
        return;
    m_waitingFirst = on;
    m_model.setShownOrder(on ? ChatListModel::RowLess(rules::waitingLongestFirst) : ChatListModel::RowLess());
    Q_EMIT waitingFirstChanged();
    _filterChats();
}

void AllChatsScreenState::setLoadingMore(bool value) {
    if (value == m_loadingMore)
        return;
    m_loadingMore = value;
    Q_EMIT loadingMoreChanged();
}

void AllChatsScreenState::setFailure(const QString& clientId, const QString& error) {
    if (error.isEmpty()) {
        if (m_errors.remove(clientId))
            Q_EMIT chipsChanged();
        return;
    }
    const auto it = m_errors.constFind(clientId);
    if (it != m_errors.cend() && *it == error)
        return;
    m_errors.insert(clientId, error);
    Q_EMIT chipsChanged();
}

QCoro::Task<> AllChatsScreenState::_loadAllChats() {
    QPointer<AllChatsScreenState> self = guard(this);
    const int generation = ++m_loadGeneration;
    setLoading(true);
    setError(std::nullopt);
    setLoadingMore(false);
    try {
        AccountRegistry& registry = AccountRegistry::instance();
        if (!registry.loaded()) {
            // Opened by its location: every stored account.
            co_await registry.ensureLoaded();
            if (!self || generation != m_loadGeneration)
                co_return;
            m_accounts = inbox::accountsOf(registry);
            Q_EMIT chipsChanged();
        }
        co_await showStored(generation);
        if (!self || generation != m_loadGeneration)
            co_return;
        const QList<inbox::Account> accounts = m_accounts;
        m_unreachable.clear();
        m_pages.clear();
        m_hasMore.clear();
        m_errors.clear();
        for (const inbox::Account& a : accounts) {
            // 0 until its first page is read: a failing account is asked for page 1 again.
            m_pages.insert(a.clientId, 0);
            m_hasMore.insert(a.clientId, true);
        }
        Q_EMIT chipsChanged();

        // Each account reads into its own slot, so the merge does not depend on which answer
        // came first: the result is the one of asking them one after another.
        auto gathered = std::make_shared<Slots>(size_t(accounts.size()));
        std::vector<inbox::Job> jobs;
        for (qsizetype i = 0; i < accounts.size(); ++i) {
            const inbox::Account account = accounts[i];
            jobs.push_back([self, generation, account, gathered, i]() -> QCoro::Task<> {
                return self ? self->readAccount(generation, account, 1, false, gathered, size_t(i))
                            : nothing();
            });
        }
        co_await inbox::runLimited(std::move(jobs));
        if (!self || generation != m_loadGeneration)
            co_return;

        QList<rules::ChatRow> rows;
        QList<rules::ChatRow> all;
        // The oldest chat each account's first page reached: older shown cards are on its later
        // pages and stay; newer ones the page did not name are gone from the marketplace.
        QHash<QString, qint64> reached;
        for (qsizetype i = 0; i < accounts.size(); ++i) {
            const QString& clientId = accounts[i].clientId;
            if (m_pages.value(clientId) == 0)
                continue; // not read: its shown cards stay as they are
            qint64 oldest = m_hasMore.value(clientId) ? std::numeric_limits<qint64>::max() : 0;
            for (const rules::ChatRow& row : std::as_const((*gathered)[size_t(i)]))
                if (m_hasMore.value(clientId))
                    oldest = std::min(oldest, row.lastCreated.value_or(0));
            reached.insert(clientId, oldest);
        }
        const bool inPlace = !m_model.rows().isEmpty();
        // The fresh rows first: of two rows of one chat, the merge keeps the first.
        for (QList<rules::ChatRow>& part : *gathered)
            all.append(std::move(part));
        QHash<QString, QStringList> gone;
        for (const rules::ChatRow& row : m_model.rows()) {
            const auto it = reached.constFind(row.accountKey);
            if (it == reached.cend() || row.lastCreated.value_or(0) < *it)
                all.append(row);
            else
                gone[row.accountKey].append(row.chatId);
        }
        rules::mergeRows(rows, std::move(all));
        console::line(QStringLiteral("Всего загружено чатов: %1").arg(rows.size()));
        if (inPlace) {
            // What a fresh page names replaces its stored card; the gone ones leave the store too.
            QSet<std::pair<QString, QString>> fresh;
            for (const rules::ChatRow& row : std::as_const(rows))
                fresh.insert({row.accountKey, row.chatId});
            for (auto it = gone.begin(); it != gone.end(); ++it) {
                it->removeIf([&](const QString& id) { return fresh.contains({it.key(), id}); });
                StoreService::instance().forgetChats(it.key(), {}, *it);
            }
            const QList<int> shown = shownOf(rows);
            m_model.replaceRows(std::move(rows), shown);
            m_filteredQuery = m_searchText.toLower();
            Q_EMIT shownChanged();
        } else {
            m_model.setRows(std::move(rows));
            // The chosen chip and the search stay in force over a new load.
            _filterChats();
        }
        const bool offline = !accounts.isEmpty() && m_unreachable.size() == accounts.size();
        setFreshness(offline ? QStringLiteral("Нет сети")
                             : QStringLiteral("Обновлено в ") + now().toString(QStringLiteral("HH:mm")));
        setLoading(false);
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("Ошибка загрузки всех чатов: ") + error);
        if (!self)
            co_return;
        setError(error);
        setLoading(false);
    }
    Q_EMIT canLoadMoreChanged();
    Q_EMIT loadFinished();
}

QCoro::Task<> AllChatsScreenState::_loadMoreChats() {
    if (m_loadingMore)
        co_return;
    QPointer<AllChatsScreenState> self = guard(this);
    const int generation = m_loadGeneration;
    setLoadingMore(true);
    try {
        QList<inbox::Account> asked;
        for (const inbox::Account& a : std::as_const(m_accounts)) {
            if (m_hasMore.value(a.clientId))
                asked.append(a);
        }
        auto gathered = std::make_shared<Slots>(size_t(asked.size()));
        std::vector<inbox::Job> jobs;
        for (qsizetype i = 0; i < asked.size(); ++i) {
            const inbox::Account account = asked[i];
            const int page = m_pages.value(account.clientId) + 1;
            jobs.push_back([self, generation, account, page, gathered, i]() -> QCoro::Task<> {
                return self ? self->readAccount(generation, account, page, true, gathered, size_t(i))
                            : nothing();
            });
        }
        co_await inbox::runLimited(std::move(jobs));
        if (!self)
            co_return;
        if (generation != m_loadGeneration) {
            // A new first load replaced what this step would add to.
            setLoadingMore(false);
            co_return;
        }
        QList<rules::ChatRow> added;
        for (QList<rules::ChatRow>& part : *gathered)
            added.append(std::move(part));
        if (!added.isEmpty()) {
            console::line(QStringLiteral("Всего загружено дополнительных чатов: %1").arg(added.size()));
            // The rows on screen stay where they are; the new ones come in as insertions.
            m_model.mergeRows(std::move(added));
            _filterChats();
        }
        setLoadingMore(false);
    } catch (...) {
        console::line(QStringLiteral("Ошибка загрузки дополнительных чатов: ") + currentErrorText());
        if (!self)
            co_return;
        setLoadingMore(false);
    }
    Q_EMIT canLoadMoreChanged();
    Q_EMIT loadFinished();
}

QCoro::Task<> AllChatsScreenState::readAccount(int generation, inbox::Account account, int page, bool more,
                                               std::shared_ptr<Slots> gathered, size_t slot) {
    QPointer<AllChatsScreenState> self(this);
    const QString& name = account.name;
    console::line(more ? QStringLiteral("Загружаем следующую страницу для аккаунта: ") + name
                       : QStringLiteral("Загружаем первую страницу чатов для аккаунта: ") + name);
    try {
        // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
        const std::function<QCoro::Task<AccountPage>(Session)> read = [page](Session s) {
            return readPage(std::move(s), page);
        };
        AccountPage result =
            co_await AccountSessions::instance().withSession<AccountPage>(account.clientId, read);
        if (!self || generation != m_loadGeneration)
            co_return;
        if (!result.page.hasMore) {
            // An answer other than 200: no chats, the mark stays as it was.
            setFailure(account.clientId, QStringLiteral("Сервер не отдал список чатов"));
            co_return;
        }
        QList<avito::ChatObject>& chats = result.page.chats;
        const qsizetype count = chats.size();
        if (!more) {
            console::line(QStringLiteral("Загружено %1 чатов для %2").arg(count).arg(name));
        } else if (count > 0) {
            console::line(
                QStringLiteral("Загружено %1 чатов для %2 (страница %3)").arg(count).arg(name).arg(page));
        }
        m_hasMore.insert(account.clientId, *result.page.hasMore);
        if (!more || count > 0)
            m_pages.insert(account.clientId, page);
        setFailure(account.clientId, QString());
        ReplyTracker::instance().takePage(account.clientId, name, chats);
        StoreService::instance().rememberChats(account.clientId, result.userId, chats);
        addAccountKeys(chats, account);
        (*gathered)[slot] =
            rules::makeChatRows(std::move(chats), result.userId, rules::Variant::AllChats, now());
    } catch (...) {
        const QString error = currentErrorText();
        const bool unreachable = http::caughtTransportError();
        console::line((more ? QStringLiteral("Ошибка загрузки дополнительных чатов для ")
                            : QStringLiteral("Ошибка загрузки чатов для ")) +
                      name + QStringLiteral(": ") + error);
        if (!self || generation != m_loadGeneration)
            co_return;
        if (unreachable)
            m_unreachable.insert(account.clientId);
        setFailure(account.clientId, error);
    }
}

QCoro::Task<> AllChatsScreenState::showStored(int generation) {
    QPointer<AllChatsScreenState> self = guard(this);
    StoreService& store = StoreService::instance();
    if (!store.isOpen() || !m_model.rows().isEmpty())
        co_return;
    // Every account's chats in one read; the records are decoded and the rows made and merged
    // on a worker thread: ten big accounts are tens of megabytes of JSON, and the inbox's first
    // frame must not wait for them on this thread. The newest chats of each account come
    // first, enough for the first screen whichever account they are from; the rest follow.
    const QList<inbox::Account> accounts = m_accounts;
    QList<StoreService::StoredAccount> keys;
    for (const inbox::Account& account : accounts)
        keys.append({account.clientId, account.id});
    const QDateTime at = now();
    const StoreService::ChatRowsShape shape = [accounts, at](QList<QList<avito::ChatObject>> stored) {
        QList<rules::ChatRow> all;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            addAccountKeys(stored[i], accounts[i]);
            all.append(
                rules::makeChatRows(std::move(stored[i]), accounts[i].id, rules::Variant::AllChats, at));
        }
        QList<rules::ChatRow> rows;
        rules::mergeRows(rows, std::move(all));
        return rows;
    };
    const auto current = [&] { return self && generation == m_loadGeneration; };
    QList<rules::ChatRow> first = co_await store.storedChatRows(keys, shape, kFirstScreenChats);
    if (!current() || !m_model.rows().isEmpty() || first.isEmpty())
        co_return;
    // An account that gave as many as asked may have more.
    QHash<QString, int> perAccount;
    bool more = false;
    for (const rules::ChatRow& row : std::as_const(first))
        more = ++perAccount[row.accountKey] >= kFirstScreenChats || more;
    m_model.setRows(std::move(first));
    _filterChats();
    refreshBody();
    QDateTime refreshed;
    for (const inbox::Account& account : accounts) {
        const QDateTime when = store.refreshedAt(account.clientId);
        if (when.isValid() && (!refreshed.isValid() || when < refreshed))
            refreshed = when;
    }
    if (refreshed.isValid())
        setFreshness(QStringLiteral("Обновлено в ") +
                     refreshed.toLocalTime().toString(QStringLiteral("HH:mm")));
    if (!more)
        co_return;
    // The cards on screen stay; the others come in as insertions.
    QList<rules::ChatRow> all = co_await store.storedChatRows(keys, shape);
    if (!current())
        co_return;
    m_model.mergeRows(std::move(all));
    _filterChats();
}

void AllChatsScreenState::setFreshness(const QString& text) {
    if (text == m_freshness)
        return;
    m_freshness = text;
    Q_EMIT freshnessChanged();
}

void AllChatsScreenState::onChatChanged(const ChatChange& change) {
    const int before = m_model.shownCount();
    const ChatListModel::RowTest test = [this](const rules::ChatRow& row) { return passes(row); };
    m_model.applyChange(change.clientId, change.chatId, change.lastMessage,
                        change.chat ? &*change.chat : nullptr, rules::Variant::AllChats, now(), test);
    if (m_model.shownCount() != before)
        Q_EMIT shownChanged();
}

void AllChatsScreenState::openChat(int position) {
    const rules::ChatRow* row = m_model.shownRow(position);
    if (!row)
        return;
    // The chat opens with the account it came through, so it can be read and answered.
    m_pane.open({{QStringLiteral("chatId"), row->chatId},
                 {QStringLiteral("account"), row->accountKey},
                 {QStringLiteral("chat"), chatRecord::toVariant(row->chat)}});
}
