#include "network.h"

#include <QNetworkAccessManager>

QNetworkAccessManager& networkManager() {
    static auto* manager = [] {
        auto* m = new QNetworkAccessManager();
        // Qt's own timer only notices silence; http::send bounds each request as a whole.
        m->setTransferTimeout(0);
        return m;
    }();
    return *manager;
}

RateLimitNotifier& RateLimitNotifier::instance() {
    static auto* notifier = new RateLimitNotifier();
    return *notifier;
}

QString RateLimitNotifier::text(int seconds) {
    return QStringLiteral("Слишком много запросов к Avito: повтор через %1 с").arg(seconds);
}
