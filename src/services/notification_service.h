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
    QCoro::Task<> showNewMessageNotification(QString chatId, QString chatTitle, QString messageText,
                                             std::optional<QString> senderName);
    QCoro::Task<> playTestSound();

    bool isInitialized() const { return m_initialized; }

    // Pure pieces of a notification, shared with tests.
    static QString composeTitle(const QString& chatTitle, const std::optional<QString>& senderName);
    static QString composeBody(const QString& text);
    static qint32 notificationId(const QString& chatId);

    // Tests and other platforms swap the backends.
    void setBackend(std::unique_ptr<NotificationBackend> backend);
    void setSoundPlayer(std::unique_ptr<SoundPlayer> player);

Q_SIGNALS:
    void tapped(const QString& payload);

private:
    NotificationService();
    ~NotificationService() override;
    QCoro::Task<> _playNotificationSound();
    void _onNotificationTapped(const QString& payload);

    std::unique_ptr<NotificationBackend> m_backend;
    std::unique_ptr<SoundPlayer> m_player;
    bool m_initialized = false;
};

NotificationService& globalNotificationService();
