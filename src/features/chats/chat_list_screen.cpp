#include "chat_list_screen.h"

#include "chat_switcher.h"

#include "chat_record.h"
#include "core/avito/auth_api.h"
#include "core/avito/http.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/timing.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/chat_events.h"
#include "services/reply_tracker.h"
#include "services/store_service.h"

#include <QPointer>
#include <QSet>

namespace {

// Pages asked ahead while a long list loads; the peer's bound keeps a list to 11 pages.
constexpr int kPagesInFlight = 4;

} // namespace

ChatListScreenState::ChatListScreenState(QObject* parent) : ListScreenState(parent) {
    // The quick switcher finds this list's chats, under this list's account.
    LoadedChats::add(this, &m_model, [this] { return m_clientId; });
    connect(this, &ChatListScreenState::shownChanged, this, &ChatListScreenState::refreshBody);
    // Labels such as "5м" would otherwise stay as they were at load while the list is shown.
    m_minuteTick.setInterval(timing::scaledMs(timing::kTimeLabelRefresh));
    connect(&m_minuteTick, &QTimer::timeout, this, [this] { m_model.refreshTimeLabels(now()); });
    connect(&m_model, &ChatListModel::awaitingCountChanged, this, &ChatListScreenState::awaitingCountChanged);
    connect(&ChatEvents::instance(), &ChatEvents::chatRead, this,
            [this](const QString& clientId, const QString& chatId) {
                if (!m_clientId.isEmpty() && (clientId.isEmpty() || clientId == m_clientId))
                    m_model.markRead(QString(), chatId);
            });
}

void ChatListScreenState::setAwaitingOnly(bool on) {
    if (on == m_awaitingOnly)
        return;
    m_awaitingOnly = on;
    _filterChats();
}

QList<int> ChatListScreenState::shownOf(const QList<rules::ChatRow>& rows, const QDateTime& at,
                                        const QList<int>* among) const {
    QList<int> shown = rules::filterRows(rows, m_filter, m_searchText, at, among);
    if (m_awaitingOnly)
        shown.removeIf([&rows](int i) { return !rows[i].awaiting; });
    return shown;
}

QStringList ChatListScreenState::filterTitles() const {
    QStringList titles;
    for (rules::ChatFilter f : rules::kChatFilters)
        titles << rules::filterTitle(f);
    return titles;
}

QString ChatListScreenState::title() const {
    if (!m_searchText.isEmpty())
        return QStringLiteral("Найдено: %1 из %2").arg(shownCount()).arg(totalCount());
    return rules::filterTitle(m_filter) + QStringLiteral(" - ") + m_accountName;
}

void ChatListScreenState::start(const QVariantMap& args) {
    if (!beginStart())
        return;
    m_clientId = args.value(QStringLiteral("account")).toString();
    m_model.setAccount(m_clientId);
    m_accountName = args.contains(QStringLiteral("accountName"))
                        ? args.value(QStringLiteral("accountName")).toString()
                        : AccountRegistry::instance().nameOf(m_clientId);
    Q_EMIT argsChanged();
    Q_EMIT shownChanged();
    m_minuteTick.start();
    _loadChats();
}

void ChatListScreenState::reload() {
    _loadChats();
}

void ChatListScreenState::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    _filterChats();
}

void ChatListScreenState::chooseFilter(int index) {
    if (index >= 0 && index < int(rules::kChatFilters.size()))
        _setFilter(rules::kChatFilters[size_t(index)]);
}

void ChatListScreenState::_setFilter(rules::ChatFilter filter) {
    m_filter = filter;
    _filterChats();
}

void ChatListScreenState::_filterChats() {
    const QDateTime at = now();
    const QString query = m_searchText.toLower();
    // Typing on only narrows: a row that contains the longer text contains the shorter one,
    // so only the rows shown are tested (same filter, same day for the date filters; the
    // awaiting-only switch the same, or just turned on).
    const bool narrows = m_filtered.has_value() && m_filtered->filter == m_filter &&
                         m_filtered->day == at.date() && query.contains(m_filtered->query) &&
                         (m_filtered->awaitingOnly == m_awaitingOnly || m_awaitingOnly);
    if (narrows) {
        const QList<int> shown = m_model.shownIndexes();
        m_model.setShown(shownOf(m_model.rows(), at, &shown));
    } else {
        m_model.setShown(shownOf(m_model.rows(), at));
    }
    m_filtered = Filtered{m_filter, query, at.date(), m_awaitingOnly};
    Q_EMIT shownChanged();
}

void ChatListScreenState::_showPage(int page, QList<avito::ChatObject> chats, const QString& userId) {
    // What a list reads, the shop's counts (hub, rail, tray) know at once, not only after the
    // monitor's next look.
    if (!m_clientId.isEmpty())
        ReplyTracker::instance().takePage(m_clientId, m_accountName, chats);
    QList<rules::ChatRow> rows =
        rules::makeChatRows(std::move(chats), userId, rules::Variant::ChatList, now());
    if (page > 1) {
        // The filter and the search apply to each page as it comes.
        const QList<int> shown = shownOf(rows, now());
        m_model.appendRows(std::move(rows), shown);
        Q_EMIT shownChanged();
        return;
    }
    m_model.setRows(std::move(rows));
    // Every row is new: the next filter tests them all.
    m_filtered.reset();
    // The bound is told after the last page.
    if (m_bounded) {
        m_bounded = false;
        Q_EMIT boundedChanged();
    }
    m_pageShown = true;
    // The chosen filter and the search apply to every load, so the header's title always
    // names what is shown.
    _filterChats();
}

QCoro::Task<bool> ChatListScreenState::showStored(int load) {
    QPointer<ChatListScreenState> self = guard(this);
    StoreService& store = StoreService::instance();
    const auto key = store.keyOf(m_clientId);
    if (!store.isOpen() || !key || !m_model.rows().isEmpty())
        co_return false;
    // Decoded and made into rows off the interface thread: a big shop's stored list is
    // thousands of records.
    const QString userId = key->userId;
    const QDateTime at = now();
    const QList<StoreService::StoredAccount> accounts{{m_clientId, userId}};
    const StoreService::ChatRowsShape shape = [userId, at](QList<QList<avito::ChatObject>> stored) {
        QList<rules::ChatRow> rows;
        if (!stored.isEmpty())
            rows = rules::makeChatRows(std::move(stored.first()), userId, rules::Variant::ChatList, at);
        return rows;
    };
    QList<rules::ChatRow> rows = co_await store.storedChatRows(accounts, shape);
    if (!self || m_loadSerial != load || rows.isEmpty() || !m_model.rows().isEmpty())
        co_return false;
    m_model.setRows(std::move(rows));
    m_filtered.reset();
    m_storedShown = true;
    m_pageShown = true;
    _filterChats();
    const QDateTime refreshed = store.refreshedAt(m_clientId);
    if (refreshed.isValid())
        setFreshness(QStringLiteral("Обновлено в ") +
                     refreshed.toLocalTime().toString(QStringLiteral("HH:mm")));
    co_return true;
}

void ChatListScreenState::applyFresh(QList<avito::ChatObject> chats, const QString& userId) {
    if (!m_clientId.isEmpty())
        ReplyTracker::instance().takePage(m_clientId, m_accountName, chats);
    QList<rules::ChatRow> rows =
        rules::makeChatRows(std::move(chats), userId, rules::Variant::ChatList, now());
    const QList<int> shown = shownOf(rows, now());
    m_model.replaceRows(std::move(rows), shown);
    m_filtered.reset();
    m_pageShown = true;
    Q_EMIT shownChanged();
}

void ChatListScreenState::setFreshness(const QString& text) {
    if (text == m_freshness)
        return;
    m_freshness = text;
    Q_EMIT freshnessChanged();
}

QCoro::Task<> ChatListScreenState::_loadChats() {
    QPointer<ChatListScreenState> self = guard(this);
    // A reload while pages still come leaves the earlier load's pages unseen.
    const int load = ++m_loadSerial;
    m_pageShown = !m_model.rows().isEmpty();
    setLoading(true);
    setError(std::nullopt);
    if (m_accountName.isEmpty() && !m_clientId.isEmpty()) {
        // Opened by its location: the name comes from the stored accounts.
        co_await AccountRegistry::instance().ensureLoaded();
        if (!self)
            co_return;
        m_accountName = AccountRegistry::instance().nameOf(m_clientId);
        Q_EMIT argsChanged();
    }
    co_await showStored(load);
    if (!self || m_loadSerial != load)
        co_return;
    // Cards already shown (stored, or an earlier load) are not taken away page by page: the
    // whole fresh read replaces them as its difference, the scroll position kept.
    const bool inPlace = !m_model.rows().isEmpty();
    auto fresh = std::make_shared<QList<avito::ChatObject>>();
    console::line(QStringLiteral("Загружаем чаты для аккаунта: ") + m_accountName);
    QString userId;
    try {
        // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
        const std::function<QCoro::Task<avito::ChatPages>(Session)> fetch = [self, load, inPlace, fresh,
                                                                             &userId](Session s) {
            console::line(QStringLiteral("Пользователь: %1 (ID: %2)").arg(s.name, s.userId));
            userId = s.userId;
            // A refused or malformed first page is an error, never "no chats".
            avito::ChatPaging paging = avito::ChatPaging::chatList();
            paging.strictFirstPage = true;
            paging.inFlight = kPagesInFlight;
            // Each page is shown as it comes, the first one at once.
            paging.onPage = [self, load, inPlace, fresh,
                             userId = s.userId](int page, QList<avito::ChatObject>&& chats) {
                if (!self || self->m_loadSerial != load)
                    return;
                fresh->append(chats);
                if (!inPlace)
                    self->_showPage(page, std::move(chats), userId);
            };
            return avito::fetchChatPages(s.token, s.userId, paging);
        };
        const avito::ChatPages pages =
            co_await AccountSessions::instance().withSession<avito::ChatPages>(m_clientId, fetch);
        if (!self || m_loadSerial != load)
            co_return;
        console::line(QStringLiteral("Загружено чатов: %1").arg(pages.loaded));
        fresh->append(pages.chats);
        StoreService& store = StoreService::instance();
        if (inPlace) {
            QStringList gone;
            if (!pages.bounded) {
                QSet<QString> ids;
                for (const avito::ChatObject& c : std::as_const(*fresh))
                    ids.insert(json::idTextAt(c, "id").value_or(QString()));
                for (const rules::ChatRow& row : m_model.rows())
                    if (!ids.contains(row.chatId))
                        gone << row.chatId;
            }
            store.forgetChats(m_clientId, userId, gone);
            store.rememberChats(m_clientId, userId, *fresh);
            applyFresh(*fresh, userId);
        } else {
            store.rememberChats(m_clientId, userId, *fresh);
            if (pages.loaded == 0)
                _showPage(1, {}, {}); // no page was shown: the previous load's cards go
        }
        m_storedShown = false;
        if (!m_model.rows().isEmpty()) {
            const avito::ChatObject& first = m_model.rows().first().chat;
            console::line(QStringLiteral("Пример чата: ") +
                          console::cut(QString::fromUtf8(json::encode(first))));
            if (const boost::json::value* last = first.if_contains("last_message"))
                console::line(QStringLiteral("Пример последнего сообщения: ") +
                              console::cut(QString::fromUtf8(json::encode(*last))));
        }
        if (pages.bounded != m_bounded) {
            m_bounded = pages.bounded;
            Q_EMIT boundedChanged();
        }
        const QDateTime at = now();
        store.markRefreshed(m_clientId, at);
        setFreshness(QStringLiteral("Обновлено в ") + at.toString(QStringLiteral("HH:mm")));
        setLoading(false);
    } catch (...) {
        const QString error = currentErrorText();
        const bool offline = http::caughtTransportError();
        console::line(QStringLiteral("Ошибка загрузки чатов: ") + error);
        if (!self || m_loadSerial != load)
            co_return;
        if (m_model.rows().isEmpty()) {
            setError(error);
        } else {
            // The cards shown stay readable; the line says why they may be old.
            setFreshness(offline ? QStringLiteral("Нет сети") : QStringLiteral("Не обновлено: ") + error);
        }
        setLoading(false);
    }
}

void ChatListScreenState::openChat(int position) {
    const rules::ChatRow* row = m_model.shownRow(position);
    if (!row)
        return;
    console::line(QStringLiteral("Выбран чат: ") + row->title());
    console::line(QStringLiteral("Данные чата: ") +
                  console::cut(QString::fromUtf8(json::encode(row->chat.get()))));
    console::line(QStringLiteral("ID чата для навигации: ") + row->chatId);
    m_pane.open({{QStringLiteral("chatId"), row->chatId},
                 {QStringLiteral("account"), m_clientId},
                 {QStringLiteral("chat"), chatRecord::toVariant(row->chat)}});
}
