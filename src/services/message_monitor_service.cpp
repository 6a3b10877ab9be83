#include "message_monitor_service.h"

#include "account_registry.h"
#include "core/accounts/account_record.h"

#include "core/avito/auth_api.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/chat_rules.h"
#include "core/timing.h"
#include "notification_service.h"
#include "settings_service.h"
#include "websocket_service.h"

#include <QPointer>

namespace {
QString pushKey(const QString& chatId, const QString& messageId) {
    return chatId + QLatin1Char('\n') + messageId;
}
bool refused(int status) {
    return status == 401 || status == 403;
}
} // namespace

MessageMonitorService& MessageMonitorService::instance() {
    static auto* service = new MessageMonitorService();
    return *service;
}

MessageMonitorService::MessageMonitorService() {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MessageMonitorService::onTick);
    // What the push channel announced is not announced again when polling sees it.
    connect(&globalWebSocketService(), &WebSocketService::messageAnnounced, this,
            [this](const QString& chatId, const QString& messageId) {
                if (!chatId.isEmpty() && !messageId.isEmpty()) {
                    m_pushAnnounced.insert(pushKey(chatId, messageId));
                }
            });
}

void MessageMonitorService::startMonitoring() {
    console::line(QStringLiteral("🔔 Запуск мониторинга сообщений..."));
    _connectWebSocket();
    scheduleNext();
}

void MessageMonitorService::scheduleNext() {
    // The user's refresh interval is the polling period, read anew for every wait.
    const int seconds = globalSettingsService().refreshInterval();
    const auto period =
        std::chrono::seconds(seconds > 0 ? seconds : SettingsService::kDefaultRefreshInterval);
    m_timer.start(timing::scaled(std::chrono::duration_cast<std::chrono::milliseconds>(period)));
}

void MessageMonitorService::onTick() {
    scheduleNext();
    // A tick never waits for the previous cycle; auto-refresh switched off skips polling.
    if (globalSettingsService().autoRefreshEnabled()) {
        _checkForNewMessages();
    }
}

void MessageMonitorService::addAccount(const QString& accountKey, const QString& clientId,
                                       const QString& clientSecret) {
    console::line(QStringLiteral("🔔 Добавлен аккаунт для мониторинга: ") + accountKey);
    if (!m_credentials.contains(accountKey)) {
        m_order.append(accountKey);
    }
    m_credentials.insert(accountKey, {clientId, clientSecret});
    _getAccessToken(accountKey, clientId, clientSecret);
}

void MessageMonitorService::watchAccount(const QString& accountKey, const QString& clientId,
                                         const QString& clientSecret) {
    const auto current = m_credentials.constFind(accountKey);
    if (current != m_credentials.cend() && current->clientId == clientId &&
        current->clientSecret == clientSecret) {
        return;
    }
    addAccount(accountKey, clientId, clientSecret);
}

void MessageMonitorService::removeAccount(const QString& accountKey) {
    m_order.removeAll(accountKey);
    m_credentials.remove(accountKey);
    m_accessTokens.remove(accountKey);
    m_tokenExpiry.remove(accountKey);
    m_userIds.remove(accountKey);
}

bool MessageMonitorService::tokenUsable(const QString& accountKey) const {
    return m_accessTokens.contains(accountKey) &&
           QDateTime::currentDateTimeUtc() < m_tokenExpiry.value(accountKey).addSecs(-kTokenRenewMarginSecs);
}

QCoro::Task<> MessageMonitorService::_getAccessToken(QString accountKey, QString clientId,
                                                     QString clientSecret) {
    ++m_tokenRequests;
    const std::optional<QString> token =
        co_await avito::getAccessTokenQuietly(accountKey, clientId, clientSecret);
    // A plain if: GCC 12 miscompiles co_await inside a conditional expression.
    std::optional<QString> userId;
    if (token) {
        userId = co_await avito::getUserIdQuietly(*token);
    }
    --m_tokenRequests;
    // Removed or registered with other credentials meanwhile: this answer is stale.
    const auto current = m_credentials.constFind(accountKey);
    if (!token || current == m_credentials.cend() || current->clientId != clientId ||
        current->clientSecret != clientSecret) {
        co_return;
    }
    m_accessTokens.insert(accountKey, *token);
    m_tokenExpiry.insert(accountKey, QDateTime::currentDateTimeUtc().addSecs(kTokenLifetimeSecs));
    if (userId) {
        m_userIds.insert(accountKey, *userId);
    }
    _updateWebSocketSubscription(accountKey, *token);
    console::line(QStringLiteral("✅ Токен получен для ") + accountKey);
}

void MessageMonitorService::_updateWebSocketSubscription(const QString& accountKey, const QString& token) {
    globalWebSocketService().subscribeToAccount(accountKey, token);
}

void MessageMonitorService::_connectWebSocket() {
    WebSocketService& push = globalWebSocketService();
    push.onConnected = [this] {
        console::line(QStringLiteral("✅ WebSocket подключен, подписываемся на аккаунты..."));
        _subscribeToAllAccounts();
    };
    push.onDisconnected = [] {
        console::line(QStringLiteral("❌ WebSocket отключен, переключаемся на polling..."));
    };
    push.onError = [](const QString& text) { console::line(QStringLiteral("❌ WebSocket ошибка: ") + text); };
    push.connect();
}

void MessageMonitorService::_subscribeToAllAccounts() {
    for (const QString& key : std::as_const(m_order)) {
        if (m_accessTokens.contains(key)) {
            globalWebSocketService().subscribeToAccount(key, m_accessTokens.value(key));
        }
    }
}

QCoro::Task<> MessageMonitorService::_checkForNewMessages() {
    if (m_order.isEmpty()) {
        co_return;
    }
    // The walk goes over a copy: accounts added meanwhile are looked at from the next cycle.
    const QStringList accounts = m_order;
    for (const QString& key : accounts) {
        if (!m_credentials.contains(key)) {
            continue;
        }
        if (!tokenUsable(key)) {
            const Credentials c = m_credentials.value(key);
            co_await _getAccessToken(key, c.clientId, c.clientSecret);
        }
        if (!m_accessTokens.contains(key) || !m_userIds.contains(key)) {
            continue;
        }
        try {
            co_await _checkAccountMessages(key);
        } catch (...) {
            console::line(QStringLiteral("❌ Ошибка мониторинга для %1: %2").arg(key, currentErrorText()));
        }
    }
    Q_EMIT cycleFinished();
}

QCoro::Task<> MessageMonitorService::_checkAccountMessages(QString accountKey) {
    try {
        int status = 0;
        QList<avito::ChatObject> chats = co_await avito::fetchChatsQuietly(
            m_accessTokens.value(accountKey), m_userIds.value(accountKey), &status);
        if (refused(status) && m_credentials.contains(accountKey)) {
            // The peer no longer takes the held token: get a new one and look again.
            const Credentials c = m_credentials.value(accountKey);
            m_accessTokens.remove(accountKey);
            co_await _getAccessToken(accountKey, c.clientId, c.clientSecret);
            if (!m_accessTokens.contains(accountKey) || !m_userIds.contains(accountKey)) {
                co_return;
            }
            chats = co_await avito::fetchChatsQuietly(m_accessTokens.value(accountKey),
                                                      m_userIds.value(accountKey), &status);
        }
        const QString userId = m_userIds.value(accountKey);
        for (const avito::ChatObject& chat : std::as_const(chats)) {
            const std::optional<QString> chatId = json::idTextAt(chat, "id");
            const auto* last = chat.if_contains("last_message");
            if (!chatId || !last || !last->is_object()) {
                continue;
            }
            const std::optional<QString> messageId = json::idTextAt(last->get_object(), "id");
            if (!messageId) {
                continue;
            }
            // Read, compare and record with no wait in between: one change, one announcement.
            const QString seenKey = accountKey + QLatin1Char('_') + *chatId;
            const auto seen = m_lastSeen.constFind(seenKey);
            const bool known = seen != m_lastSeen.cend();
            if (known && *seen == *messageId) {
                continue;
            }
            m_lastSeen.insert(seenKey, *messageId);
            if (!known || m_pushAnnounced.remove(pushKey(*chatId, *messageId))) {
                continue;
            }
            co_await _showNewMessageNotification(chat, userId);
            Q_EMIT announced(accountKey, *chatId, *messageId);
        }
    } catch (...) {
        console::line(
            QStringLiteral("❌ Ошибка получения чатов для %1: %2").arg(accountKey, currentErrorText()));
    }
}

QCoro::Task<> MessageMonitorService::_showNewMessageNotification(boost::json::object chat, QString userId) {
    const auto* last = chat.if_contains("last_message");
    if (!last || !last->is_object()) {
        co_return;
    }
    const avito::MessageObject& message = last->get_object();
    const QString text = rules::getMessageText(message, rules::Variant::Monitor);
    const QString title = rules::getChatTitle(chat, userId, rules::Variant::Monitor);
    const std::optional<QString> sender = rules::getSenderName(chat, message);
    const QString chatId = json::idTextAt(chat, "id").value_or(QString());
    // Notifications switched off: the change is recorded, nobody is disturbed.
    if (globalSettingsService().notificationsEnabled()) {
        co_await globalNotificationService().showNewMessageNotification(chatId, title, text, sender);
    }
    console::line(QStringLiteral("🔔 Новое сообщение в %1: %2").arg(title, text));
}

void MessageMonitorService::resetForTests() {
    m_order.clear();
    m_credentials.clear();
    m_accessTokens.clear();
    m_tokenExpiry.clear();
    m_userIds.clear();
    m_lastSeen.clear();
    m_pushAnnounced.clear();
}

void MessageMonitorService::expireTokenForTests(const QString& accountKey) {
    if (m_tokenExpiry.contains(accountKey)) {
        m_tokenExpiry.insert(accountKey, QDateTime::currentDateTimeUtc().addSecs(-1));
    }
}

void MessageMonitorService::watchRegistry(AccountRegistry& registry) {
    QPointer<AccountRegistry> source(&registry);
    connect(&registry, &AccountRegistry::accountsLoaded, this, [this, source] {
        if (!source) {
            return;
        }
        for (const AccountRecord& r : source->records()) {
            watchAccount(textOf(r, accountKey::name), textOf(r, accountKey::clientId),
                         textOf(r, accountKey::clientSecret));
        }
    });
    connect(&registry, &AccountRegistry::accountAdded, this, [this, source](const QString& clientId) {
        const AccountRecord* r = source ? source->find(clientId) : nullptr;
        if (r) {
            addAccount(textOf(*r, accountKey::name), clientId, textOf(*r, accountKey::clientSecret));
        }
    });
    connect(&registry, &AccountRegistry::accountRemoved, this,
            [this, source](const QString&, const QString& name) {
                // The monitor knows accounts by name: another account of that name stays watched.
                if (source) {
                    for (const AccountRecord& r : source->records()) {
                        if (textOf(r, accountKey::name) == name) {
                            return;
                        }
                    }
                }
                removeAccount(name);
            });
}
