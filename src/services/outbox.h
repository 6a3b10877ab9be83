#pragma once

#include "account_sessions.h"
#include "core/avito/messenger_api.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Text sends kept in the local store while they are on their way, so a send the program did
// not see through (closed, killed, or no clear answer) is settled at the next start: by reading
// the chat's history first, and going out once only when the history does not hold it.
namespace outbox {

// The peer's clock and this computer's may differ this much: a history is searched for a sent
// text from this long before the send began.
inline constexpr qint64 kClockMarginSecs = 120;

// One POST per message. A refusal of the token is thrown, so the session renews it and asks
// once more: the peer did not read a text it refused. Every other outcome is final.
QCoro::Task<avito::SendResult> sendTextOnce(Session s, QString chatId, QString text);

// Stored before the request goes; gives the entry's id (0: no store this run).
QCoro::Task<qint64> remember(QString clientId, QString chatId, QString text, qint64 createdSecs);
// A clear outcome ends the entry (a failure is shown on its bubble and retried from there); an
// unknown one stays until the history says more.
void settle(qint64 id, avito::SendOutcome outcome);
// At start: what earlier runs left. Gives how many texts went out now.
QCoro::Task<int> settleLeftovers();

} // namespace outbox
