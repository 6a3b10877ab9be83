#pragma once

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

#include <qcoro/qcorotask.h>

#include <vector>

// The router: named locations (go: the page stack is replaced) and pages opened over
// the current one (push: closing hands a result back to whoever opened it).
class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
public:
    static constexpr const char* kInitialLocation = "/splash";
    static constexpr const char* kHubLocation = "/accounts";
    static Router& instance();
    // The QML singleton is the process-wide router.
    static Router* create(QQmlEngine*, QJSEngine*);

    QString location() const { return m_location; }
    int depth() const { return int(m_pushed.size()) + 1; }

    Q_INVOKABLE void go(const QString& location);
    // Opens a location's screen over the current page, so its back action returns here.
    Q_INVOKABLE void open(const QString& location);
    // The way back of every screen: closes the top pushed page, or goes to the hub when
    // nothing lies below (a screen reached by its location).
    Q_INVOKABLE void back();
    // The page that shows a screen: its view, a placeholder when it is not built yet, or the
    // "page not found" page.
    Q_INVOKABLE QUrl pageFor(const QString& screen, bool found) const;
    Q_INVOKABLE bool isBuilt(const QString& screen) const;
    // Opens a screen over the current page; gives the page's id.
    Q_INVOKABLE int push(const QString& screen, const QVariantMap& args = {});
    // Closes the top pushed page, handing back the result.
    Q_INVOKABLE void pop(const QVariant& result = QVariant());
    // Opens a screen over the current page and completes with its result when it closes
    // (an invalid QVariant when it closed without one, or when a go() replaced the stack).
    QCoro::Task<QVariant> pushForResult(const QString& screen, const QVariantMap& args = {});

Q_SIGNALS:
    // Instructions to the view that holds the page stack.
    void replaceRequested(const QString& screen, const QVariantMap& args, bool found);
    void pushRequested(int id, const QString& screen, const QVariantMap& args);
    void popRequested();
    void pageClosed(int id, const QVariant& result);
    void locationChanged();
    void depthChanged();

private:
    Router() = default;
    QString m_location;
    std::vector<int> m_pushed;
    int m_nextId = 1;
};
