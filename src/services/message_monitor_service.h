#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <boost/json/object.hpp>

#include <optional>

class AccountRegistry;
class AccountSessions;
struct Session;

// Watches the chats of the seller's accounts and announces every chat whose last message
// changed since the previous look. Polls on a timer (the refresh interval, 60 s unless the
// user chose another) and subscribes the accounts on the push channel as well. The accounts
// come from a registry, their tokens from the session helper shared with the screens.
class MessageMonitorService : public QObject {
    Q_OBJECT
public:
    // Watches the registry's accounts: every stored one once the list is loaded (at once when
    // it already is), each added one, and no longer a removed one.
    MessageMonitorService(AccountRegistry& registry, AccountSessions& sessions, QObject* parent = nullptr);
    ~MessageMonitorService() override;

    // The monitor the program runs with (the newest alive); made on the current registry and
    // sessions when there is none.
    static MessageMonitorService* current();
    static MessageMonitorService& instance();

    // Takes tokens from other sessions from now on (what is held and seen stays).
    void useSessions(AccountSessions& sessions);

    // Polling starts at once. The push channel connects now, or with Push::Later when
    // connectPush() is called: its first connection loads TLS and certificates, which the
    // program keeps out of the way of its first frame.
    enum class Push { Now, Later };
    void startMonitoring(Push push = Push::Now);
    void connectPush();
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
    // A check is running (a tick meanwhile is skipped).
    bool isChecking() const { return m_checksRunning > 0; }

Q_SIGNALS:
    // A chat announced by polling (after the notification call returned).
    void announced(const QString& accountKey, const QString& chatId, const QString& messageId);
    void cycleFinished();
    // A tick came while the previous check was still running and did nothing.
    void tickSkipped();

private:
    struct Credentials {
        QString clientId;
        QString clientSecret;
    };
    // The last message seen in a chat: its id and, when the answer had one, its creation time.
    struct Seen {
        QString messageId;
        std::optional<qint64> created;
    };

    void watchRegistry(AccountRegistry& registry);
    void watchRecords();
    void onTick();
    void scheduleNext();
    void _connectWebSocket();
    void _subscribeToAllAccounts();
    void _updateWebSocketSubscription(const QString& accountKey, const QString& token);
    void publishAccounts();
    void onRenewed(const QString& clientId, const QString& token, const QString& userId);
    // The account's session for the monitor, with the monitor's console lines; none on failure
    // or when the account was removed or re-registered meanwhile.
    QCoro::Task<std::optional<Session>> sessionFor(QString accountKey, Credentials credentials);
    QCoro::Task<> _checkAccountMessages(QString accountKey);
    QCoro::Task<> _showNewMessageNotification(boost::json::object chat, QString userId, QString accountKey);
    bool sameCredentials(const QString& accountKey, const Credentials& c) const;

    QPointer<AccountRegistry> m_registry;
    QPointer<AccountSessions> m_sessions;
    QTimer m_timer;
    int m_periodSecs = 0; // the interval the running wait was armed with
    bool m_ownsPushCallbacks = false;
    QStringList m_order; // accounts in the order they were first registered
    QHash<QString, Credentials> m_credentials;
    QHash<QString, QString> m_accessTokens; // account key -> bearer token of its current session
    QHash<QString, QString> m_userIds;      // account key -> marketplace user id
    QHash<QString, Seen> m_lastSeen;        // "<account key>_<chat id>" -> last message seen
    int m_tokenRequests = 0;
    int m_checksRunning = 0;
};
