/*
 * Reads the seller's chats and their messages from the messenger endpoints, sends text, and marks
 * a chat as read. Answers are parsed into Boost.JSON trees, and each chat or message object is
 * moved out of its tree into ChatObject or MessageObject. fetchChatPages drives the paged read: it
 * requests pages by limit and offset, can keep several requests running ahead, and stops at a
 * short or empty page, at the caller's page limit, or at the peer's offset bound. Sending reports
 * whether the text was sent, failed, or has an unknown fate, and historyContainsSentText and
 * historyContainsSentImage check a history for an outgoing message created at or after a given
 * time.
 */
#include "messenger_api.h"

#include "auth_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "http.h"
#include "messenger_paths.h"

#include <QUrl>

#include <deque>

namespace avito {

using messenger_paths::accountPath;
using messenger_paths::chatPath;

namespace {

// How much of a history answer's body is logged for each attempt; failures are logged through
// console::cut with its own default length.
constexpr qsizetype kLoggedBodyChars = 200;

// The last page whose offset the peer still accepts.
int lastPageWithinOffset(int perPage) {
    // Page p has offset (p - 1) * perPage, so this is the highest page whose offset does not pass
    // kChatsMaxOffset. If the bound were 1000 with 100 per page, the result would be 11, and page
    // 11's offset of exactly 1000 is still accepted.
    return kChatsMaxOffset / perPage + 1;
}

QList<ChatObject> chatsOf(const http::Response& r) {
    return chatsFromAnswer(r.body);
}

QString tooLongText() {
    return QStringLiteral("Сообщение длиннее %1 символов").arg(kMaxMessageLength);
}

// Used only to log an unexpected history shape; every numeric kind (signed, unsigned, double)
// falls to the default and is reported as "number".
QString kindName(const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::object:
        return QStringLiteral("object");
    case boost::json::kind::array:
        return QStringLiteral("array");
    case boost::json::kind::string:
        return QStringLiteral("string");
    case boost::json::kind::bool_:
        return QStringLiteral("bool");
    case boost::json::kind::null:
        return QStringLiteral("null");
    default:
        return QStringLiteral("number");
    }
}

// Elements that are not objects are skipped. Objects are moved out, so the array holds moved-from
// values afterwards and must not be read again.
QList<MessageObject> messagesIn(boost::json::array& list) {
    QList<MessageObject> out;
    out.reserve(qsizetype(list.size()));
    for (boost::json::value& v : list) {
        if (v.is_object())
            out.append(std::move(v.get_object()));
    }
    return out;
}

// The shapes a history answer may take, in the order they are tested.
std::optional<QList<MessageObject>> historyFrom(boost::json::value& answer) {
    // The first of messages, data and result that holds an array wins, even an empty one. A key
    // whose value is not an array is passed over, and an object with none of these keys gives
    // nullopt.
    if (answer.is_object()) {
        boost::json::object& o = answer.get_object();
        for (const char* key : {"messages", "data", "result"}) {
            auto* v = o.if_contains(key);
            if (v && v->is_array()) {
                QList<MessageObject> list = messagesIn(v->get_array());
                console::line(
                    QStringLiteral("Найдено сообщений в %1: %2").arg(QLatin1String(key)).arg(list.size()));
                return list;
            }
        }
    } else if (answer.is_array()) {
        QList<MessageObject> list = messagesIn(answer.get_array());
        console::line(QStringLiteral("Найдено сообщений в корневом массиве: %1").arg(list.size()));
        return list;
    }
    console::line(QStringLiteral("Неожиданный формат ответа: ") + kindName(answer));
    return std::nullopt;
}

struct PageLines {
    QString asking, loaded, failed, total;
};

// Placeholders are filled positionally by fetchChatPages: asking takes (page, user), loaded takes
// (count, page), failed takes (page, status, body), and total takes (user, count).
PageLines linesFor(ChatPaging::Caller caller) {
    if (caller == ChatPaging::Caller::Statistics) {
        return {QStringLiteral("📄 Загружаем страницу %1 для статистики аккаунта %2"),
                QStringLiteral("✅ Загружено %1 чатов со страницы %2 для статистики"),
                QStringLiteral("❌ Ошибка загрузки страницы %1 для статистики: %2 - %3"),
                QStringLiteral("📊 Всего загружено чатов для статистики аккаунта %1: %2")};
    }
    return {QStringLiteral("📄 Загружаем страницу %1 для аккаунта %2"),
            QStringLiteral("✅ Загружено %1 чатов со страницы %2"),
            QStringLiteral("❌ Ошибка загрузки страницы %1: %2 - %3"),
            QStringLiteral("📊 Всего загружено чатов для аккаунта %1: %2")};
}

} // namespace

QList<ChatObject> chatsFromAnswer(QByteArrayView body, bool* hasList) {
    // One arena per page, kept alive by the records that came from it: a full page is
    // thousands of values, and one allocation each would cost more than the parse.
    boost::system::error_code ec;
    boost::json::value answer =
        boost::json::parse(std::string_view(body.data(), size_t(body.size())), ec,
                           boost::json::make_shared_resource<boost::json::monotonic_resource>());
    // This second decode runs only after the fast parse has failed, and serves to throw the shared
    // error text for a bad body.
    if (ec)
        answer = json::decode(body); // throws with the usual text (Boost checks UTF-8 itself)
    if (!answer.is_object())
        throw Exception(QStringLiteral("Ожидался JSON-объект"));
    QList<ChatObject> chats;
    auto* list = answer.get_object().if_contains("chats");
    // hasList lets a caller tell an answer with an empty "chats" array from one that lacks the
    // array. Both return an empty list.
    if (hasList)
        *hasList = list && list->is_array();
    if (!list || !list->is_array())
        return chats;
    chats.reserve(qsizetype(list->get_array().size()));
    for (boost::json::value& v : list->get_array()) {
        if (v.is_object())
            chats.append(std::move(v.get_object()));
    }
    return chats;
}

QString chatsPageUrl(const QString& userId, int page, int perPage) {
    // The offset is counted in chats, not pages: page 3 with 50 per page asks for offset 100.
    return apiUrl(accountPath(QStringLiteral("v2"), userId) +
                  QStringLiteral("/chats?limit=%1&offset=%2&chat_types=%3")
                      .arg(perPage)
                      .arg((page - 1) * perPage)
                      .arg(QLatin1String(kChatTypes)));
}

QCoro::Task<QList<ChatObject>> fetchChats(QString token, QString userId, ChatPaging paging) {
    // When paging.onPage is set, every page goes to the callback and pages.chats stays empty, so
    // this returns an empty list.
    ChatPages pages = co_await fetchChatPages(std::move(token), std::move(userId), paging);
    co_return std::move(pages.chats);
}

QCoro::Task<ChatPages> fetchChatPages(QString token, QString userId, ChatPaging paging) {
    const PageLines lines = linesFor(paging.caller);
    // The caller's page limit is capped by the offset bound. pages.bounded below then tells which
    // of the two stopped the read.
    const int lastPage = std::min(paging.pageLimit, lastPageWithinOffset(kChatsPageSize));
    ChatPages pages;
    // Pages already asked, the next one to read at the front. Tasks start at once; one
    // dropped while its request runs finishes on its own and its answer is discarded.
    std::deque<QCoro::Task<http::Response>> ahead;
    // Highest page requested so far. When nothing is queued ahead, the current page is requested
    // directly and becomes this value.
    int lastAsked = 1;
    for (int page = 1;; ++page) {
        console::line(lines.asking.arg(QString::number(page), userId));
        http::Response r;
        if (ahead.empty()) {
            lastAsked = page;
            // Requests are queued in increasing page order, so the front of `ahead` is always the
            // page this iteration expects.
            r = co_await http::get(chatsPageUrl(userId, page), http::bearer(token));
        } else {
            QCoro::Task<http::Response> next = std::move(ahead.front());
            ahead.pop_front();
            r = co_await std::move(next);
        }
        // Only page 1 can be strict. There a failed status or a missing "chats" array throws
        // instead of ending the read with nothing.
        const bool strict = paging.strictFirstPage && page == 1;
        if (r.status != 200) {
            console::line(lines.failed.arg(page).arg(r.status).arg(console::cut(r.bodyText())));
            // A refused token on any page: the whole read is made again with a new one
            // rather than shown cut short.
            if (strict || http::refusesToken(r.status))
                http::raiseFor(r);
            // Any other failed page ends the read and keeps the chats gathered so far. Queued
            // requests are dropped with `ahead`.
            break;
        }
        bool hasList = false;
        QList<ChatObject> chats = chatsFromAnswer(r.body, &hasList);
        if (strict && !hasList)
            throw Exception(QStringLiteral("Неожиданный формат ответа"));
        // An empty page ends the read. This happens when the previous page was full and the total
        // is an exact multiple of the page size.
        if (chats.isEmpty())
            break;
        const qsizetype count = chats.size();
        console::line(lines.loaded.arg(count).arg(page));
        pages.loaded += int(count);
        if (paging.onPage)
            paging.onPage(page, std::move(chats));
        else
            pages.chats.append(std::move(chats));
        if (count < kChatsPageSize)
            break;
        if (page >= lastPage) {
            // True only when the read stopped at the peer's offset bound, not at a smaller
            // paging.pageLimit.
            pages.bounded = page == lastPageWithinOffset(kChatsPageSize);
            // The chat list reads at most 1100 chats: 20 pages would pass the offset bound.
            if (paging.caller == ChatPaging::Caller::ChatList) {
                console::line(
                    QStringLiteral("⚠️ Загрузка ограничена %1 страницами (%2 "
                                   "чатов)")
                        .arg(lastPage)
                        .arg(lastPage * kChatsPageSize));
            }
            break;
        }
        // A full page: the account may have more, so keep the next ones coming.
        while (paging.inFlight > 1 && lastAsked < lastPage && int(ahead.size()) < paging.inFlight) {
            ++lastAsked;
            ahead.push_back(http::get(chatsPageUrl(userId, lastAsked), http::bearer(token)));
        }
    }
    console::line(lines.total.arg(userId, QString::number(pages.loaded)));
    co_return pages;
}

QCoro::Task<ChatsPage> fetchChatsPage(QString token, QString userId, int page, int perPage) {
    ChatsPage result;
    // A page outside 1 to the offset bound returns at once, without a request and with hasMore
    // false.
    if (page < 1 || page > lastPageWithinOffset(perPage)) {
        result.hasMore = false;
        co_return result;
    }
    console::line(
        QStringLiteral("📄 Загружаем страницу %1 чатов для аккаунта %2").arg(QString::number(page), userId));
    const http::Response r = co_await http::get(chatsPageUrl(userId, page, perPage), http::bearer(token));
    if (r.status != 200) {
        console::line(QStringLiteral("❌ Ошибка загрузки чатов для аккаунта %1: %2 - %3")
                          .arg(userId, QString::number(r.status), console::cut(r.bodyText())));
        // A refused token is for the session to renew, not an empty page.
        if (http::refusesToken(r.status))
            http::raiseFor(r);
        // Any other failure gives the page with no chats, logged only.
        co_return result;
    }
    result.chats = chatsOf(r);
    // A page can have more after it only when it came back full and is not the last page the
    // offset allows.
    result.hasMore = result.chats.size() == perPage && page < lastPageWithinOffset(perPage);
    console::line(QStringLiteral("✅ Загружено %1 чатов для аккаунта %2 (страница %3)")
                      .arg(QString::number(result.chats.size()), userId, QString::number(page)));
    co_return result;
}

// This never throws. status stays 0 when the request itself threw and otherwise takes the HTTP
// status. It sends no limit or offset, so the peer's default first page comes back. A 200 with a
// malformed body is caught here, so it returns an empty list with status 200.
QCoro::Task<QList<ChatObject>> fetchChatsQuietly(QString token, QString userId, int* status) {
    if (status)
        *status = 0;
    try {
        const http::Response r =
            co_await http::get(apiUrl(accountPath(QStringLiteral("v2"), userId) +
                                      QStringLiteral("/chats?chat_types=") + QLatin1String(kChatTypes)),
                               http::bearer(token));
        if (status)
            *status = r.status;
        if (r.status == 200)
            co_return chatsOf(r);
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка получения чатов: ") + currentErrorText());
    }
    co_return QList<ChatObject>{};
}

std::optional<QList<MessageObject>> messagesFromAnswer(QByteArrayView body) {
    // A body that is not JSON throws from json::decode. A JSON value of an unknown shape gives
    // nullopt.
    boost::json::value answer = json::decode(body);
    return historyFrom(answer);
}

QCoro::Task<QList<MessageObject>> fetchMessages(QString token, QString userId, QString chatId) {
    // One entry today; kept as a list so another endpoint can be tried after it.
    const QList<std::pair<QString, QByteArray>> endpoints = {
        {apiUrl(chatPath(QStringLiteral("v3"), userId, chatId) + QStringLiteral("/messages/")), "GET"},
    };
    // Records a token refusal from any endpoint, so that the final throw is http::Refused and the
    // session can renew the token. A later failure of another kind does not clear it.
    int refused = 0;
    for (const auto& [url, method] : endpoints) {
        console::line(QStringLiteral("Пробуем эндпоинт истории сообщений: %1 (%2)")
                          .arg(url, QString::fromLatin1(method)));
        try {
            http::Headers headers = http::bearer(token);
            headers += http::Headers{{"Accept", "application/json"},
                                     {"Content-Type", "application/json"},
                                     {"User-Agent", "Quillo/1.0"}};
            const http::Response r = co_await http::send(method, url, headers);
            console::line(QStringLiteral("Ответ %1: %2")
                              .arg(r.status)
                              .arg(console::cut(r.bodyText(), kLoggedBodyChars)));
            if (r.status != 200) {
                console::line(QStringLiteral("Ошибка %1: %2").arg(r.status).arg(console::cut(r.bodyText())));
                if (http::refusesToken(r.status))
                    refused = r.status;
                continue;
            }
            // An answer of unknown shape falls through to the next endpoint, just as a failed
            // status does.
            if (std::optional<QList<MessageObject>> list = messagesFromAnswer(r.body))
                co_return std::move(*list);
        } catch (...) {
            console::line(QStringLiteral("Исключение: ") + currentErrorText());
        }
    }
    if (refused)
        throw http::Refused(QStringLiteral("Все эндпоинты для истории сообщений недоступны"), refused);
    throw Exception(QStringLiteral("Все эндпоинты для истории сообщений недоступны"));
}

QCoro::Task<SendResult> sendTextMessageWithOutcome(QString token, QString userId, QString chatId,
                                                   QString text) {
    // An over-long text fails before any request, so it can never have gone out.
    if (!fitsMessageLimit(text))
        co_return SendResult{SendOutcome::Failed, {}, tooLongText(), 0};
    // The peer's body; the encoder writes non-ASCII as UTF-8, not as escapes.
    const QByteArray body = json::encode(boost::json::object{
        {"message", boost::json::object{{"text", json::toJson(text)}}},
        {"type", "text"},
    });
    SendResult result;
    // The peer is tried at v1 first. v2 is used only when v1 answers 404 or 405.
    for (const QString& version : {QStringLiteral("v1"), QStringLiteral("v2")}) {
        const QString url = apiUrl(chatPath(version, userId, chatId) + QStringLiteral("/messages"));
        console::line(QStringLiteral("Пробуем отправить сообщение: ") + url);
        http::Response r;
        try {
            http::Headers headers = http::bearer(token);
            headers += http::Headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
            r = co_await http::post(url, headers, body);
        } catch (const http::TransportError& e) {
            console::line(QStringLiteral("❌ Исключение при отправке: ") + e.displayText());
            // The status line had come: the peer has decided, only its answer was lost.
            if (e.status() == 200 || e.status() == 201) {
                console::line(QStringLiteral("✅ Сообщение отправлено успешно!"));
                co_return SendResult{SendOutcome::Sent, {}, {}, e.status()};
            }
            // Once the request went out, any result other than a 4xx refusal leaves the text
            // possibly stored. For example, a connection dropped before any status gives Unknown.
            // A request that never left gives Failed, and it is also offline when no status came.
            const bool refused = e.status() >= 400 && e.status() < 500;
            const SendOutcome outcome =
                e.requestSent() && !refused ? SendOutcome::Unknown : SendOutcome::Failed;
            const bool offline = !e.requestSent() && e.status() == 0;
            co_return SendResult{outcome, {}, e.message(), e.status(), offline};
        } catch (...) {
            // Nothing else is thrown by the request; should it be, the text may have gone.
            console::line(QStringLiteral("❌ Исключение при отправке: ") + currentErrorText());
            co_return SendResult{SendOutcome::Unknown, {}, currentErrorText(), 0};
        }
        console::line(QStringLiteral("Ответ отправки %1: %2").arg(r.status).arg(console::cut(r.bodyText())));
        if (r.status == 200 || r.status == 201) {
            console::line(QStringLiteral("✅ Сообщение отправлено успешно!"));
            result = SendResult{SendOutcome::Sent, {}, {}, r.status};
            try {
                // A body that is not an object leaves result.message empty but keeps the Sent
                // outcome.
                boost::json::value v = json::decode(r.body);
                if (v.is_object())
                    result.message = std::move(v.get_object());
            } catch (const Exception&) {
                // The answer is informative only; the message went out.
            }
            co_return result;
        }
        console::line(
            QStringLiteral("❌ Ошибка отправки: %1 - %2").arg(r.status).arg(console::cut(r.bodyText())));
        // A refusal leaves nothing behind; a server error may come after the text was stored.
        result = SendResult{r.status >= 500 ? SendOutcome::Unknown : SendOutcome::Failed,
                            {},
                            http::readableError(r.status, r.body),
                            r.status};
        // Only an address that does not exist sends the text on to the next one.
        if (r.status != 404 && r.status != 405)
            break;
    }
    co_return result;
}

QCoro::Task<MessageObject> sendTextMessage(QString token, QString userId, QString chatId, QString text) {
    // The length is checked here too, so an over-long text throws its own message rather than the
    // generic one below.
    if (!fitsMessageLimit(text))
        throw Exception(tooLongText());
    SendResult result = co_await sendTextMessageWithOutcome(token, userId, chatId, text);
    // Unknown throws here just as Failed does, although the text may have gone out.
    if (result.outcome != SendOutcome::Sent)
        throw Exception(QStringLiteral("Не удалось отправить сообщение через API"));
    co_return std::move(result.message);
}

bool historyContainsSentText(const QList<MessageObject>& messages, const QString& text, qint64 sentAfter) {
    // Both sides are trimmed, so a sent " hi " matches a stored "hi".
    const QString wanted = text.trimmed();
    for (const MessageObject& m : messages) {
        if (json::stringAt(m, "direction") != QStringLiteral("out"))
            continue;
        const auto* content = m.if_contains("content");
        if (!content || !content->is_object())
            continue;
        const std::optional<QString> sentText = json::stringAt(content->get_object(), "text");
        if (!sentText || sentText->trimmed() != wanted)
            continue;
        const auto* created = m.if_contains("created");
        // A message without a numeric "created" never matches. sentAfter must be in the same unit
        // the peer uses for "created".
        if (created && created->is_number() && created->to_number<double>() >= double(sentAfter))
            return true;
    }
    return false;
}

bool historyContainsSentImage(const QList<MessageObject>& messages, qint64 sentAfter) {
    // Any outgoing image created at or after sentAfter matches. Which image it was is not checked.
    for (const MessageObject& m : messages) {
        if (json::stringAt(m, "direction") != QStringLiteral("out") ||
            json::stringAt(m, "type") != QStringLiteral("image"))
            continue;
        const auto* created = m.if_contains("created");
        if (created && created->is_number() && created->to_number<double>() >= double(sentAfter))
            return true;
    }
    return false;
}

// Posts an empty body. Any failed status or exception is logged and gives false; it never throws.
QCoro::Task<bool> markChatRead(QString token, QString userId, QString chatId) {
    try {
        const http::Response r = co_await http::post(
            apiUrl(chatPath(QStringLiteral("v1"), userId, chatId) + QStringLiteral("/read")),
            http::bearer(token), {});
        if (r.status == 200)
            co_return true;
        console::line(QStringLiteral("❌ Ошибка отметки чата как прочитанного: %1 - %2")
                          .arg(r.status)
                          .arg(console::cut(r.bodyText())));
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка отметки чата как прочитанного: ") + currentErrorText());
    }
    co_return false;
}

} // namespace avito
