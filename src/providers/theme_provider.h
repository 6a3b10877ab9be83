#pragma once

#include "theme/app_theme.h"
#include "theme/type_scale.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The theme holder: one bool, true when the dark theme is on.
class QQmlEngine;
class QJSEngine;

class ThemeNotifier : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)
    Q_PROPERTY(ThemeData theme READ theme NOTIFY valueChanged)
    // How much larger than designed the text is (the desktop's font, or QUILLO_TEXT_SCALE),
    // and the text sizes by role grown by it.
    Q_PROPERTY(qreal textScale READ textScale NOTIFY textScaleChanged)
    Q_PROPERTY(TypeScale type READ type NOTIFY textScaleChanged)
public:
    // Created at first read; reads the stored choice before anything is drawn with it.
    static ThemeNotifier& instance();
    // The QML singleton "Theme" is the process-wide holder.
    static ThemeNotifier* create(QQmlEngine*, QJSEngine*);

    bool value() const { return m_value; }
    ThemeData theme() const { return m_value ? AppTheme::darkTheme() : AppTheme::lightTheme(); }

    qreal textScale() const { return m_type.scale; }
    TypeScale type() const { return m_type; }
    // Every text drawn follows at once (start-up sets what the desktop asks for; tests set others).
    void setTextScale(qreal scale);

    Q_INVOKABLE void toggleTheme();
    // The palette colour of a status named by the rules ("red", "green", "orange", "blue",
    // "grey"), or given as one of the fixed colours some screens still hand over: each is
    // read as its role in the theme given (Theme.value, so a binding follows a switch).
    Q_INVOKABLE static QColor tint(const QString& name, bool dark);
    QCoro::Task<> toggleThemeAsync();

    // Shows a theme for this run only, without storing it (screenshots).
    void setSessionValue(bool dark);
    // Re-reads the stored choice (tests start from a fresh store).
    void reloadForTests() { _loadTheme(); }

Q_SIGNALS:
    void valueChanged();
    void textScaleChanged();

private:
    ThemeNotifier();
    void _loadTheme();
    bool m_value = false;
    TypeScale m_type;
};
