#pragma once

#include "platform/balloon_surface.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class ReplyTracker;

// The program's icon in the tray: the brand mark with the number of unread chats drawn on
// it, a tooltip with that number and the chats awaiting a reply per account, and the menu "Открыть Quillo",
// "Уведомления" (the stored setting), "Выход". The icon and menu are widgets, made only in a
// widgets application; elsewhere (tests) the tray keeps its state without showing it.
class TrayIcon : public QObject, public BalloonSurface {
    Q_OBJECT
public:
    explicit TrayIcon(ReplyTracker& tracker, QObject* parent = nullptr);
    ~TrayIcon() override;

    // The mark at size × size with a red badge holding count ("99+" above 99) when count > 0.
    static QImage badgeImage(const QImage& mark, int count, int size);

    // Puts the icon in the tray (when there is one) and becomes the balloon surface.
    void show();
    bool isShown() const;

    int count() const { return m_count; }
    QString toolTip() const { return m_toolTip; }
    QIcon icon() const { return m_icon; }
    // The menu's entries in order, "" for a separator (empty without widgets).
    QStringList menuTexts() const;
    // Runs a menu entry as a click would; false when there is none of that text.
    bool trigger(const QString& text);

    bool canShowBalloon() const override;
    void showBalloon(const QString& title, const QString& body) override;

Q_SIGNALS:
    void openRequested();
    void quitRequested();
    void changed();

private:
    void refresh();
    void syncNotificationsCheck();

    ReplyTracker& m_tracker;
    QImage m_mark;
    int m_count = -1;
    QString m_toolTip;
    QIcon m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QPointer<QAction> m_notifications;
    bool m_shown = false;
};
