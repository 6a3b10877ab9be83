/*
 * Carries a decoded chat record through router arguments as a QVariant and recovers it. A value
 * holding the record type is unwrapped directly, text or a map goes through JSON decoding, and
 * anything else gives no record.
 */
#include "chat_record.h"

#include "core/json/json_util.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace chatRecord {

QVariant toVariant(const avito::ChatObject& chat) {
    return QVariant::fromValue(chat);
}

std::optional<avito::ChatObject> fromVariant(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<avito::ChatObject>())
        return value.value<avito::ChatObject>();
    QByteArray text;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        text = value.toByteArray();
    else if (value.typeId() == QMetaType::QVariantMap)
        text = QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact);
    if (text.isEmpty())
        return std::nullopt;
    try {
        return json::decodeObject(text);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace chatRecord
