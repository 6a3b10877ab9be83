#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// A local imitation of the marketplace REST API (and later its push relay) over real
// HTTP on loopback, for tests and demo mode. Every route can be told to answer a given
// status, body, delay or dropped connection.
class SandboxServer : public QObject {
    Q_OBJECT
public:
    struct Seller {
        QString clientId;
        QString clientSecret;
        QJsonObject profile;  // what /core/v1/accounts/self answers
        bool refused = false; // the token endpoint refuses these credentials
    };

    // How an answer's body may break off on the wire.
    enum class BodyCut {
        None,
        Reset, // the head and the first cutAfter bytes of the body, then a reset (RST)
        Close, // the same, then an orderly close (FIN): a truncated body
    };

    // A canned answer for one route. Unset fields keep the normal behaviour: with status
    // 200, an empty body and no drop, the route answers as usual (after delayMs). The wire
    // faults (stall, cut, oversize) apply to either answer.
    struct Override {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;
        bool drop = false;  // close the connection without an answer
        int times = -1;     // how many requests it applies to; -1: until cleared
        bool stall = false; // read the request and never answer; the connection stays open
        BodyCut cut = BodyCut::None;
        int cutAfter = 0; // body bytes sent before the cut; Content-Length still names them all
        // Instead of the body, a JSON object of this many bytes, written as the client reads
        // it (never held whole): {"chats":[],"pad":"aaa..."}. 0: off.
        qint64 oversizeBytes = 0;
        bool declareLength = true; // oversize: with Content-Length, or else ended by closing
        QList<QPair<QByteArray, QByteArray>> headers; // added to the answer ("Retry-After")
        // The route is carried out first (a purchase charged, a message stored) and only
        // then answered as above: a late answer, a lost one (drop, stall, cut) or a 5xx for
        // a write the peer did make.
        bool act = false;
        // Every token issued so far stops being valid as this request arrives: Before, so it
        // is refused itself; After it has been carried out, so only later requests are.
        enum class Revoke { None, Before, After } revoke = Revoke::None;
    };

    struct Request {
        QString method;
        QString path;                   // as sent, percent-encoded
        QString query;                  // as sent, percent-encoded, without '?'
        QMap<QString, QString> headers; // lower-cased names
        QByteArray body;
        quint16 peerPort = 0; // the client's end of the connection: equal ports, one connection
    };

    explicit SandboxServer(QObject* parent = nullptr);
    ~SandboxServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Gives the port, 0 on failure.
    quint16 start(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // The seeded sellers; the first two are the demo's ready-made accounts.
    const QList<Seller>& sellers() const;
    void addSeller(const Seller& seller); // same clientId: replaces that seller

    // method "GET"/"POST"/... or "*"; path exact ("/token") or a prefix ending in "*".
    // A path with "?" also matches the query as sent ("/chats?limit=100&offset=200*").
    // Setting the same method and path again replaces the earlier answer. An exact path
    // wins over a prefix, a longer prefix over a shorter one.
    void setOverride(const QString& method, const QString& path, const Override& answer);
    void clearOverrides();

    // Body bytes written so far by oversize answers (see Override::oversizeBytes).
    qint64 oversizeBytesWritten() const;

    // The requests received, in order (the newest few thousand).
    QList<Request> requests() const;
    void clearRequests();
    // How many of the newest requests and relay frames are kept (a few thousand unless set).
    // A run that reads neither, as the demo, sets 0: over hours they are what grows.
    void setLogLimit(qsizetype newest);

    // Makes every token issued so far invalid (the peer answers 401 afterwards).
    void expireTokens();
    // The wallet operations of the purchases made so far by one seller, oldest first.
    QList<QJsonObject> purchases(const QString& sellerClientId) const;
    // How long after a seller's message the scripted buyer reads it (nullopt: a scaled 3 s):
    // longer for a test that must see the message sent and not yet read.
    void setBuyerReadDelay(std::optional<std::chrono::milliseconds> delay);
    // Personal authorization: every refresh token issued so far is refused from now on.
    void revokeRefreshTokens();
    // The registration the program uses in demo mode for personal authorization: a seller's
    // own credentials, as the marketplace's applications are registered by their owner.
    const Seller& demoApplication() const;

    // Messenger. Each seller's chats are generated on first use (see chat_fixtures.h) and
    // listed newest first; a chat index is a place in that list, over all chat types.
    int chatCount(const QString& sellerClientId);
    // Replaces the seller's chats with `count` generated ones, e.g. to test paging bounds.
    void setChatCount(const QString& sellerClientId, int count);
    // A buyer writes into a chat, which moves to the top. Gives the stored message with
    // the chat's id under "chat_id"; an empty object when seller or chat is unknown.
    QJsonObject addBuyerMessage(const QString& sellerClientId, int chatIndex, const QString& text);
    QJsonObject addBuyerMessage(const QString& sellerClientId, const QString& chatId, const QString& text);

    // The push relay at /ws on the same port (relay.h).
    struct RelaySubscription {
        QString accountId;
        QString accessToken;
        QString sellerClientId; // the token's owner; empty once the token is no longer valid
        quint16 peerPort = 0;   // the client's end of the connection
    };
    struct RelayFrame {
        QString text;
        quint16 peerPort = 0;
        qint64 receivedAtMs = 0; // since the epoch
    };
    struct RelayMessage {
        QString chatId;
        QString messageId;
        QString text;
        QString senderName;
        QString chatTitle;
    };
    // Sends "message_new" to each connection subscribed with a valid token of the seller;
    // gives how many connections it reached.
    int relayBroadcastNewMessage(const QString& sellerClientId, const RelayMessage& message);
    void relaySetRefusing(bool refusing);  // upgrades are cut off before the handshake
    void relayDropAll();                   // aborts every open connection
    int relaySendRaw(const QString& text); // to every open connection; gives how many
    QList<RelaySubscription> relaySubscriptions() const;
    QList<RelayFrame> relayFrames() const; // the text frames received, in order (the newest few thousand)
    void relayClearFrames();
    int relayConnectionCount() const;

    // Announces a stored buyer message on the relay as the marketplace would: the chat's
    // listing title (else the buyer's name) and the buyer as sender. Gives connections reached.
    int relayAnnounceBuyerMessage(const QString& sellerClientId, const QString& chatId,
                                  const QJsonObject& message);
    // Demo: now and then a buyer writes into one of the recent chats of a random seller
    // among these, seen both in the chats answer and on the relay. Every eighth time all
    // tokens expire first, so token renewal is part of what the demo shows.
    void startScriptedBuyer(const QStringList& sellerClientIds, int minDelayMs, int maxDelayMs);

    // Messenger webhooks (webhooks.h): each seller's registered addresses; every buyer message
    // is POSTed to them as the marketplace's v3 delivery.
    struct WebhookDelivery {
        QString url;
        int status = 0; // the address's answer; 0: none (refused, timed out)
        qint64 sentAtMs = 0;
    };
    QStringList webhookUrls(const QString& sellerClientId) const;
    void setWebhookUrls(const QString& sellerClientId, const QStringList& urls);
    QList<WebhookDelivery> webhookDeliveries() const; // answered ones, oldest first

signals:
    // A buyer's message was stored (for a push relay to announce).
    void buyerMessageAdded(const QString& sellerClientId, const QString& chatId, const QJsonObject& message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
