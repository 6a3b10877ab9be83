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
