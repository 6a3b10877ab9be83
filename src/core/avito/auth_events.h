#pragma once

#include <QObject>
#include <QString>

// Told of every answer in which the marketplace refused a bearer token (401 or 403), so the
// holder of that token can renew it before its next use.
class AuthEvents : public QObject {
    Q_OBJECT
public:
    static AuthEvents& instance();
    void reportRefused(const QString& token) { Q_EMIT tokenRefused(token); }

Q_SIGNALS:
    void tokenRefused(const QString& token);

private:
    AuthEvents() = default;
};
