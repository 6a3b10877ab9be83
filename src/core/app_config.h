#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Addresses and the program's own marketplace registration. Defaults point at the
// real marketplace; the preferences store ("config/..." keys), the environment
// (QUILLO_*) and the command line (--...) override them, in that order.
struct AppConfig {
    QString apiBase = QStringLiteral("https://api.avito.ru");
    QString relayBase = QStringLiteral("https://relay.quillo.app");
    QString clientId;     // registered client identifier; never built in
    QString clientSecret; // registered client secret; environment or command line only
    QString redirectUri = QStringLiteral("https://quillo.app/oauth/callback.php");
    QString authUrl = QStringLiteral("https://avito.ru/oauth");
    QString legalBase = QStringLiteral("https://quillo.app");
    QString placeholderImage = QStringLiteral("https://via.placeholder.com");
    QString settingsDir; // empty: the native per-user store
    bool sandbox = false;

    // One entry per overridable setting: option name, environment name, store key.
    struct Entry {
        const char* option;
        const char* env;
        const char* storeKey; // nullptr: never read from the store (secrets)
        QString AppConfig::*field;
    };
    static const std::vector<Entry>& entries();

    // Applies environment then command-line values; returns the arguments it did not consume.
    QStringList applyOverrides(const QStringList& args, const QProcessEnvironment& env);
    // Applies "config/..." values stored in the preferences store (below env and command line).
    void applyStored(const class QSettings& store);

    static AppConfig& instance();
};

// Strips a trailing slash so paths can be appended.
QString normalizedBase(QString url);
