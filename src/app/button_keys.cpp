/*
 * Turns an unmodified Enter or Return, sent to a window whose focused item is an enabled Qt Quick
 * button, into a Space key event sent to that window, and swallows the original key.
 */
#include "button_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

void ButtonKeys::install() {
    // The static initialiser makes repeated install calls create only one filter, which is owned
    // by the application object.
    static ButtonKeys* filter = [] {
        auto* f = new ButtonKeys(qApp);
        qApp->installEventFilter(f);
        return f;
    }();
    Q_UNUSED(filter)
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (!window) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is ignored so keypad Enter counts, but any other modifier lets the key
    // through unchanged.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    QQuickItem* focused = window->activeFocusItem();
    if (!focused || !focused->inherits("QQuickAbstractButton") || !focused->isEnabled()) {
        return false;
    }
    // The same press as Space: down on the press, clicked on the release.
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat(),
                    ushort(key->count()));
    // The Space event is sent to the window so that normal delivery reaches the focused button;
    // returning true drops the original Enter.
    QCoreApplication::sendEvent(window, &space);
    return true;
}
