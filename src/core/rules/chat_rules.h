#pragma once

#include "core/avito/messenger_types.h"

#include <QString>
#include <QVarLengthArray>

#include <optional>

// How a chat or a message is presented: title, names, avatars, texts, listing line, tests.
// Pure functions of the records. Several screens present the same thing differently; the
// Variant argument says whose rule applies:
//
//   rule          ChatList        AllChats        ChatScreen          Monitor        Statistics
//   title         with `title`    with `title`    (interlocutor/shop) without `title` -
//   avatar        list variant    all-chats var.  interlocutor avatar  -              -
//   text          list variant    all-chats var.  getMessageText      monitor var.   -
//   listing line  list variant    all-chats var.  chat-screen var.    -              as AllChats
//
// A variant not in a rule's column gets the ChatList form (ChatScreen text: its own).
// ownUserId is the account's own Avito user id as text: the account holder's entry in
// `users` is the one whose `id` equals it (empty: no entry is the holder's).
// The names follow the screens' operations without their leading "_" (`_getChatTitle`
// is getChatTitle). Chat time rules are in chat_time.h, content kinds in message_content.h.
namespace rules {

using avito::ChatObject;
using avito::MessageObject;

enum class Variant { ChatList, AllChats, ChatScreen, Monitor, Statistics };

// A rule's text before it is made: values read as text (detail::asText) and fixed texts, in
// order. The list rows put their search key together from these in one buffer, without
// making each text on its own; text() is the rule's answer.
class TextParts {
public:
    // Characters written into, before the key is made a text.
    using Buffer = QVarLengthArray<QChar, 512>;

    TextParts() = default;
    explicit TextParts(const boost::json::value& v) { add(v); }
    explicit TextParts(QString fixed) { add(std::move(fixed)); }
    void add(const boost::json::value& v) { m_parts.append(Part{&v, {}}); }
    void add(QString fixed) { m_parts.append(Part{nullptr, std::move(fixed)}); }

    QString text() const;
    void appendTo(Buffer& out) const;
    // text() lower-cased (lowerCased), appended without making it; false when only the
    // whole text's lower-casing can tell (see appendLowerCased).
    bool appendLowerCasedTo(Buffer& out) const;

private:
    struct Part {
        const boost::json::value* value; // read as text when set
        QString fixed;
    };
    QVarLengthArray<Part, 3> m_parts;
};

// The first named participant other than the account holder; then the listing's title;
// then (ChatList/AllChats) the chat's own `title`; then "Без названия".
QString getChatTitle(const ChatObject& chat, const QString& ownUserId, Variant variant);
TextParts chatTitleParts(const ChatObject& chat, const QString& ownUserId, Variant variant);

// Chat screen header: the first participant other than the holder, even when nameless
// ("Покупатель" then); "Покупатель" also for no chat (null) or no such participant.
QString getInterlocutorName(const ChatObject* chat, const QString& ownUserId);
// Chat screen's second header line: the holder's own name, else "Магазин".
QString getShopName(const ChatObject* chat, const QString& ownUserId);

// Monitor: the name of the participant whose id is the message's `author_id`; none when
// not found, nameless or empty.
std::optional<QString> getSenderName(const ChatObject& chat, const MessageObject& message);

// ChatList: the first other participant's avatar (64x64, 48x48, 36x36, default in `images`, else
// `default`), then the listing's 140x105 or 60x40 picture. AllChats: the holder skipped,
// the sizes read from `avatar` itself, then the listing's 140x105 or 120x80.
std::optional<QString> getChatAvatar(const ChatObject& chat, const QString& ownUserId, Variant variant);
// Beside the other party's bubbles: as the ChatList avatar, the holder skipped, no listing.
std::optional<QString> getInterlocutorAvatar(const ChatObject* chat, const QString& ownUserId);

// The list's last-message text from a chat's `last_message` value (null pointer or JSON
// null: missing). ChatList and AllChats variants; image, listing, location, voice, call
// and deleted messages get their short texts (see message_content.h).
QString getLastMessageText(const boost::json::value* lastMessage, Variant variant);
QString getLastMessageText(const ChatObject& chat, Variant variant);
TextParts lastMessageTextParts(const boost::json::value* lastMessage, Variant variant);

// A bubble's text (ChatScreen) or a notification body (Monitor, "Новое сообщение" as the
// fallback), with the same short texts for the typed kinds.
QString getMessageText(const MessageObject& message, Variant variant);

// The buyer wrote last ("ждут ответа"): the last message is incoming, read or not.
bool isAwaiting(const ChatObject& chat);
// A message says it was read by the account holder: `is_read` or `isRead` true, or a
// `read` time (the peer writes each of these forms).
bool hasReadMark(const boost::json::object& message);
// Unread ("Новое"): the last message is incoming and the peer does not say it was read.
// `unread_count` plays no part. What was read in this program is the lists' own to add.
bool isUnread(const ChatObject& chat);
bool isMyMessage(const MessageObject& message);

// ChatList: "title • price" (or `item.title`); AllChats/Statistics: the context step
// only; ChatScreen: "title - price (location)" for an "item" context. None otherwise.
std::optional<QString> getProductInfo(const ChatObject* chat, Variant variant);
std::optional<TextParts> productInfoParts(const ChatObject* chat, Variant variant);
std::optional<QString> getItemUrl(const ChatObject* chat);

// The id a chat is opened with: `id` as text, else `chat_id` as text, else "".
QString chatOpenId(const ChatObject& chat);
// What a card shows after "ID: ": `id` as text, or "N/A".
QString chatCardId(const ChatObject& chat);
// The red badge: `unread_count` as it comes when it is a number above 0.
std::optional<QString> unreadCountBadge(const ChatObject& chat);

} // namespace rules
