#pragma once

#include <QList>
#include <QString>

// The quick switcher's matching: which loaded chats a typed name finds, best first.
namespace rules {

struct SwitchCandidate {
    QString key;        // one entry per chat: the account and the chat id
    QString title;      // the chat's title as the lists show it
    QString name;       // the other party's name
    QString account;    // the account's name
    qint64 lastCreated; // the last message's time: newer first among equals
};

// The candidates that hold every word of the query in their title, the other party's name
// or the account's name (case and "ё" folded), as indexes, best first:
// the title or name starting with the whole query, then those where every word starts a word,
// then the rest; newest first within each, then by title. A chat met twice (two lists) counts
// once, its newest entry. An empty query gives every chat, newest first. At most `limit`.
QList<int> switchMatches(const QList<SwitchCandidate>& candidates, const QString& query, int limit);

} // namespace rules
