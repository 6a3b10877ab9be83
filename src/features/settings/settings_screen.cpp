#include "settings_screen.h"

#include "core/app_config.h"
#include "core/console.h"
#include "core/exception.h"
#include "licences.h"
#include "platform/autostart.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "providers/url_launcher.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "tray_icon.h"

#include <QGuiApplication>
#include <QPointer>

namespace {
constexpr int kIntervalChoices[] = {5, 10, 15, 20, 25, 30};
} // namespace

SettingsScreenState::SettingsScreenState(QObject* parent) : QObject(parent) {
    // Another writer (the theme toggle, a second window) changes what is shown as well.
    connect(&globalSettingsService(), &SettingsService::changed, this, &SettingsScreenState::valuesChanged);
}

bool SettingsScreenState::notificationsEnabled() const {
    return globalSettingsService().notificationsEnabled();
}

bool SettingsScreenState::autoRefreshEnabled() const {
    return globalSettingsService().autoRefreshEnabled();
}

int SettingsScreenState::intervalMinutes() const {
    const SettingsService& settings = globalSettingsService();
    return (settings.isInitialized() ? settings.refreshInterval() : 60) / 60;
}

QString SettingsScreenState::intervalText() const {
    return QString::number(intervalMinutes()) + QStringLiteral(" минут");
}

QVariantList SettingsScreenState::intervalChoices() const {
    QVariantList list;
    for (const int minutes : kIntervalChoices) {
        list << minutes;
    }
    return list;
}

QString SettingsScreenState::applicationName() const {
    return QStringLiteral("Quillo Desktop");
}

QString SettingsScreenState::versionText() const {
    return QStringLiteral("Версия ") + QStringLiteral(QUILLO_VERSION);
}

QVariantList SettingsScreenState::licences() const {
    QVariantList list;
    for (const ThirdPartyComponent& c : thirdPartyComponents()) {
        list << QVariantMap{{QStringLiteral("name"), c.name}, {QStringLiteral("licence"), c.licence}};
    }
    return list;
}

QString SettingsScreenState::licenceText(int index) const {
    return ::licenceText(index);
}

void SettingsScreenState::reload() {
    Q_EMIT valuesChanged();
}

void SettingsScreenState::reportStoreError() {
    const QString error = currentErrorText();
    console::line(QStringLiteral("❌ Ошибка сохранения настроек: ") + error);
    MessageBar::instance().show(QStringLiteral("Ошибка сохранения настроек: ") + error,
                                messageColors::kError);
}

void SettingsScreenState::setNotificationsEnabled(bool enabled) {
    _setNotificationsEnabled(enabled);
}

QCoro::Task<> SettingsScreenState::_setNotificationsEnabled(bool enabled) {
    QPointer<SettingsScreenState> self(this);
    bool stored = true;
    try {
        co_await globalSettingsService().setNotificationsEnabled(enabled);
    } catch (...) {
        stored = false;
        reportStoreError();
    }
    // Switching off needs nothing more: the monitor and the push channel read the setting
    // at every message.
    if (stored && enabled) {
        co_await globalNotificationService().initialize();
    }
    if (self) {
        Q_EMIT valuesChanged();
    }
}

void SettingsScreenState::setAutoRefreshEnabled(bool enabled) {
    _setAutoRefreshEnabled(enabled);
}

QCoro::Task<> SettingsScreenState::_setAutoRefreshEnabled(bool enabled) {
    QPointer<SettingsScreenState> self(this);
    try {
        co_await globalSettingsService().setAutoRefreshEnabled(enabled);
    } catch (...) {
        reportStoreError();
    }
    if (self) {
        Q_EMIT valuesChanged();
    }
}

bool SettingsScreenState::trayAvailable() const {
    return TrayIcon::isSystemTrayAvailable();
}

bool SettingsScreenState::closeToTray() const {
    return trayAvailable() && globalSettingsService().closeToTray();
}

bool SettingsScreenState::launchAtLogin() const {
    return autostart::isEnabled();
}

QStringList SettingsScreenState::autostartArguments() {
    const AppConfig& config = AppConfig::instance();
    QStringList args;
    if (config.sandbox) {
        args << QStringLiteral("--sandbox");
    } else if (!config.settingsDir.isEmpty()) {
        args << QStringLiteral("--settings-dir") << config.settingsDir;
    }
    args << QStringLiteral("--background");
    return args;
}

void SettingsScreenState::setCloseToTray(bool enabled) {
    _setCloseToTray(enabled);
}

QCoro::Task<> SettingsScreenState::_setCloseToTray(bool enabled) {
    QPointer<SettingsScreenState> self(this);
    try {
        co_await globalSettingsService().setCloseToTray(enabled);
    } catch (...) {
        reportStoreError();
    }
    if (self) {
        Q_EMIT valuesChanged();
    }
}

void SettingsScreenState::setLaunchAtLogin(bool enabled) {
    if (!autostart::setEnabled(enabled, autostartArguments())) {
        const QString text = QStringLiteral("Не удалось изменить автозапуск: ") + autostart::entryPath();
        console::line(QStringLiteral("❌ ") + text);
        MessageBar::instance().show(text, messageColors::kError);
    }
    Q_EMIT valuesChanged();
}

void SettingsScreenState::chooseInterval(int minutes) {
    if (minutes != intervalMinutes()) {
        _setRefreshInterval(minutes);
    }
}

QCoro::Task<> SettingsScreenState::_setRefreshInterval(int minutes) {
    QPointer<SettingsScreenState> self(this);
    try {
        const int seconds = minutes * 60;
        co_await globalSettingsService().setRefreshInterval(seconds);
    } catch (...) {
        reportStoreError();
    }
    if (self) {
        Q_EMIT valuesChanged();
    }
}

void SettingsScreenState::testNotification() {
    _testNotification();
}

QCoro::Task<> SettingsScreenState::_testNotification() {
    // The service handles its own failures; the confirmation follows whatever it could show.
    QString chatId = QStringLiteral("test_chat");
    QString title = QStringLiteral("Тестовый чат");
    QString text = QStringLiteral("Это тестовое уведомление от Quillo Desktop!");
    std::optional<QString> sender = QStringLiteral("Система");
    co_await globalNotificationService().showNewMessageNotification(std::move(chatId), std::move(title),
                                                                    std::move(text), std::move(sender));
    MessageBar::instance().show(QStringLiteral("Тестовое уведомление отправлено"), messageColors::kSuccess);
}

void SettingsScreenState::testSound() {
    _testSound();
}

QCoro::Task<> SettingsScreenState::_testSound() {
    co_await globalNotificationService().playTestSound();
    MessageBar::instance().show(QStringLiteral("Тестовый звук воспроизведен"), messageColors::kSuccess);
}

void SettingsScreenState::openLegalDocument(const QString& path) {
    _openLegalDocument(AppConfig::instance().legalBase + path);
}

void SettingsScreenState::_openLegalDocument(const QString& address) {
    // An address the launcher cannot open is left alone without a word.
    try {
        urlLauncher::open(address);
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Ошибка открытия документа: ") + currentErrorText(),
                                    messageColors::kError);
    }
}

void SettingsScreenState::showHelp() {
    MessageBar::instance().show(QStringLiteral("Функция помощи будет добавлена позже"));
}

void SettingsScreenState::goBack() {
    Router::instance().go(QStringLiteral("/accounts"));
}
