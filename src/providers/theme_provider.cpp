#include "theme_provider.h"

#include <QJSEngine>

#include "core/console.h"
#include "core/exception.h"
#include "services/settings_service.h"

ThemeNotifier::ThemeNotifier() {
    _loadTheme();
}

ThemeNotifier& ThemeNotifier::instance() {
    static auto* holder = new ThemeNotifier();
    return *holder;
}

void ThemeNotifier::_loadTheme() {
    const bool stored = globalSettingsService().darkModeEnabled();
    if (stored != m_value) {
        m_value = stored;
        Q_EMIT valueChanged();
    }
}

void ThemeNotifier::setSessionValue(bool dark) {
    if (dark != m_value) {
        m_value = dark;
        Q_EMIT valueChanged();
    }
}

QCoro::Task<> ThemeNotifier::toggleThemeAsync() {
    m_value = !m_value;
    Q_EMIT valueChanged();
    co_await globalSettingsService().setDarkModeEnabled(m_value);
}

void ThemeNotifier::toggleTheme() {
    [](ThemeNotifier* self) -> QCoro::Task<> {
        try {
            co_await self->toggleThemeAsync();
        } catch (...) {
            console::line(QStringLiteral("❌ Ошибка сохранения темы: ") + currentErrorText());
        }
    }(this);
}

ThemeNotifier* ThemeNotifier::create(QQmlEngine*, QJSEngine*) {
    ThemeNotifier* self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}
