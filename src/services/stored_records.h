#pragma once

#include "core/avito/messenger_types.h"
#include "store/store_records.h"

#include <QList>
#include <QString>

#include <optional>

// The local store's records and the marketplace's shapes, both ways: what is written for a chat
// or a message (the JSON as read plus the columns lists and search need), and what a stored
// record decodes back to. Pure functions on any thread: the start-up decodes the stored inbox
// off the interface thread.
namespace storedRecords {

store::ChatRecord chatRecord(const avito::ChatObject& chat, const QString& ownUserId);
store::MessageRecord messageRecord(const avito::MessageObject& message, const QString& chatId);

// A record that is not a JSON object (a damaged row, a record of a newer shape gone wrong)
// gives nothing: one unreadable record never hides the others, and the next load replaces it.
std::optional<boost::json::object> decode(QByteArrayView record);
QList<avito::ChatObject> decodeChats(const QList<store::ChatRecord>& records);
QList<avito::MessageObject> decodeMessages(const QList<store::MessageRecord>& records);

} // namespace storedRecords
