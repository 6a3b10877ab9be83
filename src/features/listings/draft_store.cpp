/*
 * Keeps each account's drafts as a JSON array in one file, under a folder named from a hash of the
 * client id, and builds the marketplace autoload XML from that list. read tells a missing file (an
 * empty list) from one that cannot be parsed (nothing). save and remove rewrite the whole list
 * through write, then hand the photos of the replaced or removed drafts to dropPhotos, which
 * deletes only copies in the account's photos folder that no remaining draft still shows.
 * copyPhoto fills that folder, and feed and exportFeed walk the list in stored order.
 */
#include "draft_store.h"

#include "core/exception.h"
#include "core/preferences_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamWriter>

// A function-local static: built on the first call and shared by every caller after it; the
// constructor is private, so this is the only instance.
DraftStore& DraftStore::instance() {
    static DraftStore store;
    return store;
}

QString DraftStore::root() const {
    // A configured settings folder holds "quillo.ini" in the INI format; the native store
    // has its own place, so drafts then go to the per-user data folder.
    const QSettings* store = preferences::openNow();
    // The preferences store is asked on every call, so a change of store moves where later reads
    // and writes of drafts go.
    if (store->format() == QSettings::IniFormat)
        return QFileInfo(store->fileName()).absolutePath() + QStringLiteral("/drafts");
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/drafts");
}

// The hex SHA-256 is 64 characters; only the first 24 are kept. The same client id always maps to
// the same folder, so drafts are found again after a restart.
QString DraftStore::folderOf(const QString& clientId) const {
    // A client id is the user's text: its hash names the folder, so it cannot leave root.
    const QByteArray hash =
        QCryptographicHash::hash(clientId.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return root() + QLatin1Char('/') + QString::fromLatin1(hash);
}

namespace {

// A draft without "images" gives an empty list; an image entry without "url" gives an empty
// string, which no later check treats as a public address.
QStringList photosOf(const QVariantMap& draft) {
    QStringList out;
    for (const QVariant& image : draft.value(QStringLiteral("images")).toList())
        out << image.toMap().value(QStringLiteral("url")).toString();
    return out;
}

// A missing or non-numeric id reads as 0; every caller tests for a value above 0, so 0 means a
// draft of a new listing.
qint64 listingIdOf(const QVariantMap& draft) {
    return draft.value(QStringLiteral("id")).toLongLong();
}

// Text the autoload file can carry: no control characters (XML 1.0 forbids most of them and
// the marketplace would refuse the file); a one-line field turns line breaks into blanks.
QString feedText(const QString& text, bool multiline) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Example: "Sofa\n\tgood" as one line becomes "Sofa  good", which simplified() turns into
        // "Sofa good"; as multiline text the line break stays and the tab becomes a blank.
        if (u == u'\n' || u == u'\r' || u == u'\t') {
            out += multiline && u != u'\t' ? c : QChar(u' ');
            continue;
        }
        // Drops C0 controls other than the three above, DEL and the C1 range, and the two
        // noncharacters; surrogate halves pass, so characters beyond the BMP survive as pairs.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    if (!multiline)
        out = out.simplified();
    return out;
}

// A file address has an empty host and the "file" scheme, so a local photo copy never counts as
// public.
bool isPublicAddress(const QString& address) {
    const QUrl url(address);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

QString DraftStore::fileOf(const QString& clientId) const {
    return folderOf(clientId) + QStringLiteral("/drafts.json");
}

// Three outcomes: no file gives an empty list, an unopenable file or anything other than a JSON
// array gives nothing, otherwise the parsed list.
std::optional<QVariantList> DraftStore::read(const QString& clientId) const {
    QFile file(fileOf(clientId));
    if (!file.exists())
        return QVariantList();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array().toVariantList();
}

QVariantList DraftStore::drafts(const QString& clientId) const {
    return read(clientId).value_or(QVariantList());
}

// Ids of 0 or below return nothing at once, so a draft of a new listing (id 0) is never matched.
QVariantMap DraftStore::draftOfListing(const QString& clientId, qint64 itemId) const {
    if (itemId <= 0)
        return {};
    for (const QVariant& v : drafts(clientId)) {
        if (listingIdOf(v.toMap()) == itemId)
            return v.toMap();
    }
    return {};
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves the previous drafts file whole; the signal fires only after a successful commit.
void DraftStore::write(const QString& clientId, const QVariantList& drafts) {
    const QString folder = folderOf(clientId);
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Не удалось создать папку черновиков: ") + folder);
    QSaveFile file(fileOf(clientId));
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Не удалось сохранить черновик: ") + file.errorString());
    file.write(QJsonDocument(QJsonArray::fromVariantList(drafts)).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw Exception(QStringLiteral("Не удалось сохранить черновик: ") + file.errorString());
    Q_EMIT draftsChanged(clientId);
}

QString DraftStore::save(const QString& clientId, QVariantMap draft) {
    std::optional<QVariantList> stored = read(clientId);
    if (!stored) {
        // Never replaced by a file of the new draft alone: the old one is kept for the seller.
        const QString original = fileOf(clientId);
        // The timestamp is to the second; if that name is already taken the rename fails and save
        // throws without touching either file.
        const QString aside = original + QStringLiteral(".unreadable-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(original, aside))
            throw Exception(QStringLiteral("Файл черновиков не читается, и отложить его не удалось: ") +
                            original);
        m_notice = QStringLiteral("Прежний файл черновиков не читался; он сохранён как ") + aside;
        stored = QVariantList();
    }
    QVariantList all = std::move(*stored);
    QString draftId = draft.value(QStringLiteral("draftId")).toString();
    const qint64 listingId = listingIdOf(draft);
    // A listing has one draft at most: its earlier one is replaced.
    if (draftId.isEmpty() && listingId > 0) {
        for (const QVariant& v : std::as_const(all)) {
            if (listingIdOf(v.toMap()) == listingId)
                draftId = v.toMap().value(QStringLiteral("draftId")).toString();
        }
    }
    if (draftId.isEmpty())
        draftId = QStringLiteral("draft-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    draft.insert(QStringLiteral("draftId"), draftId);
    draft.insert(QStringLiteral("draft"), true);
    QStringList replacedPhotos;
    bool replaced = false;
    // Every stored entry with this draftId is replaced, and the photos it held are gathered for
    // cleanup.
    for (QVariant& v : all) {
        if (v.toMap().value(QStringLiteral("draftId")).toString() == draftId) {
            replacedPhotos += photosOf(v.toMap());
            v = draft;
            replaced = true;
        }
    }
    // A new draft goes to the front, which feed relies on when it keeps only the first draft of a
    // listing.
    if (!replaced)
        all.prepend(draft);
    write(clientId, all);
    // Runs after the write, so if write throws no photo is deleted; photos the new draft still
    // lists stay, because they are shown in all.
    dropPhotos(clientId, replacedPhotos, all);
    return draftId;
}

bool DraftStore::remove(const QString& clientId, const QString& draftId) {
    // drafts() gives an empty list for an unreadable file, so then nothing matches, remove returns
    // false and the file is not rewritten.
    QVariantList all = drafts(clientId);
    QStringList photos;
    const qsizetype before = all.size();
    all.removeIf([&](const QVariant& v) {
        if (v.toMap().value(QStringLiteral("draftId")).toString() != draftId)
            return false;
        photos += photosOf(v.toMap());
        return true;
    });
    if (all.size() == before)
        return false;
    write(clientId, all);
    dropPhotos(clientId, photos, all);
    return true;
}

void DraftStore::dropUnusedPhotos(const QString& clientId, const QStringList& photos) {
    // With an unreadable file nothing is deleted, since no one can tell which photos a stored
    // draft still shows.
    if (const std::optional<QVariantList> stored = read(clientId))
        dropPhotos(clientId, photos, *stored);
}

void DraftStore::dropPhotos(const QString& clientId, const QStringList& photos,
                            const QVariantList& kept) const {
    QSet<QString> shown;
    for (const QVariant& v : kept) {
        for (const QString& photo : photosOf(v.toMap()))
            shown.insert(photo);
    }
    const QString folder =
        QDir(folderOf(clientId) + QStringLiteral("/photos")).absolutePath() + QLatin1Char('/');
    for (const QString& photo : photos) {
        const QUrl url(photo);
        // Only the program's own copies; a picture elsewhere is the seller's.
        if (shown.contains(photo) || !url.isLocalFile())
            continue;
        const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (path.startsWith(folder))
            QFile::remove(path);
    }
}

QString DraftStore::copyPhoto(const QString& clientId, const QString& localFile) {
    const QString folder = folderOf(clientId) + QStringLiteral("/photos");
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Не удалось создать папку черновиков: ") + folder);
    const QFileInfo source(localFile);
    // Each copy gets a fresh UUID name plus the lower-cased suffix, so adding the same picture
    // twice makes two copies, and a file without a suffix gets a name ending in a dot.
    const QString target = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                           QLatin1Char('.') + source.suffix().toLower();
    if (!QFile::copy(localFile, target))
        throw Exception(QStringLiteral("Не удалось скопировать фото: ") + source.fileName());
    // A file address is returned, the form dropPhotos and photosOf compare against and
    // isPublicAddress rejects.
    return QUrl::fromLocalFile(target).toString();
}

DraftStore::Feed DraftStore::feed(const QString& clientId) const {
    Feed result;
    QXmlStreamWriter xml(&result.xml);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Ads"));
    xml.writeAttribute(QStringLiteral("formatVersion"), QStringLiteral("3"));
    xml.writeAttribute(QStringLiteral("target"), QStringLiteral("Avito.ru"));
    // Remembers the listing ids already written; drafts of new listings (id 0) are never skipped.
    QSet<qint64> listings;
    for (const QVariant& v : drafts(clientId)) {
        const QVariantMap d = v.toMap();
        const qint64 itemId = listingIdOf(d);
        // One entry per listing: the newest draft of it (drafts are kept newest first).
        if (itemId > 0) {
            if (listings.contains(itemId))
                continue;
            listings.insert(itemId);
        }
        // ads counts the Ad elements written, so skipped duplicates of a listing are not counted.
        ++result.ads;
        xml.writeStartElement(QStringLiteral("Ad"));
        const QString autoloadId = d.value(QStringLiteral("autoloadId")).toString();
        xml.writeTextElement(
            QStringLiteral("Id"),
            feedText(autoloadId.isEmpty() ? d.value(QStringLiteral("draftId")).toString() : autoloadId,
                     false));
        if (itemId > 0)
            xml.writeTextElement(QStringLiteral("AvitoId"), QString::number(itemId));
        const QString title = feedText(d.value(QStringLiteral("title")).toString(), false);
        xml.writeTextElement(QStringLiteral("Title"), title);
        xml.writeTextElement(QStringLiteral("Description"),
                             feedText(d.value(QStringLiteral("description")).toString(), true));
        // A draft without price.value writes 0.
        xml.writeTextElement(
            QStringLiteral("Price"),
            QString::number(
                d.value(QStringLiteral("price")).toMap().value(QStringLiteral("value")).toLongLong()));
        xml.writeTextElement(
            QStringLiteral("Category"),
            feedText(d.value(QStringLiteral("category")).toMap().value(QStringLiteral("name")).toString(),
                     false));
        xml.writeTextElement(
            QStringLiteral("Address"),
            feedText(d.value(QStringLiteral("location")).toMap().value(QStringLiteral("name")).toString(),
                     false));
        xml.writeTextElement(QStringLiteral("Condition"),
                             feedText(d.value(QStringLiteral("conditionName")).toString(), false));
        QStringList publicPhotos;
        bool localOnly = false;
        for (const QString& photo : photosOf(d)) {
            if (isPublicAddress(photo))
                publicPhotos << photo;
            else
                localOnly = true;
        }
        // The marketplace fetches photos by address: one on this computer it cannot reach.
        if (localOnly)
            result.needPublicPhotos << (title.isEmpty() ? QStringLiteral("Без названия") : title);
        // The Images element is left out when no photo has a public address.
        if (!publicPhotos.isEmpty()) {
            xml.writeStartElement(QStringLiteral("Images"));
            for (const QString& photo : publicPhotos) {
                xml.writeStartElement(QStringLiteral("Image"));
                xml.writeAttribute(QStringLiteral("url"), feedText(photo, false));
                xml.writeEndElement();
            }
            xml.writeEndElement(); // Images
        }
        xml.writeEndElement(); // Ad
    }
    xml.writeEndElement(); // Ads
    xml.writeEndDocument();
    return result;
}

DraftStore::Feed DraftStore::exportFeed(const QString& clientId, const QString& path) const {
    // The whole feed is built before the file is opened; QSaveFile leaves any existing file at
    // path untouched when the write or the commit fails.
    Feed made = feed(clientId);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Не удалось сохранить файл: ") + file.errorString());
    file.write(made.xml);
    if (!file.commit())
        throw Exception(QStringLiteral("Не удалось сохранить файл: ") + file.errorString());
    return made;
}
