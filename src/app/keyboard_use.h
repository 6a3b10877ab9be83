#pragma once

#include <QObject>

class QQuickItem;

// What the program does for a user of the keyboard alone, in every window:
// - Enter and Return press the focused button as Space does (Qt Quick's buttons take Space
//   only): a keyboard user expects either key to act on what has the focus. Text fields,
//   lists and anything else keep their own Enter.
// - Tab and Shift+Tab leave a text of several lines for the next control, as from any other.
// - A control reached with Tab is scrolled into view in the pages and lists that hold it;
//   Qt Quick leaves the focus wherever it is, below the fold, unseen.
class KeyboardUse : public QObject {
    Q_OBJECT
public:
    // Installed once on the application; every window of the program then has it.
    static void install();

    // Scrolls the views holding item so that it is shown whole (or its top, when taller).
    static void bringIntoView(QQuickItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
