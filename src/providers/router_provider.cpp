/*
 * Keeps the process-wide navigation state as the current location plus a stack of ids for the
 * pages pushed over it, and tells the view what to do through signals. go() replaces everything,
 * while push() and pop() change the top. Every id that leaves the stack is announced by
 * pageClosed, which pushForResult() waits on.
 */
#include "router_provider.h"

#include "core/routing/route_table.h"

#include <QJSEngine>

#include <qcoro/qcorosignal.h>

Router& Router::instance() {
    static auto* router = new Router();
    return *router;
}

Router* Router::create(QQmlEngine*, QJSEngine*) {
    Router* router = &instance();
    QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
    return router;
}

bool Router::isBuilt(const QString& screen) const {
    return !RouteTable::viewFor(screen).isEmpty();
}

QUrl Router::pageFor(const QString& screen, bool found) const {
    QString view = found ? RouteTable::viewFor(screen) : QString();
    if (view.isEmpty()) {
        view = QStringLiteral("features/shell/NotFoundScreen.qml");
    }
    return QUrl(QStringLiteral("qrc:/qt/qml/Quillo/") + view);
}

void Router::go(const QString& location) {
    const RouteMatch match = RouteTable::match(location);
    // The stack is emptied before any signal is sent, so handlers see the new depth. Each dropped
    // page then gets pageClosed with an invalid result, which ends its pushForResult.
    const std::vector<int> dropped = std::exchange(m_pushed, {});
    m_location = location;
    Q_EMIT replaceRequested(match.screen, match.args, match.found);
    for (int id : dropped) {
        Q_EMIT pageClosed(id, QVariant());
    }
    Q_EMIT locationChanged();
    if (!dropped.empty()) {
        Q_EMIT depthChanged();
    }
}

void Router::open(const QString& location) {
    const RouteMatch match = RouteTable::match(location);
    // An unknown location is not pushed; it replaces the stack, and pageFor then gives the
    // not-found page.
    if (!match.found) {
        go(location);
        return;
    }
    push(match.screen, match.args);
}

void Router::back() {
    if (!m_pushed.empty()) {
        pop();
    } else if (m_location != QLatin1String(kHubLocation)) {
        go(QString::fromLatin1(kHubLocation));
    }
}

int Router::push(const QString& screen, const QVariantMap& args) {
    const int id = m_nextId++;
    m_pushed.push_back(id);
    Q_EMIT pushRequested(id, screen, args);
    Q_EMIT depthChanged();
    return id;
}

void Router::pop(const QVariant& result) {
    if (m_pushed.empty()) {
        return;
    }
    const int id = m_pushed.back();
    m_pushed.pop_back();
    Q_EMIT popRequested();
    Q_EMIT depthChanged();
    Q_EMIT pageClosed(id, result);
}

QCoro::Task<QVariant> Router::pushForResult(const QString& screen, const QVariantMap& args) {
    const int id = push(screen, args);
    while (true) {
        // Ids come from the ever-growing m_nextId, so only this page's closing ends the loop and
        // the closings of other pages are skipped.
        const auto [closedId, result] = co_await qCoro(this, &Router::pageClosed);
        if (closedId == id) {
            co_return result;
        }
    }
}
