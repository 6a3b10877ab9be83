#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

// Pictures the interface loads (listing photos, avatars, pictures in conversations) are kept
// in a bounded disk cache and read from it first: their addresses never change content, so a
// picture seen once shows again without the network.
class ImageCacheFactory : public QQmlNetworkAccessManagerFactory {
public:
    // The cache's size bound: the oldest pictures go first beyond it.
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;

    explicit ImageCacheFactory(QString folder) : m_folder(std::move(folder)) {}
    QNetworkAccessManager* create(QObject* parent) override;

    // The settings folder's "image-cache" when one is given, else the user's cache folder.
    static QString defaultFolder();

private:
    QString m_folder;
};
