#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class QQuickWindow;
class TrayIcon;

// The program as a desktop citizen: its tray icon, the window hidden to the tray on close
// (monitoring goes on; the first time a notice says so), "Выход", and the "Прочитано" action
// of its notifications.
class DesktopSession : public QObject {
    Q_OBJECT
public:
    explicit DesktopSession(QObject* parent = nullptr);
    ~DesktopSession() override;

    TrayIcon& tray() const { return *m_tray; }
    // Closing this window hides it to the tray when the tray and the setting allow.
    void attachWindow(QQuickWindow* window);
    // Closing the window now hides it instead of ending the program.
    bool hidesOnClose() const;

    // Marks the chat read on the marketplace. With no account given, the account is the one
    // the chat was seen in (or the only account there is).
    QCoro::Task<bool> markChatRead(QString accountId, QString chatId);

Q_SIGNALS:
    void openRequested();
    void hiddenToTray();
    void quitting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void quit();
    QCoro::Task<> tellOnce();

    std::unique_ptr<TrayIcon> m_tray;
    QPointer<QQuickWindow> m_window;
    bool m_quitting = false;
};
