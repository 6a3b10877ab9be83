#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// One complete theme: the Material colours plus the shapes of the program's own components.
struct ThemeData {
    Q_GADGET
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor tertiary MEMBER tertiary CONSTANT)
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
    Q_PROPERTY(QColor titleBarBackground MEMBER titleBarBackground CONSTANT)
    Q_PROPERTY(QColor titleBarForeground MEMBER titleBarForeground CONSTANT)
    Q_PROPERTY(QColor cardColor MEMBER cardColor CONSTANT)
    Q_PROPERTY(int cardElevation MEMBER cardElevation CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER cardRadius CONSTANT)
    Q_PROPERTY(QColor buttonBackground MEMBER buttonBackground CONSTANT)
    Q_PROPERTY(QColor buttonForeground MEMBER buttonForeground CONSTANT)
    Q_PROPERTY(int buttonRadius MEMBER buttonRadius CONSTANT)
    Q_PROPERTY(int buttonElevation MEMBER buttonElevation CONSTANT)
    Q_PROPERTY(QColor inputFill MEMBER inputFill CONSTANT)
    Q_PROPERTY(int inputRadius MEMBER inputRadius CONSTANT)
    Q_PROPERTY(QColor inputBorder MEMBER inputBorder CONSTANT)
    Q_PROPERTY(int inputBorderWidth MEMBER inputBorderWidth CONSTANT)
    Q_PROPERTY(QColor inputFocusBorder MEMBER inputFocusBorder CONSTANT)
    Q_PROPERTY(int inputFocusBorderWidth MEMBER inputFocusBorderWidth CONSTANT)
    Q_PROPERTY(QColor stateLayer MEMBER stateLayer CONSTANT)
    Q_PROPERTY(QColor focusRing MEMBER focusRing CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
    Q_PROPERTY(QColor success MEMBER success CONSTANT)
    Q_PROPERTY(QColor onSuccess MEMBER onSuccess CONSTANT)
    Q_PROPERTY(QColor info MEMBER info CONSTANT)
    Q_PROPERTY(QColor onInfo MEMBER onInfo CONSTANT)
    Q_PROPERTY(QColor warning MEMBER warning CONSTANT)
    Q_PROPERTY(QColor hint MEMBER hint CONSTANT)
    Q_PROPERTY(QColor emptyIcon MEMBER emptyIcon CONSTANT)
    Q_PROPERTY(QColor messageBarBackground MEMBER messageBarBackground CONSTANT)
    Q_PROPERTY(QColor messageBarForeground MEMBER messageBarForeground CONSTANT)
    Q_PROPERTY(QColor avatarBackground MEMBER avatarBackground CONSTANT)
    Q_PROPERTY(QColor avatarForeground MEMBER avatarForeground CONSTANT)
    Q_PROPERTY(QColor titleBarAccent MEMBER titleBarAccent CONSTANT)
    Q_PROPERTY(QColor splashStart MEMBER splashStart CONSTANT)
    Q_PROPERTY(QColor splashMiddle MEMBER splashMiddle CONSTANT)
    Q_PROPERTY(QColor splashEnd MEMBER splashEnd CONSTANT)
    Q_PROPERTY(QColor infoContainer MEMBER infoContainer CONSTANT)
    Q_PROPERTY(QColor onInfoContainer MEMBER onInfoContainer CONSTANT)
    Q_PROPERTY(QColor warningContainer MEMBER warningContainer CONSTANT)
    Q_PROPERTY(QColor onWarningContainer MEMBER onWarningContainer CONSTANT)
    Q_PROPERTY(QColor unreadTitle MEMBER unreadTitle CONSTANT)
    // Text, icons and borders in the brand colour on cards and pages (balances, section icons,
    // the selected chat's frame): the seed itself is too dark on dark cards. The seed
    // (primary) stays for surfaces that carry their own on-colour (title bars, buttons).
    Q_PROPERTY(QColor primaryText MEMBER primaryText CONSTANT)
    Q_PROPERTY(QColor link MEMBER link CONSTANT)
    Q_PROPERTY(QColor sendButton MEMBER sendButton CONSTANT)
    Q_PROPERTY(QColor onSendButton MEMBER onSendButton CONSTANT)
    Q_PROPERTY(QColor bubbleMine MEMBER bubbleMine CONSTANT)
    Q_PROPERTY(QColor onBubbleMine MEMBER onBubbleMine CONSTANT)
    Q_PROPERTY(QColor bubbleTheirs MEMBER bubbleTheirs CONSTANT)
    Q_PROPERTY(QColor bubbleInset MEMBER bubbleInset CONSTANT)
    Q_PROPERTY(QColor readReceipt MEMBER readReceipt CONSTANT)
    Q_PROPERTY(QColor searchMatch MEMBER searchMatch CONSTANT)
    Q_PROPERTY(QColor authAccent MEMBER authAccent CONSTANT)
    Q_PROPERTY(QColor onAuthAccent MEMBER onAuthAccent CONSTANT)
    Q_PROPERTY(QColor violet MEMBER violet CONSTANT)
    Q_PROPERTY(QColor surfaceVariant MEMBER surfaceVariant CONSTANT)
    Q_PROPERTY(QColor errorContainer MEMBER errorContainer CONSTANT)
    Q_PROPERTY(QColor onErrorContainer MEMBER onErrorContainer CONSTANT)
    QML_VALUE_TYPE(themeData)

public:
    bool dark = false;
    QColor primary, secondary, tertiary, accent;
    QColor background, onSurface, onSurfaceVariant, outline;
    QColor titleBarBackground, titleBarForeground;
    QColor cardColor;
    int cardElevation = 4;
    int cardRadius = 16;
    QColor buttonBackground, buttonForeground;
    int buttonRadius = 12;
    int buttonElevation = 2;
    QColor inputFill;
    int inputRadius = 12;
    QColor inputBorder;
    int inputBorderWidth = 1;
    QColor inputFocusBorder;
    int inputFocusBorderWidth = 2;
    // A tint over hovered or pressed surfaces, and the keyboard focus ring.
    QColor stateLayer, focusRing;
    // Status colours: errors and removal, success, information, needs attention; muted texts.
    // Each reads at 4.5:1 as text on the cards and the page, and on its own 10 % tint.
    QColor error, onError, success, onSuccess, info, onInfo, warning;
    // A fifth colour for counts beside the four above; a stand-in behind pictures not loaded.
    QColor violet, surfaceVariant;
    QColor hint, emptyIcon;
    QColor messageBarBackground, messageBarForeground;
    // A round picture's stand-in while the picture is missing.
    QColor avatarBackground, avatarForeground;
    // A secondary line on the title bar.
    QColor titleBarAccent;
    // The splash background, a diagonal gradient.
    QColor splashStart, splashMiddle, splashEnd;
    // Strips and boxes inside content: information (a listing) and warnings.
    QColor infoContainer, onInfoContainer, warningContainer, onWarningContainer;
    // Chats: an unread chat's title, links, the send button and the message bubbles.
    QColor unreadTitle, primaryText, link, sendButton, onSendButton;
    QColor bubbleMine, onBubbleMine, bubbleTheirs, bubbleInset;
    // "Read" ticks on the own bubble; the frame of a bubble found by the search.
    QColor readReceipt, searchMatch;
    // Personal authorization: its orange title bar and button; the error box.
    QColor authAccent, onAuthAccent;
    QColor errorContainer, onErrorContainer;
};

// The light and dark themes of the program.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeData lightTheme READ lightThemeValue CONSTANT)
    Q_PROPERTY(ThemeData darkTheme READ darkThemeValue CONSTANT)
public:
    using QObject::QObject;
    static const ThemeData& lightTheme();
    static const ThemeData& darkTheme();

private:
    ThemeData lightThemeValue() const { return lightTheme(); }
    ThemeData darkThemeValue() const { return darkTheme(); }
};
