/*
 * Carries out the messenger's requests beyond text: uploading a picture and reading its id from
 * the answer, sending an uploaded picture by that id, deleting an own message, blacklisting a
 * user, and turning voice ids into file addresses. A picture goes out in two calls, in order:
 * uploadImage gives the id that sendImageMessage then sends. Every address is built with
 * accountPath or chatPath, so each id goes in as one path segment, and every request carries the
 * bearer token. sendImageMessage reports its outcome in a SendResult and never throws; the other
 * requests log a refusal to the console and then pass the answer to http::raiseFor.
 */
#include "messenger_media.h"

#include "auth_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "messenger_paths.h"

#include <QUrl>

namespace avito {

using messenger_paths::accountPath;
using messenger_paths::chatPath;

namespace {} // namespace

// The image id is the first non-empty key whose value is an object, and that object maps size
// names to addresses. For {"abc":{"140x105":"u1","640x480":"u2"}} this gives id "abc" and
// previewUrl "u2", because the sizes are tried in this function's order and not in the answer's
// order.
std::optional<UploadedImage> uploadedImageFrom(QByteArrayView body) {
    const boost::json::value answer = json::decode(body);
    if (!answer.is_object())
        return std::nullopt;
    for (const auto& [key, sizes] : answer.get_object()) {
        if (key.empty() || !sizes.is_object())
            continue;
        UploadedImage image{QString::fromUtf8(key.data(), qsizetype(key.size())), {}};
        // The first size present as a string wins. When none is present, the image is still
        // returned, with an empty previewUrl.
        for (const char* size : {"640x480", "1280x960", "140x105"}) {
            if (const std::optional<QString> url = json::stringAt(sizes.get_object(), size)) {
                image.previewUrl = *url;
                break;
            }
        }
        // Only the first qualifying key is read; any later keys are ignored.
        return image;
    }
    return std::nullopt;
}

QCoro::Task<UploadedImage> uploadImage(QString token, QString userId, QByteArray data, QString fileName,
                                       QByteArray contentType, http::Transfer* transfer) {
    // The Content-Type header must be the one multipartFile returns with the body, so the header
    // and the body it describes always match.
    const auto [body, type] = http::multipartFile("uploadfile[]", fileName, contentType, data);
    http::Headers headers = http::bearer(token);
    headers += http::Headers{{"Content-Type", type}, {"Accept", "application/json"}};
    const QString url = apiUrl(accountPath(QStringLiteral("v1"), userId) + QStringLiteral("/uploadImages"));
    console::line(
        QStringLiteral("📤 Загружаем изображение: %1 (%2 КБ)").arg(fileName).arg(data.size() / 1024));
    // transfer is told the progress through postWatched and can stop it. A stopped upload throws
    // TransportError out of this call.
    const http::Response r = co_await http::postWatched(url, headers, body, transfer);
    if (r.status != 200) {
        console::line(QStringLiteral("❌ Ошибка загрузки изображения: %1 - %2")
                          .arg(r.status)
                          .arg(console::cut(r.bodyText())));
        http::raiseFor(r);
    }
    std::optional<UploadedImage> image = uploadedImageFrom(r.body);
    // A 200 answer that names no image is treated as a failed upload.
    if (!image)
        throw Exception(QStringLiteral("Неожиданный формат ответа"));
    console::line(QStringLiteral("✅ Изображение загружено: ") + image->id);
    co_return *image;
}

// Sorts every ending into Sent, Failed or Unknown, and so decides whether the caller may safely
// send the picture again.
QCoro::Task<SendResult> sendImageMessage(QString token, QString userId, QString chatId, QString imageId) {
    const QByteArray body = json::encode(boost::json::object{{"image_id", json::toJson(imageId)}});
    const QString url =
        apiUrl(chatPath(QStringLiteral("v1"), userId, chatId) + QStringLiteral("/messages/image"));
    http::Response r;
    try {
        http::Headers headers = http::bearer(token);
        headers += http::Headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
        r = co_await http::post(url, headers, body);
    } catch (const http::TransportError& e) {
        console::line(QStringLiteral("❌ Исключение при отправке изображения: ") + e.displayText());
        // A TransportError can still carry the peer's status. If that status is 200 or 201, the
        // peer accepted the picture, so the result is Sent.
        if (e.status() == 200 || e.status() == 201)
            co_return SendResult{SendOutcome::Sent, {}, {}, e.status()};
        const bool refused = e.status() >= 400 && e.status() < 500;
        // A 4xx refusal, or a request that never left, is Failed. A request that went out with no
        // clear refusal is Unknown. For example, status 0 with requestSent() true gives Unknown.
        co_return SendResult{e.requestSent() && !refused ? SendOutcome::Unknown : SendOutcome::Failed,
                             {},
                             e.message(),
                             e.status()};
    } catch (...) {
        // For any other error it cannot be told whether the picture left, so the result is Unknown
        // with status 0.
        co_return SendResult{SendOutcome::Unknown, {}, currentErrorText(), 0};
    }
    if (r.status == 200 || r.status == 201) {
        console::line(QStringLiteral("✅ Изображение отправлено"));
        SendResult result{SendOutcome::Sent, {}, {}, r.status};
        // A body that is not JSON, or not an object, leaves message empty and keeps the result
        // Sent.
        try {
            boost::json::value v = json::decode(r.body);
            if (v.is_object())
                result.message = std::move(v.get_object());
        } catch (const Exception&) {
            // The answer is informative only; the picture went out.
        }
        co_return result;
    }
    console::line(QStringLiteral("❌ Ошибка отправки изображения: %1 - %2")
                      .arg(r.status)
                      .arg(console::cut(r.bodyText())));
    // A 5xx answer may come after the peer stored the picture, so it is Unknown. Any other status
    // below 500 is Failed.
    co_return SendResult{r.status >= 500 ? SendOutcome::Unknown : SendOutcome::Failed,
                         {},
                         http::readableError(r.status, r.body),
                         r.status};
}

QCoro::Task<> deleteMessage(QString token, QString userId, QString chatId, QString messageId) {
    const QString url = apiUrl(chatPath(QStringLiteral("v1"), userId, chatId) + QStringLiteral("/messages/") +
                               pathSegment(messageId));
    const http::Response r = co_await http::writeOnce("POST", url, http::bearer(token), {});
    if (r.status != 200) {
        console::line(QStringLiteral("❌ Ошибка удаления сообщения: %1 - %2")
                          .arg(r.status)
                          .arg(console::cut(r.bodyText())));
        http::raiseFor(r);
    }
    console::line(QStringLiteral("✅ Сообщение удалено: ") + messageId);
}

QCoro::Task<> blacklistUser(QString token, QString userId, qint64 blockedUserId,
                            std::optional<qint64> itemId) {
    // The body built here is {"users":[{"user_id":…,"context":{"reason_id":4,"item_id":…}}]}, and
    // item_id is present only when itemId is given.
    boost::json::object user{{"user_id", blockedUserId}};
    // "Другая причина": the program does not ask the seller why.
    boost::json::object context{{"reason_id", 4}};
    if (itemId)
        context["item_id"] = *itemId;
    user["context"] = std::move(context);
    const QByteArray body = json::encode(boost::json::object{{"users", boost::json::array{user}}});
    http::Headers headers = http::bearer(token);
    headers += http::Headers{{"Content-Type", "application/json"}};
    const http::Response r = co_await http::writeOnce(
        "POST", apiUrl(accountPath(QStringLiteral("v2"), userId) + QStringLiteral("/blacklist")), headers,
        body);
    if (r.status != 200) {
        console::line(QStringLiteral("❌ Ошибка блокировки пользователя: %1 - %2")
                          .arg(r.status)
                          .arg(console::cut(r.bodyText())));
        http::raiseFor(r);
    }
    console::line(QStringLiteral("✅ Пользователь заблокирован: %1").arg(blockedUserId));
}

QCoro::Task<QHash<QString, QString>> fetchVoiceFiles(QString token, QString userId, QStringList voiceIds) {
    QString query;
    // Each id adds one repeated voice_ids parameter, so ["a","b"] gives "?voice_ids=a&voice_ids=b"
    // and an empty list asks with no query.
    for (const QString& id : voiceIds)
        query += (query.isEmpty() ? QStringLiteral("?") : QStringLiteral("&")) +
                 QStringLiteral("voice_ids=") + pathSegment(id);
    const http::Response r = co_await http::get(
        apiUrl(accountPath(QStringLiteral("v1"), userId) + QStringLiteral("/getVoiceFiles") + query),
        http::bearer(token));
    if (r.status != 200) {
        console::line(QStringLiteral("❌ Ошибка получения голосового сообщения: %1 - %2")
                          .arg(r.status)
                          .arg(console::cut(r.bodyText())));
        http::raiseFor(r);
    }
    QHash<QString, QString> urls;
    const boost::json::value answer = json::decode(r.body);
    // The addresses are read from a voices_urls object keyed by voice id. If that object is
    // missing or is not an object, the result is an empty hash; entries whose value is not a
    // string are skipped.
    const boost::json::value* list =
        answer.is_object() ? answer.get_object().if_contains("voices_urls") : nullptr;
    if (list && list->is_object()) {
        for (const auto& [key, url] : list->get_object()) {
            if (url.is_string())
                urls.insert(QString::fromUtf8(key.data(), qsizetype(key.size())),
                            QString::fromUtf8(url.get_string().data(), qsizetype(url.get_string().size())));
        }
    }
    co_return urls;
}

} // namespace avito
