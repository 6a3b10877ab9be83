#pragma once

#include "core/avito/messenger_api.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Text sends kept in the local store while they are on their way, so a send the program did
// not see through (closed, killed, or no clear answer) is settled at the next start: by reading
// the chat's history first, and going out once only when the history does not hold it.
namespace outbox {

// Stored before the request goes; gives the entry's id (0: no store this run).
QCoro::Task<qint64> remember(QString clientId, QString chatId, QString text, qint64 createdSecs);
// A clear outcome ends the entry (a failure is shown on its bubble and retried from there); an
// unknown one stays until the history says more.
void settle(qint64 id, avito::SendOutcome outcome);
// At start: what earlier runs left. Gives how many texts went out now.
QCoro::Task<int> settleLeftovers();

} // namespace outbox
