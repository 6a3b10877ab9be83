#pragma once

#include "chat_store.h"

#include <QJsonObject>
#include <QList>

namespace sandbox {

// How many chats a seeded seller has: Мария 37, Алексей 1300, the others none.
int seededChatCount(qint64 sellerId);

// `count` conversations of the seller, newest first: the newest a few minutes before
// nowSecs, the oldest months back. The seller's id seeds the generator, so the same
// seller and count give the same chats, ids and texts (times move with nowSecs).
//
// Every run of 14 chats holds each kind the client must show: an unread text with emoji,
// a picture, a seller's answer (read), a link-only text, a shared listing, a user-to-user
// chat without a listing, a voice message, a missed call, a deleted message, a location,
// a link message, an incoming message already read, a system message and a long talk.
QList<SandboxChat> generateChats(const QJsonObject& sellerProfile, int count, qint64 nowSecs);

// 32 hex digits, as the marketplace writes message ids.
QString newMessageId();

} // namespace sandbox
