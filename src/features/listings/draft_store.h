#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>

// The seller's local drafts, per account, in the program's data folder: listings made in
// the editor (the marketplace has no way to create one) and edits it cannot apply. They
// survive restarts, carry copies of their photos, and leave as an autoload feed file.
//
// A draft is a listing record (title, description, price.value, category, location,
// condition, images[].url as file addresses) plus "draft": true, "draftId" and, for an
// edited listing, its "id".
class DraftStore : public QObject {
    Q_OBJECT
public:
    static DraftStore& instance();

    // "<preferences folder>/drafts" when one is configured (demo, tests, portable use),
    // else the per-user data folder's "drafts".
    QString root() const;

    QVariantList drafts(const QString& clientId) const;
    // The account's draft of this marketplace listing, if any.
    QVariantMap draftOfListing(const QString& clientId, qint64 itemId) const;
    // Stores a draft (a new one gets its draftId; a listing's draft replaces the one it
    // already has); gives its draftId. Throws Exception when the folder or file cannot be
    // written. A drafts file that cannot be read is never overwritten: it is kept aside
    // under another name first (takeNotice() then says where).
    QString save(const QString& clientId, QVariantMap draft);
    // Removes a draft and the photo copies no other draft shows. Throws Exception when the
    // file cannot be written.
    bool remove(const QString& clientId, const QString& draftId);
    // Removes photo copies of this account that no stored draft shows (an editor closed
    // without saving leaves its copies behind).
    void dropUnusedPhotos(const QString& clientId, const QStringList& photos);
    // What the last save had to do besides saving ("" when nothing); cleared by reading it.
    QString takeNotice() { return std::exchange(m_notice, QString()); }
    // Copies a picture into the account's drafts folder; gives the copy's file address.
    // Throws Exception when it cannot be read or written.
    QString copyPhoto(const QString& clientId, const QString& localFile);

    // The marketplace's autoload format: <Ads formatVersion="3" target="Avito.ru"> with one
    // <Ad> per listing. <Id> is the seller's own identifier (the listing's autoload id, else
    // the draft's stable one), never the marketplace's item id; an edited listing names that
    // in <AvitoId>. Photos are written only at public (http, https) addresses; control
    // characters are left out.
    struct Feed {
        QByteArray xml;
        int ads = 0;
        QStringList needPublicPhotos; // titles of drafts whose photos are on this computer only
    };
    Feed feed(const QString& clientId) const;
    // Writes the feed; throws Exception with a readable text on failure.
    Feed exportFeed(const QString& clientId, const QString& path) const;

    // A listing's price was changed on the marketplace: open lists show it without a reload.
    void notifyPriceChanged(const QString& clientId, qint64 itemId, qint64 price) {
        Q_EMIT priceChanged(clientId, itemId, price);
    }

Q_SIGNALS:
    void draftsChanged(const QString& clientId);
    void priceChanged(const QString& clientId, qint64 itemId, qint64 price);

private:
    DraftStore() = default;
    QString folderOf(const QString& clientId) const;
    QString fileOf(const QString& clientId) const;
    // The stored drafts; nothing when the file is there but cannot be read as a list.
    std::optional<QVariantList> read(const QString& clientId) const;
    void write(const QString& clientId, const QVariantList& drafts);
    // Deletes these photo copies (file addresses in the account's photos folder) unless a
    // draft of the list shows them.
    void dropPhotos(const QString& clientId, const QStringList& photos, const QVariantList& kept) const;

    QString m_notice;
};
