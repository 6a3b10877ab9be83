#pragma once

#include <QByteArray>
#include <QString>

// The store never keeps a credential. Records come from the marketplace and should hold none,
// but a record built by mistake from the wrong object (an account, a token answer) would put
// one on disk for good; these checks refuse it before anything is queued.
namespace store {

// A field name that names a credential: token, secret, password, authorization, oauth...
bool isSecretName(const QString& name);

// Throws Exception unless the bytes are a JSON object (or empty) with no credential-shaped key
// at any depth and no "Bearer ..." value.
void rejectSecrets(const QByteArray& record);

} // namespace store
