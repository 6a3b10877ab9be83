#pragma once

#include "chat_filter.h"
#include "chat_rules.h"
#include "chat_time.h"
#include "message_content.h"
#include "row_index.h"
#include "shared_chat.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// What list models hold. What filtering and ordering read is computed when a record is
// loaded, so searching never goes back to the JSON: the ids, the account, the last message's
// time and direction and the lower-cased search key. The texts only a card shows are made
// from the record when first asked for and kept in the row: a merge of ten accounts' pages
// makes a thousand rows of which a screenful is shown. Only the relative time label changes
// with the clock; refreshTimeLabels re-derives the labels made so far on a minute tick.
namespace rules {

class ChatRow {
public:
    ChatRow() = default;

    SharedChat chat;                     // the record, for opening the chat screen
    QString chatId;                      // chatOpenId: the id the chat is opened with
    std::optional<qint64> lastCreated;   // last message's `created`, for labels and filters
    bool unread = false;                 // isUnread, or read here: "Новое" badge, bold title
    bool awaiting = false;               // isAwaiting: the buyer wrote last ("Ждут ответа")
    QString lastMessageId;               // last message's `id`, for what was read here
    Variant variant = Variant::ChatList; // whose rules the shown texts follow
    QString ownUserId;                   // the account holder's id, for the shown texts
    QString accountName;                 // all-chats: `account_name`; empty elsewhere
    QString accountKey;                  // all-chats: `client_id`, the account the chat came through
    QString searchKey;                   // lower-cased title, last text, listing line (and account name)

    // The shown texts, made from the record on first use and kept (a changed record comes with
    // applyLastMessage, which drops them). Not for concurrent use.
    const QString& cardId() const { return shown().cardId; }                     // chatCardId
    const QString& title() const { return shown().title; }                       // getChatTitle
    const QString& interlocutorName() const { return shown().interlocutorName; } // the other party
    const QString& avatarUrl() const { return shown().avatarUrl; } // getChatAvatar; empty: the person icon
    const QString& lastMessageText() const { return shown().lastMessageText; } // getLastMessageText
    const QString& unreadBadge() const { return shown().unreadBadge; } // unreadCountBadge; empty: none
    const QString& productInfo() const { return shown().productInfo; } // getProductInfo; empty: none
    // getLastMessageTime at the last refresh (or at the row's making).
    const QString& timeLabel() const;

private:
    friend struct ChatRowMaker; // makes rows, and changes them as their record changes

    struct Shown {
        QString cardId;
        QString title;
        QString interlocutorName;
        QString avatarUrl;
        QString lastMessageText;
        QString unreadBadge;
        QString productInfo;
    };
    const Shown& shown() const;

    // Shared by copies of the row: they hold the same record, so the same texts.
    mutable std::shared_ptr<const Shown> m_shown;
    mutable std::optional<QString> m_timeLabel;
    qint64 m_labelSecs = 0; // the clock the time label is for
};

} // namespace rules

// Rows are moved as they are merged and as a list grows: their members (a shared pointer, Qt
// strings) can be moved as bytes.
Q_DECLARE_TYPEINFO(rules::ChatRow, Q_RELOCATABLE_TYPE);

namespace rules {

// variant: ChatList or AllChats. The all-chats search also finds a chat by `account_name`.
ChatRow makeChatRow(ChatObject chat, const QString& ownUserId, Variant variant, const QDateTime& now);
QList<ChatRow> makeChatRows(QList<ChatObject> chats, const QString& ownUserId, Variant variant,
                            const QDateTime& now);

// The chat got a new last message (a chat's `last_message` value): what follows from it is
// derived again. A whole chat, when the source read one, replaces the record as well.
void applyLastMessage(ChatRow& row, const boost::json::object& lastMessage, const ChatObject* chat,
                      Variant variant, const QDateTime& now);

// The inbox order: newest last message first (none counts as 0), then by chat id and
// account, so two loads of the same chats list them alike.
inline RowOrder rowOrder(const ChatRow& row) {
    return {row.lastCreated.value_or(0), row.chatId, row.accountKey};
}
bool newerFirst(const ChatRow& a, const ChatRow& b);
// The inbox sorted by how long the buyer has waited: the chats awaiting a reply first, the oldest such
// message first (one without a time last among them), then every other chat newest first. Ties go by chat id,
// then account.
bool waitingLongestFirst(const ChatRow& a, const ChatRow& b);
// Merges rows into rows already in that order. Rows of a chat already listed (same account
// and id, as when a chat moved to an earlier page between two reads) are dropped. Gives
// each old row's new index.
QList<int> mergeRows(QList<ChatRow>& rows, QList<ChatRow> added);

// Re-derives every time label; gives how many changed (0: nothing to redraw).
int refreshTimeLabels(QList<ChatRow>& rows, const QDateTime& now);

// q must already be lower-cased; an empty q matches every row.
bool rowMatches(const ChatRow& row, QStringView lowerQuery);
bool rowPasses(const ChatRow& row, ChatFilter filter, const DateBounds& bounds);

// The chat list's `_filterChats`: indexes of the rows that pass the filter and contain
// the search text, in row order. With `among` (indexes in row order), only those rows are
// tested: a longer search text can only narrow what a shorter one showed.
QList<int> filterRows(const QList<ChatRow>& rows, ChatFilter filter, const QString& searchText,
                      const QDateTime& now, const QList<int>* among = nullptr);

// One bubble of the chat screen.
struct MessageRow {
    MessageObject message;
    QString text;      // getMessageText (ChatScreen); "Фото" for a picture
    QString time;      // getMessageTime: "HH:mm" local
    bool mine = false; // isMyMessage: right, blue
    MessageKind kind = MessageKind::Other;
    QString imageUrl;             // the picture to show in the bubble, or empty
    std::optional<ItemCard> item; // a shared listing's card
};

MessageRow makeMessageRow(MessageObject message);

} // namespace rules
