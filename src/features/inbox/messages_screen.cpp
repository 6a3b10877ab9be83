/*
 * Loads every stored account's client chats concurrently, each account into its own slot, and
 * merges the readable ones newest first into ClientChatModel. The shown list is narrowed by either
 * a filter chip or the search text, whichever was applied last. Pushed chat changes update the
 * matching row in place, and a timer refreshes time labels. A load generation counter discards the
 * results of any load overtaken by a newer one. Accounts that fail are reported on their own, and
 * the load as a whole fails only when no account could be read.
 */
#include "messages_screen.h"

#include "account_pool.h"
#include "chat_record.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/chat_time.h"
#include "core/timing.h"
#include "inbox_accounts.h"
#include "providers/router_provider.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/chat_events.h"

#include <QPointer>
#include <QStringMatcher>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// value is what QML sends back to applyFilter and what m_filter holds; label and icon only reach
// QML through filters().
struct FilterChip {
    const char* value;
    const char* label;
    const char* icon;
    rules::ClientFilter filter;
};

// The order here is the order filters() hands the chips to QML.
constexpr FilterChip kFilters[] = {
    {"all", "Все", "chat", rules::ClientFilter::all},
    {"unread", "Непрочитанные", "mark_email_unread", rules::ClientFilter::unread},
    {"today", "Сегодня", "today", rules::ClientFilter::today},
    {"week", "Неделя", "date_range", rules::ClientFilter::week},
    {"month", "Месяц", "calendar_month", rules::ClientFilter::month},
};

// A value other than the five passes everything.
rules::ClientFilter filterOf(const QString& value) {
    for (const FilterChip& f : kFilters) {
        if (value == QLatin1String(f.value))
            return f.filter;
    }
    return rules::ClientFilter::all;
}

struct AccountChats {
    QList<avito::ChatObject> chats;
    QString userId;
};

// The session's user id is returned with the chats because each record is built relative to it.
QCoro::Task<AccountChats> readChats(Session session) {
    AccountChats result;
    result.userId = session.userId;
    // A refused or malformed first page is the account's failure, never "no chats".
    avito::ChatPaging paging = avito::ChatPaging::chatList();
    paging.strictFirstPage = true;
    avito::ChatPages pages = co_await avito::fetchChatPages(session.token, session.userId, paging);
    result.chats = std::move(pages.chats);
    co_return result;
}

struct Slot {
    QList<rules::ClientChatRow> rows;
    std::optional<QString> error;
};

// One account's chats as client-chat records, into its own slot (so the merged list does
// not depend on which account answered first).
QCoro::Task<> readAccount(inbox::Account account, std::shared_ptr<std::vector<Slot>> gathered,
                          std::shared_ptr<QHash<QString, QString>> userIds, size_t slot, QDateTime at) {
    // Any failure is logged and stored in this account's slot, so one account failing never stops
    // the others or the whole load.
    try {
        // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
        const std::function<QCoro::Task<AccountChats>(Session)> read = readChats;
        AccountChats result =
            co_await AccountSessions::instance().withSession<AccountChats>(account.clientId, read);
        // Each job writes its own client id key, so jobs never overwrite each other's entries.
        userIds->insert(account.clientId, result.userId);
        QList<rules::ClientChatRow>& rows = (*gathered)[slot].rows;
        rows.reserve(result.chats.size());
        for (avito::ChatObject& chat : result.chats) {
            boost::json::object record = rules::clientChatRecord(chat, result.userId, account.clientId);
            rows.append(rules::makeClientChatRow(std::move(chat), std::move(record), at));
        }
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("Ошибка загрузки сообщений для %1: %2").arg(account.name, error));
        (*gathered)[slot].error = error;
    }
}

} // namespace

// Every change of the shown list also refreshes the screen body. The timer only gets its interval
// here and starts in start().
MessagesScreenState::MessagesScreenState(QObject* parent) : ScreenState(parent) {
    connect(this, &MessagesScreenState::shownChanged, this, &MessagesScreenState::refreshBody);
    m_minuteTick.setInterval(timing::scaledMs(timing::kTimeLabelRefresh));
    connect(&m_minuteTick, &QTimer::timeout, this, [this] { m_model.refreshTimeLabels(now()); });
    connect(&ChatEvents::instance(), &ChatEvents::chatChanged, this, &MessagesScreenState::onChatChanged);
    // The screen opens loading.
    setLoading(true);
}

MessagesScreenState::~MessagesScreenState() = default;

QVariantList MessagesScreenState::filters() const {
    QVariantList out;
    for (const FilterChip& f : kFilters) {
        out << QVariantMap{{QStringLiteral("value"), QString::fromUtf8(f.value)},
                           {QStringLiteral("label"), QString::fromUtf8(f.label)},
                           {QStringLiteral("icon"), QString::fromUtf8(f.icon)}};
    }
    return out;
}

// When beginStart refuses, neither the timer nor a load is started.
void MessagesScreenState::start(const QVariantMap&) {
    if (!beginStart())
        return;
    m_minuteTick.start();
    _loadChats();
}

// A second load started while one runs takes a newer generation, so the older one stops at its
// next check.
void MessagesScreenState::reload() {
    _loadChats();
}

void MessagesScreenState::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    _filterChats();
}

void MessagesScreenState::applyFilter(const QString& value) {
    _applyFilter(value);
}

// The narrowing switches to Filter even when the chip is unchanged, so tapping the current chip
// after a search re-forms the list by the chip alone.
void MessagesScreenState::_applyFilter(const QString& value) {
    if (value != m_filter) {
        m_filter = value;
        Q_EMIT filterChanged();
    }
    m_narrowing = Narrowing::Filter;
    showNarrowed();
}

// Search narrowing replaces any chip narrowing; with empty text, showNarrowed keeps every row.
void MessagesScreenState::_filterChats() {
    m_narrowing = Narrowing::Search;
    showNarrowed();
}

// Tests one row the same way showNarrowed tests the whole list, so a row changed by a push is
// shown or hidden consistently with the rest.
bool MessagesScreenState::passes(const rules::ClientChatRow& row) const {
    if (m_narrowing == Narrowing::Filter)
        return rules::clientRowPasses(row, filterOf(m_filter), now());
    return row.searchKey.contains(m_searchText.toLower());
}

// Collects indexes into the model's full row list. The clock is read once for the filter pass, and
// the matcher is built once for the search pass.
void MessagesScreenState::showNarrowed() {
    const QList<rules::ClientChatRow>& rows = m_model.rows();
    QList<int> shown;
    shown.reserve(rows.size());
    if (m_narrowing == Narrowing::Filter) {
        const rules::ClientFilter f = filterOf(m_filter);
        const QDateTime at = now();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rules::clientRowPasses(rows[i], f, at))
                shown.append(int(i));
        }
    } else {
        const QString q = m_searchText.toLower();
        const QStringMatcher matcher(q);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (q.isEmpty() || matcher.indexIn(rows[i].searchKey) >= 0)
                shown.append(int(i));
        }
    }
    m_model.setShown(std::move(shown));
    Q_EMIT shownChanged();
}

// The generation is checked after every await and in the catch, so a superseded or destroyed
// screen never gets stale rows or errors.
QCoro::Task<> MessagesScreenState::_loadChats() {
    QPointer<MessagesScreenState> self = guard(this);
    const int generation = ++m_loadGeneration;
    setLoading(true);
    setError(std::nullopt);
    try {
        AccountRegistry& registry = AccountRegistry::instance();
        co_await registry.ensureLoaded();
        if (!self || generation != m_loadGeneration)
            co_return;
        const QList<inbox::Account> accounts = inbox::accountsOf(registry);
        // Slots and user ids are held by shared pointers captured in every job, so they stay alive
        // while any read runs, even if the screen goes away.
        auto gathered = std::make_shared<std::vector<Slot>>(size_t(accounts.size()));
        auto userIds = std::make_shared<QHash<QString, QString>>();
        std::vector<inbox::Job> jobs;
        for (qsizetype i = 0; i < accounts.size(); ++i) {
            const inbox::Account account = accounts[i];
            // Each job captures the time at creation, and its rows derive their time labels from
            // that moment.
            jobs.push_back([account, gathered, userIds, i, at = now()]() -> QCoro::Task<> {
                return readAccount(account, gathered, userIds, size_t(i), at);
            });
        }
        co_await inbox::runLimited(std::move(jobs));
        if (!self || generation != m_loadGeneration)
            co_return;

        QList<rules::ClientChatRow> rows;
        std::optional<QString> firstError;
        bool anyRead = false;
        QVariantList failed;
        // Slots are walked in account order, so the first error and the failed list follow the
        // registry's order and not the order of replies.
        for (size_t i = 0; i < gathered->size(); ++i) {
            Slot& s = (*gathered)[i];
            if (s.error) {
                if (!firstError)
                    firstError = s.error;
                failed << QVariantMap{{QStringLiteral("label"), accounts[qsizetype(i)].label},
                                      {QStringLiteral("error"), *s.error}};
                continue;
            }
            anyRead = true;
            rows.append(std::move(s.rows));
        }
        // The failed list is published before the possible throw, so failed accounts are listed
        // even when all of them failed.
        if (failed != m_failed) {
            m_failed = failed;
            Q_EMIT failedAccountsChanged();
        }
        // Only when no account could be read is the load a failure.
        if (!anyRead && firstError)
            throw Exception(*firstError);
        // Rows from different accounts are merged into one newest-first list; replaceRow relies on
        // this order when it moves a changed row.
        std::sort(rows.begin(), rows.end(), rules::clientNewerFirst);
        // Kept so that pushed changes can rebuild a record with the account's own user id.
        m_userIds = *userIds;
        m_model.setRows(std::move(rows));
        showNarrowed();
        setLoading(false);
    } catch (...) {
        // The error text is read inside the catch, while the exception is current; a superseded
        // load then drops it silently.
        const QString error = currentErrorText();
        if (!self || generation != m_loadGeneration)
            co_return;
        setError(error);
        setLoading(false);
    }
    // Emitted after a successful or failed load, but not when the load was superseded or the
    // screen destroyed.
    Q_EMIT loadFinished();
}

// Only chats already listed are updated; a change for an unknown chat or account adds nothing.
void MessagesScreenState::onChatChanged(const ChatChange& change) {
    const int k = m_model.indexOf(change.clientId, change.chatId);
    if (k < 0)
        return;
    const rules::ClientChatRow& old = m_model.rows()[k];
    // A copy of its own: a plain copy would grow the old page's arena, which never gives back.
    avito::ChatObject chat(change.chat ? *change.chat : old.chat.get(), boost::json::storage_ptr());
    // The pushed message replaces last_message whether or not the change carries the whole chat.
    chat["last_message"] = change.lastMessage;
    // The user id comes from the last load; for an account missing from it, value gives an empty
    // string.
    boost::json::object record = rules::clientChatRecord(chat, m_userIds.value(old.account), old.account);
    if (!change.chat) {
        // A pushed message says nothing of the chat's count: one more unread, unless it is
        // the message already shown.
        const boost::json::value* before = old.record.if_contains("unreadCount");
        // Example: a stored count of 2 with a new, unread message id gives 3. When the pushed id
        // equals the shown last message the count stays 2, and a non-integer or missing count
        // starts from 0.
        const qint64 count = before && before->is_int64() ? before->get_int64() : 0;
        const boost::json::value* oldLast = old.chat.if_contains("last_message");
        const bool same = oldLast && oldLast->is_object() &&
                          json::idTextAt(oldLast->get_object(), "id") == change.messageId;
        record["unreadCount"] = count + (!same && rules::isUnread(chat) ? 1 : 0);
    }
    rules::ClientChatRow row = rules::makeClientChatRow(std::move(chat), std::move(record), now());
    // Judged by the current narrowing, so an update can reveal a row that was hidden or hide one
    // that was shown.
    const bool show = passes(row);
    const int before = m_model.shownCount();
    m_model.replaceRow(k, std::move(row), show);
    if (m_model.shownCount() != before)
        Q_EMIT shownChanged();
}

// position is a place in the shown list; a position past its end is ignored.
void MessagesScreenState::openChat(int position) {
    const rules::ClientChatRow* row = m_model.shownRow(position);
    if (!row)
        return;
    // The chat opens with the account it came from, so it is read and answered with it.
    Router::instance().push(QStringLiteral("ChatScreen"),
                            {{QStringLiteral("chatId"), row->chatId},
                             {QStringLiteral("account"), row->account},
                             {QStringLiteral("chat"), chatRecord::toVariant(row->chat)}});
}
