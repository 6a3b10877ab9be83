/*
 * Builds the program's light and dark themes. common() sets the colours both share. Each theme
 * function copies that base and overrides what depends on the background, keeping the result in a
 * function-local static built on the first call and returned by reference. A field set only in
 * common(), such as bubbleMine, is the same in both themes.
 */
#include "app_theme.h"

namespace {
// A new colour field must be set here or in both theme functions; otherwise it stays an invalid
// QColor.
ThemeData common() {
    ThemeData t;
    t.primary = QColor(0x1A1A2E);
    t.secondary = QColor(0x16213E);
    t.tertiary = QColor(0xD4AF37);
    t.titleBarBackground = QColor(0x1A1A2E);
    t.titleBarForeground = Qt::white;
    t.buttonBackground = QColor(0x1A1A2E);
    t.buttonForeground = Qt::white;
    t.onError = Qt::white;
    t.onSuccess = Qt::white;
    t.onInfo = Qt::white;
    t.emptyIcon = QColor(0xBDBDBD);
    t.messageBarBackground = QColor(0x323232);
    t.messageBarForeground = Qt::white;
    // Dark enough for the white initial or icon on it to read.
    t.avatarBackground = QColor(0x607D8B);
    t.avatarForeground = Qt::white;
    t.titleBarAccent = QColor(0x90CAF9);
    t.splashStart = QColor(0x1A1A2E);
    t.splashMiddle = QColor(0x16213E);
    t.splashEnd = QColor(0x0F3460);
    t.onBubbleMine = Qt::white;
    t.bubbleMine = QColor(0x1976D2);
    t.readReceipt = QColor(0xB9F6CA);
    t.searchMatch = QColor(0xFFB300);
    t.authAccent = QColor(0xF57C00);
    t.onAuthAccent = Qt::white;
    return t;
}
} // namespace

const ThemeData& AppTheme::lightTheme() {
    // The lambda runs once, on the first call; C++ makes that initialisation thread-safe, and
    // later calls return the same object.
    static const ThemeData t = [] {
        ThemeData t = common();
        t.dark = false;
        t.accent = QColor(0x1A1A2E);
        t.background = QColor(0xF8F9FA);
        t.onSurface = QColor(0x1B1B1F);
        t.onSurfaceVariant = QColor(0x5F5F6B);
        t.outline = QColor(0xE0E0E0);
        t.cardColor = Qt::white;
        t.inputFill = Qt::white;
        t.inputBorder = QColor(0xE0E0E0);
        t.inputFocusBorder = QColor(0x1A1A2E);
        // Black in the light theme, white in the dark one: the tint over hovered surfaces darkens
        // light pages and lightens dark ones.
        t.stateLayer = Qt::black;
        t.focusRing = QColor(0x1976D2);
        // Darker than Material's 700 tones where those miss 4.5:1 on white or on their tint.
        t.error = QColor(0xC62828);
        t.success = QColor(0x1B5E20);
        t.info = QColor(0x1565C0);
        t.warning = QColor(0xA85400);
        t.violet = QColor(0x8E24AA);
        t.surfaceVariant = QColor(0xEEEEEE);
        t.hint = QColor(0x6E6E78);
        t.infoContainer = QColor(0xE3F2FD);
        t.onInfoContainer = QColor(0x1565C0);
        t.warningContainer = QColor(0xFFF3E0);
        t.errorContainer = QColor(0xFFEBEE);
        t.onErrorContainer = QColor(0xB71C1C);
        t.onWarningContainer = QColor(0xBF360C);
        t.unreadTitle = QColor(0x0D47A1);
        // Copied from primary after common() set it, so it follows any change to primary; the dark
        // theme sets its own value instead.
        t.primaryText = t.primary;
        t.link = QColor(0x1565C0);
        t.sendButton = QColor(0x1976D2);
        t.onSendButton = Qt::white;
        t.bubbleTheirs = QColor(0xECEFF1);
        t.bubbleInset = Qt::white;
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
        t.stateLayer = Qt::white;
        t.focusRing = QColor(0xD4AF37);
        // Lighter tones of the same hues, readable on the dark cards.
        t.error = QColor(0xF47174);
        // The light red of the dark theme carries dark text (badges, the remove button).
        t.onError = QColor(0x1A1A2E);
        // As with onError, onSuccess overrides the white from common() with dark text on the light
        // green.
        t.success = QColor(0x66BB6A);
        t.onSuccess = QColor(0x1A1A2E);
        t.info = QColor(0x64B5F6);
        t.warning = QColor(0xFFA726);
        t.violet = QColor(0xCE93D8);
        t.surfaceVariant = QColor(0x2A2A40);
        t.hint = QColor(0x9A9AAA);
        t.infoContainer = QColor(0x1A3550);
        t.onInfoContainer = QColor(0x90CAF9);
        t.warningContainer = QColor(0x4A3415);
        t.errorContainer = QColor(0x4A1C1C);
        t.onErrorContainer = QColor(0xFFCDD2);
        t.onWarningContainer = QColor(0xFFCC80);
        t.unreadTitle = QColor(0x90CAF9);
        t.primaryText = QColor(0x90CAF9);
        t.link = QColor(0x90CAF9);
        // The gold accent also fills the send button with dark text on it, where the light theme
        // uses blue with white.
        t.sendButton = QColor(0xD4AF37);
        t.onSendButton = QColor(0x1A1A2E);
        t.bubbleTheirs = QColor(0x2A2A40);
        // Matches the dark theme's cardColor, as white matches the light theme's.
        t.bubbleInset = QColor(0x1A1A2E);
        return t;
    }();
    return t;
}
