/*
 * Owns the tray icon, forwards its open and quit requests, and sends the notifications' read
 * requests to markChatRead. attachWindow installs the session as an event filter on one window at
 * a time. eventFilter then turns that window's close into a hide while hidesOnClose holds, and
 * each hide calls tellOnce, which shows the notice only until its flag is saved. quit sets
 * m_quitting before ending the application, so closes that arrive afterwards go through.
 */
#include "desktop_session.h"

#include "core/accounts/account_record.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "platform/system_tray.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/chat_events.h"
#include "services/notification_service.h"
#include "services/reply_tracker.h"
#include "services/settings_service.h"
#include "tray_icon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

#include <functional>

DesktopSession::DesktopSession(QObject* parent)
    : QObject(parent), m_tray(std::make_unique<TrayIcon>(ReplyTracker::instance())) {
    connect(m_tray.get(), &TrayIcon::openRequested, this, &DesktopSession::openRequested);
    connect(m_tray.get(), &TrayIcon::quitRequested, this, &DesktopSession::quit);
    // The returned task is dropped here; its true or false result is not used.
    connect(&globalNotificationService(), &NotificationService::readRequested, this,
            [this](const QString& accountId, const QString& chatId) { markChatRead(accountId, chatId); });
    m_tray->show();
}

DesktopSession::~DesktopSession() {
    // m_window is a QPointer, so a window that has already been destroyed reads as null and is
    // skipped.
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

void DesktopSession::attachWindow(QQuickWindow* window) {
    // The filter moves from the previous window to the new one; passing null just detaches it.
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (window) {
        window->installEventFilter(this);
    }
}

bool DesktopSession::hidesOnClose() const {
    // m_quitting is checked first, so after quit every close proceeds normally.
    return !m_quitting && systemTray::available() && globalSettingsService().closeToTray();
}

bool DesktopSession::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the window's own destructor sends it events after its QQuickWindow part
    // is gone, and comparing with the guard casts to that type.
    if (event->type() == QEvent::Close && watched == m_window && hidesOnClose()) {
        // Ignoring the close keeps the window alive, and returning true stops any further handling
        // of the event.
        event->ignore();
        m_window->hide();
        console::line(QStringLiteral("🔔 Окно скрыто в трей, мониторинг продолжается"));
        Q_EMIT hiddenToTray();
        tellOnce();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> DesktopSession::tellOnce() {
    SettingsService& settings = globalSettingsService();
    if (settings.trayNoticeShown()) {
        co_return;
    }
    // The shown flag is saved before the notice is displayed.
    co_await settings.setTrayNoticeShown(true);
    co_await globalNotificationService().showNotice(
        QStringLiteral("Quillo работает в фоне"),
        QStringLiteral("Окно закрыто, новые сообщения по-прежнему приходят. Выход — в меню значка в трее."));
}

void DesktopSession::quit() {
    m_quitting = true;
    Q_EMIT quitting();
    QCoreApplication::quit();
}

QCoro::Task<bool> DesktopSession::markChatRead(QString accountId, QString chatId) {
    QPointer<DesktopSession> self(this);
    // The account is resolved in order: the one given, then the tracker's account for the chat,
    // then the only registered account.
    QString clientId = accountId.isEmpty() ? ReplyTracker::instance().accountOfChat(chatId) : accountId;
    const AccountRegistry& registry = AccountRegistry::instance();
    if (clientId.isEmpty() && registry.records().size() == 1) {
        clientId = json::stringAt(registry.records().front(), accountKey::clientId).value_or(QString());
    }
    // With no given account, no tracker match and zero or several accounts, the chat cannot be
    // marked.
    if (clientId.isEmpty()) {
        console::line(QStringLiteral("❌ Не удалось отметить чат прочитанным: неизвестен аккаунт чата ") +
                      chatId);
        co_return false;
    }
    // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
    const std::function<QCoro::Task<bool>(Session)> mark = [chatId](Session s) {
        return avito::markChatRead(s.token, s.userId, chatId);
    };
    bool read = false;
    try {
        // withSession supplies a session for clientId to the operation; any exception is logged
        // and turned into false.
        read = co_await AccountSessions::instance().withSession<bool>(clientId, mark);
    } catch (...) {
        console::line(QStringLiteral("❌ Не удалось отметить чат прочитанным: ") + currentErrorText());
        co_return false;
    }
    // When the marketplace does not confirm the read, nothing is published and false is returned.
    if (read) {
        console::line(QStringLiteral("✅ Чат отмечен прочитанным: ") + chatId);
        // From a notification: the message it told of, the chat's last as the monitor saw it.
        ChatEvents::instance().publishRead(clientId, chatId,
                                           ReplyTracker::instance().lastSeen(clientId, chatId));
    }
    co_return read;
}
