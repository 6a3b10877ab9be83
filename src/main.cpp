#include "app/app_shell.h"
#include "app/interface_context.h"
#include "core/app_config.h"
#include "core/console.h"
#include "core/preferences_store.h"
#include "sandbox_server.h"

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(QuilloPlugin)

namespace {

const char* kUsage = R"(Usage: quillo [options]
  --sandbox                 demo mode: a built-in marketplace imitation on loopback, own preferences
  --api-base URL            marketplace API base address       (QUILLO_API_BASE)
  --relay-base URL          push relay base address            (QUILLO_RELAY_BASE)
  --client-id ID            registered client identifier       (QUILLO_CLIENT_ID)
  --client-secret SECRET    registered client secret           (QUILLO_CLIENT_SECRET)
  --redirect-uri URL        OAuth redirect address             (QUILLO_REDIRECT_URI)
  --auth-url URL            OAuth authorization page address   (QUILLO_AUTH_URL)
  --legal-base URL          legal pages address                (QUILLO_LEGAL_BASE)
  --placeholder-image URL   placeholder-image address          (QUILLO_PLACEHOLDER_IMAGE)
  --settings-dir DIR        keep preferences in DIR/quillo.ini (QUILLO_SETTINGS_DIR)
  --screenshot FILE --route PATH [--dark] [--wait MS]
                            open PATH, let it settle, write a PNG, exit
  --tour DIR                write screenshots of the first screens to DIR, exit
  --quit-after-first-frame  print the milliseconds to the first frame, exit
  --version                 print the version
)";

bool parseLaunchOptions(const QStringList& args, LaunchOptions& out) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--screenshot") && hasValue) {
            out.screenshotFile = args.at(++i);
        } else if (a == QLatin1String("--route") && hasValue) {
            out.initialRoute = args.at(++i);
        } else if (a == QLatin1String("--wait") && hasValue) {
            bool ok = false;
            out.waitMs = args.at(++i).toInt(&ok);
            if (!ok || out.waitMs < 0) {
                return false;
            }
        } else if (a == QLatin1String("--dark")) {
            out.forceDark = true;
        } else if (a == QLatin1String("--tour") && hasValue) {
            out.tourDir = args.at(++i);
        } else if (a == QLatin1String("--quit-after-first-frame")) {
            out.quitAfterFirstFrame = true;
        } else {
            std::fprintf(stderr, "Unknown option: %s\n", qPrintable(a));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // The toolkit's binding to the platform comes before any platform call.
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Quillo"));
    QGuiApplication::setApplicationName(QStringLiteral("Quillo Desktop"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILLO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillo"));

    const QStringList args = app.arguments().mid(1);
    if (args.contains(QLatin1String("--version"))) {
        std::printf("Quillo Desktop %s\n", QUILLO_VERSION);
        return 0;
    }
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    AppConfig first;
    QStringList rest = first.applyOverrides(args, env);
    LaunchOptions launch;
    if (!parseLaunchOptions(rest, launch)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Demo mode and screenshots never touch the user's own preferences.
    QString settingsDir = first.settingsDir;
    std::unique_ptr<QTemporaryDir> scratch;
    if (settingsDir.isEmpty() && first.sandbox) {
        settingsDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                      QStringLiteral("/demo");
    } else if (settingsDir.isEmpty() && (!launch.screenshotFile.isEmpty() || launch.quitAfterFirstFrame)) {
        scratch = std::make_unique<QTemporaryDir>();
        settingsDir = scratch->path();
    }
    preferences::setLocation(settingsDir);

    AppConfig& config = AppConfig::instance();
    config.applyStored(*preferences::openNow());
    config.applyOverrides(args, env);
    config.settingsDir = settingsDir;

    std::unique_ptr<SandboxServer> sandbox;
    if (config.sandbox) {
        sandbox = std::make_unique<SandboxServer>();
        if (sandbox->start() == 0) {
            console::line(QStringLiteral("❌ Не удалось запустить песочницу"));
            return 1;
        }
        config.apiBase = sandbox->baseUrl();
        config.relayBase = sandbox->baseUrl();
        console::line(QStringLiteral("🧪 Демо-режим: песочница %1, настройки %2")
                          .arg(sandbox->baseUrl(), preferences::location()));
    }

    interface::prepareApplication();
    AppShell shell(launch);
    int exitCode = 0;
    QObject::connect(&shell, &AppShell::finished, &app, [&](int code) {
        exitCode = code;
        QGuiApplication::exit(code);
    });
    shell.start();
    const int loopCode = app.exec();
    return exitCode != 0 ? exitCode : loopCode;
}
