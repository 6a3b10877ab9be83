#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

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
    // Stores a draft (a new one gets its draftId); gives its draftId. Throws Exception when
    // the folder or file cannot be written.
    QString save(const QString& clientId, QVariantMap draft);
    bool remove(const QString& clientId, const QString& draftId);
    // Copies a picture into the account's drafts folder; gives the copy's file address.
    // Throws Exception when it cannot be read or written.
    QString copyPhoto(const QString& clientId, const QString& localFile);

    // The marketplace's autoload format: <Ads formatVersion="3" target="Avito.ru"> with one
    // <Ad> per draft.
    QByteArray feed(const QString& clientId) const;
    // Writes the feed; throws Exception with a readable text on failure.
    void exportFeed(const QString& clientId, const QString& path) const;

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
    void write(const QString& clientId, const QVariantList& drafts);
};
