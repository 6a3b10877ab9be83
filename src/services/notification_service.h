#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class NotificationBackend;
class SoundPlayer;

// Every notification of the program passes through here: a sound, then a desktop popup.
// No operation throws to its caller; failures are written to the console.
class NotificationService : public QObject {
    Q_OBJECT
public:
    static NotificationService& instance();

    QCoro::Task<> initialize();
    // accountLabel, when given, leads the body ("<label>: <text>") so that with several accounts
    // the user sees whose chat it is; accountId (the account's client identifier), when given,
    // travels in the payload so that a click can open the chat in the right account.
    QCoro::Task<> showNewMessageNotification(QString chatId, QString chatTitle, QString messageText,
                                             std::optional<QString> senderName, QString accountLabel = {},
                                             QString accountId = {});
    QCoro::Task<> playTestSound();
    // A notice of the program itself (no sound, no chat): shown once initialised, else dropped.
    QCoro::Task<> showNotice(QString title, QString body);

    bool isInitialized() const { return m_initialized; }

    // Pure pieces of a notification, shared with tests.
    static QString composeTitle(const QString& chatTitle, const std::optional<QString>& senderName);
    static QString composeBody(const QString& text, const QString& accountLabel = {});
    static qint32 notificationId(const QString& chatId);

    // What a click hands back. Without an account the payload is the chat id itself; with one it
    // is the compact JSON {"chat_id":"<chat>","account_id":"<client id>"}. Both forms parse.
    struct TapTarget {
        QString chatId;
        QString accountId; // empty: not known
    };
    static QString composePayload(const QString& chatId, const QString& accountId);
    static TapTarget parsePayload(const QString& payload);

    // Tests and other platforms swap the backends.
    void setBackend(std::unique_ptr<NotificationBackend> backend);
    void setSoundPlayer(std::unique_ptr<SoundPlayer> player);

Q_SIGNALS:
    // A click on one of our notifications: the payload as shown, and the same taken apart.
    void tapped(const QString& payload);
    void chatTapped(const QString& accountId, const QString& chatId);
    // "Прочитано" on one of our notifications: the chat is to be marked read.
    void readRequested(const QString& accountId, const QString& chatId);

private:
    NotificationService();
    ~NotificationService() override;
    QCoro::Task<> _playNotificationSound();
    void _onNotificationTapped(const QString& payload);
    void _onNotificationAction(const QString& payload, const QString& action);

    std::unique_ptr<NotificationBackend> m_backend;
    std::unique_ptr<SoundPlayer> m_player;
    bool m_initialized = false;
};

NotificationService& globalNotificationService();
