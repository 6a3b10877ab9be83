/*
 * Backs the settings screen. Every getter reads the settings service, the store service, autostart
 * or the tray each time it is called, and each setter writes through a coroutine that emits
 * valuesChanged once the write ends or fails, so the view shows what is stored now. Store
 * properties refresh through storeChanged, which the store's opened and reset signals also raise.
 * Each coroutine keeps a QPointer to itself and emits only if the object survived the await.
 * Failures are written to the console and shown in the message bar.
 */
#include "settings_screen.h"

#include "core/app_config.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/formats.h"
#include "licences.h"
#include "platform/autostart.h"
#include "platform/system_tray.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "providers/url_launcher.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "services/store_service.h"
#include "services/store_upkeep.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

namespace {
// One minute is the default; a changed interval must be able to return to it.
constexpr int kIntervalChoices[] = {1, 5, 10, 15, 20, 25, 30};
// In the order of the labels of retentionChoices().
constexpr SettingsService::Retention kRetentions[] = {
    SettingsService::Retention::All, SettingsService::Retention::Year, SettingsService::Retention::Days90};
} // namespace

SettingsScreenState::SettingsScreenState(QObject* parent) : QObject(parent) {
    // Another writer (the theme toggle, a second window) changes what is shown as well.
    connect(&globalSettingsService(), &SettingsService::changed, this, &SettingsScreenState::valuesChanged);
    // The store opens at start-up, maybe after this screen; a rebuilt one has another size.
    connect(&StoreService::instance(), &StoreService::opened, this, &SettingsScreenState::storeChanged);
    connect(&StoreService::instance(), &StoreService::reset, this, &SettingsScreenState::storeChanged);
}

bool SettingsScreenState::notificationsEnabled() const {
    return globalSettingsService().notificationsEnabled();
}

bool SettingsScreenState::autoRefreshEnabled() const {
    return globalSettingsService().autoRefreshEnabled();
}

int SettingsScreenState::intervalMinutes() const {
    const SettingsService& settings = globalSettingsService();
    // The refresh interval is held in seconds and divided as an integer: 900 shows as 15, 90 as 1;
    // before the service is initialized, 60 seconds gives one minute.
    return (settings.isInitialized() ? settings.refreshInterval() : 60) / 60;
}

QString SettingsScreenState::intervalText() const {
    return rules::minutesText(intervalMinutes());
}

// Rebuilt from kIntervalChoices on each read; because the property is CONSTANT, the view reads it
// once.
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
    // QUILLO_VERSION has to expand to a string literal, since QStringLiteral accepts only a
    // literal.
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
    // The global qualifier reaches the free function from licences.cpp instead of calling this
    // member again.
    return ::licenceText(index);
}

void SettingsScreenState::reload() {
    // Both signals, so every NOTIFY group is re-read when the view comes back.
    Q_EMIT valuesChanged();
    Q_EMIT storeChanged();
}

void SettingsScreenState::reportStoreError() {
    const QString error = currentErrorText();
    console::line(QStringLiteral("❌ Ошибка сохранения настроек: ") + error);
    MessageBar::instance().show(QStringLiteral("Ошибка сохранения настроек: ") + error,
                                messageColors::kError);
}

void SettingsScreenState::setNotificationsEnabled(bool enabled) {
    // The task is not awaited: the QCoro coroutine starts at once and the call returns at its
    // first suspension.
    _setNotificationsEnabled(enabled);
}

QCoro::Task<> SettingsScreenState::_setNotificationsEnabled(bool enabled) {
    QPointer<SettingsScreenState> self(this);
    bool stored = true;
    try {
        co_await globalSettingsService().setNotificationsEnabled(enabled);
    } catch (...) {
        stored = false;
        // reportStoreError reads currentErrorText, so it must run inside the handler while the
        // exception is still current.
        reportStoreError();
    }
    // Switching off needs nothing more: the monitor and the push channel read the setting
    // at every message.
    if (stored && enabled) {
        // Initialization is requested only when switching on succeeded in storage, so a failed
        // write never starts the notification service.
        co_await globalNotificationService().initialize();
    }
    if (self) {
        // Emitted after a failed write too, so the switch snaps back to whatever the service holds
        // now.
        Q_EMIT valuesChanged();
    }
}

void SettingsScreenState::setAutoRefreshEnabled(bool enabled) {
    _setAutoRefreshEnabled(enabled);
}

// Same sequence as the other setters: await the write, report a failure, then emit only if the
// object still exists.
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
    return systemTray::available();
}

bool SettingsScreenState::closeToTray() const {
    // Reads false whenever no tray is available, whatever value is stored.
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
    }
    // The folder this run keeps its preferences in, absolute: the session starts the entry
    // from another working folder, and demo mode may have been given a folder of its own.
    if (!config.settingsDir.isEmpty()) {
        args << QStringLiteral("--settings-dir") << QFileInfo(config.settingsDir).absoluteFilePath();
    }
    // Every entry gets --background, with or without the other arguments.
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

bool SettingsScreenState::sendWithCtrlEnter() const {
    return globalSettingsService().sendWithCtrlEnter();
}

void SettingsScreenState::setSendWithCtrlEnter(bool enabled) {
    _setSendWithCtrlEnter(enabled);
}

QCoro::Task<> SettingsScreenState::_setSendWithCtrlEnter(bool enabled) {
    QPointer<SettingsScreenState> self(this);
    try {
        co_await globalSettingsService().setSendWithCtrlEnter(enabled);
    } catch (...) {
        reportStoreError();
    }
    if (self) {
        Q_EMIT valuesChanged();
    }
}

void SettingsScreenState::setLaunchAtLogin(bool enabled) {
    // The autostart change is synchronous; on failure, the message names the entry's path.
    if (!autostart::setEnabled(enabled, autostartArguments())) {
        const QString text = QStringLiteral("Не удалось изменить автозапуск: ") + autostart::entryPath();
        console::line(QStringLiteral("❌ ") + text);
        MessageBar::instance().show(text, messageColors::kError);
    }
    // Emitted either way, so the switch shows what autostart::isEnabled reports after the attempt.
    Q_EMIT valuesChanged();
}

void SettingsScreenState::chooseInterval(int minutes) {
    // Picking the value already shown writes nothing.
    if (minutes != intervalMinutes()) {
        _setRefreshInterval(minutes);
    }
}

QCoro::Task<> SettingsScreenState::_setRefreshInterval(int minutes) {
    QPointer<SettingsScreenState> self(this);
    try {
        // Minutes become seconds for the service: choosing 15 stores 900.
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
    // The report sets the bar's colour: the success colour when ok, the error colour otherwise.
    const NotificationService::TestReport report = co_await globalNotificationService().testNotification();
    MessageBar::instance().show(report.text, report.ok ? messageColors::kSuccess : messageColors::kError);
}

void SettingsScreenState::testSound() {
    _testSound();
}

QCoro::Task<> SettingsScreenState::_testSound() {
    const NotificationService::TestReport report = co_await globalNotificationService().testSound();
    MessageBar::instance().show(report.text, report.ok ? messageColors::kSuccess : messageColors::kError);
}

void SettingsScreenState::openLegalDocument(const QString& path) {
    // path is appended as it is to legalBase, so any separator between them has to come from one
    // of the two.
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

QString SettingsScreenState::helpText() const {
    // A fixed HTML string of paragraphs with bold and line-break tags, read once because the
    // property is CONSTANT.
    return QStringLiteral(
        "<p>Quillo собирает в одном окне чаты покупателей всех ваших магазинов на Авито: "
        "отвечайте им, получайте уведомления о новых сообщениях со звуком, смотрите объявления, "
        "их статистику, кошелёк и аналитику.</p>"
        "<p><b>Как добавить магазин.</b> Нажмите «+» на главном экране и введите Client ID и "
        "Client Secret магазина. Их выдаёт Авито: Профиль → Для профессионалов → API "
        "(«Получить ключи»). У каждого магазина свои ключи. Чтобы отвечать покупателям, "
        "дополнительно пройдите персональную авторизацию кнопкой входа на карточке магазина.</p>"
        "<p><b>Клавиши.</b><br/>"
        "Esc или Alt+← — назад (на главный экран, если позади ничего нет)<br/>"
        "Ctrl+F — поиск в списке или в переписке<br/>"
        "Ctrl+K — поиск по чатам и сообщениям всех аккаунтов<br/>"
        "Ctrl+Shift+K — быстрый переход к любому загруженному чату по имени<br/>"
        "↑ / ↓ — переход между чатами в списке, Enter — открыть чат<br/>"
        "Alt+↑ / Alt+↓ — открыть предыдущий или следующий чат списка<br/>"
        "PgUp / PgDn, Home / End — прокрутка списка<br/>"
        "Enter — отправить сообщение, Shift+Enter — новая строка (в настройках можно "
        "отправлять по Ctrl+Enter)</p>");
}

void SettingsScreenState::showHelp() {
    // Only a signal: the view decides how to show helpText.
    Q_EMIT helpRequested();
}

void SettingsScreenState::goBack() {
    // Goes to the accounts path, not one step back in history.
    Router::instance().go(QStringLiteral("/accounts"));
}

bool SettingsScreenState::storeAvailable() const {
    return StoreService::instance().store() != nullptr;
}

QString SettingsScreenState::storeSizeText() const {
    const LocalStore* store = StoreService::instance().store();
    if (!store) {
        // Without a store, this explanation replaces a size.
        return QStringLiteral("Локальные данные недоступны в этом запуске: всё читается из сети");
    }
    // The size on disk is read again at every read of the property, so emitting storeChanged is
    // enough to refresh it.
    return rules::byteSizeText(store->sizeOnDisk()) + QStringLiteral(" на диске");
}

QStringList SettingsScreenState::retentionChoices() const {
    return {QStringLiteral("Хранить всё"), QStringLiteral("1 год"), QStringLiteral("90 дней")};
}

int SettingsScreenState::retention() const {
    const SettingsService::Retention stored = globalSettingsService().storeRetention();
    // Finds the stored value's position in kRetentions: Year gives 1, the second label; a value
    // not in the table falls back to 0, keep everything.
    for (int i = 0; i < int(std::size(kRetentions)); ++i) {
        if (kRetentions[i] == stored) {
            return i;
        }
    }
    return 0;
}

QString SettingsScreenState::retentionText() const {
    // QStringList::value gives an empty string out of range, though retention always returns a
    // valid index.
    return retentionChoices().value(retention());
}

void SettingsScreenState::chooseRetention(int index) {
    // The bounds check protects the kRetentions lookup in _setRetention; choosing the current
    // index does nothing.
    if (index >= 0 && index < int(std::size(kRetentions)) && index != retention()) {
        _setRetention(index);
    }
}

QCoro::Task<> SettingsScreenState::_setRetention(int index) {
    QPointer<SettingsScreenState> self(this);
    try {
        co_await globalSettingsService().setStoreRetention(kRetentions[index]);
    } catch (...) {
        reportStoreError();
        // If the setting was not stored, nothing is removed under a retention the store does not
        // hold.
        co_return;
    }
    try {
        // Applied at once with the current time as the reference; the count is logged only when
        // something was removed.
        const int removed = co_await storeUpkeep::applyRetention(QDateTime::currentDateTime());
        if (removed > 0) {
            console::line(QStringLiteral("💾 Удалено старых сообщений из локальных данных: %1").arg(removed));
        }
    } catch (...) {
        const QString text = QStringLiteral("Не удалось удалить старые сообщения: ") + currentErrorText();
        console::line(QStringLiteral("❌ ") + text);
        MessageBar::instance().show(text, messageColors::kError);
    }
    if (self) {
        // The size changes after removal, so storeChanged makes the view read it again.
        Q_EMIT storeChanged();
    }
}

void SettingsScreenState::clearLocalData() {
    // m_storeBusy refuses a second clearing while one is running, and nothing is tried without a
    // store.
    if (!m_storeBusy && storeAvailable()) {
        _clearLocalData();
    }
}

QCoro::Task<> SettingsScreenState::_clearLocalData() {
    QPointer<SettingsScreenState> self(this);
    m_storeBusy = true;
    // Announced before the await, so the view sees storeBusy set for the whole clearing.
    Q_EMIT storeChanged();
    try {
        co_await StoreService::instance().clear();
        console::line(QStringLiteral("💾 ") + kStoreCleared);
        MessageBar::instance().show(kStoreCleared, messageColors::kSuccess);
    } catch (...) {
        const QString text = QStringLiteral("Не удалось очистить локальные данные: ") + currentErrorText();
        console::line(QStringLiteral("❌ ") + text);
        MessageBar::instance().show(text, messageColors::kError);
    }
    if (self) {
        // Reset only while the object exists; a destroyed state has nothing left to reset.
        m_storeBusy = false;
        Q_EMIT storeChanged();
    }
}
