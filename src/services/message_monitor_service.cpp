#include "message_monitor_service.h"

#include "account_registry.h"
#include "account_sessions.h"
#include "chat_events.h"
#include "core/accounts/account_record.h"
#include "reply_tracker.h"

#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/timing.h"
#include "settings_service.h"
#include "websocket_service.h"

#include <QRegularExpression>

namespace {
bool refused(int status) {
    return status == 401 || status == 403;
}

// The live monitors, newest last (a test's own stands in front of the program's).
QList<MessageMonitorService*>& liveMonitors() {
    static QList<MessageMonitorService*> monitors;
    return monitors;
}

// The creation time of a message in seconds, when the answer carries one as a number.
std::optional<qint64> createdOf(const boost::json::object& message) {
    const boost::json::value* v = message.if_contains("created");
    if (!v) {
        return std::nullopt;
    }
    if (v->is_int64()) {
        return v->get_int64();
    }
    if (v->is_uint64()) {
        return qint64(v->get_uint64());
    }
    if (v->is_double()) {
        return qint64(v->get_double());
    }
    return std::nullopt;
}

// The monitor's token failure line. A refusal names its status only, never the answer's body.
QString tokenFailureLine(const QString& label, const QString& error) {
    static const QRegularExpression refusal(QStringLiteral("^Ошибка получения токена: (\\d+)"));
    const QRegularExpressionMatch m = refusal.match(error);
    const QString detail = m.hasMatch() ? m.captured(1) : error;
    return QStringLiteral("❌ Ошибка получения токена для %1: %2").arg(label, detail);
}

bool isProfileRefusal(const QString& error) {
    return error.startsWith(QStringLiteral("Ошибка получения информации о пользователе: "));
}
} // namespace

MessageMonitorService::MessageMonitorService(AccountRegistry& registry, AccountSessions& sessions,
                                             QObject* parent)
    : QObject(parent), m_registry(&registry), m_sessions(&sessions) {
    liveMonitors().append(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MessageMonitorService::onTick);
    // A new interval counts from the moment it is chosen, not from the end of the old wait.
    connect(&globalSettingsService(), &SettingsService::changed, this, [this] {
        if (m_timer.isActive() && globalSettingsService().refreshInterval() != m_periodSecs) {
            scheduleNext();
        }
    });
    useSessions(sessions);
    watchRegistry(registry);
}

void MessageMonitorService::useSessions(AccountSessions& sessions) {
    if (m_sessions) {
        disconnect(m_sessions, nullptr, this, nullptr);
    }
    m_sessions = &sessions;
    connect(&sessions, &AccountSessions::renewed, this, &MessageMonitorService::onRenewed);
}

MessageMonitorService::~MessageMonitorService() {
    liveMonitors().removeOne(this);
    if (m_ownsPushCallbacks) {
        WebSocketService& push = globalWebSocketService();
        push.onConnected = nullptr;
        push.onDisconnected = nullptr;
        push.onError = nullptr;
        push.setAccountLabels({});
    }
}

MessageMonitorService* MessageMonitorService::current() {
    return liveMonitors().isEmpty() ? nullptr : liveMonitors().constLast();
}

MessageMonitorService& MessageMonitorService::instance() {
    if (MessageMonitorService* monitor = current()) {
        return *monitor;
    }
    AccountRegistry& registry = AccountRegistry::instance();
    return *new MessageMonitorService(registry, AccountSessions::instance(), &registry);
}

void MessageMonitorService::startMonitoring(Push push) {
    console::line(QStringLiteral("🔔 Запуск мониторинга сообщений..."));
    if (push == Push::Now)
        _connectWebSocket();
    scheduleNext();
}

void MessageMonitorService::connectPush() {
    _connectWebSocket();
}

void MessageMonitorService::scheduleNext() {
    // The user's refresh interval is the polling period, read anew for every wait.
    const int seconds = globalSettingsService().refreshInterval();
    m_periodSecs = seconds;
    const auto period =
        std::chrono::seconds(seconds > 0 ? seconds : SettingsService::kDefaultRefreshInterval);
    m_timer.start(timing::scaled(std::chrono::duration_cast<std::chrono::milliseconds>(period)));
}

void MessageMonitorService::onTick() {
    scheduleNext();
    // A check whose answers stall must not have more piling up behind it.
    if (m_checksRunning > 0) {
        Q_EMIT tickSkipped();
        return;
    }
    // Auto-refresh switched off skips polling.
    if (globalSettingsService().autoRefreshEnabled()) {
        _checkForNewMessages();
    }
}

void MessageMonitorService::addAccount(const QString& clientId, const QString& label) {
    console::line(QStringLiteral("🔔 Добавлен аккаунт для мониторинга: ") + label);
    if (!m_watched.contains(clientId)) {
        m_order.append(clientId);
    }
    m_watched.insert(clientId, {label, ++m_lastGeneration});
    publishAccounts();
    _getAccessToken(clientId);
}

void MessageMonitorService::watchAccount(const QString& clientId, const QString& label) {
    const auto it = m_watched.find(clientId);
    if (it == m_watched.end()) {
        addAccount(clientId, label);
        return;
    }
    // A refresh renamed it: the key stays, the label follows.
    if (it->label != label) {
        it->label = label;
        publishAccounts();
    }
}

void MessageMonitorService::removeAccount(const QString& clientId) {
    if (m_watched.contains(clientId)) {
        ReplyTracker::instance().forgetAccount(clientId);
    }
    m_order.removeAll(clientId);
    m_watched.remove(clientId);
    m_accessTokens.remove(clientId);
    m_userIds.remove(clientId);
    publishAccounts();
}

bool MessageMonitorService::stillWatched(const QString& clientId, quint64 generation) const {
    const auto it = m_watched.constFind(clientId);
    return it != m_watched.cend() && it->generation == generation;
}

void MessageMonitorService::publishAccounts() {
    // The push channel labels its notifications with the names of what is watched here.
    QHash<QString, QString> labels;
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it) {
        labels.insert(it.key(), it->label);
    }
    globalWebSocketService().setAccountLabels(labels);
}

QCoro::Task<std::optional<Session>> MessageMonitorService::sessionFor(QString clientId, quint64 generation) {
    QPointer<MessageMonitorService> self(this);
    QPointer<AccountSessions> sessions = m_sessions;
    if (!sessions) {
        co_return std::nullopt;
    }
    const QString before = m_accessTokens.value(clientId);
    ++m_tokenRequests;
    std::optional<Session> session;
    QString error;
    try {
        // The sessions take the credentials from the registry; none is held here.
        Session held = co_await sessions->authorize(clientId);
        session = std::move(held);
    } catch (const Exception& e) {
        error = e.message();
    } catch (...) {
        error = currentErrorText();
    }
    if (!self) {
        co_return std::nullopt;
    }
    --m_tokenRequests;
    // Removed or registered anew meanwhile: this answer is stale.
    if (!stillWatched(clientId, generation)) {
        co_return std::nullopt;
    }
    const QString label = labelOf(clientId);
    if (!session) {
        // A refused own-profile request gives no user id and no line; the account waits.
        if (!isProfileRefusal(error)) {
            console::line(tokenFailureLine(label, error));
        }
        co_return std::nullopt;
    }
    if (session->token != m_accessTokens.value(clientId)) {
        m_accessTokens.insert(clientId, session->token);
        if (!session->userId.isEmpty()) {
            m_userIds.insert(clientId, session->userId);
        }
        _updateWebSocketSubscription(clientId, session->token);
    }
    if (session->token != before) {
        console::line(QStringLiteral("✅ Токен получен для ") + label);
    }
    co_return session;
}

QCoro::Task<> MessageMonitorService::_getAccessToken(QString clientId) {
    // Named first: GCC 12 destroys a temporary made inside a co_await expression twice.
    const quint64 generation = m_watched.value(clientId).generation;
    co_await sessionFor(clientId, generation);
}

void MessageMonitorService::onRenewed(const QString& clientId, const QString& token, const QString& userId) {
    // Renewed by whoever asked first: the push channel must carry the token that now works.
    if (!m_watched.contains(clientId) || m_accessTokens.value(clientId) == token) {
        return;
    }
    m_accessTokens.insert(clientId, token);
    if (!userId.isEmpty()) {
        m_userIds.insert(clientId, userId);
    }
    _updateWebSocketSubscription(clientId, token);
}

void MessageMonitorService::_updateWebSocketSubscription(const QString& clientId, const QString& token) {
    globalWebSocketService().subscribeToAccount(clientId, token);
}

void MessageMonitorService::_connectWebSocket() {
    WebSocketService& push = globalWebSocketService();
    m_ownsPushCallbacks = true;
    push.onConnected = [this] {
        console::line(QStringLiteral("✅ WebSocket подключен, подписываемся на аккаунты..."));
        _subscribeToAllAccounts();
    };
    push.onDisconnected = [] {
        console::line(QStringLiteral("❌ WebSocket отключен, переключаемся на polling..."));
    };
    push.onError = [](const QString& text) { console::line(QStringLiteral("❌ WebSocket ошибка: ") + text); };
    publishAccounts();
    push.connect();
}

void MessageMonitorService::_subscribeToAllAccounts() {
    for (const QString& clientId : std::as_const(m_order)) {
        if (m_accessTokens.contains(clientId)) {
            globalWebSocketService().subscribeToAccount(clientId, m_accessTokens.value(clientId));
        }
    }
}

QCoro::Task<> MessageMonitorService::_checkForNewMessages() {
    if (m_order.isEmpty()) {
        co_return;
    }
    QPointer<MessageMonitorService> self(this);
    ++m_checksRunning;
    // The walk goes over a copy: accounts added meanwhile are looked at from the next cycle.
    const QStringList accounts = m_order;
    for (const QString& clientId : accounts) {
        if (!m_watched.contains(clientId)) {
            continue;
        }
        const QString label = labelOf(clientId);
        try {
            co_await _checkAccountMessages(clientId);
        } catch (...) {
            if (!self) {
                co_return;
            }
            console::line(QStringLiteral("❌ Ошибка мониторинга для %1: %2").arg(label, currentErrorText()));
        }
        if (!self) {
            co_return;
        }
    }
    --m_checksRunning;
    Q_EMIT cycleFinished();
}

QCoro::Task<> MessageMonitorService::_checkAccountMessages(QString clientId) {
    QPointer<MessageMonitorService> self(this);
    const quint64 generation = m_watched.value(clientId).generation;
    const QString label = labelOf(clientId);
    // Renewed here when it nears its end or was refused since the last look.
    std::optional<Session> session = co_await sessionFor(clientId, generation);
    if (!self || !session || session->userId.isEmpty()) {
        co_return;
    }
    try {
        int status = 0;
        QList<avito::ChatObject> chats =
            co_await avito::fetchChatsQuietly(session->token, session->userId, &status);
        if (!self) {
            co_return;
        }
        if (refused(status)) {
            // The peer no longer takes the token (the sessions heard of it): renew and look again.
            session = co_await sessionFor(clientId, generation);
            if (!self || !session || session->userId.isEmpty()) {
                co_return;
            }
            chats = co_await avito::fetchChatsQuietly(session->token, session->userId, &status);
            if (!self) {
                co_return;
            }
        }
        if (!stillWatched(clientId, generation)) {
            co_return;
        }
        const QString userId = session->userId;
        ReplyTracker::instance().takePage(clientId, labelOf(clientId), chats);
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
            const std::optional<qint64> created = createdOf(last->get_object());
            // Read, compare and record with no wait in between: one change, one announcement.
            const QString seenKey = clientId + QLatin1Char('_') + *chatId;
            const auto seen = m_lastSeen.constFind(seenKey);
            const bool known = seen != m_lastSeen.cend();
            if (known && seen->messageId == *messageId) {
                continue;
            }
            // An answer that left the server before a newer one was seen: nothing new in it.
            if (known && created && seen->created && *created < *seen->created) {
                continue;
            }
            m_lastSeen.insert(seenKey, Seen{*messageId, created});
            // A chat seen for the first time is only recorded.
            if (known) {
                ChatEvents::instance().publishChat(clientId, chat, userId);
            }
        }
    } catch (...) {
        if (self) {
            console::line(
                QStringLiteral("❌ Ошибка получения чатов для %1: %2").arg(label, currentErrorText()));
        }
    }
}

void MessageMonitorService::watchRegistry(AccountRegistry& registry) {
    connect(&registry, &AccountRegistry::accountsLoaded, this, &MessageMonitorService::watchRecords);
    connect(&registry, &AccountRegistry::accountAdded, this, [this](const QString& clientId) {
        if (m_registry && m_registry->find(clientId)) {
            addAccount(clientId, m_registry->nameOf(clientId));
        }
    });
    connect(&registry, &AccountRegistry::accountRemoved, this,
            [this](const QString& clientId, const QString&) { removeAccount(clientId); });
    if (registry.loaded()) {
        watchRecords();
    }
}

void MessageMonitorService::watchRecords() {
    if (!m_registry) {
        return;
    }
    for (const AccountRecord& r : m_registry->records()) {
        watchAccount(textOf(r, accountKey::clientId), textOf(r, accountKey::name));
    }
}
