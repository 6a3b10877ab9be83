/*
 * Holds whether the dark theme is on, together with the text scale, in a singleton built at first
 * use that reads the stored choice from the settings service in its constructor. toggleTheme()
 * flips the value and emits valueChanged before saving, so the view switches without waiting for
 * storage. setSessionValue() changes the value without saving it. tint() maps status names and
 * fixed colours to roles of the theme it is given.
 */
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

void ThemeNotifier::setTextScale(qreal scale) {
    // Zero, negative and unchanged scales are ignored, so textScaleChanged fires only on a real
    // change.
    if (scale > 0 && scale != m_type.scale) {
        m_type.scale = scale;
        Q_EMIT textScaleChanged();
    }
}

QCoro::Task<> ThemeNotifier::toggleThemeAsync() {
    m_value = !m_value;
    Q_EMIT valueChanged();
    co_await globalSettingsService().setDarkModeEnabled(m_value);
}

void ThemeNotifier::toggleTheme() {
    // The coroutine is started and not awaited. Its catch only logs a failed save, and the theme
    // shown stays switched.
    [](ThemeNotifier* self) -> QCoro::Task<> {
        try {
            co_await self->toggleThemeAsync();
        } catch (...) {
            console::line(QStringLiteral("❌ Ошибка сохранения темы: ") + currentErrorText());
        }
    }(this);
}

QColor ThemeNotifier::tint(const QString& name, bool dark) {
    const ThemeData& t = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
    // Trimmed and lower-cased first, so " Red " and "#F44336" both give the error colour. Any
    // other name, "grey" included, falls through to onSurfaceVariant.
    const QString key = name.trimmed().toLower();
    if (key == QLatin1String("red") || key == QLatin1String("#f44336") || key == QLatin1String("#e53935")) {
        return t.error;
    }
    if (key == QLatin1String("green") || key == QLatin1String("#4caf50")) {
        return t.success;
    }
    if (key == QLatin1String("orange") || key == QLatin1String("#ff9800")) {
        return t.warning;
    }
    if (key == QLatin1String("blue") || key == QLatin1String("#2196f3")) {
        return t.info;
    }
    if (key == QLatin1String("purple") || key == QLatin1String("#9c27b0")) {
        return t.violet;
    }
    return t.onSurfaceVariant;
}

ThemeNotifier* ThemeNotifier::create(QQmlEngine*, QJSEngine*) {
    ThemeNotifier* self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}
