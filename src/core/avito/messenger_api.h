#pragma once

#include "messenger_types.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The marketplace messenger: chat pages, history, sending, marking read. One module for
// every caller; each caller passes its own paging and gets its own failure behaviour:
//
//   chat list:   co_await avito::fetchChats(token, userId, avito::ChatPaging::chatList());
//   statistics:  co_await avito::fetchChats(token, userId, avito::ChatPaging::statistics());
//   all-chats:   co_await avito::fetchChatsPage(token, userId, page);   // one page per call
//   monitor:     co_await avito::fetchChatsQuietly(token, userId);      // never throws
//   chat screen: fetchMessages(), sendTextMessage(), markChatRead()
//
// userId is the own profile's id as text (avito::userIdOf). Path segments are
// percent-encoded, so ids taken from answers cannot change the address.
namespace avito {

// The peer pages chats by limit and offset; offsets above 1000 are refused.
inline constexpr int kChatsPageSize = 100;
inline constexpr int kChatsMaxOffset = 1000;
// Listing chats and user-to-user chats; the peer's default would hide the latter.
inline constexpr const char* kChatTypes = "u2i,u2u";

// How a paging caller reads an account's chats: page after page of 100, stopping on a
// short or empty page, an answer other than 200, its page limit, or the offset bound.
struct ChatPaging {
    enum class Caller { ChatList, Statistics };
    Caller caller = Caller::ChatList;
    int pageLimit = 20;
    // The first page must be a list of chats: an answer other than 200 or without a list
    // throws, so a refusal never reads as an account without chats.
    bool strictFirstPage = false;
    // Requests kept in flight once the first page came full. Pages are still read, logged
    // and judged in order, so the outcome and the console are those of asking one after
    // another: pages asked beyond a short or failed one are dropped unseen. 1: one at a time.
    int inFlight = 1;
    // Each page's chats as soon as it and every page before it are read, in order (page
    // from 1; a session retried from its start begins again at 1). The chats handed here
    // are not kept in ChatPages::chats.
    std::function<void(int page, QList<ChatObject>&& chats)> onPage;

    static ChatPaging chatList() { return {Caller::ChatList, 20, false}; }
    static ChatPaging statistics() { return {Caller::Statistics, 10, false}; }
};

struct ChatPages {
    QList<ChatObject> chats; // without the pages handed to ChatPaging::onPage
    bool bounded = false;    // more chats exist than the peer lets be read
    int loaded = 0;          // every chat read, handed on or kept
};

// The `chats` of a chats answer body (absent, null or not a list: none). Throws Exception
// when the body is not UTF-8 JSON or not an object. The records share one arena that
// lives as long as any of them.
// hasList, when given, tells whether the answer had a `chats` list at all.
QList<ChatObject> chatsFromAnswer(QByteArrayView body, bool* hasList = nullptr);

// Page p (from 1) asks offset (p-1)*perPage. Pages past the offset bound are never asked.
QString chatsPageUrl(const QString& userId, int page, int perPage = kChatsPageSize);

// The pages in order, each in the answer's order. An answer other than 200 ends paging
// with what was gathered (logged, no error), except a refused token (401/403) on any page,
// which throws http::Refused so the whole read is made again with a new token. A transport or decoding
// failure throws Exception and the gathered chats are dropped.
QCoro::Task<QList<ChatObject>> fetchChats(QString token, QString userId, ChatPaging paging);
// The same, telling also whether the offset bound cut the list short.
QCoro::Task<ChatPages> fetchChatPages(QString token, QString userId, ChatPaging paging);

struct ChatsPage {
    QList<ChatObject> chats;
    // Whether the account may have a further page: the page was full and the next one is
    // within the offset bound. Absent when the answer was not 200: leave the mark as it was.
    std::optional<bool> hasMore;
};

// One page for the all-chats screen. Non-200 is logged and gives an empty page without a
// mark (401/403 throws http::Refused); transport and decoding failures throw. perPage must be within the
// peer's 1..100.
QCoro::Task<ChatsPage> fetchChatsPage(QString token, QString userId, int page, int perPage = kChatsPageSize);

// The monitor's first page. Never throws: any failure gives an empty list (a transport or
// decoding error is logged as "❌ Ошибка получения чатов: ..."). When status is given it
// receives the answer's HTTP status, 0 when none came (so a refused token can be renewed);
// the caller must await the call while status lives.
QCoro::Task<QList<ChatObject>> fetchChatsQuietly(QString token, QString userId, int* status = nullptr);

// The history, in the answer's order (callers sort). Accepts {"messages":[...]},
// {"data":[...]}, {"result":[...]} and a root array, tested in that order. Throws
// Exception("Все эндпоинты для истории сообщений недоступны") when no endpoint gave one.
QCoro::Task<QList<MessageObject>> fetchMessages(QString token, QString userId, QString chatId);
// The messages of one history answer body, in those shapes and that order; none when the
// answer has none of them. Throws Exception when the body is not UTF-8 JSON.
std::optional<QList<MessageObject>> messagesFromAnswer(QByteArrayView body);

// What became of a text sent to a chat.
enum class SendOutcome {
    Sent,    // the peer accepted it (200 or 201)
    Failed,  // the peer refused it or it never left: sending it again is safe
    Unknown, // it went out but no clear answer came (time-out, broken connection, 5xx):
             // look at the history before sending it again
};

struct SendResult {
    SendOutcome outcome = SendOutcome::Failed;
    MessageObject message; // Sent: the peer's stored message when it answered one, else empty
    QString error;         // otherwise: why, as a user should read it (the peer's own message
                           // for a refusal, the connection's failure text otherwise)
    int status = 0;        // the last answer's HTTP status, 0 when none came
    bool offline = false;  // Failed without reaching the peer (no connection): safe to send later
};

// Sends a text once: to v1, and to v2 only when v1 answers that the endpoint does not exist
// (404 or 405); 200 or 201 is success. Never throws. A text longer than kMaxMessageLength
// is Failed without asking.
QCoro::Task<SendResult> sendTextMessageWithOutcome(QString token, QString userId, QString chatId,
                                                   QString text);

// The same send for callers that only tell success from failure: gives the peer's answer
// when it is a JSON object (the stored message: id, created...), else an empty object.
// Throws Exception("Не удалось отправить сообщение через API") when the send was not
// Sent, and throws without asking when the text is longer than kMaxMessageLength.
QCoro::Task<MessageObject> sendTextMessage(QString token, QString userId, QString chatId, QString text);

// Whether a history holds an own ("out") message with this text (both trimmed) created at
// or after sentAfter (Unix seconds): how a send whose outcome was Unknown is settled.
// Pass the time the send began minus a margin for the difference between the clocks.
bool historyContainsSentText(const QList<MessageObject>& messages, const QString& text, qint64 sentAfter);
// Whether a history holds an own picture created at or after sentAfter: how an unknown
// picture send is settled (the history does not name the uploaded image).
bool historyContainsSentImage(const QList<MessageObject>& messages, qint64 sentAfter);

// Marks the chat read on the marketplace. Never throws; a failure is only logged.
QCoro::Task<bool> markChatRead(QString token, QString userId, QString chatId);

} // namespace avito
