#include "websocket_service.h"

#include "core/app_config.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/timing.h"
#include "notification_service.h"
#include "push_frames.h"
#include "push_log.h"
#include "settings_service.h"

#include <QWebSocket>

namespace {
// Switched-off notifications mean silence from the channel too: no popup and no sound.
bool notificationsWanted() {
    return globalSettingsService().notificationsEnabled();
}
const QString kSilenced = QStringLiteral("🔕 Уведомления выключены в настройках, не показываем");
} // namespace

WebSocketService::WebSocketService() {
    QObject::connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        if (m_connected) {
            sendMessage(pushframes::ping());
        }
    });
}

WebSocketService& WebSocketService::instance() {
    static auto* service = new WebSocketService();
    return *service;
}

WebSocketService& globalWebSocketService() {
    return WebSocketService::instance();
}

QUrl WebSocketService::channelUrl(const QString& relayBase) {
    QString base = normalizedBase(relayBase.trimmed());
    if (base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        return QUrl(QStringLiteral("ws://") + base.mid(7) + QStringLiteral("/ws"), QUrl::StrictMode);
    }
    base.remove(QStringLiteral("https://"), Qt::CaseInsensitive);
    return QUrl(QStringLiteral("wss://") + base + QStringLiteral("/ws"), QUrl::StrictMode);
}

void WebSocketService::connect() {
    if (m_connected) {
        return;
    }
    const QUrl url = channelUrl(AppConfig::instance().relayBase);
    const QString shown = url.toDisplayString(QUrl::RemoveUserInfo);
    pushlog::info(QStringLiteral("🔌 Подключение к WebSocket: ") + shown);
    if (!url.isValid() || url.host().isEmpty()) {
        const QString error = QStringLiteral("неверный адрес канала \"%1\"").arg(shown);
        pushlog::error(QStringLiteral("❌ Ошибка подключения к WebSocket: ") + error);
        reportError(QStringLiteral("Ошибка подключения: ") + error);
        _scheduleReconnect();
        return;
    }
    // Only one channel at a time: an earlier one still shaking hands is closed, and its late
    // events are ignored, so it cannot start a second reconnection chain.
    dropChannel();
    auto* channel = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_channel = channel;
    m_channelDown = false;
    QObject::connect(channel, &QWebSocket::connected, this, [this, channel] { onHandshakeDone(channel); });
    QObject::connect(channel, &QWebSocket::textMessageReceived, this,
                     [this](const QString& frame) { _handleMessage(frame); });
    QObject::connect(channel, &QWebSocket::binaryMessageReceived, this, [](const QByteArray&) {
        pushlog::error(QStringLiteral("❌ Ошибка обработки WebSocket сообщения: двоичный кадр вместо текста"));
    });
    QObject::connect(
        channel, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [this, channel](QAbstractSocket::SocketError) { _handleError(channel, channel->errorString()); });
    QObject::connect(channel, &QWebSocket::disconnected, this,
                     [this, channel] { _handleDisconnection(channel); });
    channel->open(url);
}

void WebSocketService::onHandshakeDone(QWebSocket* channel) {
    if (channel != m_channel) {
        return;
    }
    m_connected = true;
    m_reconnectAttempts = 0;
    _startHeartbeat();
    if (onConnected) {
        onConnected();
    }
    pushlog::info(QStringLiteral("✅ WebSocket подключен"));
}

void WebSocketService::sendMessage(const boost::json::object& message) {
    if (!m_connected || !m_channel) {
        const QString refused = QStringLiteral(
            "⚠️ WebSocket не подключен, сообщение не отправлено: ");
        pushlog::warning(refused + pushlog::maskedJson(message));
        return;
    }
    try {
        const QString text = QString::fromUtf8(json::encode(message));
        if (m_channel->sendTextMessage(text) <= 0) {
            throw Exception(m_channel->errorString().isEmpty() ? QStringLiteral("канал не принял кадр")
                                                               : m_channel->errorString());
        }
        pushlog::debug(QStringLiteral("📤 Отправлено WebSocket сообщение: ") + pushlog::maskedJson(message));
    } catch (...) {
        pushlog::error(QStringLiteral("❌ Ошибка отправки WebSocket сообщения: ") + currentErrorText());
    }
}

void WebSocketService::subscribeToAccount(const QString& accountKey, const QString& accessToken) {
    pushlog::rememberSecret(accessToken);
    sendMessage(pushframes::subscribe(accountKey, accessToken));
}

void WebSocketService::_startHeartbeat() {
    m_heartbeat.stop();
    m_heartbeat.start(timing::scaled(timing::kPushHeartbeat));
}

void WebSocketService::_handleError(QWebSocket* channel, const QString& error) {
    // Qt reports a failed handshake twice, and a failure may also follow the end of the stream:
    // once a channel is down, nothing more from it is news.
    if (channel != m_channel || m_channelDown) {
        return;
    }
    pushlog::error(QStringLiteral("❌ WebSocket ошибка: ") + error);
    reportError(QStringLiteral("WebSocket ошибка: ") + error);
    _handleDisconnection(channel);
}

void WebSocketService::_handleDisconnection(QWebSocket* channel) {
    // Whichever comes first, an error or the end of the stream, runs these steps once.
    if (channel != m_channel || m_channelDown) {
        return;
    }
    m_channelDown = true;
    m_connected = false;
    m_heartbeat.stop();
    if (onDisconnected) {
        onDisconnected();
    }
    pushlog::warning(QStringLiteral("⚠️ WebSocket отключен"));
    _scheduleReconnect();
}

void WebSocketService::_scheduleReconnect() {
    if (m_reconnectAttempts >= kMaxReconnectAttempts) {
        pushlog::error(
            QStringLiteral("❌ Переподключение прекращено после %1 попыток").arg(kMaxReconnectAttempts));
        return;
    }
    ++m_reconnectAttempts;
    const int seconds = m_reconnectAttempts * 5;
    pushlog::info(QStringLiteral("🔄 Переподключение через %1 секунд (попытка %2/%3)")
                      .arg(seconds)
                      .arg(m_reconnectAttempts)
                      .arg(kMaxReconnectAttempts));
    QTimer::singleShot(timing::scaled(timing::kPushReconnectStep * m_reconnectAttempts), this,
                       [this, generation = m_generation] {
                           if (generation == m_generation) {
                               connect();
                           }
                       });
}

QCoro::Task<> WebSocketService::_handleMessage(QString frame) {
    try {
        const boost::json::object message = pushframes::decode(frame);
        pushlog::debug(QStringLiteral("📥 Получено WebSocket сообщение: ") + pushlog::maskedJson(message));
        const QString type = pushframes::typeOf(message);
        if (type == QLatin1String("pong")) {
            pushlog::debug(QStringLiteral("🏓 Получен pong"));
        } else if (type == QLatin1String("notification")) {
            co_await _handleNotification(message);
        } else if (type == QLatin1String("message_new")) {
            co_await _handleNewMessage(message);
        } else if (type == QLatin1String("message_read")) {
            _handleMessageRead(message);
        } else if (type == QLatin1String("error")) {
            _handleServerError(message);
        } else {
            pushlog::warning(QStringLiteral("⚠️ Неизвестный тип сообщения: ") +
                             type);
        }
    } catch (...) {
        pushlog::error(QStringLiteral("❌ Ошибка обработки WebSocket сообщения: ") + currentErrorText());
    }
}

QCoro::Task<> WebSocketService::_handleNotification(boost::json::object frame) {
    const auto n = pushframes::notification(frame);
    if (!n) {
        co_return;
    }
    if (notificationsWanted()) {
        co_await globalNotificationService().showNewMessageNotification(n->chatId, n->title, n->body,
                                                                        n->senderName);
    } else {
        pushlog::debug(kSilenced);
    }
    pushlog::info(QStringLiteral("🔔 WebSocket уведомление: ") + n->title + QStringLiteral(" - ") + n->body);
}

QCoro::Task<> WebSocketService::_handleNewMessage(boost::json::object frame) {
    const auto m = pushframes::newMessage(frame);
    if (!m) {
        co_return;
    }
    if (notificationsWanted()) {
        // Told before the wait, so a polling cycle running meanwhile already knows.
        Q_EMIT messageAnnounced(m->chatId, m->messageId);
        co_await globalNotificationService().showNewMessageNotification(m->chatId, m->chatTitle, m->text,
                                                                        m->senderName);
    } else {
        pushlog::debug(kSilenced);
    }
    pushlog::info(QStringLiteral("💬 Новое сообщение через WebSocket: ") + m->chatTitle +
                  QStringLiteral(" - ") + m->text);
}

void WebSocketService::_handleMessageRead(const boost::json::object& frame) {
    if (const auto r = pushframes::messageRead(frame)) {
        pushlog::info(QStringLiteral("👁️ Сообщение прочитано: chat=") + r->chatId +
                      QStringLiteral(", message=") + r->messageId);
    }
}

void WebSocketService::_handleServerError(const boost::json::object& frame) {
    pushlog::error(QStringLiteral("❌ Ошибка от сервера: ") + pushframes::errorLogText(frame));
    reportError(pushframes::errorMessage(frame).value_or(QStringLiteral("Неизвестная ошибка")));
}

void WebSocketService::reportError(const QString& text) {
    if (onError) {
        onError(pushlog::redact(text));
    }
}

void WebSocketService::dropChannel() {
    if (!m_channel) {
        return;
    }
    QWebSocket* old = m_channel;
    m_channel = nullptr;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

void WebSocketService::resetForTests() {
    ++m_generation;
    dropChannel();
    m_heartbeat.stop();
    m_connected = false;
    m_channelDown = false;
    m_reconnectAttempts = 0;
    onConnected = nullptr;
    onDisconnected = nullptr;
    onError = nullptr;
    pushlog::forgetSecrets();
}
