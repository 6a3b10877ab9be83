#pragma once

#include "services/notification_service.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

// The settings screen's state. It keeps no values of its own: each property reads the
// settings service when it is read, and the view is told to read again after every change
// and whenever the screen is shown.
class SettingsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY valuesChanged)
    Q_PROPERTY(bool autoRefreshEnabled READ autoRefreshEnabled NOTIFY valuesChanged)
    Q_PROPERTY(int intervalMinutes READ intervalMinutes NOTIFY valuesChanged)
    Q_PROPERTY(QString intervalText READ intervalText NOTIFY valuesChanged)
    Q_PROPERTY(QVariantList intervalChoices READ intervalChoices CONSTANT)
    Q_PROPERTY(QString applicationName READ applicationName CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QVariantList licences READ licences CONSTANT)
    Q_PROPERTY(bool trayAvailable READ trayAvailable CONSTANT)
    Q_PROPERTY(bool closeToTray READ closeToTray NOTIFY valuesChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY valuesChanged)
    Q_PROPERTY(bool sendWithCtrlEnter READ sendWithCtrlEnter NOTIFY valuesChanged)
    Q_PROPERTY(QString helpText READ helpText CONSTANT)
    // The local store: whether this run has one, its size, how long it keeps messages.
    Q_PROPERTY(bool storeAvailable READ storeAvailable NOTIFY storeChanged)
    Q_PROPERTY(bool storeBusy READ storeBusy NOTIFY storeChanged)
    Q_PROPERTY(QString storeSizeText READ storeSizeText NOTIFY storeChanged)
    Q_PROPERTY(QStringList retentionChoices READ retentionChoices CONSTANT)
    Q_PROPERTY(int retention READ retention NOTIFY valuesChanged)
    Q_PROPERTY(QString retentionText READ retentionText NOTIFY valuesChanged)
public:
    explicit SettingsScreenState(QObject* parent = nullptr);

    bool notificationsEnabled() const;
    bool autoRefreshEnabled() const;
    // The stored interval in whole minutes (a missing value counts as 60 seconds).
    int intervalMinutes() const;
    QString intervalText() const;
    QVariantList intervalChoices() const;
    QString applicationName() const;
    QString versionText() const;
    // {name, licence} of each third-party component.
    QVariantList licences() const;
    Q_INVOKABLE QString licenceText(int index) const;
    bool trayAvailable() const;
    bool closeToTray() const;
    // The session's autostart entry exists.
    bool launchAtLogin() const;
    bool sendWithCtrlEnter() const;
    // What the autostart entry starts the program with: this run's preferences, in the tray.
    static QStringList autostartArguments();
    // What "Помощь" shows: what the program does, where the keys come from, the shortcuts.
    QString helpText() const;
    // Told when the notification test finds the desktop's notifications not working.
    static inline const QString& kNotificationsUnavailable = NotificationService::kTestUnavailable;

    // The view is shown (again): read every value anew.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void setNotificationsEnabled(bool enabled);
    Q_INVOKABLE void setAutoRefreshEnabled(bool enabled);
    Q_INVOKABLE void setCloseToTray(bool enabled);
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void setSendWithCtrlEnter(bool enabled);
    // A choice of the interval dialog, in minutes; the one already chosen changes nothing.
    Q_INVOKABLE void chooseInterval(int minutes);
    Q_INVOKABLE void testNotification();
    Q_INVOKABLE void testSound();
    Q_INVOKABLE void openLegalDocument(const QString& path);
    Q_INVOKABLE void showHelp();
    Q_INVOKABLE void goBack();

    bool storeAvailable() const;
    // A clearing is under way: the store's actions wait for it.
    bool storeBusy() const { return m_storeBusy; }
    // "12,3 МБ на диске", or why there is nothing to show.
    QString storeSizeText() const;
    // In the order of SettingsService::Retention: everything, one year, 90 days.
    QStringList retentionChoices() const;
    int retention() const;
    QString retentionText() const;
    // A choice of the retention dialog by its place in retentionChoices: stored, then applied.
    Q_INVOKABLE void chooseRetention(int index);
    // After the seller confirmed it: the store emptied, its size read again.
    Q_INVOKABLE void clearLocalData();
    static inline const QString kStoreCleared = QStringLiteral("Локальные данные очищены");

    void _openLegalDocument(const QString& address);

Q_SIGNALS:
    void valuesChanged();
    void helpRequested();
    void storeChanged();

private:
    QCoro::Task<> _setNotificationsEnabled(bool enabled);
    QCoro::Task<> _setAutoRefreshEnabled(bool enabled);
    QCoro::Task<> _setCloseToTray(bool enabled);
    QCoro::Task<> _setSendWithCtrlEnter(bool enabled);
    QCoro::Task<> _setRefreshInterval(int minutes);
    QCoro::Task<> _testNotification();
    QCoro::Task<> _testSound();
    QCoro::Task<> _setRetention(int index);
    QCoro::Task<> _clearLocalData();
    // A store that refused the write: the shown value is what the store reads now.
    void reportStoreError();

    bool m_storeBusy = false;
};
