#include "awaiting_reply.h"

#include <QJSEngine>

AwaitingReply& AwaitingReply::instance() {
    static auto* tally = new AwaitingReply();
    return *tally;
}

AwaitingReply* AwaitingReply::create(QQmlEngine*, QJSEngine*) {
    AwaitingReply* tally = &instance();
    QJSEngine::setObjectOwnership(tally, QJSEngine::CppOwnership);
    return tally;
}

int AwaitingReply::count() const {
    for (qsizetype i = m_lists.size() - 1; i >= 0; --i) {
        if (m_lists[i].list)
            return m_lists[i].count;
    }
    return 0;
}

QString AwaitingReply::titleFor(int count) {
    const QString app = QString::fromUtf8(kAppTitle);
    return count > 0 ? QStringLiteral("(%1) ").arg(count) + app : app;
}

QString AwaitingReply::windowTitle() const {
    return titleFor(count());
}

void AwaitingReply::report(QObject* list, int count) {
    const int before = this->count();
    bool known = false;
    for (Entry& e : m_lists) {
        if (e.list == list) {
            e.count = count;
            known = true;
        }
    }
    if (!known) {
        m_lists.removeIf([](const Entry& e) { return e.list.isNull(); });
        m_lists.append({list, count});
    }
    if (this->count() != before)
        Q_EMIT countChanged();
}

void AwaitingReply::withdraw(QObject* list) {
    const int before = count();
    m_lists.removeIf([list](const Entry& e) { return e.list.isNull() || e.list == list; });
    if (count() != before)
        Q_EMIT countChanged();
}
