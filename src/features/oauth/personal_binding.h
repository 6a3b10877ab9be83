#pragma once

#include "core/oauth/oauth_token.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

class AccountRegistry;

// A personal authorization belongs to the card it was started from: the token's own user
// (its own profile) must be the card's user. This runs on its own, apart from the screen that
// started it, so a code spent at the marketplace is settled even when that screen is gone.
namespace personalBinding {

struct Outcome {
    enum class Kind { Recorded, OtherUser, NoAccount };
    Kind kind = Kind::NoAccount;
    QVariantMap tokenSet; // the token set in its JSON form
    QString signedInId;   // the token's own user
    QString signedInName; // "" when the profile has no name
    QString cardId;       // the card's user id
    QString cardName;

    // The sentence the screen (or, without it, the message bar) shows.
    QString text() const;
};

// Asks the token's own profile, then records the token set on the card when the users agree.
// Throws the profile request's error (nothing is recorded then).
QCoro::Task<Outcome> bind(QPointer<AccountRegistry> registry, QString clientId, OAuthToken token);

} // namespace personalBinding
