#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "core/avito/http.h"
#include "core/console.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class AccountRegistry;

// Ends once, when one token fetch has settled: each waiter of that fetch hears it exactly once.
class FetchNote : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The wake-up reaches a waiter through the event queue, so the note outlives the fetch
    // until its last waiter has woken: a note deleted first would drop the wake-up and leave
    // the waiter hanging (a deferred delete can run ahead of queued calls).
    int waiters = 0;
    bool ended_ = false;
Q_SIGNALS:
    void ended();
};

// What a request for one account needs: its bearer token and its marketplace user id.
struct Session {
    QString clientId;
    QString token;
    QString userId;
    QString name; // the own profile's name, "" when it has none
    QDateTime expiresAt;
    bool personal = false; // the token is the account's personal one
};

// One token per account for the whole run: fetched when first needed (token, then own
// profile for the user id, once per token), renewed when it nears its lifetime or when the
// marketplace refuses it. Screens and the monitor ask here instead of fetching a token for
// every operation; two askers at once share one fetch.
//
// An account with a personal authorization works with its personal token while that is
// valid; near its expiry, or once refused, it is renewed with the refresh token and the new
// set is stored. A renewal the marketplace refuses drops the personal authorization (the
// account must be authorized again) and the account goes on with its client credentials.
class AccountSessions : public QObject {
    Q_OBJECT
public:
    // A client-credentials token lives a day; it is renewed a little before it runs out.
    static constexpr qint64 kTokenLifetimeSecs = 24 * 3600;
    static constexpr qint64 kTokenRenewMarginSecs = 5 * 60;

    using Clock = std::function<QDateTime()>;

    // Credentials of stored accounts are looked up in the registry.
    explicit AccountSessions(AccountRegistry* registry, QObject* parent = nullptr);
    ~AccountSessions() override;

    // The sessions the program runs with (the one created first and still alive).
    static AccountSessions* current();
    // The current one, made with the registry's instance when none exists yet.
    static AccountSessions& instance();

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The session of a stored account. Throws the token or profile request's error (an
    // account that is not stored is asked with empty credentials, which the peer refuses).
    QCoro::Task<Session> authorize(QString clientId);
    // What an operation does at the marketplace. It is rerun with a renewed token only when
    // it throws http::Refused: a 401/403 answer to one of its own requests, which the peer
    // did not carry out. A refusal of another request, a token that reaches its renewal
    // margin meanwhile, a success or any other failure never run it again.
    enum class Effect {
        Read,       // reads only
        Repeatable, // a write whose repetition changes nothing (mark read, set an absolute price)
        Once,       // a write that must happen at most once (send, purchase, upload, delete,
                    // block): the operation makes that one request as its last, so a refusal
                    // it throws always precedes the write reaching the peer
    };
    // Runs an operation with the account's session, once more with a renewed token when its
    // own request was refused (see Effect).
    // Pass the operation as a named object, never as a lambda converted in place: GCC 12
    // destroys a temporary made inside a co_await expression twice.
    template <typename T>
    QCoro::Task<T> withSession(QString clientId, std::function<QCoro::Task<T>(Session)> operation,
                               Effect effect = Effect::Read);
    // The next ask fetches a new token.
    void invalidate(const QString& clientId);
    // The same, only while the account still holds this token (a renewal may have come first).
    void invalidateToken(const QString& clientId, const QString& token);
    // A valid session is held (no request needed to use it).
    bool holds(const QString& clientId) const;
    bool isStale(const QString& clientId, const QString& token) const;

Q_SIGNALS:
    // A new token was fetched for an account that already had one.
    void renewed(const QString& clientId, const QString& token, const QString& userId);

private:
    // One account's token and what is known of it: the account owns its session, and every
    // state of its renewal sits beside it.
    struct Account {
        Session session;               // no token until the first fetch succeeds
        bool stale = false;            // the peer refused the held token, or the account changed
        bool fetching = false;         // a fetch is on its way
        QPointer<FetchNote> note;      // ends when that fetch settles
        QString fetchError;            // why the last fetch failed, for its waiters
        bool fetchUnreachable = false; // it failed because no answer came (no network)
        bool personalRefused = false;  // the peer refused the personal token

        bool holdsToken() const { return !session.token.isEmpty(); }
        void markStale() {
            if (holdsToken())
                stale = true;
        }
    };

    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    bool usable(const Account& a) const;
    const Account* account(const QString& clientId) const;
    QCoro::Task<Session> authorizeWith(QString clientId, QString clientSecret);
    QCoro::Task<Session> fetch(QString clientId, QString clientSecret);
    // The stored personal token, renewed first when it is near its expiry or was refused;
    // nothing when the account has none that can be used.
    QCoro::Task<std::optional<std::pair<QString, QDateTime>>> personalToken(QString clientId, bool refused);
    void onRefused(const QString& token);

    QPointer<AccountRegistry> m_registry;
    // By client id. Never hold a reference across a suspension: the hash may grow meanwhile.
    QHash<QString, Account> m_accounts;
    Clock m_clock;
};

template <typename T>
QCoro::Task<T> AccountSessions::withSession(QString clientId,
                                            std::function<QCoro::Task<T>(Session)> operation, Effect effect) {
    QPointer<AccountSessions> self(this);
    Session session = co_await authorize(clientId);
    std::optional<T> result;
    try {
        result = co_await operation(session);
    } catch (const http::Refused&) {
        // Its own request was refused unread: whoever holds the token has been told (the
        // network layer reports every refusal), so the next ask fetches a new one.
        if (!self)
            throw;
    }
    if (result)
        co_return std::move(*result);
    invalidateToken(clientId, session.token);
    if (effect == Effect::Once)
        console::line(QStringLiteral("🔄 Токен отклонён до выполнения запроса: повторяем с новым токеном"));
    session = co_await authorize(clientId);
    T again = co_await operation(session);
    co_return again;
}
