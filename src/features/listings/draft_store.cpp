#include "draft_store.h"

#include "core/exception.h"
#include "core/preferences_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamWriter>

DraftStore& DraftStore::instance() {
    static DraftStore store;
    return store;
}

QString DraftStore::root() const {
    // A configured settings folder holds "quillo.ini" in the INI format; the native store
    // has its own place, so drafts then go to the per-user data folder.
    const QSettings* store = preferences::openNow();
    if (store->format() == QSettings::IniFormat)
        return QFileInfo(store->fileName()).absolutePath() + QStringLiteral("/drafts");
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/drafts");
}

QString DraftStore::folderOf(const QString& clientId) const {
    // A client id is the user's text: its hash names the folder, so it cannot leave root.
    const QByteArray hash =
        QCryptographicHash::hash(clientId.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return root() + QLatin1Char('/') + QString::fromLatin1(hash);
}

QVariantList DraftStore::drafts(const QString& clientId) const {
    QFile file(folderOf(clientId) + QStringLiteral("/drafts.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array().toVariantList();
}

void DraftStore::write(const QString& clientId, const QVariantList& drafts) {
    const QString folder = folderOf(clientId);
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Не удалось создать папку черновиков: ") + folder);
    QSaveFile file(folder + QStringLiteral("/drafts.json"));
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Не удалось сохранить черновик: ") + file.errorString());
    file.write(QJsonDocument(QJsonArray::fromVariantList(drafts)).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw Exception(QStringLiteral("Не удалось сохранить черновик: ") + file.errorString());
    Q_EMIT draftsChanged(clientId);
}

QString DraftStore::save(const QString& clientId, QVariantMap draft) {
    QVariantList all = drafts(clientId);
    QString draftId = draft.value(QStringLiteral("draftId")).toString();
    if (draftId.isEmpty())
        draftId = QStringLiteral("draft-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    draft.insert(QStringLiteral("draftId"), draftId);
    draft.insert(QStringLiteral("draft"), true);
    bool replaced = false;
    for (QVariant& v : all) {
        if (v.toMap().value(QStringLiteral("draftId")).toString() == draftId) {
            v = draft;
            replaced = true;
        }
    }
    if (!replaced)
        all.prepend(draft);
    write(clientId, all);
    return draftId;
}

bool DraftStore::remove(const QString& clientId, const QString& draftId) {
    QVariantList all = drafts(clientId);
    const qsizetype before = all.size();
    all.removeIf(
        [&](const QVariant& v) { return v.toMap().value(QStringLiteral("draftId")).toString() == draftId; });
    if (all.size() == before)
        return false;
    write(clientId, all);
    return true;
}

QString DraftStore::copyPhoto(const QString& clientId, const QString& localFile) {
    const QString folder = folderOf(clientId) + QStringLiteral("/photos");
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Не удалось создать папку черновиков: ") + folder);
    const QFileInfo source(localFile);
    const QString target = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                           QLatin1Char('.') + source.suffix().toLower();
    if (!QFile::copy(localFile, target))
        throw Exception(QStringLiteral("Не удалось скопировать фото: ") + source.fileName());
    return QUrl::fromLocalFile(target).toString();
}

QByteArray DraftStore::feed(const QString& clientId) const {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Ads"));
    xml.writeAttribute(QStringLiteral("formatVersion"), QStringLiteral("3"));
    xml.writeAttribute(QStringLiteral("target"), QStringLiteral("Avito.ru"));
    for (const QVariant& v : drafts(clientId)) {
        const QVariantMap d = v.toMap();
        xml.writeStartElement(QStringLiteral("Ad"));
        const qint64 itemId = d.value(QStringLiteral("id")).toLongLong();
        xml.writeTextElement(QStringLiteral("Id"), itemId > 0
                                                       ? QString::number(itemId)
                                                       : d.value(QStringLiteral("draftId")).toString());
        xml.writeTextElement(QStringLiteral("Title"), d.value(QStringLiteral("title")).toString());
        xml.writeTextElement(QStringLiteral("Description"),
                             d.value(QStringLiteral("description")).toString());
        xml.writeTextElement(
            QStringLiteral("Price"),
            QString::number(
                d.value(QStringLiteral("price")).toMap().value(QStringLiteral("value")).toLongLong()));
        xml.writeTextElement(
            QStringLiteral("Category"),
            d.value(QStringLiteral("category")).toMap().value(QStringLiteral("name")).toString());
        xml.writeTextElement(
            QStringLiteral("Address"),
            d.value(QStringLiteral("location")).toMap().value(QStringLiteral("name")).toString());
        xml.writeTextElement(QStringLiteral("Condition"),
                             d.value(QStringLiteral("conditionName")).toString());
        xml.writeStartElement(QStringLiteral("Images"));
        for (const QVariant& image : d.value(QStringLiteral("images")).toList()) {
            xml.writeStartElement(QStringLiteral("Image"));
            xml.writeAttribute(QStringLiteral("url"), image.toMap().value(QStringLiteral("url")).toString());
            xml.writeEndElement();
        }
        xml.writeEndElement(); // Images
        xml.writeEndElement(); // Ad
    }
    xml.writeEndElement(); // Ads
    xml.writeEndDocument();
    return out;
}

void DraftStore::exportFeed(const QString& clientId, const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Не удалось сохранить файл: ") + file.errorString());
    file.write(feed(clientId));
    if (!file.commit())
        throw Exception(QStringLiteral("Не удалось сохранить файл: ") + file.errorString());
}
