#include "shop_badges.h"

#include "services/reply_tracker.h"

#include <QJSEngine>

ShopBadges::ShopBadges() {
    connect(&ReplyTracker::instance(), &ReplyTracker::changed, this, [this] {
        ++m_revision;
        Q_EMIT changed();
    });
}

ShopBadges& ShopBadges::instance() {
    static auto* badges = new ShopBadges();
    return *badges;
}

ShopBadges* ShopBadges::create(QQmlEngine*, QJSEngine*) {
    ShopBadges* self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

AccountRegistry* ShopBadges::shops() {
    if (m_between) {
        return nullptr;
    }
    AccountRegistry* registry = &AccountRegistry::instance();
    if (registry != m_followed) {
        m_followed = registry;
        QJSEngine::setObjectOwnership(registry, QJSEngine::CppOwnership);
        connect(registry, &QObject::destroyed, this, [this] {
            // The views let go of it at once; they are given its successor once it is made.
            // Its successor may stand at the same address, where a view taking it straight
            // away would see no change and keep its emptied list.
            m_between = true;
            Q_EMIT shopsChanged();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_between = false;
                    Q_EMIT shopsChanged();
                },
                Qt::QueuedConnection);
        });
    }
    return registry;
}

namespace {
ReplyTracker::AccountCount countsOf(const QString& clientId) {
    const QList<ReplyTracker::AccountCount> counts = ReplyTracker::instance().perAccount();
    for (const ReplyTracker::AccountCount& c : counts) {
        if (c.clientId == clientId) {
            return c;
        }
    }
    return {};
}
} // namespace

int ShopBadges::awaiting(const QString& clientId) const {
    return countsOf(clientId).awaiting;
}

int ShopBadges::unread(const QString& clientId) const {
    return countsOf(clientId).count;
}
