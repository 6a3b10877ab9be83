#include "app_theme.h"

namespace {
ThemeData common() {
    ThemeData t;
    t.primary = QColor(0x1A1A2E);
    t.secondary = QColor(0x16213E);
    t.tertiary = QColor(0xD4AF37);
    t.titleBarBackground = QColor(0x1A1A2E);
    t.titleBarForeground = Qt::white;
    t.buttonBackground = QColor(0x1A1A2E);
    t.buttonForeground = Qt::white;
    return t;
}
} // namespace

const ThemeData& AppTheme::lightTheme() {
    static const ThemeData t = [] {
        ThemeData t = common();
        t.dark = false;
        t.accent = QColor(0x1A1A2E);
        t.background = QColor(0xF8F9FA);
        t.onSurface = QColor(0x1B1B1F);
        t.onSurfaceVariant = QColor(0x6B6B78);
        t.outline = QColor(0xE0E0E0);
        t.cardColor = Qt::white;
        t.inputFill = Qt::white;
        t.inputBorder = QColor(0xE0E0E0);
        t.inputFocusBorder = QColor(0x1A1A2E);
        return t;
    }();
    return t;
}

const ThemeData& AppTheme::darkTheme() {
    static const ThemeData t = [] {
        ThemeData t = common();
        t.dark = true;
        // The seed's own tone is too dark to read on the dark background; gold carries focus.
        t.accent = QColor(0xD4AF37);
        t.background = QColor(0x0F0F23);
        t.onSurface = QColor(0xE4E1E6);
        t.onSurfaceVariant = QColor(0xA8A8B8);
        t.outline = QColor(0x333333);
        t.cardColor = QColor(0x1A1A2E);
        t.inputFill = QColor(0x1A1A2E);
        t.inputBorder = QColor(0x333333);
        t.inputFocusBorder = QColor(0xD4AF37);
        return t;
    }();
    return t;
}
