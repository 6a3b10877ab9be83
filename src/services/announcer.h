#pragma once

#include "chat_events.h"
#include "recent_keys.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class NotificationService;
class SettingsService;
class WebSocketService;
struct PushNotice;

// The one place that decides whether a new message disturbs the user (sound and popup). It
// hears every change of ChatEvents with its source: what polling finds, what the relay pushes,
// what this program sent. A message is announced once, by whichever source tells of it first;
// not while notifications are switched off, not in a muted chat, not when the relay's
// announcement has nothing to show (polling then shows it with what the chat says). A message
// sent from here is not announced as it is sent; the poll that reads it back announces it, as
// it announces any own message. The relay's notices without a message ("notification") are
// shown as they come, under the same switches.
class Announcer : public QObject {
    Q_OBJECT
public:
    // Messages remembered as announced; older ones are forgotten.
    static constexpr qsizetype kMaxAnnounced = 1000;

    Announcer(ChatEvents& events, WebSocketService& push, NotificationService& notifications,
              SettingsService& settings, QObject* parent = nullptr);

    bool wasAnnounced(const QString& chatId, const QString& messageId) const;
    qsizetype announcedCount() const { return m_announced.size(); }

Q_SIGNALS:
    // A message is being announced (before the notification is handed over).
    void announced(const QString& chatId, const QString& messageId);

private:
    void onChange(const ChatChange& change);
    QCoro::Task<> announcePushed(ChatChange change);
    QCoro::Task<> announcePolled(ChatChange change);
    QCoro::Task<> announceNotice(PushNotice notice);
    // Records the message as announced; false when it was already.
    bool firstTime(const QString& chatId, const QString& messageId);
    bool muted(const QString& clientId, const QString& chatId, const QString& chatTitle) const;
    // With several accounts watched, the account's name leads the body.
    QString labelOf(const QString& clientId) const;

    WebSocketService& m_push;
    NotificationService& m_notifications;
    SettingsService& m_settings;
    RecentKeys m_announced{kMaxAnnounced};
};
