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

    // What became of one notification, for a caller that waits for it.
    struct ShowResult {
        enum class Outcome {
            Shown,       // handed to the desktop, which took it
            Unavailable, // the desktop's notifications did not start
            Muted,       // the chat is muted: nothing was shown, nothing played
            Failed,      // the desktop refused it (error says why)
        };
        Outcome outcome = Outcome::Failed;
        QString error;
    };
    // A test of the hub or the settings: what it did, as the user is told it.
    struct TestReport {
        bool ok = false;
        QString text;
    };
    static inline const QString kTestUnavailable =
        QStringLiteral("Тестовое уведомление не показано: уведомления рабочего стола недоступны");

    QCoro::Task<> initialize();
    // accountLabel, when given, leads the body ("<label>: <text>") so that with several accounts
    // the user sees whose chat it is; accountId (the account's client identifier), when given,
    // travels in the payload so that a click can open the chat in the right account.
    QCoro::Task<ShowResult> showNewMessageNotification(QString chatId, QString chatTitle, QString messageText,
                                                       std::optional<QString> senderName,
                                                       QString accountLabel = {}, QString accountId = {});
    // The notification of a test chat, with its sound, starting the facility when needed.
    QCoro::Task<TestReport> testNotification();
    // The notification sound alone.
    QCoro::Task<TestReport> testSound();
    // Gives why the sound did not play; "" when it plays.
    QCoro::Task<QString> playTestSound();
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
    // Gives why the sound did not play; "" when it plays.
    QCoro::Task<QString> _playNotificationSound();
    void _onNotificationTapped(const QString& payload);
    void _onNotificationAction(const QString& payload, const QString& action);

    std::unique_ptr<NotificationBackend> m_backend;
    std::unique_ptr<SoundPlayer> m_player;
    bool m_initialized = false;
};

NotificationService& globalNotificationService();
