#include "account_sessions.h"

#include "core/avito/http.h"

#include "account_registry.h"
#include "core/avito/auth_api.h"
#include "core/avito/auth_events.h"
#include "core/avito/http.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/oauth/oauth_api.h"

#include <qcoro/qcorosignal.h>

namespace {
// The live instances, newest last: the newest is the current one (a test's own instance
// stands in front of the program's). Never destroyed, as the registry's list: sessions
// destroyed after static destruction still find it.
QList<AccountSessions*>& liveInstances() {
    static auto* instances = new QList<AccountSessions*>();
    return *instances;
}

// The stored expiry of a personal token ("2025-03-01T14:05:09.123", local time).
QDateTime storedExpiry(const std::optional<QString>& text) {
    if (!text) {
        return {};
    }
    return QDateTime::fromString(text->left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime dateTimeOf(std::chrono::system_clock::time_point when) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}
} // namespace

AccountSessions::AccountSessions(AccountRegistry* registry, QObject* parent)
    : QObject(parent), m_registry(registry) {
    liveInstances().append(this);
    connect(&AuthEvents::instance(), &AuthEvents::tokenRefused, this, &AccountSessions::onRefused);
    // A personal authorization recorded or dropped on the hub decides the next token.
    if (registry) {
        connect(registry, &AccountRegistry::personalAuthorizationChanged, this, &AccountSessions::invalidate);
        // An account registered again may come with other credentials: its next token is
        // fetched with those, not taken from the earlier registration's session.
        connect(registry, &AccountRegistry::accountAdded, this, &AccountSessions::invalidate);
    }
}

AccountSessions::~AccountSessions() {
    liveInstances().removeOne(this);
    // A fetch still on its way ends with these sessions. Its waiters are woken, find the
    // sessions gone and give up; a note deleted with its parent would leave them suspended.
    for (const Account& a : std::as_const(m_accounts)) {
        FetchNote* note = a.note.data();
        if (!note) {
            continue;
        }
        note->setParent(nullptr);
        note->ended_ = true;
        Q_EMIT note->ended();
        if (note->waiters == 0) {
            note->deleteLater();
        }
    }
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

bool AccountSessions::usable(const Account& a) const {
    return a.holdsToken() && !a.stale && now().secsTo(a.session.expiresAt) > kTokenRenewMarginSecs;
}

const AccountSessions::Account* AccountSessions::account(const QString& clientId) const {
    const auto it = m_accounts.constFind(clientId);
    return it == m_accounts.cend() ? nullptr : &*it;
}

bool AccountSessions::holds(const QString& clientId) const {
    const Account* a = account(clientId);
    return a && usable(*a);
}

bool AccountSessions::isStale(const QString& clientId, const QString& token) const {
    const Account* a = account(clientId);
    return !a || a->session.token != token || !usable(*a);
}

void AccountSessions::invalidate(const QString& clientId) {
    if (auto it = m_accounts.find(clientId); it != m_accounts.end())
        it->markStale();
}

void AccountSessions::invalidateToken(const QString& clientId, const QString& token) {
    if (auto it = m_accounts.find(clientId); it != m_accounts.end() && it->session.token == token)
        it->markStale();
}

void AccountSessions::onRefused(const QString& token) {
    for (Account& a : m_accounts) {
        if (a.holdsToken() && a.session.token == token) {
            a.stale = true;
            a.personalRefused = a.personalRefused || a.session.personal;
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
    while (account(clientId) && account(clientId)->fetching) {
        // Waits on this fetch's own note, not on a shared signal: two fetches settling at once
        // would queue two wake-ups for one waiter, the second for a coroutine already gone.
        QPointer<FetchNote> note = account(clientId)->note;
        if (!note) {
            break;
        }
        ++note->waiters;
        co_await qCoro(note.data(), &FetchNote::ended);
        if (note && --note->waiters == 0 && note->ended_) {
            note->deleteLater();
        }
        if (!self) {
            throw Exception(QStringLiteral("Сессия закрыта"));
        }
        if (const Account* a = account(clientId); a && usable(*a))
            co_return a->session;
        if (const Account* a = account(clientId); a && !a->fetchError.isEmpty()) {
            // Each waiter learns what the fetch learnt: without a network, it says so.
            if (a->fetchUnreachable)
                throw http::TransportError(a->fetchError, false, 0);
            throw Exception(a->fetchError);
        }
    }
    if (const Account* a = account(clientId); a && usable(*a))
        co_return a->session;
    Session fetched = co_await fetch(clientId, clientSecret);
    co_return fetched;
}

QCoro::Task<Session> AccountSessions::fetch(QString clientId, QString clientSecret) {
    QPointer<AccountSessions> self(this);
    bool hadOne = false;
    bool personalRefused = false;
    {
        Account& a = m_accounts[clientId];
        hadOne = a.holdsToken();
        personalRefused = a.personalRefused;
        a.fetching = true;
        a.note = new FetchNote(this);
        a.fetchError.clear();
    }
    Session session;
    QString error;
    bool unreachable = false; // no answer came: the screens say "Нет сети", not a refusal
    std::optional<std::pair<QString, QDateTime>> personal;
    try {
        session.clientId = clientId;
        personal = co_await personalToken(clientId, personalRefused);
        boost::json::object profile;
        if (personal && self) {
            try {
                profile = co_await avito::getUserInfo(personal->first);
                session.token = personal->first;
                session.personal = true;
            } catch (...) {
                // Refused after all: renewed at the next fetch; this one uses client credentials.
                if (self)
                    m_accounts[clientId].personalRefused = true;
            }
        }
        if (!session.personal) {
            session.token = co_await avito::getAccessToken(clientId, clientSecret);
            profile = co_await avito::getUserInfo(session.token);
        }
        session.userId = avito::userIdOf(profile);
        if (const boost::json::value* name = profile.if_contains("name"); name && name->is_string()) {
            session.name = QString::fromUtf8(name->get_string().data(), qsizetype(name->get_string().size()));
        }
    } catch (const http::TransportError& e) {
        error = e.message();
        unreachable = true;
    } catch (const Exception& e) {
        error = e.message();
    } catch (...) {
        error = currentErrorText();
    }
    if (!self) {
        throw Exception(error.isEmpty() ? QStringLiteral("Сессия закрыта") : error);
    }
    // The account's state is settled before its waiters are woken, so each finds the session
    // or the error the fetch ended with.
    Account& a = m_accounts[clientId];
    a.fetching = false;
    a.fetchError = error;
    a.fetchUnreachable = unreachable;
    if (error.isEmpty()) {
        session.expiresAt = session.personal ? personal->second : now().addSecs(kTokenLifetimeSecs);
        a.session = session;
        a.stale = false;
    }
    if (FetchNote* note = std::exchange(a.note, nullptr).data()) {
        note->ended_ = true;
        Q_EMIT note->ended();
        if (note->waiters == 0) {
            note->deleteLater();
        }
    }
    if (!error.isEmpty() && unreachable)
        throw http::TransportError(error, false, 0);
    if (!error.isEmpty())
        throw Exception(error);
    if (hadOne) {
        Q_EMIT renewed(clientId, session.token, session.userId);
    }
    co_return session;
}

QCoro::Task<std::optional<std::pair<QString, QDateTime>>> AccountSessions::personalToken(QString clientId,
                                                                                         bool refused) {
    QPointer<AccountSessions> self(this);
    QPointer<AccountRegistry> registry = m_registry;
    const AccountRecord* r = registry ? registry->find(clientId) : nullptr;
    if (!r || !isTrue(*r, accountKey::canSendMessages) ||
        textOf(*r, accountKey::oauthAccessToken).isEmpty()) {
        co_return std::nullopt;
    }
    const QString token = textOf(*r, accountKey::oauthAccessToken);
    const QString refreshToken = optionalText(*r, accountKey::oauthRefreshToken).value_or(QString());
    const QDateTime expiry = storedExpiry(optionalText(*r, accountKey::oauthTokenExpiresAt));
    const QString name = textOf(*r, accountKey::name);
    if (!refused && (!expiry.isValid() || now().secsTo(expiry) > kTokenRenewMarginSecs)) {
        // Without a known lifetime it is used until the marketplace refuses it.
        co_return std::make_pair(token, expiry.isValid() ? expiry : now().addSecs(kTokenLifetimeSecs));
    }
    if (refreshToken.isEmpty()) {
        console::line(
            QStringLiteral(
                "⚠️ Персональный токен аккаунта %1 нечем обновить: нужна новая "
                "персональная авторизация")
                .arg(name));
        registry->revokePersonalAuthorization(clientId);
        co_return std::nullopt;
    }
    std::optional<OAuthToken> renewed;
    int refusal = 0;
    QString failure;
    try {
        oauth::Registration registration = oauth::Registration::fromConfig();
        renewed = co_await oauth::refresh(std::move(registration), refreshToken);
    } catch (const OAuthException& e) {
        refusal = oauth::refusalStatus(e.message());
        failure = refusal ? QString::number(refusal) : e.message();
    } catch (...) {
        failure = currentErrorText();
    }
    if (!self || !registry) {
        co_return std::nullopt;
    }
    if (!renewed) {
        // Only the status is written: the answer to a token request is not for the console.
        if (refusal >= 400 && refusal < 500) {
            console::line(QStringLiteral("❌ Персональный токен аккаунта %1 не обновлён (%2): нужна новая "
                                         "персональная авторизация")
                              .arg(name, failure));
            registry->revokePersonalAuthorization(clientId);
        } else {
            console::line(
                QStringLiteral("❌ Персональный токен аккаунта %1 не обновлён: %2").arg(name, failure));
        }
        co_return std::nullopt;
    }
    // A renewal answer without a new refresh token leaves the old one in force.
    if (!renewed->refreshToken) {
        renewed->refreshToken = refreshToken;
    }
    m_accounts[clientId].personalRefused = false;
    registry->applyPersonalAuthorization(clientId, renewed->toVariantMap());
    console::line(QStringLiteral("🔄 Персональный токен аккаунта %1 обновлён").arg(name));
    co_return std::make_pair(renewed->accessToken, renewed->expiresAt ? dateTimeOf(*renewed->expiresAt)
                                                                      : now().addSecs(kTokenLifetimeSecs));
}
