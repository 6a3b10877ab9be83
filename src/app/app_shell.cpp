#include "app_shell.h"

#include "core/console.h"
#include "core/network.h"
#include "core/preferences_store.h"
#include "core/timing.h"
#include "desktop_session.h"
#include "features/chats/quick_replies.h"
#include "interface_context.h"
#include "platform/system_tray.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "providers/theme_provider.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/announcer.h"
#include "services/cache_service.h"
#include "services/chat_events.h"
#include "services/chat_prefs.h"
#include "services/message_monitor_service.h"
#include "services/notification_service.h"
#include "services/outbox.h"
#include "services/settings_service.h"
#include "services/store_service.h"
#include "services/store_upkeep.h"
#include "services/websocket_service.h"
#include "tray_icon.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <ctime>
#include <unistd.h>

namespace {
// Started as early as static initialisation allows; used where /proc is not available.
QElapsedTimer& earlyClock() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
[[maybe_unused]] const bool kClockStarted = (earlyClock(), true);

const QUrl kRootUrl(QStringLiteral("qrc:/qt/qml/Quillo/QuilloDesktopApp.qml"));
} // namespace

qint64 AppShell::processUptimeMs() {
#ifdef Q_OS_LINUX
    // Field 22 of /proc/self/stat: start time in clock ticks since boot.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        timespec now{};
        if (fields.size() > 19 && clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
            const double startSec = fields.at(19).toDouble() / double(sysconf(_SC_CLK_TCK));
            const double nowSec = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
            return qint64((nowSec - startSec) * 1000.0);
        }
    }
#endif
    return earlyClock().elapsed();
}

AppShell::AppShell(LaunchOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

AppShell::~AppShell() = default;

void AppShell::step(const QString& name) {
    // For start-up timing (bench/first_frame.sh): where the milliseconds go.
    static const bool trace = qEnvironmentVariableIsSet("QUILLO_TRACE_STARTUP");
    if (trace) {
        console::line(QStringLiteral("⏱ %1 ms: %2").arg(processUptimeMs()).arg(name));
    }
    if (onStep) {
        onStep(name);
    }
}

QCoro::Task<> AppShell::start() {
    step(QStringLiteral("notifications"));
    co_await globalNotificationService().initialize();
    step(QStringLiteral("settings"));
    co_await globalSettingsService().initialize();
    step(QStringLiteral("cache"));
    co_await globalCacheService().initialize();
    step(QStringLiteral("store"));
    // The stored chats are what the first screen shows before any request.
    QObject::connect(
        &StoreService::instance(), &StoreService::reset, this,
        [](const QString& text) { MessageBar::instance().show(text); }, Qt::UniqueConnection);
    co_await StoreService::instance().openDefault();
    // What the seller chose not to keep goes on the writer thread; nothing waits for it.
    storeUpkeep::applyRetentionInBackground();
    step(QStringLiteral("monitor"));
    AccountRegistry& registry = AccountRegistry::instance();
    // The saved accounts are read while the interface loads: every first screen waits for them.
    registry.ensureLoaded();
    // Listening before anything is polled or pushed: whether a new message is shown is decided there.
    m_announcer = std::make_unique<Announcer>(ChatEvents::instance(), globalWebSocketService(),
                                              globalNotificationService(), globalSettingsService());
    m_monitor = std::make_unique<MessageMonitorService>(registry, AccountSessions::instance());
    // The push channel's first connection (TLS, certificates) waits until the first frame
    // is on screen, and runs from the event loop, after whatever else that frame triggers.
    m_monitor->startMonitoring(MessageMonitorService::Push::Later);
    QObject::connect(
        this, &AppShell::firstFrameSwapped, this,
        [this] {
            QTimer::singleShot(0, this, [this] {
                if (m_monitor)
                    m_monitor->connectPush();
                settleOutbox();
            });
            QTimer::singleShot(timing::scaled(timing::kStorePageCheckDelay), this,
                               [] { StoreService::instance().checkPages(); });
        },
        Qt::SingleShotConnection);
    connectUserSignals();
    if (!m_options.oneOff) {
        // The tray comes before the window, so a start in the background has somewhere to be.
        m_desktop = std::make_unique<DesktopSession>();
        connect(m_desktop.get(), &DesktopSession::openRequested, this, &AppShell::raiseWindow);
    }

    // The window manager: the window is shown once the platform has created it.
    step(QStringLiteral("window"));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    QObject::connect(m_engine.get(), &QQmlApplicationEngine::objectCreated, this,
                     [this](QObject* object, const QUrl&) {
                         if (auto* w = qobject_cast<QQuickWindow*>(object)) {
                             showWhenReady(w);
                         }
                     });

    step(QStringLiteral("preferences"));
    co_await preferences::open();

    step(QStringLiteral("interface"));
    interface::installContext(*m_engine);
    if (m_options.forceDark) {
        ThemeNotifier::instance().setSessionValue(true);
    }
    m_engine->load(kRootUrl);
    step(QStringLiteral("interface loaded"));
    if (!m_window) {
        console::line(QStringLiteral("❌ Не удалось загрузить интерфейс"));
        Q_EMIT finished(1);
        co_return;
    }
    Router::instance().go(m_options.initialRoute);
    Q_EMIT interfaceReady();
}

QCoro::Task<> AppShell::settleOutbox() {
    // The store's per-account rows are keyed by the registry's accounts, and sends an earlier
    // run left unsettled need their credentials.
    co_await AccountRegistry::instance().ensureLoaded();
    // Drafts, mutes and quick replies come from the store (moved there from the settings
    // file once).
    co_await ChatPrefs::instance().useStore();
    co_await QuickReplies::instance().useStore();
    co_await outbox::settleLeftovers();
}

void AppShell::connectUserSignals() {
    QObject::connect(&globalNotificationService(), &NotificationService::chatTapped, this,
                     &AppShell::openTappedChat, Qt::UniqueConnection);
    // A request waiting for the marketplace's rate limit would otherwise look like a hang.
    QObject::connect(&RateLimitNotifier::instance(), &RateLimitNotifier::rateLimited, this,
                     [](int seconds) { MessageBar::instance().show(RateLimitNotifier::text(seconds)); });
}

void AppShell::raiseWindow() {
    if (!m_window) {
        return;
    }
    // A minimised window is brought back, not only raised behind its icon.
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void AppShell::activate(const QStringList& args) {
    const qsizetype at = args.indexOf(QStringLiteral("--route"));
    const QString route = at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    console::line(route.isEmpty()
                      ? QStringLiteral("🔄 Повторный запуск: показываем окно")
                      : QStringLiteral("🔄 Повторный запуск: показываем окно, переходим на ") + route);
    raiseWindow();
    if (!route.isEmpty()) {
        Router::instance().go(route);
    }
}

void AppShell::openTappedChat(const QString& accountId, const QString& chatId) {
    raiseWindow();
    if (chatId.isEmpty()) {
        return;
    }
    Router::instance().push(QStringLiteral("ChatScreen"),
                            {{QStringLiteral("chatId"), chatId}, {QStringLiteral("account"), accountId}});
}

void AppShell::showWhenReady(QQuickWindow* window) {
    m_window = window;
    window->setMinimumSize(QSize(800, 600));
    window->resize(m_options.windowSize.expandedTo(window->minimumSize()));
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        const QRect area = screen->availableGeometry();
        window->setScreen(screen);
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, this, [this] { Q_EMIT firstFrameSwapped(); },
        Qt::SingleShotConnection);
    if (m_desktop) {
        m_desktop->attachWindow(window);
    }
    if (m_options.startHidden && m_desktop && systemTray::available()) {
        // Started with the session: watching from the tray, no window until asked for. No
        // frame is drawn, so the push channel does not wait for one.
        console::line(QStringLiteral("🔔 Запуск в трее: окно откроется из значка"));
        QTimer::singleShot(0, this, [this] {
            if (m_monitor)
                m_monitor->connectPush();
        });
        QTimer::singleShot(timing::scaled(timing::kStorePageCheckDelay), this,
                           [] { StoreService::instance().checkPages(); });
        return;
    }
    window->show();
    window->requestActivate();
    Q_EMIT windowShown();
}
