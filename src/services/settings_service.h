#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

class QSettings;

// The user's settings in the preferences store. Reads never wait and never cache;
// before initialize() they give the defaults and writes are dropped.
class SettingsService : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultRefreshInterval = 60; // seconds, when nothing is stored
    // How long the local store keeps messages.
    enum class Retention { All, Year, Days90 };

    static SettingsService& instance();

    QCoro::Task<> initialize();
    bool isInitialized() const { return m_store != nullptr; }

    bool darkModeEnabled() const;
    bool notificationsEnabled() const;
    bool autoRefreshEnabled() const;
    int refreshInterval() const;
    // Closing the window hides it in the tray (where there is one) and monitoring goes on.
    bool closeToTray() const;
    // The one-time notice that the program went on in the tray was shown.
    bool trayNoticeShown() const;
    // In the chat input Ctrl+Enter sends and Enter starts a new line (off: Enter sends,
    // Shift+Enter starts a new line).
    bool sendWithCtrlEnter() const;
    // The width of the chat-list pane beside a conversation, in pixels; 0 when never set.
    int chatListWidth() const;
    // How long the local store keeps messages; everything when nothing (or nonsense) is stored.
    Retention storeRetention() const;

    QCoro::Task<> setDarkModeEnabled(bool value);
    QCoro::Task<> setNotificationsEnabled(bool value);
    QCoro::Task<> setAutoRefreshEnabled(bool value);
    QCoro::Task<> setRefreshInterval(int seconds);
    QCoro::Task<> setCloseToTray(bool value);
    QCoro::Task<> setTrayNoticeShown(bool value);
    QCoro::Task<> setSendWithCtrlEnter(bool value);
    QCoro::Task<> setChatListWidth(int pixels);
    QCoro::Task<> setStoreRetention(Retention retention);

    // Detaches the store so a test can start from "not initialised".
    void detachForTests() { m_store = nullptr; }

Q_SIGNALS:
    void changed();

private:
    SettingsService() = default;
    bool readBool(const char* key, bool fallback) const;
    QCoro::Task<> write(const char* key, const QVariant& value);

    QSettings* m_store = nullptr;
};

SettingsService& globalSettingsService();
