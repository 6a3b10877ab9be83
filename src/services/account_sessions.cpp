#include "account_sessions.h"

#include "account_registry.h"
#include "core/avito/auth_api.h"
#include "core/avito/auth_events.h"
#include "core/exception.h"

#include <qcoro/qcorosignal.h>

namespace {
// The live instances, newest last: the newest is the current one (a test's own instance
// stands in front of the program's).
QList<AccountSessions*>& liveInstances() {
    static QList<AccountSessions*> instances;
    return instances;
}
} // namespace

AccountSessions::AccountSessions(AccountRegistry* registry, QObject* parent)
    : QObject(parent), m_registry(registry) {
    liveInstances().append(this);
    connect(&AuthEvents::instance(), &AuthEvents::tokenRefused, this, &AccountSessions::onRefused);
}

AccountSessions::~AccountSessions() {
    liveInstances().removeOne(this);
}

AccountSessions* AccountSessions::current() {
    return liveInstances().isEmpty() ? nullptr : liveInstances().constLast();
}

AccountSessions& AccountSessions::instance() {
    // The sessions of the current registry, so credentials and tokens never cross lists.
    AccountRegistry& registry = AccountRegistry::instance();
    for (auto it = liveInstances().crbegin(); it != liveInstances().crend(); ++it) {
        if ((*it)->m_registry == &registry) {
            return **it;
        }
    }
    return *new AccountSessions(&registry, &registry);
}

bool AccountSessions::usable(const Session& s) const {
    return !s.token.isEmpty() && !m_stale.contains(s.clientId) &&
           now().secsTo(s.expiresAt) > kTokenRenewMarginSecs;
}

bool AccountSessions::holds(const QString& clientId) const {
    const auto it = m_sessions.constFind(clientId);
    return it != m_sessions.cend() && usable(*it);
}

bool AccountSessions::isStale(const QString& clientId, const QString& token) const {
    const auto it = m_sessions.constFind(clientId);
    return it == m_sessions.cend() || it->token != token || !usable(*it);
}

void AccountSessions::invalidate(const QString& clientId) {
    if (m_sessions.contains(clientId)) {
        m_stale.insert(clientId);
    }
}

void AccountSessions::onRefused(const QString& token) {
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if (it->token == token) {
            m_stale.insert(it.key());
        }
    }
}

QCoro::Task<Session> AccountSessions::authorize(QString clientId) {
    if (m_registry) {
        co_await m_registry->ensureLoaded();
    }
    const QString secret = m_registry ? m_registry->secretOf(clientId) : QString();
    Session session = co_await authorizeWith(clientId, secret);
    co_return session;
}

QCoro::Task<Session> AccountSessions::authorizeWith(QString clientId, QString clientSecret) {
    QPointer<AccountSessions> self(this);
    // Someone is already fetching this account's token: wait for that fetch.
    while (m_fetching.contains(clientId)) {
        // Waits on this fetch's own note, not on a shared signal: two fetches settling at once
        // would queue two wake-ups for one waiter, the second for a coroutine already gone.
        QPointer<FetchNote> note = m_fetchNotes.value(clientId);
        if (!note) {
            break;
        }
        co_await qCoro(note.data(), &FetchNote::ended);
        if (!self) {
            throw Exception(QStringLiteral("Сессия закрыта"));
        }
        const auto it = m_sessions.constFind(clientId);
        if (it != m_sessions.cend() && usable(*it)) {
            co_return *it;
        }
        const QString error = m_fetchErrors.value(clientId);
        if (!error.isEmpty()) {
            throw Exception(error);
        }
    }
    const auto it = m_sessions.constFind(clientId);
    if (it != m_sessions.cend() && usable(*it)) {
        co_return *it;
    }
    Session fetched = co_await fetch(clientId, clientSecret);
    co_return fetched;
}

QCoro::Task<Session> AccountSessions::fetch(QString clientId, QString clientSecret) {
    QPointer<AccountSessions> self(this);
    const bool hadOne = m_sessions.contains(clientId);
    m_fetching.insert(clientId);
    m_fetchNotes.insert(clientId, new FetchNote(this));
    m_fetchErrors.remove(clientId);
    Session session;
    QString error;
    try {
        session.clientId = clientId;
        session.token = co_await avito::getAccessToken(clientId, clientSecret);
        const boost::json::object profile = co_await avito::getUserInfo(session.token);
        session.userId = avito::userIdOf(profile);
        if (const boost::json::value* name = profile.if_contains("name"); name && name->is_string()) {
            session.name = QString::fromUtf8(name->get_string().data(), qsizetype(name->get_string().size()));
        }
    } catch (const Exception& e) {
        error = e.message();
    } catch (...) {
        error = currentErrorText();
    }
    if (!self) {
        throw Exception(error.isEmpty() ? QStringLiteral("Сессия закрыта") : error);
    }
    m_fetching.remove(clientId);
    if (FetchNote* note = m_fetchNotes.take(clientId)) {
        Q_EMIT note->ended();
        note->deleteLater();
    }
    if (!error.isEmpty()) {
        m_fetchErrors.insert(clientId, error);
        throw Exception(error);
    }
    session.expiresAt = now().addSecs(kTokenLifetimeSecs);
    m_sessions.insert(clientId, session);
    m_stale.remove(clientId);
    if (hadOne) {
        Q_EMIT renewed(clientId, session.token, session.userId);
    }
    co_return session;
}
