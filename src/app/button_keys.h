#pragma once

#include <QObject>

// Enter and Return press the focused button as Space does (Qt Quick's buttons take Space
// only): a keyboard user expects either key to act on what has the focus. Text fields, lists
// and anything else keep their own Enter.
class ButtonKeys : public QObject {
    Q_OBJECT
public:
    // Installed once on the application; every window of the program then has it.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
