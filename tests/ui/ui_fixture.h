#pragma once

#include "app/app_shell.h"
#include "app/interface_context.h"
#include "core/preferences_store.h"
#include "providers/router_provider.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include <qcoro/qcorotask.h>

Q_IMPORT_QML_PLUGIN(QuilloPlugin)

namespace uitest {

// The page on top of the router's page stack.
inline QQuickItem* currentPage(QQuickWindow* window) {
    auto* stack = window->findChild<QQuickItem*>(QStringLiteral("pageStack"));
    return stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
}

inline QString currentPageName(QQuickWindow* window) {
    QQuickItem* page = currentPage(window);
    return page ? page->objectName() : QString();
}

inline int stackDepth(QQuickWindow* window) {
    auto* stack = window->findChild<QQuickItem*>(QStringLiteral("pageStack"));
    return stack ? stack->property("depth").toInt() : -1;
}

// Texts of every visible Label/Text under an item, for "is this shown" checks.
inline QStringList visibleTexts(QQuickItem* root) {
    QStringList out;
    if (!root || !root->isVisible()) {
        return out;
    }
    const QVariant text = root->property("text");
    if (text.isValid() && text.typeId() == QMetaType::QString && !text.toString().isEmpty()) {
        out << text.toString();
    }
    for (QQuickItem* child : root->childItems()) {
        out << visibleTexts(child);
    }
    return out;
}

// Visible items by object name, through the visual tree (list delegates have no QObject parent).
inline QList<QQuickItem*> namedItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> out;
    if (!root || !root->isVisible()) {
        return out;
    }
    if (root->objectName() == name) {
        out << root;
    }
    for (QQuickItem* child : root->childItems()) {
        out << namedItems(child, name);
    }
    return out;
}

// The program's root QML loaded as it shows it; the window comes up offscreen.
inline QQuickWindow* loadRoot(std::unique_ptr<QQmlApplicationEngine>& engine) {
    interface::prepareApplication();
    engine = std::make_unique<QQmlApplicationEngine>();
    interface::installContext(*engine);
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quillo/QuilloDesktopApp.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
    if (window) {
        window->show();
    }
    return window;
}

} // namespace uitest
