#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The one search dialog of the window, asked for from anywhere (Ctrl+K, the hub's button):
// the window holds the dialog and opens it when asked.
class GlobalSearch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static GlobalSearch& instance();
    static GlobalSearch* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void show() { Q_EMIT showRequested(); }

Q_SIGNALS:
    void showRequested();

private:
    GlobalSearch() = default;
};
