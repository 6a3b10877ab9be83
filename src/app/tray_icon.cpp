/*
 * Follows the reply tracker's total and tooltip and shows them as a badge drawn on the brand mark.
 * Each tracker change calls refresh(), which redraws the icon only when the count moved and passes
 * icon and tooltip to the system tray icon if one was made. The menu and tray objects exist only
 * in a widgets application; without them the same state is kept for count(), toolTip() and icon().
 * show() makes this the current balloon surface, and the destructor clears that only while this is
 * still current.
 */
#include "tray_icon.h"

#include "platform/system_tray.h"
#include "services/notification_service.h"
#include "services/reply_tracker.h"
#include "services/settings_service.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <qcoro/qcorotask.h>

namespace {

// trigger() finds entries by these exact texts, so a caller must pass the same strings.
const QString kOpen = QStringLiteral("Открыть Quillo");
const QString kNotifications = QStringLiteral("Уведомления");
const QString kQuit = QStringLiteral("Выход");

// Started from the menu action's lambda without being awaited, so it carries on after the click
// handler returns.
QCoro::Task<> switchNotifications(bool on) {
    // As the settings screen's switch does: store, and bring the service up when switched on.
    co_await globalSettingsService().setNotificationsEnabled(on);
    if (on) {
        co_await globalNotificationService().initialize();
    }
}
} // namespace

TrayIcon::TrayIcon(ReplyTracker& tracker, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_mark(QStringLiteral(":/assets/images/brandmark.png")) {
    connect(&m_tracker, &ReplyTracker::changed, this, &TrayIcon::refresh);
    connect(&globalSettingsService(), &SettingsService::changed, this, &TrayIcon::syncNotificationsCheck);
    if (systemTray::isWidgetsApplication()) {
        m_menu = std::make_unique<QMenu>();
        connect(m_menu->addAction(kOpen), &QAction::triggered, this, &TrayIcon::openRequested);
        m_notifications = m_menu->addAction(kNotifications);
        m_notifications->setCheckable(true);
        // The check mark is not stored here; once the setting is saved, SettingsService::changed
        // reaches syncNotificationsCheck, which sets it from the stored value.
        connect(m_notifications, &QAction::triggered, this, [](bool on) { switchNotifications(on); });
        m_menu->addSeparator();
        connect(m_menu->addAction(kQuit), &QAction::triggered, this, &TrayIcon::quitRequested);
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setContextMenu(m_menu.get());
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            // Only a single click or a double click opens the window; the context-menu click and
            // the others are ignored.
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) {
                Q_EMIT openRequested();
            }
        });
        connect(m_tray.get(), &QSystemTrayIcon::messageClicked, this, [this] {
            // With no handler set, a click on the balloon does nothing.
            if (onBalloonClicked) {
                onBalloonClicked();
            }
        });
    }
    // These set the first check state and the first icon and tooltip before any tracker change
    // arrives.
    syncNotificationsCheck();
    refresh();
}

TrayIcon::~TrayIcon() {
    // Another surface made current later is left in place.
    if (BalloonSurface::current() == this) {
        BalloonSurface::setCurrent(nullptr);
    }
}

QImage TrayIcon::badgeImage(const QImage& mark, int count, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!mark.isNull()) {
        p.drawImage(QRect(0, 0, size, size), mark);
    }
    if (count > 0) {
        const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
        // The badge takes the upper right, about 60% of the icon: readable at 16 px.
        const qreal d = size * (text.size() > 1 ? 0.68 : 0.6);
        const QRectF badge(size - d, 0, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0x39, 0x35));
        p.drawEllipse(badge);
        QFont font;
        font.setBold(true);
        font.setPixelSize(qMax(6, int(d * (text.size() > 2 ? 0.42 : text.size() > 1 ? 0.55 : 0.7))));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    p.end();
    return image;
}

void TrayIcon::refresh() {
    const int count = m_tracker.total();
    const QString tip = m_tracker.toolTip();
    // m_count starts at -1, so the first call never returns here, even when the count is 0.
    if (count == m_count && tip == m_toolTip) {
        return;
    }
    // A change of tooltip alone skips redrawing the six images.
    if (count != m_count) {
        m_count = count;
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48, 64}) {
            icon.addPixmap(QPixmap::fromImage(badgeImage(m_mark, count, size)));
        }
        m_icon = icon;
        if (m_tray) {
            m_tray->setIcon(m_icon);
        }
    }
    m_toolTip = tip;
    if (m_tray) {
        m_tray->setToolTip(m_toolTip);
    }
    // Emitted only when the count or the tooltip actually differed.
    Q_EMIT changed();
}

void TrayIcon::syncNotificationsCheck() {
    if (m_notifications) {
        m_notifications->setChecked(globalSettingsService().notificationsEnabled());
    }
}

void TrayIcon::show() {
    BalloonSurface::setCurrent(this);
    if (m_tray && systemTray::available()) {
        m_tray->show();
    }
    // Set even when there is no tray yet, so isShown() turns true as soon as
    // systemTray::available() does.
    m_shown = true;
}

bool TrayIcon::isShown() const {
    return m_shown && systemTray::available();
}

QStringList TrayIcon::menuTexts() const {
    QStringList texts;
    if (m_menu) {
        for (const QAction* a : m_menu->actions()) {
            texts.append(a->isSeparator() ? QString() : a->text());
        }
    }
    return texts;
}

bool TrayIcon::trigger(const QString& text) {
    if (!m_menu) {
        return false;
    }
    for (QAction* a : m_menu->actions()) {
        if (!a->isSeparator() && a->text() == text) {
            a->trigger();
            return true;
        }
    }
    return false;
}

bool TrayIcon::canShowBalloon() const {
    // Needs the tray object, a shown icon and platform support for messages together.
    return m_tray && isShown() && QSystemTrayIcon::supportsMessages();
}

void TrayIcon::showBalloon(const QString& title, const QString& body) {
    if (m_tray) {
        m_tray->showMessage(title, body, m_icon);
    }
}
