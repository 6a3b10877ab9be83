/*
 * Caches the reply tracker's total and turns it into the window title, emitting countChanged only
 * when that total moves. One lazily created object serves both C++ and QML, and it is handed to
 * the engine with C++ ownership so QML never deletes it.
 */
#include "awaiting_reply.h"

#include "services/reply_tracker.h"

#include <QJSEngine>

AwaitingReply::AwaitingReply(ReplyTracker& tracker) : m_tracker(tracker), m_count(tracker.total()) {
    connect(&m_tracker, &ReplyTracker::changed, this, &AwaitingReply::follow);
}

AwaitingReply& AwaitingReply::instance() {
    static auto* title = new AwaitingReply(ReplyTracker::instance());
    return *title;
}

AwaitingReply* AwaitingReply::create(QQmlEngine*, QJSEngine*) {
    AwaitingReply* title = &instance();
    QJSEngine::setObjectOwnership(title, QJSEngine::CppOwnership);
    return title;
}

void AwaitingReply::follow() {
    // The tracker also tells of renamed accounts; the title changes only with the total.
    const int total = m_tracker.total();
    if (total == m_count)
        return;
    m_count = total;
    Q_EMIT countChanged();
}

int AwaitingReply::count() const {
    return m_count;
}

// A count of 3 gives "(3) Quillo Desktop"; zero or a negative count gives the bare name.
QString AwaitingReply::titleFor(int count) {
    const QString app = QString::fromUtf8(kAppTitle);
    return count > 0 ? QStringLiteral("(%1) ").arg(count) + app : app;
}

QString AwaitingReply::windowTitle() const {
    return titleFor(count());
}
