#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class Announcer;
class DesktopSession;
class MessageMonitorService;
class QQmlApplicationEngine;
class QQuickWindow;

// How this run starts.
struct LaunchOptions {
    QString initialRoute = QStringLiteral("/splash");
    bool forceDark = false;   // dark theme for this run, not stored
    bool startHidden = false; // start in the tray (when there is one), the window hidden
    // A one-off run driven from outside (screenshots, timing): no tray, no life on the desktop.
    bool oneOff = false;
    QSize windowSize{1200, 800};
};

// Start-up, in order: notifications, settings, cache (each waited), the message monitor
// (not waited), the window, the preferences store, and the interface root on the first route.
class AppShell : public QObject {
    Q_OBJECT
public:
    explicit AppShell(LaunchOptions options, QObject* parent = nullptr);
    ~AppShell() override;

    QCoro::Task<> start();

    QQmlApplicationEngine* engine() const { return m_engine.get(); }
    QQuickWindow* window() const { return m_window; }
    MessageMonitorService* monitor() const { return m_monitor.get(); }
    // The tray and the window's life on the desktop; none in one-off runs.
    DesktopSession* desktop() const { return m_desktop.get(); }

    // Observes each start-up step by name (tests check the order).
    std::function<void(const QString&)> onStep;

    // A later start of the program handed its arguments over: the window comes forward and
    // goes to the "--route" location when one was given.
    void activate(const QStringList& args);
    // Brings the window back (shown, not minimised, raised, focused).
    void raiseWindow();

    // Milliseconds since the process started.
    static qint64 processUptimeMs();

Q_SIGNALS:
    void windowShown();
    void firstFrameSwapped();
    // The interface is loaded and on its first location.
    void interfaceReady();
    // The start failed; the argument is the process exit code.
    void finished(int exitCode);

private:
    void step(const QString& name);
    void showWhenReady(QQuickWindow* window);
    void connectUserSignals();
    QCoro::Task<> settleOutbox();
    void openTappedChat(const QString& accountId, const QString& chatId);

    LaunchOptions m_options;
    std::unique_ptr<Announcer> m_announcer;
    std::unique_ptr<MessageMonitorService> m_monitor;
    std::unique_ptr<DesktopSession> m_desktop;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};
