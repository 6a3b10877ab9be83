#include "keyboard_use.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {

// Room left between a control brought into view and the edge of its view.
constexpr double kMargin = 12.0;

bool isEnter(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isTab(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
           (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
}

// The content position that shows [start, end) of a view's extent, as near the present one
// as it can: nothing moves when it is shown already.
double shownAt(double position, double start, double end, double extent) {
    if (end - start > extent - 2 * kMargin || start < kMargin) {
        return position + start - kMargin;
    }
    if (end > extent - kMargin) {
        return position + end - (extent - kMargin);
    }
    return position;
}

void scroll(QQuickItem* view, const char* axis, double wanted, double least, double most) {
    const double position = view->property(axis).toDouble();
    const double bounded = std::clamp(wanted, least, std::max(least, most));
    if (!qFuzzyCompare(position + 1.0, bounded + 1.0)) {
        view->setProperty(axis, bounded);
    }
}

} // namespace

void KeyboardUse::install() {
    static KeyboardUse* filter = [] {
        auto* f = new KeyboardUse(qApp);
        qApp->installEventFilter(f);
        return f;
    }();
    Q_UNUSED(filter)
}

void KeyboardUse::bringIntoView(QQuickItem* item) {
    QQuickItem* inner = item;
    for (QQuickItem* view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) {
            continue;
        }
        // Inner views first, then the views that hold them.
        const QRectF box = inner->mapRectToItem(view, QRectF(0, 0, inner->width(), inner->height()));
        const double originY = view->property("originY").toDouble();
        const double originX = view->property("originX").toDouble();
        const double contentY = view->property("contentY").toDouble();
        const double contentX = view->property("contentX").toDouble();
        const double topMargin = view->property("topMargin").toDouble();
        const double leftMargin = view->property("leftMargin").toDouble();
        scroll(view, "contentY", shownAt(contentY, box.top(), box.bottom(), view->height()),
               originY - topMargin,
               originY + view->property("contentHeight").toDouble() +
                   view->property("bottomMargin").toDouble() - view->height());
        scroll(view, "contentX", shownAt(contentX, box.left(), box.right(), view->width()),
               originX - leftMargin,
               originX + view->property("contentWidth").toDouble() +
                   view->property("rightMargin").toDouble() - view->width());
        inner = view;
    }
}

bool KeyboardUse::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        auto* item = qobject_cast<QQuickItem*>(watched);
        // Only the item that ends up with the focus, not each scope on the way to it.
        if (item && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && item->window() &&
            item->window()->activeFocusItem() == item) {
            bringIntoView(item);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(watched);
    QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
    if (!focused) {
        return false;
    }
    if (isTab(static_cast<QKeyEvent*>(event)) && focused->inherits("QQuickTextEdit")) {
        // A text of several lines lets Tab go on to the next control instead of taking it as
        // a character: otherwise the focus could never leave it by the keyboard.
        if (event->type() == QEvent::KeyPress) {
            // Shift+Tab comes as Backtab from most platforms, as Tab with Shift from some.
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            QQuickItem* next = focused->nextItemInFocusChain(forward);
            if (next && next != focused) {
                next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            }
        }
        return true;
    }
    if (!isEnter(static_cast<QKeyEvent*>(event))) {
        return false;
    }
    if (!focused->inherits("QQuickAbstractButton") || !focused->isEnabled()) {
        return false;
    }
    // The same press as Space: down on the press, clicked on the release.
    auto* key = static_cast<QKeyEvent*>(event);
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat(),
                    ushort(key->count()));
    QCoreApplication::sendEvent(window, &space);
    return true;
}
