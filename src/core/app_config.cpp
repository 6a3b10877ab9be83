/*
 * Reads each overridable setting through a table of option name, environment name, store key and a
 * pointer to the AppConfig field it writes. applyOverrides applies the environment first and the
 * command line second, so a command-line value wins. applyStored writes the same fields, so it
 * must run before applyOverrides for those to win over stored values.
 */
#include "app_config.h"

#include <QSettings>

const std::vector<AppConfig::Entry>& AppConfig::entries() {
    // Built once, on the first call.
    static const std::vector<Entry> all = {
        {"--api-base", "QUILLO_API_BASE", "config/api_base", &AppConfig::apiBase},
        {"--relay-base", "QUILLO_RELAY_BASE", "config/relay_base", &AppConfig::relayBase},
        {"--client-id", "QUILLO_CLIENT_ID", "config/client_id", &AppConfig::clientId},
        {"--client-secret", "QUILLO_CLIENT_SECRET", nullptr, &AppConfig::clientSecret},
        {"--redirect-uri", "QUILLO_REDIRECT_URI", "config/redirect_uri", &AppConfig::redirectUri},
        {"--auth-url", "QUILLO_AUTH_URL", "config/auth_url", &AppConfig::authUrl},
        {"--legal-base", "QUILLO_LEGAL_BASE", "config/legal_base", &AppConfig::legalBase},
        {"--placeholder-image", "QUILLO_PLACEHOLDER_IMAGE", "config/placeholder_image",
         &AppConfig::placeholderImage},
        {"--settings-dir", "QUILLO_SETTINGS_DIR", nullptr, &AppConfig::settingsDir},
    };
    return all;
}

QStringList AppConfig::applyOverrides(const QStringList& args, const QProcessEnvironment& env) {
    for (const Entry& e : entries()) {
        const QString name = QString::fromLatin1(e.env);
        if (env.contains(name)) {
            // A variable that is set but empty still replaces the value with empty text.
            this->*(e.field) = env.value(name);
        }
    }
    if (env.contains(QStringLiteral("QUILLO_SANDBOX"))) {
        // Any value other than "0", including an empty one, turns the sandbox on.
        sandbox = env.value(QStringLiteral("QUILLO_SANDBOX")) != QLatin1String("0");
    }

    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--sandbox")) {
            sandbox = true;
            continue;
        }
        bool consumed = false;
        for (const Entry& e : entries()) {
            const QString opt = QString::fromLatin1(e.option);
            // For "--client-id abc x" clientId becomes "abc" and "x" is returned. A last
            // "--client-id" with nothing after it fails both tests and is returned as it stands.
            if (arg == opt && i + 1 < args.size()) {
                this->*(e.field) = args.at(++i);
                consumed = true;
                break;
            }
            if (arg.startsWith(opt + QLatin1Char('='))) {
                this->*(e.field) = arg.mid(opt.size() + 1);
                consumed = true;
                break;
            }
        }
        if (!consumed) {
            rest << arg;
        }
    }
    // Only these four are normalised; the other fields keep their text as given.
    apiBase = normalizedBase(apiBase);
    relayBase = normalizedBase(relayBase);
    legalBase = normalizedBase(legalBase);
    placeholderImage = normalizedBase(placeholderImage);
    return rest;
}

void AppConfig::applyStored(const QSettings& store) {
    for (const Entry& e : entries()) {
        // Entries without a store key, the secret and the settings directory, are never taken from
        // the store.
        if (e.storeKey == nullptr) {
            continue;
        }
        const QString key = QString::fromLatin1(e.storeKey);
        if (store.contains(key)) {
            this->*(e.field) = store.value(key).toString();
        }
    }
}

AppConfig& AppConfig::instance() {
    static AppConfig config;
    return config;
}

QString normalizedBase(QString url) {
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}
