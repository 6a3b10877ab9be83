/*
 * Gives QML the push relay's address, its connection state and the instant-delivery state of each
 * account, all read live from the global WebSocket service on every access. A single changed
 * signal covers both changing properties. It fires on the service's instantDeliveryChanged and on
 * a two-second timer, because the connection itself sends no signal.
 */
#include "relay_status.h"

#include "core/app_config.h"
#include "services/websocket_service.h"

#include <QTimer>

#include <algorithm>

RelayStatus::RelayStatus(QObject* parent) : QObject(parent) {
    WebSocketService& channel = globalWebSocketService();
    connect(&channel, &WebSocketService::instantDeliveryChanged, this, &RelayStatus::changed);
    // The connection's state has no signal of its own; a slow look keeps "connected" current.
    auto* poll = new QTimer(this);
    // Parented to this object, so it stops with it; each tick makes the view re-read connected and
    // accounts even if nothing moved.
    poll->setInterval(2000);
    connect(poll, &QTimer::timeout, this, &RelayStatus::changed);
    poll->start();
}

QString RelayStatus::address() const {
    return normalizedBase(AppConfig::instance().relayBase);
}

bool RelayStatus::connected() const {
    return globalWebSocketService().isConnected();
}

QVariantList RelayStatus::accounts() const {
    const WebSocketService& channel = globalWebSocketService();
    const auto states = channel.instantDelivery();
    QStringList keys = states.keys();
    // Sorted so the rows keep one order across reads, whatever order the states container yields.
    std::sort(keys.begin(), keys.end());
    QVariantList out;
    for (const QString& key : keys) {
        const WebSocketService::InstantDelivery& s = states[key];
        QString text = s.on
                           ? QStringLiteral("Мгновенная доставка включена")
                           : QStringLiteral("Мгновенная доставка выключена, сообщения приходят при проверке");
        // A switched-off account that carries a reason shows that reason instead of the generic
        // text.
        if (!s.on && !s.reason.isEmpty())
            text = s.reason;
        out.append(QVariantMap{{"name", channel.accountLabel(key)}, {"on", s.on}, {"text", text}});
    }
    return out;
}
