/*
 * Drives the chat list of one account. start takes the account name and credentials from the
 * navigation arguments, starts a timer that refreshes relative time labels, and loads the chats. A
 * load gets an access token, the user's profile and the chat list, turns them into rows on the
 * model, and reports any failure through the error property. The search text and the chosen filter
 * narrow the model's shown rows through rules::filterRows. openChat pushes the chat screen with
 * the chosen row's chat and the same credentials.
 */
#include "chat_list_screen.h"

#include "chat_record.h"
#include "core/avito/auth_api.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/timing.h"
#include "providers/router_provider.h"

#include <QPointer>

// The tick starts only in start(), so no labels are refreshed before the screen has its arguments.
ChatListScreenState::ChatListScreenState(QObject* parent) : QObject(parent) {
    // Labels such as "5м" would otherwise stay as they were at load while the list is shown.
    m_minuteTick.setInterval(timing::scaledMs(timing::kTimeLabelRefresh));
    connect(&m_minuteTick, &QTimer::timeout, this, [this] { m_model.refreshTimeLabels(now()); });
}

// loadingChanged is emitted only on a real change, so repeated calls with the same value notify
// nothing.
void ChatListScreenState::setLoading(bool value) {
    if (value != m_loading) {
        m_loading = value;
        Q_EMIT loadingChanged();
    }
}

// The optional is compared as a whole, so going from no error to an empty error text still counts
// as a change.
void ChatListScreenState::setError(std::optional<QString> error) {
    if (error != m_error) {
        m_error = std::move(error);
        Q_EMIT errorChanged();
    }
}

// Gives one title per entry of rules::kChatFilters, in the same order, so an index into this list
// is the index chooseFilter expects.
QStringList ChatListScreenState::filterTitles() const {
    QStringList titles;
    for (rules::ChatFilter f : rules::kChatFilters)
        titles << rules::filterTitle(f);
    return titles;
}

// While a search is typed the title gives the shown and total counts, e.g. 3 shown of 40 reads
// "Найдено: 3 из 40". Otherwise it is the filter's title and the account name.
QString ChatListScreenState::title() const {
    if (!m_searchText.isEmpty())
        return QStringLiteral("Найдено: %1 из %2").arg(shownCount()).arg(totalCount());
    return rules::filterTitle(m_filter) + QStringLiteral(" - ") + m_accountName;
}

// Runs once per state object: a second call is ignored even if its arguments differ. reload is the
// way to fetch again.
void ChatListScreenState::start(const QVariantMap& args) {
    if (m_started)
        return;
    m_started = true;
    m_accountName = args.value(QStringLiteral("accountName")).toString();
    m_clientId = args.value(QStringLiteral("clientId")).toString();
    m_clientSecret = args.value(QStringLiteral("clientSecret")).toString();
    Q_EMIT argsChanged();
    Q_EMIT shownChanged();
    m_minuteTick.start();
    _loadChats();
}

// Unlike start, this has no guard: each call starts another load, and whichever finishes last sets
// the rows.
void ChatListScreenState::reload() {
    _loadChats();
}

// Unchanged text returns early, so the list is not filtered again and no signal is sent.
void ChatListScreenState::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    _filterChats();
}

// A negative index, or one past the filter list, is ignored without a signal.
void ChatListScreenState::chooseFilter(int index) {
    if (index >= 0 && index < int(rules::kChatFilters.size()))
        _setFilter(rules::kChatFilters[size_t(index)]);
}

void ChatListScreenState::_setFilter(rules::ChatFilter filter) {
    m_filter = filter;
    _filterChats();
}

// Each pass filters the model's full rows, so both narrowing and widening come out right. The
// current time is taken at each call and passed in with them.
void ChatListScreenState::_filterChats() {
    m_model.setShown(rules::filterRows(m_model.rows(), m_filter, m_searchText, now()));
    Q_EMIT shownChanged();
}

QCoro::Task<> ChatListScreenState::_loadChats() {
    // The guard tells whether the state was destroyed while a network call was suspended. Members
    // are touched after an await only once it has been checked.
    QPointer<ChatListScreenState> self(this);
    setLoading(true);
    // A previous error is cleared before the new attempt, so the view does not show it during
    // loading.
    setError(std::nullopt);
    console::line(QStringLiteral("Загружаем чаты для аккаунта: ") + m_accountName);
    try {
        const QString token = co_await avito::getAccessToken(m_clientId, m_clientSecret);
        const boost::json::object profile = co_await avito::getUserInfo(token);
        const QString userId = avito::userIdOf(profile);
        console::line(QStringLiteral("Пользователь: %1 (ID: %2)")
                          .arg(json::stringAt(profile, "name").value_or(QString()), userId));
        QList<avito::ChatObject> chats =
            co_await avito::fetchChats(token, userId, avito::ChatPaging::chatList());
        if (!self)
            co_return;
        console::line(QStringLiteral("Загружено чатов: %1").arg(chats.size()));
        if (!chats.isEmpty()) {
            const avito::ChatObject& first = chats.first();
            console::line(QStringLiteral("Пример чата: ") + QString::fromUtf8(json::encode(first)));
            if (const boost::json::value* last = first.if_contains("last_message"))
                console::line(QStringLiteral("Пример последнего сообщения: ") +
                              QString::fromUtf8(json::encode(*last)));
        }
        // Shown unfiltered: the filter and the search apply again at their next change.
        m_model.setRows(rules::makeChatRows(std::move(chats), userId, rules::Variant::ChatList, now()));
        Q_EMIT shownChanged();
        setLoading(false);
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("Ошибка загрузки чатов: ") + error);
        if (!self)
            co_return;
        setError(error);
        setLoading(false);
    }
}

// The position counts in the shown (filtered) rows, not the full list. A position with no shown
// row does nothing.
void ChatListScreenState::openChat(int position) {
    const rules::ChatRow* row = m_model.shownRow(position);
    if (!row)
        return;
    console::line(QStringLiteral("Выбран чат: ") + row->title);
    console::line(QStringLiteral("Данные чата: ") + QString::fromUtf8(json::encode(row->chat)));
    console::line(QStringLiteral("ID чата для навигации: ") + row->chatId);
    // The chat screen gets the client credentials rather than a token, together with the chat
    // object as a variant.
    Router::instance().push(QStringLiteral("ChatScreen"),
                            {{QStringLiteral("chatId"), row->chatId},
                             {QStringLiteral("clientId"), m_clientId},
                             {QStringLiteral("clientSecret"), m_clientSecret},
                             {QStringLiteral("chat"), chatRecord::toVariant(row->chat)}});
}
