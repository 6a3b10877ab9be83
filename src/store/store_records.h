#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <utility>

// What the local store keeps. Times are milliseconds since the epoch (UTC). Records ("record")
// are the marketplace's JSON as last read, compact UTF-8; the other fields are what lists and
// search need without decoding them. There is deliberately no field for a credential: the
// account is named by its client id and the marketplace's user id alone.
namespace store {

struct AccountKey {
    QString clientId;
    QString userId;
    bool operator==(const AccountKey&) const = default;
};

struct ChatRecord {
    QString chatId;
    std::int64_t updated = 0;
    std::int64_t lastMessageAt = 0;
    QString lastDirection; // "in" or "out", as the records say
    QString lastText;
    QString buyerName;
    QString listingTitle;
    QByteArray record;
    bool operator==(const ChatRecord&) const = default;
};

struct MessageRecord {
    QString messageId;
    QString chatId;
    std::int64_t created = 0;
    QString direction;
    QString type;
    QString text;
    QByteArray record;
    bool operator==(const MessageRecord&) const = default;
};

struct ReadMark {
    QString chatId;
    QString messageId;
    std::int64_t readAt = 0;
    bool operator==(const ReadMark&) const = default;
};

struct Draft {
    QString chatId;
    QString text;
    std::int64_t updated = 0;
    bool operator==(const Draft&) const = default;
};

struct QuickReply {
    QString title;
    QString text;
    bool operator==(const QuickReply&) const = default;
};

// A per-chat choice of the seller ("muted" = "1" ...).
struct ChatPreference {
    QString chatId;
    QString name;
    QString value;
    bool operator==(const ChatPreference&) const = default;
};

// Unknown: the send went out and no answer came; it is settled by reading the history before
// anything is sent again.
enum class OutboxState { Queued = 0, Sending = 1, Unknown = 2, Sent = 3, Failed = 4 };

struct OutboxEntry {
    std::int64_t localId = 0;
    AccountKey account;
    QString chatId;
    QString text;
    QString imagePath;
    OutboxState state = OutboxState::Queued;
    std::int64_t created = 0;
    QString messageId; // the marketplace's id once sent
    bool operator==(const OutboxEntry&) const = default;
};

struct SearchHit {
    enum class Kind { Chat, Message };
    Kind kind = Kind::Message;
    AccountKey account;
    QString chatId;
    QString messageId; // empty for a chat hit
    std::int64_t created = 0;
    // The text around the hit, and the hit's spans in it (start, length).
    QString snippet;
    QList<std::pair<int, int>> marks;
};

enum class Retention { All, Year, Days90 };

// When a message was written and by whom, without its text: what reply times are computed from.
struct MessageTime {
    QString chatId;
    std::int64_t created = 0;
    QString direction;
    bool operator==(const MessageTime&) const = default;
};

} // namespace store
