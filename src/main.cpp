#include "app/app_shell.h"
#include "app/interface_context.h"
#include "core/accounts/account_record.h"
#include "core/app_config.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/preferences_store.h"
#include "core/sync_wait.h"
#include "core/timing.h"
#include "platform/account_vault.h"
#include "platform/data_protection.h"
#include "platform/single_instance.h"
#ifdef QUILLO_WITH_SANDBOX
#include "sandbox_server.h"
#endif

#include <QApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>
#include <string_view>

Q_IMPORT_QML_PLUGIN(QuilloPlugin)

namespace {

const char* kUsage = R"(Usage: quillo [options]
The buyers' chats, listings and statistics of several Avito seller accounts in one window.

  --api-base URL            marketplace API base address       (QUILLO_API_BASE)
  --relay-base URL          push relay base address            (QUILLO_RELAY_BASE)
  --client-id ID            registered client identifier       (QUILLO_CLIENT_ID)
  --client-secret SECRET    registered client secret           (QUILLO_CLIENT_SECRET)
  --redirect-uri URL        OAuth redirect address             (QUILLO_REDIRECT_URI)
  --auth-url URL            OAuth authorization page address   (QUILLO_AUTH_URL)
  --legal-base URL          legal pages address                (QUILLO_LEGAL_BASE)
  --placeholder-image URL   placeholder-image address          (QUILLO_PLACEHOLDER_IMAGE)
  --settings-dir DIR        keep preferences in DIR/quillo.ini (QUILLO_SETTINGS_DIR)
  --route PATH              open PATH (in the running program when there is one)
  --background              start in the tray, without the window, where a tray exists
  --dark                    dark theme for this run, not stored
  -h, --help                print this help
  --version                 print the version
The command line wins over the environment, which wins over the stored preferences.
)";

#ifdef QUILLO_WITH_SANDBOX
// Development builds only: the package is built without them.
const char* kDemoUsage = R"(
Demo mode and automation (not in the packaged program):
  --sandbox                 demo mode: a built-in marketplace imitation on loopback, own preferences
  --screenshot FILE --route PATH [--dark] [--wait MS]
                            open PATH, let it settle, write a PNG, exit
  --tour DIR                write screenshots of the first screens to DIR, exit
  --quit-after-first-frame  print the milliseconds to the first frame, exit
)";
#endif

void printUsage(FILE* to) {
    std::fputs(kUsage, to);
#ifdef QUILLO_WITH_SANDBOX
    std::fputs(kDemoUsage, to);
#endif
}
bool parseLaunchOptions(const QStringList& args, LaunchOptions& out) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--route") && hasValue) {
            out.initialRoute = args.at(++i);
        } else if (a == QLatin1String("--background")) {
            out.startHidden = true;
        } else if (a == QLatin1String("--dark")) {
            out.forceDark = true;
#ifdef QUILLO_WITH_SANDBOX
        } else if (a == QLatin1String("--screenshot") && hasValue) {
            out.screenshotFile = args.at(++i);
        } else if (a == QLatin1String("--wait") && hasValue) {
            bool ok = false;
            out.waitMs = args.at(++i).toInt(&ok);
            if (!ok || out.waitMs < 0) {
                return false;
            }
        } else if (a == QLatin1String("--tour") && hasValue) {
            out.tourDir = args.at(++i);
        } else if (a == QLatin1String("--quit-after-first-frame")) {
            out.quitAfterFirstFrame = true;
#endif
        } else {
            std::fprintf(stderr, "Unknown option: %s\n", qPrintable(a));
            return false;
        }
    }
    return true;
}

#ifdef QUILLO_WITH_SANDBOX
// The demo's sandbox answers from a thread of its own: building a seller's chats on first
// use, or a page of them, would otherwise freeze the window. Its servers (HTTP and the push
// relay) are created, used and destroyed on that thread; the interface only reads what
// start() copied out.
class DemoSandbox {
public:
    ~DemoSandbox() {
        if (!m_thread.isRunning())
            return;
        QMetaObject::invokeMethod(
            m_home.get(), [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Listens on loopback and starts the scripted buyer; false when it could not listen.
    bool start() {
        m_thread.setObjectName(QStringLiteral("sandbox"));
        m_thread.start();
        m_home = std::make_unique<QObject>();
        m_home->moveToThread(&m_thread);
        bool started = false;
        QMetaObject::invokeMethod(
            m_home.get(),
            [this, &started] {
                m_server = std::make_unique<SandboxServer>();
                // Nothing here reads the sandbox's request and frame logs; kept, they grow all demo long.
                m_server->setLogLimit(0);
                // A fixed port lets scripts point other programs (a relay) at the demo's marketplace.
                if (m_server->start(quint16(qEnvironmentVariableIntValue("QUILLO_SANDBOX_PORT"))) == 0)
                    return;
                started = true;
                m_baseUrl = m_server->baseUrl();
                m_sellers = m_server->sellers();
                m_demoApplication = m_server->demoApplication();
                // A buyer of the demo sellers writes now and then, so alerts can be seen arriving.
                m_server->startScriptedBuyer({m_sellers.at(0).clientId, m_sellers.at(1).clientId},
                                             timing::scaledMs(std::chrono::seconds(20)),
                                             timing::scaledMs(std::chrono::seconds(40)));
            },
            Qt::BlockingQueuedConnection);
        return started;
    }

    QString baseUrl() const { return m_baseUrl; }
    const QList<SandboxServer::Seller>& sellers() const { return m_sellers; }
    const SandboxServer::Seller& demoApplication() const { return m_demoApplication; }

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_home; // lives on the thread: where calls to the server run
    std::unique_ptr<SandboxServer> m_server;
    QString m_baseUrl;
    QList<SandboxServer::Seller> m_sellers;
    SandboxServer::Seller m_demoApplication;
};

// The demo starts with two of the sandbox's sellers on the hub; the hub refreshes them.
QCoro::Task<> seedDemoAccounts(QList<SandboxServer::Seller> sellers) {
    if (co_await readSavedAccounts()) {
        co_return;
    }
    std::vector<AccountRecord> records;
    for (const SandboxServer::Seller& seller : sellers.mid(0, 2)) {
        AccountRecord r;
        r[accountKey::clientId] = json::toJson(seller.clientId);
        r[accountKey::clientSecret] = json::toJson(seller.clientSecret);
        r[accountKey::accessToken] = "";
        r[accountKey::name] = json::toJson(seller.profile.value(QStringLiteral("name")).toString());
        r[accountKey::id] = "";
        r[accountKey::email] = "";
        r[accountKey::phone] = "";
        r[accountKey::avatar] = nullptr;
        r[accountKey::authType] = "clientCredentials";
        r[accountKey::isAuthorized] = true;
        r[accountKey::lastActive] = json::toJson(nowLocalDateTimeText());
        records.push_back(std::move(r));
    }
    co_await writeSavedAccounts(encodeAccounts(records));
}
#endif

} // namespace

int main(int argc, char* argv[]) {
    // These two answer without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version") {
            std::printf("Quillo Desktop %s (Qt %s)\n", QUILLO_VERSION, qVersion());
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        }
    }

    // The toolkit's binding to the platform comes before any platform call. A widgets
    // application, because the tray icon and its menu are widgets.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillo"));
    QApplication::setApplicationName(QStringLiteral("Quillo Desktop"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.quillo.Quillo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/brandmark.png")));

    const QStringList args = app.arguments().mid(1);

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    AppConfig first;
    QStringList rest = first.applyOverrides(args, env);
    LaunchOptions launch;
    if (!parseLaunchOptions(rest, launch)) {
        printUsage(stderr);
        return 2;
    }

    // Demo mode and screenshots never touch the user's own preferences.
    QString settingsDir = first.settingsDir;
    std::unique_ptr<QTemporaryDir> scratch;
    if (settingsDir.isEmpty() && first.sandbox) {
        settingsDir =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/demo");
    } else if (settingsDir.isEmpty() && (!launch.screenshotFile.isEmpty() || launch.quitAfterFirstFrame)) {
        scratch = std::make_unique<QTemporaryDir>();
        settingsDir = scratch->path();
    }
    preferences::setLocation(settingsDir);

    // One program per preferences folder: a second start hands its arguments to the first
    // (which raises its window) and ends. Automation runs are one-off and stand alone.
    std::unique_ptr<SingleInstance> instance;
    if (!launch.isAutomation()) {
        instance = std::make_unique<SingleInstance>(settingsDir);
        switch (instance->claim(rest)) {
        case SingleInstance::Role::HandedOver:
            console::line(QStringLiteral("✅ Quillo уже запущен: открываем его окно"));
            return 0;
        case SingleInstance::Role::Unanswered:
            console::line(QStringLiteral("❌ Quillo уже запущен, но не отвечает"));
            return 1;
        case SingleInstance::Role::Primary:
            break;
        }
    }

    AppConfig& config = AppConfig::instance();
    config.applyStored(*preferences::openNow());
    config.applyOverrides(args, env);
    config.settingsDir = settingsDir;

#ifdef QUILLO_WITH_SANDBOX
    std::unique_ptr<DemoSandbox> sandbox;
    if (config.sandbox) {
        sandbox = std::make_unique<DemoSandbox>();
        if (!sandbox->start()) {
            console::line(QStringLiteral("❌ Не удалось запустить песочницу"));
            return 1;
        }
        config.apiBase = sandbox->baseUrl();
        // A relay named explicitly (scripts/relay-demo.sh) is kept; otherwise the sandbox's own.
        if (!env.contains(QStringLiteral("QUILLO_RELAY_BASE")) &&
            !args.contains(QStringLiteral("--relay-base")))
            config.relayBase = sandbox->baseUrl();
        // Personal authorization runs against the sandbox's own pages and registration.
        config.authUrl = sandbox->baseUrl() + QStringLiteral("/oauth");
        config.redirectUri = sandbox->baseUrl() + QStringLiteral("/oauth/callback.php");
        config.clientId = sandbox->demoApplication().clientId;
        config.clientSecret = sandbox->demoApplication().clientSecret;
        console::line(QStringLiteral("🧪 Демо-режим: песочница %1, настройки %2")
                          .arg(sandbox->baseUrl(), preferences::location()));
        // The demo holds only the sandbox's own credentials: a key file beside its preferences
        // protects them, and no keyring prompt can hold up a headless run.
        DataProtection::instance().setKeyringEnabled(false);
        const SandboxServer::Seller& first = sandbox->sellers().at(0);
        launch.tourAccount = {{QStringLiteral("account"), first.clientId}};
        try {
            syncWait(seedDemoAccounts(sandbox->sellers()));
        } catch (...) {
            console::line(QStringLiteral("❌ Не удалось подготовить демо-аккаунты: ") + currentErrorText());
        }
    }
#else
    if (config.sandbox) {
        std::fputs("This build has no demo mode.\n", stderr);
        return 2;
    }
#endif

    interface::prepareApplication();
    AppShell shell(launch);
    if (instance) {
        QObject::connect(instance.get(), &SingleInstance::activated, &shell, &AppShell::activate);
    }
    int exitCode = 0;
    QObject::connect(&shell, &AppShell::finished, &app, [&](int code) {
        exitCode = code;
        QApplication::exit(code);
    });
    shell.start();
    const int loopCode = app.exec();
    return exitCode != 0 ? exitCode : loopCode;
}
