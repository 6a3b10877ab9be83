/*
 * Turns chat changes and relay notices into desktop notifications, showing each message at most
 * once. onChange sends each change by its source: pushed changes are shown with the relay's title,
 * sender and text, polled ones with what the chat rules derive from the whole chat, and sent ones
 * are dropped. The two message paths share m_announced through firstTime, so whichever source
 * reaches it first records the message and emits announced before awaiting the notification, and
 * the later source skips it. Relay notices skip that record but pass the same blank, settings and
 * mute checks. Each coroutine checks a QPointer before its final log line, because the object may
 * be gone after the await.
 */
#include "announcer.h"

#include "chat_prefs.h"
#include "core/console.h"
#include "core/json/json_util.h"
#include "core/rules/chat_rules.h"
#include "notification_service.h"
#include "push_log.h"
#include "settings_service.h"
#include "websocket_service.h"

#include <QPointer>

namespace {

const QString kSilenced = QStringLiteral("🔕 Уведомления выключены в настройках, не показываем");
const QString kBlank = QStringLiteral("🔕 Пустое уведомление не показываем: chat=");

// A relay announcement whose fields are all empty would pop up an empty notification.
bool blank(const QString& title, const QString& sender, const QString& body) {
    return title.isEmpty() && sender.isEmpty() && body.isEmpty();
}

// A newline separates the ids so that neighbouring ids cannot run together: chat "1" with message
// "23" gives "1\n23", which differs from chat "12" with message "3" ("12\n3").
QString keyOf(const QString& chatId, const QString& messageId) {
    return chatId + QLatin1Char('\n') + messageId;
}

// The text a pushed change carries (ChatEvents::publishPushed puts it in `content.text`).
QString pushedText(const ChatChange& change) {
    // Any missing or mistyped level (no content, content not an object, text not a string) yields
    // an empty string, which blank() then counts as nothing to show.
    const boost::json::value* content = change.lastMessage.if_contains("content");
    const boost::json::value* text =
        content && content->is_object() ? content->get_object().if_contains("text") : nullptr;
    return text && text->is_string() ? json::toQString(text->get_string()) : QString();
}

} // namespace

Announcer::Announcer(ChatEvents& events, WebSocketService& push, NotificationService& notifications,
                     SettingsService& settings, QObject* parent)
    : QObject(parent), m_push(push), m_notifications(notifications), m_settings(settings) {
    // Notices are handled in a lambda because announceNotice is a coroutine whose returned task is
    // simply dropped; the connection only starts it.
    connect(&events, &ChatEvents::chatChanged, this, &Announcer::onChange);
    connect(&push, &WebSocketService::noticeArrived, this,
            [this](const PushNotice& n) { announceNotice(n); });
}

bool Announcer::wasAnnounced(const QString& chatId, const QString& messageId) const {
    return m_announced.contains(keyOf(chatId, messageId));
}

bool Announcer::firstTime(const QString& chatId, const QString& messageId) {
    // A message without ids cannot be told apart from another: each is its own.
    if (chatId.isEmpty() || messageId.isEmpty()) {
        return true;
    }
    const QString key = keyOf(chatId, messageId);
    if (m_announced.contains(key)) {
        return false;
    }
    // m_announced holds at most kMaxAnnounced keys, so after enough newer messages an old one is
    // forgotten and would be announced again.
    m_announced.insert(key);
    return true;
}

bool Announcer::muted(const QString& clientId, const QString& chatId, const QString& chatTitle) const {
    // The console line is written only when the chat is muted, so every suppressed popup leaves a
    // trace.
    if (!ChatPrefs::instance().isMuted(clientId, chatId)) {
        return false;
    }
    console::line(QStringLiteral("🔕 Чат без уведомлений: ") + chatTitle);
    return true;
}

QString Announcer::labelOf(const QString& clientId) const {
    // The watched accounts, as the monitor handed them to the push channel; with one account
    // there is nobody to tell it from.
    const QHash<QString, QString> labels = m_push.accountLabels();
    // Two watched accounts give the account's name, or "" for an account not among them; one
    // account always gives "".
    return labels.size() > 1 ? labels.value(clientId) : QString();
}

void Announcer::onChange(const ChatChange& change) {
    switch (change.source) {
    case ChatChange::Source::Push:
        announcePushed(change);
        break;
    case ChatChange::Source::Poll:
        announcePolled(change);
        break;
    case ChatChange::Source::Sent:
        // Its bubble is on screen already.
        break;
    }
}

QCoro::Task<> Announcer::announcePushed(ChatChange change) {
    // The notification await can outlive this object, so self is checked before the object is
    // touched again.
    QPointer<Announcer> self(this);
    const QString text = pushedText(change);
    // firstTime is checked last because it records the message: a blank or silenced announcement
    // leaves the message unrecorded, so a later poll can still announce it with the chat's own
    // title and text.
    if (blank(change.chatTitle, change.senderName, text)) {
        pushlog::debug(kBlank + change.chatId);
    } else if (!m_settings.notificationsEnabled()) {
        pushlog::debug(kSilenced);
    } else if (!firstTime(change.chatId, change.messageId)) {
        pushlog::debug(
            QStringLiteral("🔕 Уже показано: chat=%1, message=%2").arg(change.chatId, change.messageId));
    } else {
        // Recorded before the wait, so a polling cycle meanwhile already knows.
        Q_EMIT announced(change.chatId, change.messageId);
        if (!muted(change.clientId, change.chatId, change.chatTitle)) {
            co_await m_notifications.showNewMessageNotification(change.chatId, change.chatTitle, text,
                                                                change.senderName, labelOf(change.clientId),
                                                                change.clientId);
        }
    }
    // The log line is written whether or not a popup was shown, but only while the announcer still
    // exists.
    if (self) {
        pushlog::info(QStringLiteral("💬 Новое сообщение через WebSocket: ") + change.chatTitle +
                      QStringLiteral(" - ") + text);
    }
}

QCoro::Task<> Announcer::announcePolled(ChatChange change) {
    // Without the whole chat no title or sender can be derived, so such a change is dropped.
    if (!change.chat) {
        co_return;
    }
    // The relay told of it first: once is enough.
    if (wasAnnounced(change.chatId, change.messageId)) {
        co_return;
    }
    QPointer<Announcer> self(this);
    const avito::ChatObject& chat = *change.chat;
    const avito::MessageObject& message = change.lastMessage;
    const QString text = rules::getMessageText(message, rules::Variant::Monitor);
    const QString title = rules::getChatTitle(chat, change.ownUserId, rules::Variant::Monitor);
    const std::optional<QString> sender = rules::getSenderName(chat, message);
    // Switched off: the change is recorded by the monitor, nobody is disturbed.
    if (m_settings.notificationsEnabled() && firstTime(change.chatId, change.messageId)) {
        Q_EMIT announced(change.chatId, change.messageId);
        if (!muted(change.clientId, change.chatId, title)) {
            co_await m_notifications.showNewMessageNotification(change.chatId, title, text, sender,
                                                                labelOf(change.clientId), change.clientId);
        }
    }
    if (self) {
        console::line(QStringLiteral("🔔 Новое сообщение в %1: %2").arg(title, text));
    }
}

QCoro::Task<> Announcer::announceNotice(PushNotice notice) {
    QPointer<Announcer> self(this);
    // This path has no firstTime check: every notice that passes the blank, settings and mute
    // checks is shown, and none is recorded as announced.
    if (blank(notice.title, notice.senderName, notice.body)) {
        pushlog::debug(kBlank + notice.chatId);
    } else if (!m_settings.notificationsEnabled()) {
        pushlog::debug(kSilenced);
    } else if (!muted(notice.clientId, notice.chatId, notice.title)) {
        co_await m_notifications.showNewMessageNotification(notice.chatId, notice.title, notice.body,
                                                            notice.senderName, labelOf(notice.clientId),
                                                            notice.clientId);
    }
    if (!self) {
        co_return;
    }
    // Only the log text depends on the kind; both kinds go through the same checks and the same
    // notification call.
    if (notice.kind == PushNotice::Kind::Notification) {
        pushlog::info(QStringLiteral("🔔 WebSocket уведомление: ") + notice.title + QStringLiteral(" - ") +
                      notice.body);
    } else {
        pushlog::info(QStringLiteral("💬 Новое сообщение через WebSocket: ") + notice.title +
                      QStringLiteral(" - ") + notice.body);
    }
}
