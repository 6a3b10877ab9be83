#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// How fast the seller answers: first-reply times computed from an account's stored messages.
// The marketplace reports none of this per shop and per day, so it is worked out here.
//
// A wait starts at a buyer's message that opens a chat or follows the seller's last answer;
// more buyer messages before the answer belong to the same wait. It ends at the seller's next
// message. A seller message with no buyer message before it starts nothing.
namespace rules {

// One stored message, as much of it as the report needs.
struct TimedMessage {
    QString chatId;
    qint64 created = 0; // milliseconds since the epoch
    bool outgoing = false;
};

struct ResponseDay {
    QDate date;    // local date the waits started on; invalid for the whole period
    int waits = 0; // answered and still open
    int answered = 0;
    std::optional<qint64> medianMs; // of the answered waits; none when none was answered
    // Shares (0..1) answered within 15 minutes and within an hour, of the waits whose outcome
    // is known: an open wait younger than the limit may still make it and is left out.
    std::optional<double> within15;
    std::optional<double> within60;
};

struct OpenWait {
    QString chatId;
    qint64 since = 0;     // the buyer's first unanswered message
    qint64 waitingMs = 0; // until now
};

struct ResponseTimes {
    QList<ResponseDay> days; // newest day first; only days with waits
    ResponseDay total;       // the whole period
    QList<OpenWait> open;    // longest first
};

// `messages` ordered by chat, then time. Waits count when they start within [from, to) (ms);
// messages before `from` only say whether one was already open. Open waits are measured at
// `now`; at most `openLimit` of them are kept. `answeredElsewhere` holds, per chat, the time of
// the seller's latest message as the marketplace lists it: an answer the store has not seen yet
// (written from another device while this program was closed). A wait it ends is left out of
// every figure, its reply time being unknown, rather than shown as still open.
ResponseTimes responseTimes(const QList<TimedMessage>& messages, qint64 from, qint64 to, qint64 now,
                            int openLimit, const QHash<QString, qint64>& answeredElsewhere = {});

} // namespace rules
