#pragma once

#include "core/avito/messenger_types.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

// What became of one chat: its new last message, in the shape of a chat's `last_message`
// (id, created, direction, content, ...), and the whole chat when the source read it.
struct ChatChange {
    QString clientId; // the account the chat was read through; "" when the source cannot tell
    QString chatId;
    QString messageId;
    avito::MessageObject lastMessage;
    std::optional<avito::ChatObject> chat;
    bool sentHere = false; // the seller's own message sent from this program (its bubble is shown)
    // Who told of it: polling, the relay, or this program sending (sentHere).
    enum class Source { Poll, Push, Sent };
    Source source = Source::Poll;
    QString ownUserId;  // Poll: the account's own user id (the chat title passes over its entry)
    QString chatTitle;  // Push: the chat's title and the sender's name as the relay gave them
    QString senderName; // ("" when it gave none)

    // The account matches, or the source could not name one.
    bool concerns(const QString& account, const QString& chat) const {
        return chatId == chat && (clientId.isEmpty() || clientId == account);
    }
};
Q_DECLARE_METATYPE(ChatChange)

// What was read in this program: the chat's messages up to this one. A newer message makes
// the chat unread again.
struct ReadMark {
    QString messageId; // the newest message read, "" when not known
    qint64 upTo = 0;   // messages created before this second were read too

    // A chat whose last message is this one (id and `created`, when known) stays read.
    bool covers(const QString& lastId, std::optional<qint64> lastCreated) const {
        return (!messageId.isEmpty() && lastId == messageId) || (lastCreated && *lastCreated < upTo);
    }
};

// The one place that tells open views of new messages: the monitor publishes what its
// polling finds, the push channel what the relay announces. Lists and the open
// conversation subscribe and update in place instead of reading everything again, and the
// announcer decides from it whether to notify. The same message may be published twice
// (once by each source); subscribers apply it once.
class ChatEvents : public QObject {
    Q_OBJECT
public:
    static ChatEvents& instance();

    void publish(const ChatChange& change);
    // A chat read whole by polling whose last message is new; ownUserId is the account's own.
    void publishChat(const QString& clientId, const avito::ChatObject& chat, const QString& ownUserId = {});
    // A message announced by the push channel: an incoming text, stamped with the time it came.
    void publishPushed(const QString& clientId, const QString& chatId, const QString& messageId,
                       const QString& text, const QString& chatTitle = {}, const QString& senderName = {});
    // A message the seller sent from here: every list shows it as the chat's last at once.
    void publishSent(const QString& clientId, const QString& chatId, const avito::MessageObject& message);
    // The chat was read here (its conversation shown, or marked read on the marketplace):
    // every list takes its unread mark off at once, and keeps it off until a newer message.
    void publishRead(const QString& clientId, const QString& chatId, const ReadMark& mark);
    // Whether the chat's last message (by id and `created`) was read here. clientId may be
    // "" when the caller cannot tell the account.
    bool readHere(const QString& clientId, const QString& chatId, const QString& lastId,
                  std::optional<qint64> lastCreated) const;
    // Tests start afresh.
    void forgetReads() { m_read.clear(); }

Q_SIGNALS:
    void chatChanged(const ChatChange& change);
    void chatRead(const QString& clientId, const QString& chatId);

private:
    using QObject::QObject;

    // "<client id>\n<chat id>" -> what was read.
    QHash<QString, ReadMark> m_read;
};
