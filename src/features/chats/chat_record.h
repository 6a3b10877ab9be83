#pragma once

#include "core/avito/messenger_types.h"

#include <QMetaType>
#include <QVariant>

#include <optional>

// A chat record travels to the chat screen inside the router's arguments as it was
// decoded, without a round trip through text.
Q_DECLARE_METATYPE(avito::ChatObject)

namespace chatRecord {

QVariant toVariant(const avito::ChatObject& chat);
// The record itself, or one given as JSON text or as a map (openers that only have
// QML values); none for anything else.
std::optional<avito::ChatObject> fromVariant(const QVariant& value);

} // namespace chatRecord
