#pragma once

#include "messenger_api.h"
#include "transfer.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The messenger beyond text: pictures (upload, then send by id), voice files, deleting an
// own message and blocking a user. userId is the own profile's id as text.
namespace avito {

// A picture uploaded for a chat: the id to send it with, and its sizes' addresses.
struct UploadedImage {
    QString id;
    QString previewUrl; // the size that fits a bubble (640x480 first), "" when none
};
// uploadImages: one picture as multipart/form-data (field "uploadfile[]"). transfer, when
// given, is told the progress and may stop the upload. Throws Exception with a readable
// text when the peer refuses it or the answer names no image; TransportError when no
// answer came or the upload was stopped.
QCoro::Task<UploadedImage> uploadImage(QString token, QString userId, QByteArray data, QString fileName,
                                       QByteArray contentType, http::Transfer* transfer = nullptr);
// The id and sizes of an uploadImages answer body; none when it names no image.
std::optional<UploadedImage> uploadedImageFrom(QByteArrayView body);

// messages/image: sends an uploaded picture to the chat. Never throws; the outcome is that of
// a text (Unknown when it went out without a clear answer).
QCoro::Task<SendResult> sendImageMessage(QString token, QString userId, QString chatId, QString imageId);

// Deletes an own message (the peer keeps it in the history as "deleted"). Throws Exception
// with the peer's reason when it refuses, http::OutcomeUnknown when it went out without a
// clear answer.
QCoro::Task<> deleteMessage(QString token, QString userId, QString chatId, QString messageId);

// Adds a user to the account's blacklist (v2). Throws Exception with the peer's reason,
// http::OutcomeUnknown when it went out without a clear answer.
QCoro::Task<> blacklistUser(QString token, QString userId, qint64 blockedUserId,
                            std::optional<qint64> itemId);

// getVoiceFiles: the file address of each voice id that has one (valid for an hour).
// Throws Exception when the peer refuses.
QCoro::Task<QHash<QString, QString>> fetchVoiceFiles(QString token, QString userId, QStringList voiceIds);

} // namespace avito
