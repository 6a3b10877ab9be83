#include "settings_service.h"

#include "core/console.h"
#include "core/preferences_store.h"
#include "platform/data_protection.h"

#include <QSettings>

#include <utility>

namespace {
constexpr const char* kDarkMode = "dark_mode_enabled";
constexpr const char* kNotifications = "notifications_enabled";
constexpr const char* kAutoRefresh = "auto_refresh_enabled";
constexpr const char* kRefreshInterval = "refresh_interval";
constexpr const char* kCloseToTray = "close_to_tray";
constexpr const char* kTrayNoticeShown = "tray_notice_shown";
constexpr const char* kSendWithCtrlEnter = "send_with_ctrl_enter";
constexpr const char* kChatListWidth = "chat_list_width";
constexpr const char* kStoreRetention = "local_store_retention";
// Words in the file, not enum numbers, so a reordered enum never reads an old choice wrongly.
constexpr std::pair<SettingsService::Retention, const char*> kRetentionNames[] = {
    {SettingsService::Retention::All, "all"},
    {SettingsService::Retention::Year, "1y"},
    {SettingsService::Retention::Days90, "90d"}};
} // namespace

SettingsService& SettingsService::instance() {
    static auto* service = new SettingsService();
    return *service;
}

SettingsService& globalSettingsService() {
    return SettingsService::instance();
}

QCoro::Task<> SettingsService::initialize() {
    m_store = co_await preferences::open();
    // A run killed while saving leaves temporaries and locks behind that nothing else removes.
    const QStringList removed =
        preferences::removeSaveLeftovers() + DataProtection::instance().removeLeftovers();
    if (!removed.isEmpty()) {
        qInfo("removed what an interrupted save left: %s",
              qUtf8Printable(removed.join(QStringLiteral(", "))));
    }
}

bool SettingsService::readBool(const char* key, bool fallback) const {
    if (!m_store) {
        return fallback;
    }
    const QVariant v = m_store->value(QLatin1String(key));
    if (!v.isValid()) {
        return fallback;
    }
    // INI files give text back; anything but a clear bool keeps the default.
    const QString text = v.toString().trimmed().toLower();
    if (v.typeId() == QMetaType::Bool || text == QLatin1String("true") || text == QLatin1String("false")) {
        return v.toBool();
    }
    return fallback;
}

bool SettingsService::darkModeEnabled() const {
    return readBool(kDarkMode, false);
}
bool SettingsService::notificationsEnabled() const {
    return readBool(kNotifications, true);
}
bool SettingsService::autoRefreshEnabled() const {
    return readBool(kAutoRefresh, true);
}

bool SettingsService::closeToTray() const {
    return readBool(kCloseToTray, true);
}
bool SettingsService::trayNoticeShown() const {
    return readBool(kTrayNoticeShown, false);
}

bool SettingsService::sendWithCtrlEnter() const {
    return readBool(kSendWithCtrlEnter, false);
}

int SettingsService::chatListWidth() const {
    if (!m_store) {
        return 0;
    }
    bool ok = false;
    const int v = m_store->value(QLatin1String(kChatListWidth)).toInt(&ok);
    return ok && v > 0 ? v : 0;
}

SettingsService::Retention SettingsService::storeRetention() const {
    if (m_store) {
        const QString stored = m_store->value(QLatin1String(kStoreRetention)).toString();
        for (const auto& [retention, name] : kRetentionNames) {
            if (stored == QLatin1String(name)) {
                return retention;
            }
        }
    }
    return Retention::All;
}

int SettingsService::refreshInterval() const {
    if (!m_store) {
        return kDefaultRefreshInterval;
    }
    bool ok = false;
    const int v = m_store->value(QLatin1String(kRefreshInterval)).toInt(&ok);
    return ok ? v : kDefaultRefreshInterval;
}

QCoro::Task<> SettingsService::write(const char* key, const QVariant& value) {
    if (!m_store) {
        co_return;
    }
    m_store->setValue(QLatin1String(key), value);
    Q_EMIT changed();
    preferences::flush(*m_store);
}

QCoro::Task<> SettingsService::setDarkModeEnabled(bool value) {
    return write(kDarkMode, value);
}
QCoro::Task<> SettingsService::setNotificationsEnabled(bool value) {
    return write(kNotifications, value);
}
QCoro::Task<> SettingsService::setAutoRefreshEnabled(bool value) {
    return write(kAutoRefresh, value);
}
QCoro::Task<> SettingsService::setRefreshInterval(int seconds) {
    return write(kRefreshInterval, seconds);
}
QCoro::Task<> SettingsService::setCloseToTray(bool value) {
    return write(kCloseToTray, value);
}
QCoro::Task<> SettingsService::setTrayNoticeShown(bool value) {
    return write(kTrayNoticeShown, value);
}
QCoro::Task<> SettingsService::setSendWithCtrlEnter(bool value) {
    return write(kSendWithCtrlEnter, value);
}
QCoro::Task<> SettingsService::setChatListWidth(int pixels) {
    return write(kChatListWidth, pixels);
}
QCoro::Task<> SettingsService::setStoreRetention(Retention retention) {
    for (const auto& [value, name] : kRetentionNames) {
        if (value == retention) {
            return write(kStoreRetention, QString::fromLatin1(name));
        }
    }
    return write(kStoreRetention, QStringLiteral("all"));
}
