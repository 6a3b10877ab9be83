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

// Watches the chats of the seller's accounts and publishes on ChatEvents every chat whose last
// message changed since the previous look (the announcer decides whether that is shown). Polls on a timer
// (the refresh interval, 60 s unless the user chose another) and subscribes the accounts on the push channel
// as well. The accounts come from a registry, their tokens from the session helper shared with the screens.
// An account is known here by its client id, so two accounts of one name stay apart and a rename changes only
// what the console and notifications call it; no secret is held here.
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

    // Starts watching an account (not waiting for its session). Accounts are known by client
    // id; the label is what the console and notifications call it (the account's name). The
    // session comes from the sessions, which find the credentials in the registry: no secret
    // passes through here. Adding an account again keeps what was already seen in its chats.
    void addAccount(const QString& clientId, const QString& label);
    // Watches a stored account unless it is already watched; a watched one takes the new label.
    void watchAccount(const QString& clientId, const QString& label);
    // Stops watching an account.
    void removeAccount(const QString& clientId);
    bool isWatching(const QString& clientId) const { return m_watched.contains(clientId); }
    // Client ids, in the order they were first registered.
    QStringList watchedAccounts() const { return m_order; }
    QString labelOf(const QString& clientId) const { return m_watched.value(clientId).label; }

    QCoro::Task<> _getAccessToken(QString clientId);
    QCoro::Task<> _checkForNewMessages();

    // No token request is on its way (tests wait for this before tearing down).
    bool isIdle() const { return m_tokenRequests == 0; }
    // A check is running (a tick meanwhile is skipped).
    bool isChecking() const { return m_checksRunning > 0; }

Q_SIGNALS:
    void cycleFinished();
    // A tick came while the previous check was still running and did nothing.
    void tickSkipped();

private:
    // One registration of an account: a removal and a new registration (possibly with other
    // credentials) make a new generation, so answers asked for the old one are dropped.
    struct Watched {
        QString label;
        quint64 generation = 0;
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
    void _updateWebSocketSubscription(const QString& clientId, const QString& token);
    void publishAccounts();
    void onRenewed(const QString& clientId, const QString& token, const QString& userId);
    // The account's session for the monitor, with the monitor's console lines; none on failure
    // or when the account was removed or registered anew meanwhile.
    QCoro::Task<std::optional<Session>> sessionFor(QString clientId, quint64 generation);
    QCoro::Task<> _checkAccountMessages(QString clientId);
    // Still watched as the same registration.
    bool stillWatched(const QString& clientId, quint64 generation) const;

    QPointer<AccountRegistry> m_registry;
    QPointer<AccountSessions> m_sessions;
    QTimer m_timer;
    int m_periodSecs = 0; // the interval the running wait was armed with
    bool m_ownsPushCallbacks = false;
    QStringList m_order; // client ids in the order they were first registered
    QHash<QString, Watched> m_watched;
    quint64 m_lastGeneration = 0;
    QHash<QString, QString> m_accessTokens; // client id -> bearer token of its current session
    QHash<QString, QString> m_userIds;      // client id -> marketplace user id
    QHash<QString, Seen> m_lastSeen;        // "<client id>_<chat id>" -> last message seen
    int m_tokenRequests = 0;
    int m_checksRunning = 0;
};
