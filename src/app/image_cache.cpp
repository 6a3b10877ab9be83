/*
 * Gives the QML engine network access managers whose GET requests prefer the cache. Each manager
 * gets its own QNetworkDiskCache in the factory's folder, bounded to kMaxBytes.
 */
#include "image_cache.h"

#include "core/preferences_store.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QStandardPaths>

namespace {

// Every picture is asked from the cache first, whatever its age.
class CachedFirst : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* body) override {
        // Only GET requests are changed; other operations go out exactly as they were asked.
        if (op != GetOperation)
            return QNetworkAccessManager::createRequest(op, request, body);
        QNetworkRequest cached(request);
        // PreferCache serves a cached copy even when it is stale, and goes to the network only
        // when no copy exists.
        cached.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        return QNetworkAccessManager::createRequest(op, cached, body);
    }
};

} // namespace

QNetworkAccessManager* ImageCacheFactory::create(QObject* parent) {
    auto* access = new CachedFirst(parent);
    // The cache is parented to its manager, so it is deleted together with it.
    auto* cache = new QNetworkDiskCache(access);
    cache->setCacheDirectory(m_folder);
    cache->setMaximumCacheSize(kMaxBytes);
    access->setCache(cache);
    return access;
}

QString ImageCacheFactory::defaultFolder() {
    const QString settings = preferences::folder();
    // A preferences folder "/p" gives "/p/image-cache"; an empty one falls back to the platform
    // cache location.
    if (!settings.isEmpty())
        return settings + QStringLiteral("/image-cache");
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}
