/*
 * Starts the program. It answers --version and --help without a display, builds the application,
 * splits the arguments into configuration overrides and launch options, picks the preferences
 * folder, lets only one program run per folder, then builds the shell and runs the event loop.
 * Configuration is read twice: first a throwaway AppConfig, only to learn the settings folder and
 * the demo flag before preferences exist, then the shared instance from stored preferences
 * overlaid with the same arguments and environment. The exit code is the one passed through
 * finish, or else the loop's.
 */
#include "app/app_shell.h"
#include "app/interface_context.h"
#include "core/app_config.h"
#include "core/console.h"
#include "core/preferences_store.h"
#include "platform/single_instance.h"
#include "services/store_service.h"
#ifdef QUILLO_WITH_SANDBOX
#include "app/automation.h"
#include "app/demo_host.h"
#endif

#include <QApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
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
)";
#endif

void printUsage(FILE* to) {
    std::fputs(kUsage, to);
#ifdef QUILLO_WITH_SANDBOX
    std::fputs(kDemoUsage, to);
    std::fputs(automation::kUsage, to);
#endif
}
#ifdef QUILLO_WITH_SANDBOX
using ExtraOptions = AutomationOptions;
#else
// Without the sandbox build, an empty options type whose active() is always false, so every
// automation branch below stays off.
struct ExtraOptions {
    bool active() const { return false; }
};
#endif

// Reads the arguments left over by applyOverrides. --route takes the next argument only when one
// follows, so a trailing --route ends up in the last branch. Returns false at the first unknown or
// invalid option; e.g. ["--dark", "--foo"] sets forceDark, then fails on --foo.
bool parseLaunchOptions(const QStringList& args, LaunchOptions& out, ExtraOptions& extra) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--route") && hasValue) {
            out.initialRoute = args.at(++i);
        } else if (a == QLatin1String("--background")) {
            out.startHidden = true;
        } else if (a == QLatin1String("--dark")) {
            out.forceDark = true;
        } else {
#ifdef QUILLO_WITH_SANDBOX
            const automation::Parsed parsed = automation::takeOption(args, i, extra);
            if (parsed == automation::Parsed::Taken)
                continue;
            if (parsed == automation::Parsed::Invalid)
                return false;
#else
            Q_UNUSED(extra)
#endif
            std::fprintf(stderr, "Unknown option: %s\n", qPrintable(a));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // These two answer without a display.
    for (int i = 1; i < argc; ++i) {
        // Checked on the raw argv before QApplication exists, so these work without a display; the
        // first one found wins, wherever it stands among the other options.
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

    // mid(1) drops the program name.
    const QStringList args = app.arguments().mid(1);

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    AppConfig first;
    // Only the list this returns, rest, is parsed as launch options; the full args list is kept
    // for the second applyOverrides and the relay check.
    QStringList rest = first.applyOverrides(args, env);
    LaunchOptions launch;
    ExtraOptions extra;
    // Bad usage exits with status 2 and prints the help to stderr.
    if (!parseLaunchOptions(rest, launch, extra)) {
        printUsage(stderr);
        return 2;
    }

    // Demo mode and screenshots never touch the user's own preferences.
    QString settingsDir = first.settingsDir;
    std::unique_ptr<QTemporaryDir> scratch;
    // An explicit settings folder always wins. Otherwise demo mode keeps a lasting folder of its
    // own under app data, checked first, and an automation run gets a temporary folder that
    // scratch removes when main returns.
    if (settingsDir.isEmpty() && first.sandbox) {
        settingsDir =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/demo");
    } else if (settingsDir.isEmpty() && extra.active()) {
        scratch = std::make_unique<QTemporaryDir>();
        settingsDir = scratch->path();
    }
    preferences::setLocation(settingsDir);

    // One program per preferences folder: a second start hands its arguments to the first
    // (which raises its window) and ends. Automation runs are one-off and stand alone.
    std::unique_ptr<SingleInstance> instance;
    // Only automation runs are one-off; they skip the claim, so instance stays null and no
    // activation is connected below.
    launch.oneOff = extra.active();
    if (!launch.oneOff) {
        // claim gets the leftover arguments, which a HandedOver start passes on to the running
        // program.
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

    // Stored values first, then arguments and environment on top, matching the precedence in the
    // usage text. settingsDir is then set to the folder chosen above, which may be the demo or
    // temporary one rather than the folder the arguments named.
    AppConfig& config = AppConfig::instance();
    config.applyStored(*preferences::openNow());
    config.applyOverrides(args, env);
    config.settingsDir = settingsDir;

#ifdef QUILLO_WITH_SANDBOX
    std::unique_ptr<DemoSandbox> sandbox;
    if (config.sandbox) {
        // Tells demo::start whether a relay address was named, either by the environment variable
        // or by a separate --relay-base argument.
        const bool relayNamed = env.contains(QStringLiteral("QUILLO_RELAY_BASE")) ||
                                args.contains(QStringLiteral("--relay-base"));
        sandbox = demo::start(config, relayNamed, extra.tourAccount);
        if (!sandbox)
            return 1;
    }
    // Screenshots at other sizes (reviews at 1600x1000 and 800x600): QUILLO_WINDOW_SIZE=WxH.
    if (extra.active()) {
        // e.g. 1600x1000 splits into two parts, both at or above 800x600, giving QSize(1600,
        // 1000). A malformed value or 640x480 leaves windowSize unset, and toInt of a non-number
        // gives 0, which fails the check.
        const QStringList size = qEnvironmentVariable("QUILLO_WINDOW_SIZE").split(QLatin1Char('x'));
        if (size.size() == 2 && size[0].toInt() >= 800 && size[1].toInt() >= 600)
            launch.windowSize = QSize(size[0].toInt(), size[1].toInt());
    }
#else
    // Demo mode asked of a build without it is a usage error, status 2.
    if (config.sandbox) {
        std::fputs("This build has no demo mode.\n", stderr);
        return 2;
    }
#endif

    interface::prepareApplication();
    AppShell shell(launch);
    // Only the primary instance listens for later starts, which activate the shell.
    if (instance) {
        QObject::connect(instance.get(), &SingleInstance::activated, &shell, &AppShell::activate);
    }
    int exitCode = 0;
    // Records the code as well as ending the loop; the return below prefers a nonzero recorded
    // code over what exec returns.
    const auto finish = [&](int code) {
        exitCode = code;
        QApplication::exit(code);
    };
    // Passing &app as the context ties the connection to the application object's lifetime.
    QObject::connect(&shell, &AppShell::finished, &app, finish);
#ifdef QUILLO_WITH_SANDBOX
    std::unique_ptr<Automation> automation;
    if (extra.active()) {
        automation = std::make_unique<Automation>(shell, extra);
        QObject::connect(automation.get(), &Automation::finished, &app, finish);
    }
#endif
    // Started only after every finished signal is connected.
    shell.start();
    const int loopCode = app.exec();
    // The local store's threads end here, their queued work done: a read still running when
    // the process's own clean-up starts would meet the cipher library already torn down.
    StoreService::instance().close();
    // e.g. finish(3) followed by exec returning 0 gives 3; a loop ended any other way returns
    // exec's code.
    return exitCode != 0 ? exitCode : loopCode;
}
