/*
 * Backs the accounts hub: it keeps the account records, feeds them to AccountListModel through
 * setList(), and opens per-account screens through the Router singleton. start() loads the stored
 * records once, refreshes each with a new token and profile, saves them, and hands each to
 * MessageMonitorService. Adding, removing, re-authorising and personal authorisation each build a
 * changed copy of the list, install it with setList(), and then save the whole list. The
 * coroutines hold a QPointer to the state and check it after awaits, so they stop using members
 * once the object is gone.
 */
#include "accounts_screen.h"

#include "core/app_config.h"
#include "core/avito/auth_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "platform/account_vault.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "services/message_monitor_service.h"
#include "services/notification_service.h"

#include <QPointer>

namespace {

namespace bj = boost::json;

// An invalid or null variant becomes JSON null rather than an empty string, so a missing refresh
// token or expiry stays apart from an empty one.
bj::value textOrNull(const QVariant& v) {
    return v.isValid() && !v.isNull() ? bj::value(json::toJson(v.toString())) : bj::value(nullptr);
}

// The profile's picture: "avatar", else "profile_image".
std::optional<QString> pictureOf(const bj::object& profile) {
    if (auto a = json::stringAt(profile, "avatar")) {
        return a;
    }
    return json::stringAt(profile, "profile_image");
}

// A stored record brought up to date with a fresh profile; what the profile lacks keeps
// the record's own value.
AccountRecord refreshed(const AccountRecord& stored, const bj::object& profile) {
    // Starts from a copy of the stored record, so keys the profile never touches, such as the
    // client credentials and tokens, carry over unchanged.
    AccountRecord r = stored;
    if (auto name = json::stringAt(profile, "name")) {
        r[accountKey::name] = json::toJson(*name);
    }
    if (auto id = json::idTextAt(profile, "id")) {
        r[accountKey::id] = json::toJson(*id);
    }
    // An email or phone missing from the profile keeps the stored string. Only when the stored
    // value is absent or not a string does it become empty, so the field ends up a string either
    // way.
    for (std::string_view key : {accountKey::email, accountKey::phone}) {
        if (auto v = json::stringAt(profile, key)) {
            r[key] = json::toJson(*v);
        } else if (!stored.contains(key) || !stored.at(key).is_string()) {
            r[key] = "";
        }
    }
    if (auto picture = pictureOf(profile)) {
        r[accountKey::avatar] = json::toJson(*picture);
    } else if (!stored.contains(accountKey::avatar)) {
        r[accountKey::avatar] = nullptr;
    }
    return r;
}

// What the screens opened for one account are given.
QVariantMap screenArgs(const AccountRecord& r) {
    return {{QStringLiteral("accountName"), textOf(r, accountKey::name)},
            {QStringLiteral("clientId"), textOf(r, accountKey::clientId)},
            {QStringLiteral("clientSecret"), textOf(r, accountKey::clientSecret)}};
}

} // namespace

AccountsScreenState::AccountsScreenState(QObject* parent) : QObject(parent) {
    // The dialog starts with the program's own registration, when one is configured.
    m_clientIdText = AppConfig::instance().clientId;
    m_clientSecretText = AppConfig::instance().clientSecret;
}

void AccountsScreenState::setClientIdText(const QString& text) {
    if (text != m_clientIdText) {
        m_clientIdText = text;
        Q_EMIT clientIdTextChanged();
    }
}

void AccountsScreenState::setClientSecretText(const QString& text) {
    if (text != m_clientSecretText) {
        m_clientSecretText = text;
        Q_EMIT clientSecretTextChanged();
    }
}

QString AccountsScreenState::title() const {
    return m_allChatsView ? QStringLiteral("Все чаты") : QStringLiteral("Аккаунты Авито");
}

void AccountsScreenState::setList(std::vector<AccountRecord> list) {
    m_accounts = std::move(list);
    m_model.setRecords(m_accounts);
    // Emptying the list switches the all-chats view off, sending allChatsViewChanged before
    // listChanged.
    if (m_accounts.empty() && m_allChatsView) {
        m_allChatsView = false;
        Q_EMIT allChatsViewChanged();
    }
    Q_EMIT listChanged();
}

void AccountsScreenState::setAdding(bool value) {
    if (value != m_adding) {
        m_adding = value;
        Q_EMIT addingChanged();
    }
}

void AccountsScreenState::setRefreshing(bool value) {
    if (value != m_refreshing) {
        m_refreshing = value;
        Q_EMIT refreshingChanged();
    }
}

void AccountsScreenState::start() {
    // Loading runs at most once per state object, however often the view calls start().
    if (!m_started) {
        m_started = true;
        _loadAccounts();
    }
}

void AccountsScreenState::toggleAllChatsView() {
    m_allChatsView = !m_allChatsView;
    Q_EMIT allChatsViewChanged();
}

void AccountsScreenState::goTo(const QString& location) {
    Router::instance().go(location);
}

// Pushed rather than reached with go(), so closing settings returns to the hub.
void AccountsScreenState::openSettings() {
    Router::instance().push(QStringLiteral("SettingsScreen"));
}

QCoro::Task<> AccountsScreenState::_loadAccounts() {
    // Taken before the first await, since the object may be destroyed during any await. Each check
    // of self below then ends the coroutine without touching members.
    QPointer<AccountsScreenState> self(this);
    setRefreshing(true);
    std::vector<AccountRecord> stored;
    try {
        const std::optional<QByteArray> text = co_await readSavedAccounts();
        if (!self) {
            co_return;
        }
        // No saved data means an empty hub, not an error, and the list is left as it is.
        if (!text) {
            setRefreshing(false);
            co_return;
        }
        // A decoding failure that throws is handled below in the same way as a failed read.
        stored = decodeAccounts(*text);
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("❌ Ошибка загрузки аккаунтов: ") + error);
        // An empty hub would read as "no accounts"; the user is told they could not be read.
        MessageBar::instance().show(QStringLiteral("Ошибка загрузки аккаунтов: ") + error);
        // The message is shown whether or not the screen still exists, since the bar is a separate
        // singleton that is never deleted. Only the state's own member waits for the check.
        if (self) {
            setRefreshing(false);
        }
        co_return;
    }

    std::vector<AccountRecord> fresh;
    fresh.reserve(stored.size());
    // Accounts are refreshed one after another. A failure for one record is logged and that record
    // is kept as stored, so a single bad account neither stops the loop nor is lost.
    for (const AccountRecord& record : stored) {
        const QString name = textOf(record, accountKey::name);
        console::line(QStringLiteral("🔄 Обновляем информацию для: ") + name);
        try {
            const QString token = co_await avito::getAccessToken(textOf(record, accountKey::clientId),
                                                                 textOf(record, accountKey::clientSecret));
            const bj::object profile = co_await avito::getUserInfo(token);
            AccountRecord copy = refreshed(record, profile);
            console::line(QStringLiteral("✅ Обновлен аккаунт: ") + textOf(copy, accountKey::name));
            fresh.push_back(std::move(copy));
        } catch (...) {
            console::line(
                QStringLiteral("❌ Ошибка обновления аккаунта %1: %2").arg(name, currentErrorText()));
            fresh.push_back(record);
        }
        if (!self) {
            co_return;
        }
    }

    // Accounts added while the stored ones were refreshing are kept after them, so the
    // final save below cannot drop them.
    for (AccountRecord& added : m_accounts) {
        fresh.push_back(std::move(added));
    }
    setList(std::move(fresh));
    setRefreshing(false);
    // Stored accounts are watched for new messages from now on, also after a restart.
    for (const AccountRecord& r : m_accounts) {
        MessageMonitorService::instance().watchAccount(textOf(r, accountKey::name),
                                                       textOf(r, accountKey::clientId),
                                                       textOf(r, accountKey::clientSecret));
    }
    // The refreshed list, with its new names and pictures, is written back even when some
    // refreshes failed. _saveAccounts catches and logs its own failures, so this await does not
    // throw.
    co_await _saveAccounts();
    if (!self) {
        co_return;
    }
    console::line(QStringLiteral("📱 Загружено и обновлено %1 аккаунтов").arg(m_accounts.size()));
}

QCoro::Task<> AccountsScreenState::_saveAccounts() {
    try {
        co_await writeSavedAccounts(encodeAccounts(m_accounts));
        console::line(QStringLiteral("💾 Аккаунты сохранены в память"));
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка сохранения аккаунтов: ") + currentErrorText());
    }
}

void AccountsScreenState::submitAddAccount() {
    _submitAddAccount();
}

QCoro::Task<> AccountsScreenState::_submitAddAccount() {
    // A second submit while one is still running is ignored, so one dialog cannot add the same
    // account twice.
    if (m_adding) {
        co_return;
    }
    // Both fields are required before any network call, and the dialog stays open with the
    // message.
    if (m_clientIdText.isEmpty() || m_clientSecretText.isEmpty()) {
        MessageBar::instance().show(QStringLiteral("Заполните все поля"));
        co_return;
    }
    QPointer<AccountsScreenState> self(this);
    setAdding(true);
    // Network failures are reported inside _addAccountWithInfo. Once it completes, adding is
    // cleared and the dialog closed, whether or not the account was added.
    co_await _addAccountWithInfo();
    if (!self) {
        co_return;
    }
    setAdding(false);
    Q_EMIT closeAddDialog();
}

QCoro::Task<> AccountsScreenState::_addAccountWithInfo() {
    QPointer<AccountsScreenState> self(this);
    // The fields are copied before the first await, so editing the dialog during the network calls
    // does not change what is stored.
    const QString clientId = m_clientIdText;
    const QString clientSecret = m_clientSecretText;
    QString token;
    bj::object profile;
    try {
        token = co_await avito::getAccessToken(clientId, clientSecret);
        profile = co_await avito::getUserInfo(token);
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("❌ Ошибка добавления аккаунта: ") + error);
        MessageBar::instance().show(QStringLiteral("Ошибка добавления аккаунта: ") + error);
        co_return;
    }
    if (!self) {
        co_return;
    }

    const std::optional<QString> email = json::stringAt(profile, "email");
    const std::optional<QString> phone = json::stringAt(profile, "phone");
    const std::optional<QString> picture = pictureOf(profile);
    // Without a name in the profile, the account is numbered after the current list: with two
    // accounts it becomes "Аккаунт 3".
    const QString name =
        json::stringAt(profile, "name").value_or(QStringLiteral("Аккаунт %1").arg(m_accounts.size() + 1));
    const QString id = avito::userIdOf(profile);

    AccountRecord record;
    record[accountKey::clientId] = json::toJson(clientId);
    record[accountKey::clientSecret] = json::toJson(clientSecret);
    record[accountKey::accessToken] = json::toJson(token);
    record[accountKey::name] = json::toJson(name);
    record[accountKey::id] = json::toJson(id);
    record[accountKey::email] = json::toJson(email.value_or(QString()));
    record[accountKey::phone] = json::toJson(phone.value_or(QString()));
    record[accountKey::avatar] = picture ? bj::value(json::toJson(*picture)) : bj::value(nullptr);
    record[accountKey::authType] = "clientCredentials";
    record[accountKey::isAuthorized] = true;
    record[accountKey::lastActive] = json::toJson(nowLocalDateTimeText());

    // Appending to a copy and passing it to setList resets the model once, with the new card last.
    std::vector<AccountRecord> list = m_accounts;
    list.push_back(std::move(record));
    setList(std::move(list));
    // The new account is watched at once; stored ones start being watched in _loadAccounts.
    MessageMonitorService::instance().addAccount(name, clientId, clientSecret);
    co_await _saveAccounts();

    const QString none = QStringLiteral("Не указан");
    console::line(QStringLiteral("✅ Аккаунт добавлен: %1 (ID: %2)").arg(name, id));
    console::line(QStringLiteral("📧 Email: ") + (email && !email->isEmpty() ? *email : none));
    console::line(QStringLiteral("📱 Телефон: ") + (phone && !phone->isEmpty() ? *phone : none));
    MessageBar::instance().show(QStringLiteral("Аккаунт \"%1\" успешно добавлен!").arg(name));
}

void AccountsScreenState::removeAccount(int position) {
    _remove(position);
}

QCoro::Task<> AccountsScreenState::_remove(int position) {
    if (!validPosition(position)) {
        co_return;
    }
    QPointer<AccountsScreenState> self(this);
    std::vector<AccountRecord> list = m_accounts;
    // The name is read before erasing, because the monitor is told which account to drop by its
    // name.
    const QString key = textOf(list[size_t(position)], accountKey::name);
    list.erase(list.begin() + position);
    // A removed account is no longer watched, unless another one goes by the same name.
    if (std::none_of(list.begin(), list.end(),
                     [&](const AccountRecord& r) { return textOf(r, accountKey::name) == key; })) {
        MessageMonitorService::instance().removeAccount(key);
    }
    setList(std::move(list));
    co_await _saveAccounts();
    if (self) {
        console::line(QStringLiteral("Аккаунт удален! Осталось: %1").arg(m_accounts.size()));
    }
}

void AccountsScreenState::reauthAccount(int position) {
    _reauthAccount(position);
}

QCoro::Task<> AccountsScreenState::_reauthAccount(int position) {
    if (!validPosition(position)) {
        co_return;
    }
    QPointer<AccountsScreenState> self(this);
    // A copy, since the list may be replaced while the token is fetched; the name in the success
    // message also comes from it.
    const AccountRecord record = m_accounts[size_t(position)];
    try {
        const QString token = co_await avito::getAccessToken(textOf(record, accountKey::clientId),
                                                             textOf(record, accountKey::clientSecret));
        if (!self) {
            co_return;
        }
        // The list may have changed meanwhile; only the same record at the same place is updated.
        if (!validPosition(position) || textOf(m_accounts[size_t(position)], accountKey::clientId) !=
                                            textOf(record, accountKey::clientId)) {
            co_return;
        }
        // The token is written into a copy installed with setList, so the model shows the account
        // as authorised.
        std::vector<AccountRecord> list = m_accounts;
        AccountRecord& r = list[size_t(position)];
        r[accountKey::accessToken] = json::toJson(token);
        r[accountKey::isAuthorized] = true;
        r[accountKey::lastActive] = json::toJson(nowLocalDateTimeText());
        setList(std::move(list));
        co_await _saveAccounts();
        MessageBar::instance().show(
            QStringLiteral("Аккаунт %1 успешно авторизован").arg(textOf(record, accountKey::name)));
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Ошибка авторизации: ") + currentErrorText());
    }
}

// Stores the token set the OAuth screen hands back. The access token is stored as text, the
// refresh token and expiry as text or null, and the account is marked able to send messages.
void AccountsScreenState::applyPersonalAuthorization(int position, const QVariantMap& tokenSet) {
    if (!validPosition(position)) {
        return;
    }
    std::vector<AccountRecord> list = m_accounts;
    AccountRecord& r = list[size_t(position)];
    r[accountKey::oauthAccessToken] = json::toJson(tokenSet.value(QStringLiteral("access_token")).toString());
    r[accountKey::oauthRefreshToken] = textOrNull(tokenSet.value(QStringLiteral("refresh_token")));
    r[accountKey::oauthTokenExpiresAt] = textOrNull(tokenSet.value(QStringLiteral("expires_at")));
    r[accountKey::canSendMessages] = true;
    setList(std::move(list));
    // The save is started and not awaited, and _saveAccounts only logs its failures.
    _saveAccounts();
}

void AccountsScreenState::startPersonalAuthorization(int position) {
    _startOAuthAuth(position);
}

QCoro::Task<> AccountsScreenState::_startOAuthAuth(int position) {
    if (!validPosition(position)) {
        co_return;
    }
    QPointer<AccountsScreenState> self(this);
    // The OAuth screen gets the program's own configured client id, secret and redirect address,
    // not the account's credentials.
    const AppConfig& config = AppConfig::instance();
    QVariantMap args;
    args.insert(QStringLiteral("clientId"), config.clientId);
    args.insert(QStringLiteral("clientSecret"), config.clientSecret);
    args.insert(QStringLiteral("redirectUri"), config.redirectUri);
    try {
        const QVariant result =
            co_await Router::instance().pushForResult(QStringLiteral("OAuthScreen"), args);
        // An invalid result means the OAuth page closed without one or a go() replaced the stack,
        // and nothing is stored then.
        if (!self || !result.isValid() || result.isNull()) {
            co_return;
        }
        // applyPersonalAuthorization checks the position again, as the list may have changed while
        // the OAuth page was open.
        applyPersonalAuthorization(position, result.toMap());
        MessageBar::instance().show(
            QStringLiteral("Персональная авторизация успешна! Теперь можно отправлять сообщения"));
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Ошибка OAuth авторизации: ") + currentErrorText());
    }
}

void AccountsScreenState::openChats(int position) {
    if (!validPosition(position)) {
        return;
    }
    const AccountRecord& r = m_accounts[size_t(position)];
    console::line(QStringLiteral("Выбран аккаунт: ") + textOf(r, accountKey::name));
    // The chat list is pushed over the hub, so its back action returns here, and it receives the
    // account's name and credentials.
    Router::instance().push(QStringLiteral("ChatListScreen"), screenArgs(r));
}

void AccountsScreenState::openStatistics(int position) {
    if (!validPosition(position)) {
        return;
    }
    const AccountRecord& r = m_accounts[size_t(position)];
    console::line(QStringLiteral("Открываем статистику для: ") + textOf(r, accountKey::name));
    Router::instance().push(QStringLiteral("StatisticsScreen"), screenArgs(r));
}

// One map per account for the all-chats view, with an account that has no avatar given an empty
// string.
QVariantList AccountsScreenState::accountsForAllChats() const {
    QVariantList out;
    for (const AccountRecord& r : m_accounts) {
        out << QVariantMap{
            {QStringLiteral("name"), textOf(r, accountKey::name)},
            {QStringLiteral("clientId"), textOf(r, accountKey::clientId)},
            {QStringLiteral("clientSecret"), textOf(r, accountKey::clientSecret)},
            {QStringLiteral("id"), textOf(r, accountKey::id)},
            {QStringLiteral("avatar"), optionalText(r, accountKey::avatar).value_or(QString())}};
    }
    return out;
}

void AccountsScreenState::testNotification() {
    _testNotification();
}

QCoro::Task<> AccountsScreenState::_testNotification() {
    console::line(QStringLiteral("🔔 Тестируем уведомление..."));
    try {
        // Sends a fixed sample through the global notification service. A failure the service
        // throws reaches the user through the message bar as well as the log.
        co_await globalNotificationService().showNewMessageNotification(
            QStringLiteral("test_chat"), QStringLiteral("Тестовый чат"),
            QStringLiteral("Это тестовое уведомление от Quillo!"), QStringLiteral("Тестовый пользователь"));
        MessageBar::instance().show(QStringLiteral("Тестовое уведомление отправлено!"));
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("❌ Ошибка тестирования уведомления: ") + error);
        MessageBar::instance().show(QStringLiteral("Ошибка отправки уведомления: ") + error);
    }
}
