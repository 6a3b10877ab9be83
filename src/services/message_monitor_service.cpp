#include "message_monitor_service.h"

#include "core/console.h"
#include "core/timing.h"
#include "websocket_service.h"

MessageMonitorService& MessageMonitorService::instance() {
    static auto* service = new MessageMonitorService();
    return *service;
}

void MessageMonitorService::startMonitoring() {
    console::line(QStringLiteral("🔔 Запуск мониторинга сообщений..."));
    _connectWebSocket();
    m_timer.setInterval(timing::scaledMs(timing::kMonitorPollInterval));
    QObject::connect(&m_timer, &QTimer::timeout, this, &MessageMonitorService::_checkForNewMessages,
                     Qt::UniqueConnection);
    m_timer.start();
}

void MessageMonitorService::addAccount(const QString& accountKey, const QString&, const QString&) {
    console::line(QStringLiteral("🔔 Добавлен аккаунт для мониторинга: ") + accountKey);
}

void MessageMonitorService::_connectWebSocket() { globalWebSocketService().connect(); }

void MessageMonitorService::_checkForNewMessages() {}
