#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <boost/json/object.hpp>

// Watches the chats of the seller's accounts and announces every chat whose last message
// changed since the previous look. Polls on a timer (the refresh interval, 60 s unless the
// user chose another) and subscribes the accounts on the push channel as well.
class AccountRegistry;

class MessageMonitorService : public QObject {
    Q_OBJECT
public:
    // A client-credentials token lives a day; renewed a little before it runs out.
    static constexpr qint64 kTokenLifetimeSecs = 24 * 3600;
    static constexpr qint64 kTokenRenewMarginSecs = 5 * 60;

    static MessageMonitorService& instance();

    void startMonitoring();
    // Watches the accounts of a registry: every stored account once the list is loaded,
    // each added one at once, and no longer a removed one.
    void watchRegistry(AccountRegistry& registry);
    bool isStarted() const { return m_timer.isActive(); }

    // Starts watching an account (not waiting for its token). Registering the same key
    // again keeps what was already seen in its chats.
    void addAccount(const QString& accountKey, const QString& clientId, const QString& clientSecret);
    // Watches a stored account unless it is already watched with these credentials.
    void watchAccount(const QString& accountKey, const QString& clientId, const QString& clientSecret);
    // Stops watching an account.
    void removeAccount(const QString& accountKey);
    bool isWatching(const QString& accountKey) const { return m_credentials.contains(accountKey); }
    QStringList watchedAccounts() const { return m_order; }

    QCoro::Task<> _getAccessToken(QString accountKey, QString clientId, QString clientSecret);
    QCoro::Task<> _checkForNewMessages();

    // No token request is on its way (tests wait for this before tearing down).
    bool isIdle() const { return m_tokenRequests == 0; }
    // Tests: forget every account and everything seen.
    void resetForTests();
    // Tests: pretend the held token of an account ran out.
    void expireTokenForTests(const QString& accountKey);

Q_SIGNALS:
    // A chat announced by polling (after the notification call returned).
    void announced(const QString& accountKey, const QString& chatId, const QString& messageId);
    void cycleFinished();

private:
    struct Credentials {
        QString clientId;
        QString clientSecret;
    };

    MessageMonitorService();
    void onTick();
    void scheduleNext();
    void _connectWebSocket();
    void _subscribeToAllAccounts();
    void _updateWebSocketSubscription(const QString& accountKey, const QString& token);
    QCoro::Task<> _checkAccountMessages(QString accountKey);
    QCoro::Task<> _showNewMessageNotification(boost::json::object chat, QString userId);
    bool tokenUsable(const QString& accountKey) const;

    QTimer m_timer;
    QStringList m_order; // accounts in the order they were first registered
    QHash<QString, Credentials> m_credentials;
    QHash<QString, QString> m_accessTokens;  // account key -> bearer token
    QHash<QString, QDateTime> m_tokenExpiry; // account key -> when the token runs out
    QHash<QString, QString> m_userIds;       // account key -> marketplace user id
    QHash<QString, QString> m_lastSeen;      // "<account key>_<chat id>" -> last message id
    QSet<QString> m_pushAnnounced;
    int m_tokenRequests = 0; // "<chat id>\n<message id>" told by the push channel
};
