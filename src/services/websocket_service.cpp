#include "websocket_service.h"

WebSocketService& WebSocketService::instance() {
    static auto* service = new WebSocketService();
    return *service;
}

WebSocketService& globalWebSocketService() { return WebSocketService::instance(); }

void WebSocketService::connect() {}
