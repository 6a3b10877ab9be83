/*
 * Settles a personal authorization. It asks the token's own profile for the signed-in user, lets
 * the account registry record the token set only when that user is the card's user, and turns the
 * result into the sentence shown. bind takes the registry by guarded pointer, so it still returns
 * an outcome when the registry is destroyed during the profile request.
 */
#include "personal_binding.h"

#include "core/avito/auth_api.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "services/account_registry.h"

namespace personalBinding {

namespace {

QString who(const QString& name, const QString& id) {
    // An empty name reads as "без имени" and an empty id drops the id part; for example, name A
    // with id 7 gives «A» (ID 7).
    const QString shown = name.isEmpty() ? QStringLiteral("без имени") : QStringLiteral("«%1»").arg(name);
    return id.isEmpty() ? shown : QStringLiteral("%1 (ID %2)").arg(shown, id);
}

} // namespace

QString Outcome::text() const {
    switch (kind) {
    case Kind::Recorded:
        return QStringLiteral("Персональная авторизация успешна! Теперь можно отправлять сообщения");
    case Kind::OtherUser:
        return QStringLiteral("Вошёл пользователь %1, а эта карточка принадлежит пользователю %2. "
                              "Авторизация не сохранена: войдите на Авито под пользователем карточки.")
            .arg(who(signedInName, signedInId), who(cardName, cardId));
    case Kind::NoAccount:
        // NoAccount falls through to the sentence after the switch, which also answers any value
        // outside the enum.
        break;
    }
    return QStringLiteral("Аккаунт удалён из списка: авторизация не сохранена");
}

QCoro::Task<Outcome> bind(QPointer<AccountRegistry> registry, QString clientId, OAuthToken token) {
    Outcome outcome;
    // Filled before the profile request, so every outcome that is returned carries the token set.
    outcome.tokenSet = token.toVariantMap();
    const boost::json::object profile = co_await avito::getUserInfo(token.accessToken);
    outcome.signedInId = json::idTextAt(profile, "id").value_or(QString());
    outcome.signedInName = json::stringAt(profile, "name").value_or(QString());
    // An empty id could never match a card's user, so the profile is refused and nothing is
    // recorded.
    if (outcome.signedInId.isEmpty())
        throw Exception(QStringLiteral("Профиль вошедшего пользователя без идентификатора"));
    // The registry was destroyed while the profile was being fetched: the outcome keeps its
    // default NoAccount kind and nothing is recorded.
    if (!registry)
        co_return outcome;
    const AccountRegistry::PersonalBinding binding =
        registry->bindPersonalAuthorization(clientId, outcome.tokenSet, outcome.signedInId);
    outcome.cardId = binding.cardUserId;
    outcome.cardName = binding.cardName;
    switch (binding.result) {
    case AccountRegistry::PersonalBinding::Result::Recorded:
        outcome.kind = Outcome::Kind::Recorded;
        break;
    case AccountRegistry::PersonalBinding::Result::OtherUser:
        outcome.kind = Outcome::Kind::OtherUser;
        break;
    case AccountRegistry::PersonalBinding::Result::NoAccount:
        outcome.kind = Outcome::Kind::NoAccount;
        break;
    }
    co_return outcome;
}

} // namespace personalBinding
