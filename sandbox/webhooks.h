#pragma once

#include "route_table.h"
#include "sandbox_server.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

class QNetworkAccessManager;

namespace sandbox {

// The marketplace's messenger webhooks: each seller's registered addresses (POST
// /messenger/v3/webhook adds one, /messenger/v1/webhook/unsubscribe removes one,
// /messenger/v1/subscriptions lists them), and every buyer message POSTed to each address as a v3
// delivery, without waiting for the answer.
class Webhooks : public QObject {
    Q_OBJECT
public:
    explicit Webhooks(QObject* parent = nullptr);

    void addRoutes(RouteTable& routes);

    QStringList urls(const QString& sellerClientId) const { return m_urls.value(sellerClientId); }
    void setUrls(const QString& sellerClientId, const QStringList& urls);
    // Sends the delivery of one stored message of a seller's chat; gives how many addresses it went to.
    int deliver(const SandboxServer::Seller& seller, const QString& chatId, const QJsonObject& message);
    QList<SandboxServer::WebhookDelivery> deliveries() const { return m_deliveries; }

private:
    QHash<QString, QStringList> m_urls; // seller client id -> addresses, in registration order
    QList<SandboxServer::WebhookDelivery> m_deliveries;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace sandbox
