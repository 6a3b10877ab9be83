// The chat list's load as the program makes it, against a marketplace at --api-base (the
// external sandbox in bench/load.sh): for each round a fresh chat list screen is started on
// the account and timed until its first cards are in the model and until the whole list is.
// The first round (token, profile, the sandbox building the seller's chats) is a warm-up and
// is not reported, so every timed round asks only for chat pages, as curl does in the script.
//
// Usage: bench_load --api-base URL --client-id ID --client-secret SECRET [--rounds N]
// Prints one line per round: "round N first_cards_ms F whole_ms W chats C".
#include "core/accounts/account_record.h"
#include "core/app_config.h"
#include "core/console.h"
#include "core/json/json_util.h"
#include "core/preferences_store.h"
#include "core/sync_wait.h"
#include "features/chats/chat_list_screen.h"
#include "platform/account_vault.h"
#include "platform/data_protection.h"
#include "services/account_registry.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

struct Round {
    double firstCardsMs = -1;
    double wholeMs = -1;
    int chats = 0;
};

// One load of the list by a new screen, as opening it from the hub starts one.
Round loadOnce(const QString& clientId) {
    Round round;
    ChatListScreenState screen;
    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&screen, &ChatListScreenState::shownChanged, &loop, [&] {
        if (round.firstCardsMs < 0 && screen.chats()->shownCount() > 0)
            round.firstCardsMs = double(clock.nsecsElapsed()) / 1e6;
    });
    QObject::connect(&screen, &ScreenState::loadingChanged, &loop, [&] {
        if (!screen.loading())
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, [&loop] {
        std::fputs("bench_load: the list did not load within 60 s\n", stderr);
        loop.quit();
    });
    clock.start();
    screen.start(
        {{QStringLiteral("account"), clientId}, {QStringLiteral("accountName"), QStringLiteral("bench")}});
    if (screen.loading())
        loop.exec();
    round.wholeMs = double(clock.nsecsElapsed()) / 1e6;
    round.chats = int(screen.chats()->rows().size());
    return round;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption apiBase(QStringLiteral("api-base"), QStringLiteral("Marketplace address."),
                                     QStringLiteral("URL"));
    const QCommandLineOption clientId(QStringLiteral("client-id"), QStringLiteral("The seller's client id."),
                                      QStringLiteral("ID"));
    const QCommandLineOption clientSecret(QStringLiteral("client-secret"),
                                          QStringLiteral("The seller's client secret."),
                                          QStringLiteral("SECRET"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Timed loads."),
                                    QStringLiteral("N"), QStringLiteral("5"));
    parser.addOptions({apiBase, clientId, clientSecret, rounds});
    parser.process(app);
    if (!parser.isSet(apiBase) || !parser.isSet(clientId) || !parser.isSet(clientSecret)) {
        std::fputs("bench_load: --api-base, --client-id and --client-secret are needed\n", stderr);
        return 2;
    }

    QTemporaryDir settings;
    preferences::setLocation(settings.path());
    DataProtection::instance().setKeyringEnabled(false);
    DataProtection::instance().setKeyFilePath(settings.filePath(QStringLiteral("accounts.key")));
    AppConfig::instance().apiBase = parser.value(apiBase);
    // The list's console lines would only slow the rounds down with terminal output.
    console::setSink([](const QString&) {});

    // The account as the hub stores one added with its client credentials.
    AccountRecord r;
    r[accountKey::clientId] = json::toJson(parser.value(clientId));
    r[accountKey::clientSecret] = json::toJson(parser.value(clientSecret));
    r[accountKey::accessToken] = "";
    r[accountKey::name] = "bench";
    r[accountKey::id] = "";
    r[accountKey::email] = "";
    r[accountKey::phone] = "";
    r[accountKey::avatar] = nullptr;
    r[accountKey::authType] = "clientCredentials";
    r[accountKey::isAuthorized] = true;
    r[accountKey::lastActive] = "";
    syncWait(writeSavedAccounts(encodeAccounts({r})));
    syncWait(AccountRegistry::instance().ensureLoaded());

    const Round warm = loadOnce(parser.value(clientId));
    if (warm.chats == 0) {
        std::fputs("bench_load: the warm-up load listed no chats\n", stderr);
        return 1;
    }
    const int n = parser.value(rounds).toInt();
    for (int i = 1; i <= n; ++i) {
        const Round round = loadOnce(parser.value(clientId));
        std::printf("round %d first_cards_ms %.2f whole_ms %.2f chats %d\n", i, round.firstCardsMs,
                    round.wholeMs, round.chats);
        std::fflush(stdout);
    }
    return 0;
}
