/*
 * Backs the accounts hub. It holds the add-account dialog's fields, error and busy flag, re-emits
 * the registry's change signals as its own, and turns actions into registry coroutines or router
 * navigation. Each public void action starts a coroutine and returns at once; outcomes reach the
 * user through MessageBar. Accounts are looked up by list position when the action starts.
 * QPointer guards are checked after awaits because the state or the registry may be destroyed
 * meanwhile.
 */
#include "accounts_screen.h"

#include "core/app_config.h"
#include "core/console.h"
#include "core/exception.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "services/notification_service.h"

namespace {

// The error's own words, without the type prefix of its display text (call inside catch).
QString currentErrorMessage() {
    // Rethrows the exception currently being handled. Called outside a catch, `throw;` would call
    // std::terminate.
    try {
        throw;
    } catch (const Exception& e) {
        return e.message();
    } catch (...) {
        return currentErrorText();
    }
}

// What the screens opened for one account are given: its id, never its secret.
QVariantMap screenArgs(const AccountRecord& r) {
    return {{QStringLiteral("accountName"), textOf(r, accountKey::name)},
            {QStringLiteral("account"), textOf(r, accountKey::clientId)}};
}

} // namespace

AccountsScreenState::AccountsScreenState(QObject* parent)
    : QObject(parent), m_registry(&AccountRegistry::instance()) {
    // The dialog starts with the program's own registration, when one is configured.
    m_clientIdText = AppConfig::instance().clientId;
    m_clientSecretText = AppConfig::instance().clientSecret;
    // When the last account is removed, the all-chats view is turned off, so the title and layout
    // return to the account list.
    connect(m_registry, &AccountRegistry::countChanged, this, [this] {
        if (m_registry->count() == 0 && m_allChatsView) {
            m_allChatsView = false;
            Q_EMIT allChatsViewChanged();
        }
        Q_EMIT listChanged();
    });
    connect(m_registry, &AccountRegistry::dataChanged, this, &AccountsScreenState::listChanged);
    connect(m_registry, &AccountRegistry::modelReset, this, &AccountsScreenState::listChanged);
    connect(m_registry, &AccountRegistry::refreshingChanged, this, &AccountsScreenState::refreshingChanged);
    // An empty hub would read as "no accounts"; the user is told they could not be read.
    connect(m_registry, &AccountRegistry::loadFailed, this, [](const QString& error) {
        MessageBar::instance().show(QStringLiteral("Ошибка загрузки аккаунтов: ") + error);
    });
}

void AccountsScreenState::setClientIdText(const QString& text) {
    if (text != m_clientIdText) {
        m_clientIdText = text;
        Q_EMIT clientIdTextChanged();
        // Editing a field clears an error shown for the previous attempt.
        setAddError(QString());
    }
}

void AccountsScreenState::setClientSecretText(const QString& text) {
    if (text != m_clientSecretText) {
        m_clientSecretText = text;
        Q_EMIT clientSecretTextChanged();
        setAddError(QString());
    }
}

QString AccountsScreenState::title() const {
    return m_allChatsView ? QStringLiteral("Все чаты") : QStringLiteral("Аккаунты Авито");
}

void AccountsScreenState::setAddError(const QString& text) {
    if (text != m_addError) {
        m_addError = text;
        Q_EMIT addErrorChanged();
    }
}

void AccountsScreenState::setAdding(bool value) {
    if (value != m_adding) {
        m_adding = value;
        Q_EMIT addingChanged();
    }
}

QString AccountsScreenState::clientIdAt(int position) const {
    const AccountRecord* r = m_registry ? m_registry->recordAt(position) : nullptr;
    return r ? textOf(*r, accountKey::clientId) : QString();
}

void AccountsScreenState::start() {
    // Accounts are loaded only on the first start of this object; later calls do nothing.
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
    Router::instance().open(location);
}

void AccountsScreenState::openSettings() {
    Router::instance().push(QStringLiteral("SettingsScreen"));
}

QCoro::Task<> AccountsScreenState::_loadAccounts() {
    co_await m_registry->_loadAccounts();
}

QCoro::Task<> AccountsScreenState::_saveAccounts() {
    co_await m_registry->_saveAccounts();
}

void AccountsScreenState::submitAddAccount() {
    _submitAddAccount();
}

QCoro::Task<> AccountsScreenState::_submitAddAccount() {
    // A second submit while an add is running is ignored.
    if (m_adding) {
        co_return;
    }
    if (m_clientIdText.isEmpty() || m_clientSecretText.isEmpty()) {
        MessageBar::instance().show(QStringLiteral("Заполните все поля"));
        co_return;
    }
    // Guards the steps after the await against this object having been destroyed meanwhile. Then
    // `adding` is not reset and no dialog signal is sent.
    QPointer<AccountsScreenState> self(this);
    setAddError(QString());
    setAdding(true);
    const bool added = co_await _addAccountWithInfo();
    if (!self) {
        co_return;
    }
    setAdding(false);
    // A refused add keeps the dialog and what was typed, so the user can correct it.
    if (added) {
        Q_EMIT closeAddDialog();
    }
}

QCoro::Task<bool> AccountsScreenState::_addAccountWithInfo() {
    QPointer<AccountsScreenState> self(this);
    QPointer<AccountRegistry> registry = m_registry;
    // The fields are copied before the await, so edits made during the request do not change what
    // is sent.
    const QString clientId = m_clientIdText;
    const QString clientSecret = m_clientSecretText;
    QString name;
    AccountRegistry::AddResult result = AccountRegistry::AddResult::Failed;
    try {
        result = co_await registry->_addAccountWithInfo(clientId, clientSecret, &name);
    } catch (...) {
        // The reason in words, without the error type's prefix the console line keeps.
        const QString reason = currentErrorMessage();
        console::line(QStringLiteral("❌ Ошибка добавления аккаунта: ") + currentErrorText());
        MessageBar::instance().show(QStringLiteral("Ошибка добавления аккаунта: ") + reason,
                                    messageColors::kError);
        if (self) {
            setAddError(reason);
        }
        co_return false;
    }
    // Duplicate and exception errors are shown both in the bar and under the fields. Any other
    // result that is not Added returns false without a message.
    if (result == AccountRegistry::AddResult::Duplicate) {
        MessageBar::instance().show(QStringLiteral("Этот аккаунт уже добавлен"));
        if (self) {
            setAddError(QStringLiteral("Этот аккаунт уже добавлен"));
        }
        co_return false;
    }
    if (result != AccountRegistry::AddResult::Added) {
        co_return false;
    }
    // The message is the user's answer even when the hub was left meanwhile.
    MessageBar::instance().show(QStringLiteral("Аккаунт \"%1\" успешно добавлен!").arg(name));
    if (self) {
        // The next add starts from empty fields (or the program's own registration).
        setClientIdText(AppConfig::instance().clientId);
        setClientSecretText(AppConfig::instance().clientSecret);
    }
    co_return true;
}

void AccountsScreenState::removeAccount(int position) {
    _remove(position);
}

void AccountsScreenState::removeAccountWithId(const QString& clientId) {
    // An id that is not listed does nothing.
    const int position = m_registry->indexOf(clientId);
    if (position >= 0) {
        _remove(position);
    }
}

QCoro::Task<> AccountsScreenState::_remove(int position) {
    // The record pointer is used only before the await; the name is copied first for the message
    // shown afterwards.
    const AccountRecord* r = m_registry->recordAt(position);
    if (!r) {
        co_return;
    }
    const QString name = textOf(*r, accountKey::name);
    // The removal message appears only when the registry reports success.
    if (co_await m_registry->_remove(position, textOf(*r, accountKey::clientId))) {
        MessageBar::instance().show(QStringLiteral("Аккаунт %1 удален").arg(name));
    }
}

void AccountsScreenState::reauthAccount(int position) {
    _reauthAccount(position);
}

QCoro::Task<> AccountsScreenState::_reauthAccount(int position) {
    const AccountRecord* r = m_registry->recordAt(position);
    if (!r) {
        co_return;
    }
    const QString name = textOf(*r, accountKey::name);
    try {
        co_await m_registry->_reauthAccount(position, textOf(*r, accountKey::clientId));
        MessageBar::instance().show(QStringLiteral("Аккаунт %1 успешно авторизован").arg(name));
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Ошибка авторизации: ") + currentErrorText());
    }
}

void AccountsScreenState::applyPersonalAuthorization(int position, const QVariantMap& tokenSet) {
    // An out-of-range position gives an empty id, so nothing is applied.
    const QString clientId = clientIdAt(position);
    if (!clientId.isEmpty()) {
        m_registry->applyPersonalAuthorization(clientId, tokenSet);
    }
}

void AccountsScreenState::startPersonalAuthorization(int position) {
    _startOAuthAuth(position);
}

QCoro::Task<> AccountsScreenState::_startOAuthAuth(int position) {
    const QString clientId = clientIdAt(position);
    if (clientId.isEmpty()) {
        co_return;
    }
    QPointer<AccountRegistry> registry = m_registry;
    // The authorization screen reads the program's registration from the configuration
    // itself; only the account's id travels.
    const QVariantMap args{{QStringLiteral("account"), clientId}};
    try {
        const QVariant result =
            co_await Router::instance().pushForResult(QStringLiteral("OAuthScreen"), args);
        // A screen closed without a result (invalid or null) or a registry already gone ends
        // quietly.
        if (!registry || !result.isValid() || result.isNull()) {
            co_return;
        }
        // The result is recorded even when the hub was left meanwhile.
        if (registry->applyPersonalAuthorization(clientId, result.toMap())) {
            MessageBar::instance().show(
                QStringLiteral("Персональная авторизация успешна! Теперь можно отправлять сообщения"));
        }
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Ошибка OAuth авторизации: ") + currentErrorText());
    }
}

void AccountsScreenState::openChats(int position) {
    const AccountRecord* r = m_registry->recordAt(position);
    if (!r) {
        return;
    }
    console::line(QStringLiteral("Выбран аккаунт: ") + textOf(*r, accountKey::name));
    // The chat list receives the account's name and client id through screenArgs, never its
    // secret.
    Router::instance().push(QStringLiteral("ChatListScreen"), screenArgs(*r));
}

void AccountsScreenState::openStatistics(int position) {
    const AccountRecord* r = m_registry->recordAt(position);
    if (!r) {
        return;
    }
    console::line(QStringLiteral("Открываем статистику для: ") + textOf(*r, accountKey::name));
    Router::instance().push(QStringLiteral("StatisticsScreen"), screenArgs(*r));
}

QVariantList AccountsScreenState::accountsForAllChats() const {
    return m_registry->accountsForAllChats();
}

void AccountsScreenState::testNotification() {
    _testNotification();
}

QCoro::Task<> AccountsScreenState::_testNotification() {
    // The test's own report text is shown, coloured by whether the test succeeded.
    const NotificationService::TestReport report = co_await globalNotificationService().testNotification();
    MessageBar::instance().show(report.text, report.ok ? messageColors::kSuccess : messageColors::kError);
}
