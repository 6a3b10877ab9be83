/*
 * Keeps one push channel to the relay at a time. connect builds the ws or wss address, opens a
 * QWebSocket and arms a handshake timer. Once the handshake completes, a heartbeat starts and
 * onConnected runs. Text frames are decoded and dispatched by type: notices and new messages go to
 * noticeArrived or ChatEvents, event ids are kept per account for the next subscribe, and
 * subscribed and error frames set each account's instant-delivery state. Channel errors and ends,
 * pong timeouts and handshake timeouts all lead, once per channel, to _handleDisconnection. It
 * schedules the next connect with a growing delay, a slow retry after kMaxReconnectAttempts
 * failures, or a quick randomized one after a going-away close.
 */
#include "websocket_service.h"

#include "chat_events.h"
#include "core/app_config.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/timing.h"
#include "push_log.h"
#include "wire/frames.h"

#include <QRandomGenerator>
#include <QWebSocket>

namespace {
// QString::fromStdString reads the bytes as UTF-8, the encoding the relay's frames are decoded
// into.
QString fromWire(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// The timers are wired once for the instance's whole life. m_heartbeat repeats, while the three
// waits are single-shot. A timeout of m_retry is the only path by which a scheduled reconnection
// calls connect.
WebSocketService::WebSocketService() {
    QObject::connect(&m_heartbeat, &QTimer::timeout, this, &WebSocketService::onHeartbeat);
    m_pongWait.setSingleShot(true);
    QObject::connect(&m_pongWait, &QTimer::timeout, this, [this] {
        giveUpChannel(
            QStringLiteral("нет ответа на ping за %1 с")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(timing::kPushPongTimeout).count()));
    });
    m_handshakeWait.setSingleShot(true);
    QObject::connect(&m_handshakeWait, &QTimer::timeout, this, [this] {
        // The check skips a timeout that lands after the channel has connected or already failed,
        // so a finished handshake is never given up.
        if (handshakePending()) {
            giveUpChannel(
                QStringLiteral("рукопожатие не завершилось за %1 с")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(timing::kPushHandshakeTimeout)
                             .count()));
        }
    });
    m_retry.setSingleShot(true);
    // The waits are announced in seconds; a coarse timer may come up to 5 % early.
    m_retry.setTimerType(Qt::PreciseTimer);
    m_pongWait.setTimerType(Qt::PreciseTimer);
    m_handshakeWait.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_retry, &QTimer::timeout, this, &WebSocketService::connect);
}

// Created on first use and never deleted, so its timers and the channels parented to it stay alive
// until the process ends.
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

// The invalid-address path schedules a reconnect without any channel, so a bad relay setting
// counts attempts like any other failure and keeps retrying.
void WebSocketService::connect() {
    if (m_connected) {
        return;
    }
    // This attempt is the reconnection chain's next step: no other may be left waiting.
    m_retry.stop();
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
    // The channel is parented to the service. The per-channel flags, the pending error and the
    // subscribed list start fresh for it. Every handler captures this channel pointer, so reports
    // from an older channel can be recognized and ignored.
    auto* channel = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_channel = channel;
    m_channelDown = false;
    m_failureQueued = false;
    m_pendingError.reset();
    m_subscribed.clear();
    m_goingAway = false;
    QObject::connect(channel, &QWebSocket::connected, this, [this, channel] { onHandshakeDone(channel); });
    QObject::connect(channel, &QWebSocket::textMessageReceived, this,
                     [this](const QString& frame) { _handleMessage(frame); });
    // Binary frames are logged and dropped without reaching _handleMessage, so they do not stop
    // the pong wait or count as a sign of life.
    QObject::connect(channel, &QWebSocket::binaryMessageReceived, this, [](const QByteArray&) {
        pushlog::error(QStringLiteral("❌ Ошибка обработки WebSocket сообщения: двоичный кадр вместо текста"));
    });
    // The first error seen for a channel is kept as its failure reason; the end event alone
    // carries none.
    QObject::connect(
        channel, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [this, channel](QAbstractSocket::SocketError) { onChannelError(channel, channel->errorString()); });
    QObject::connect(channel, &QWebSocket::disconnected, this, [this, channel] {
        // "Going away": the instance is restarting, another one takes the channel.
        if (channel == m_channel && channel->closeCode() == QWebSocketProtocol::CloseCodeGoingAway) {
            m_goingAway = true;
        }
        onChannelEnded(channel);
    });
    // A relay that accepts the connection and never answers would hold the attempt forever.
    m_handshakeWait.start(timing::scaled(timing::kPushHandshakeTimeout));
    channel->open(url);
}

bool WebSocketService::handshakePending() const {
    return m_channel && !m_channelDown && !m_connected;
}

// Success resets the attempt count and the given-up flag, so a later failure starts the backoff
// from its first step. m_connected is set before onConnected runs, so subscriptions sent from that
// callback pass sendMessage's check.
void WebSocketService::onHandshakeDone(QWebSocket* channel) {
    if (channel != m_channel || m_channelDown) {
        return;
    }
    m_handshakeWait.stop();
    m_connected = true;
    m_reconnectAttempts = 0;
    m_givenUp = false;
    _startHeartbeat();
    if (onConnected) {
        onConnected();
    }
    pushlog::info(QStringLiteral("✅ WebSocket подключен"));
}

// Frames are neither queued nor retried. A refused frame is logged with its secrets masked and
// dropped. A send failure is logged here and never propagates to the caller.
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

// The last event id, empty if none was seen, goes with the subscription. While disconnected, the
// frame is refused by sendMessage, and the account joins m_subscribed only when the frame could
// actually be sent.
void WebSocketService::subscribeToAccount(const QString& clientId, const QString& accessToken) {
    pushlog::rememberSecret(clientId, accessToken);
    const bool wasConnected = m_connected;
    sendMessage(wire::subscribe(clientId.toStdString(), accessToken.toStdString(),
                                m_lastEventId.value(clientId).toStdString()));
    if (wasConnected) {
        if (!m_subscribed.contains(clientId)) {
            m_subscribed.append(clientId);
        }
        return;
    }
    // A renewed subscription is worth a try now rather than at the slow retry; the connected
    // callback then subscribes every account.
    if (m_givenUp && !handshakePending()) {
        pushlog::info(QStringLiteral("🔄 Подписка обновлена, переподключаемся сейчас"));
        connect();
    }
}

void WebSocketService::setAccountLabels(const QHash<QString, QString>& labels) {
    m_labels = labels;
}

// For example, with m_subscribed holding only "A" and "A" among the labels, a frame with an empty
// account id resolves to "A". With two subscribed accounts, the same frame resolves to an empty
// id.
QString WebSocketService::accountOf(const QString& frameAccountId) const {
    // A frame that does not name its subscription belongs to the one account subscribed, if so.
    QString clientId = frameAccountId;
    if (clientId.isEmpty() && m_subscribed.size() == 1) {
        clientId = m_subscribed.first();
    }
    // Only a watched account: an id the relay made up addresses nobody.
    return m_labels.contains(clientId) ? clientId : QString();
}

void WebSocketService::_startHeartbeat() {
    m_heartbeat.stop();
    m_pongWait.stop();
    m_heartbeat.start(timing::scaled(timing::kPushHeartbeat));
}

// The pong wait is started only if it is not already running, so unanswered pings never push the
// deadline back. Any frame arriving stops it in _handleMessage.
void WebSocketService::onHeartbeat() {
    if (!m_connected) {
        return;
    }
    sendMessage(wire::ping());
    // A half-open connection accepts pings and answers nothing; this notices it.
    if (!m_pongWait.isActive()) {
        m_pongWait.start(timing::scaled(timing::kPushPongTimeout));
    }
}

void WebSocketService::onChannelError(QWebSocket* channel, const QString& error) {
    if (channel != m_channel || m_channelDown) {
        return;
    }
    if (!m_pendingError) {
        m_pendingError = error;
    }
    settleChannelFailure(channel);
}

void WebSocketService::onChannelEnded(QWebSocket* channel) {
    if (channel != m_channel || m_channelDown) {
        return;
    }
    settleChannelFailure(channel);
}

// m_failureQueued is reset only by connect, so each channel gets at most one queued settlement.
// The QPointer covers a channel that dropChannel deleted before the queued call runs.
void WebSocketService::settleChannelFailure(QWebSocket* channel) {
    // Qt reports a failure as an error and an end, in either order (a refused or unresolvable
    // relay ends first), sometimes the error twice. Both are gathered until the event loop comes
    // round, and then the failure is handled once, with its reason.
    if (m_failureQueued) {
        return;
    }
    m_failureQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, channel = QPointer<QWebSocket>(channel)] {
            if (!channel || channel != m_channel || m_channelDown) {
                return;
            }
            std::optional<QString> error = m_pendingError;
            if (!error && !m_connected) {
                // An attempt that ended without saying why is still a failed attempt.
                error = channel->error() != QAbstractSocket::UnknownSocketError &&
                                !channel->errorString().isEmpty()
                            ? channel->errorString()
                            : QStringLiteral("соединение закрыто до завершения рукопожатия");
            }
            // A connected channel that ends with no error goes straight to _handleDisconnection,
            // which reconnects without reporting anything to onError.
            if (error) {
                _handleError(*error);
            } else {
                _handleDisconnection();
            }
        },
        Qt::QueuedConnection);
}

// Used for the pong and handshake timeouts, where Qt itself reports nothing. m_channelDown is
// already set by the time dropChannel aborts, so nothing is handled twice.
void WebSocketService::giveUpChannel(const QString& reason) {
    if (!m_channel || m_channelDown) {
        return;
    }
    _handleError(reason);
    // Closed after the steps, so its own late reports find it gone.
    dropChannel();
}

void WebSocketService::_handleError(const QString& error) {
    pushlog::error(QStringLiteral("❌ WebSocket ошибка: ") + error);
    reportError(QStringLiteral("WebSocket ошибка: ") + error);
    _handleDisconnection();
}

// The failed channel stays in m_channel, marked down, until the next connect drops it.
// Instant-delivery states are cleared, with listeners notified only if there were any.
void WebSocketService::_handleDisconnection() {
    // Run once for each channel, whichever way it failed.
    if (m_channelDown) {
        return;
    }
    m_channelDown = true;
    m_connected = false;
    if (!m_instant.isEmpty()) {
        m_instant.clear();
        emit instantDeliveryChanged();
    }
    m_heartbeat.stop();
    m_pongWait.stop();
    m_handshakeWait.stop();
    if (onDisconnected) {
        onDisconnected();
    }
    pushlog::warning(QStringLiteral("⚠️ WebSocket отключен"));
    _scheduleReconnect();
}

// In the given-up branch, m_reconnectAttempts stays at the maximum, so every later failure waits
// the slow retry again until a handshake succeeds and resets the count.
void WebSocketService::_scheduleReconnect() {
    if (m_goingAway) {
        // A planned restart, not a failure: no attempt is counted.
        m_goingAway = false;
        const int spread = timing::scaledMs(timing::kPushGoingAwaySpread);
        pushlog::info(QStringLiteral("🔄 Сервер перезапускается, переподключаемся сейчас"));
        m_retry.start(spread > 0 ? QRandomGenerator::global()->bounded(spread + 1) : 0);
        return;
    }
    if (m_reconnectAttempts >= kMaxReconnectAttempts) {
        // The relay may be down for long; polling goes on, and the channel looks in now and then.
        m_givenUp = true;
        pushlog::error(
            QStringLiteral("❌ Переподключение прекращено после %1 попыток, дальше раз в %2 секунд")
                .arg(kMaxReconnectAttempts)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(timing::kPushSlowRetry).count()));
        m_retry.start(timing::scaled(timing::kPushSlowRetry));
        return;
    }
    ++m_reconnectAttempts;
    const int seconds = m_reconnectAttempts * 5;
    pushlog::info(QStringLiteral("🔄 Переподключение через %1 секунд (попытка %2/%3)")
                      .arg(seconds)
                      .arg(m_reconnectAttempts)
                      .arg(kMaxReconnectAttempts));
    // The wait grows linearly with the attempt number, plus a random extra of up to
    // kPushJitterPercent percent. For example, with a 15000 ms wait and a 10 % jitter, the timer
    // is set to somewhere between 15000 and 16500 ms.
    const int wait = timing::scaledMs(timing::kPushReconnectStep * m_reconnectAttempts);
    const int jitter = wait * timing::kPushJitterPercent / 100;
    m_retry.start(wait + (jitter > 0 ? QRandomGenerator::global()->bounded(jitter + 1) : 0));
}

// Even a frame that fails to decode stops the pong wait. Every exception is caught here, so none
// escapes into Qt's signal delivery.
void WebSocketService::_handleMessage(const QString& frame) {
    // Whatever arrives shows the connection is alive.
    m_pongWait.stop();
    try {
        const boost::json::object message = wire::decode(frame.toStdString());
        pushlog::debug(QStringLiteral("📥 Получено WebSocket сообщение: ") + pushlog::maskedJson(message));
        const std::string type = wire::typeOf(message);
        if (type == wire::kPong) {
            pushlog::debug(QStringLiteral("🏓 Получен pong"));
        } else if (type == wire::kNotification) {
            _handleNotification(message);
        } else if (type == wire::kMessageNew) {
            _handleNewMessage(message);
        } else if (type == wire::kMessageRead) {
            _handleMessageRead(message);
        } else if (type == wire::kError) {
            _handleServerError(message);
        } else if (type == wire::kSubscribed) {
            _handleSubscribed(message);
        } else {
            pushlog::warning(QStringLiteral("⚠️ Неизвестный тип сообщения: ") +
                             fromWire(type));
        }
    } catch (const wire::FrameError& e) {
        pushlog::error(QStringLiteral("❌ Ошибка обработки WebSocket сообщения: ") +
                       Exception(QString::fromUtf8(e.what())).displayText());
    } catch (...) {
        pushlog::error(QStringLiteral("❌ Ошибка обработки WebSocket сообщения: ") + currentErrorText());
    }
}

void WebSocketService::_handleNotification(const boost::json::object& frame) {
    const std::optional<wire::Notification> n = wire::readNotification(frame);
    if (!n) {
        return;
    }
    Q_EMIT noticeArrived(PushNotice{PushNotice::Kind::Notification, accountOf(fromWire(n->accountId)),
                                    fromWire(n->chatId), fromWire(n->title), fromWire(n->body),
                                    fromWire(n->senderName)});
}

// The event id is recorded before the frame is dispatched, so a message without a chat still
// advances the resume point. Such a message becomes a plain notice, while the others are published
// per chat.
void WebSocketService::_handleNewMessage(const boost::json::object& frame) {
    const std::optional<wire::NewMessage> m = wire::readNewMessage(frame);
    if (!m) {
        return;
    }
    const QString clientId = accountOf(fromWire(m->accountId));
    rememberEvent(clientId, m->eventId);
    if (m->chatId.empty()) {
        Q_EMIT noticeArrived(PushNotice{PushNotice::Kind::NewMessage, clientId, QString(),
                                        fromWire(m->chatTitle), fromWire(m->text), fromWire(m->senderName)});
        return;
    }
    // Open lists follow the message; the announcer decides whether it is shown.
    ChatEvents::instance().publishPushed(clientId, fromWire(m->chatId), fromWire(m->messageId),
                                         fromWire(m->text), fromWire(m->chatTitle), fromWire(m->senderName));
}

// A read receipt only advances the account's event id and is logged; it emits nothing.
void WebSocketService::_handleMessageRead(const boost::json::object& frame) {
    if (const auto r = wire::readMessageRead(frame)) {
        rememberEvent(accountOf(fromWire(r->accountId)), r->eventId);
        pushlog::info(QStringLiteral("👁️ Сообщение прочитано: chat=") +
                      fromWire(r->chatId) + QStringLiteral(", message=") + fromWire(r->messageId));
    }
}

// The reason stored for an account is redacted. The error also reaches onError, whether or not it
// names an account.
void WebSocketService::_handleServerError(const boost::json::object& frame) {
    pushlog::error(QStringLiteral("❌ Ошибка от сервера: ") + fromWire(wire::errorLogText(frame)));
    const std::optional<std::string> message = wire::errorMessage(frame);
    // An error about one subscription says why that account has no instant delivery.
    const std::optional<std::string> account = wire::errorAccount(frame);
    if (account && !account->empty()) {
        m_instant.insert(fromWire(*account),
                         {false, pushlog::redact(fromWire(message.value_or(std::string())))});
        emit instantDeliveryChanged();
    }
    reportError(message ? fromWire(*message) : QStringLiteral("Неизвестная ошибка"));
}

// The account id is used exactly as sent, without going through accountOf. A true answer clears
// any stored reason, while a false one keeps the reason from an earlier error frame.
void WebSocketService::_handleSubscribed(const boost::json::object& frame) {
    const std::optional<wire::Subscribed> answer = wire::readSubscribed(frame);
    if (!answer) {
        return;
    }
    const QString key = QString::fromStdString(answer->accountId);
    InstantDelivery state = m_instant.value(key);
    if (answer->instant) {
        state = {true, QString()};
    } else {
        state.on = false; // the reason, if any, came in the error just before
    }
    m_instant.insert(key, state);
    pushlog::info(QStringLiteral("📡 Мгновенная доставка для %1: %2")
                      .arg(key, answer->instant ? QStringLiteral("включена") : QStringLiteral("выключена")));
    emit instantDeliveryChanged();
}

// Each id simply overwrites the previous one, with no comparison. An empty client id, meaning an
// unwatched account, is ignored.
void WebSocketService::rememberEvent(const QString& clientId, const std::string& eventId) {
    // Ids of one account's stream grow; the relay sends them in order.
    if (!clientId.isEmpty() && !eventId.empty()) {
        m_lastEventId.insert(clientId, fromWire(eventId));
    }
}

QString WebSocketService::accountLabel(const QString& clientId) const {
    const QString label = m_labels.value(clientId);
    return label.isEmpty() ? clientId : label;
}

// With no onError set, the text is dropped; otherwise it is redacted before it leaves the service.
void WebSocketService::reportError(const QString& text) {
    if (onError) {
        onError(pushlog::redact(text));
    }
}

// m_channel is cleared and the channel's signals are disconnected before the abort, so the abort's
// own reports reach none of the handlers. deleteLater leaves the actual deletion to the event
// loop.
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

// Stops all four timers and drops the channel. It clears the flags, the attempt count, the labels,
// subscriptions, event ids, callbacks and pushlog's secrets, so no reconnection is left pending.
void WebSocketService::resetForTests() {
    dropChannel();
    m_heartbeat.stop();
    m_pongWait.stop();
    m_handshakeWait.stop();
    m_retry.stop();
    m_connected = false;
    m_channelDown = false;
    m_failureQueued = false;
    m_pendingError.reset();
    m_givenUp = false;
    m_reconnectAttempts = 0;
    m_labels.clear();
    m_subscribed.clear();
    m_lastEventId.clear();
    m_goingAway = false;
    onConnected = nullptr;
    onDisconnected = nullptr;
    onError = nullptr;
    pushlog::forgetSecrets();
}
