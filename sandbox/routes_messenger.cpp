/*
 * Serves the messenger part of the sandbox API: chat lists, chat history, sending text and
 * pictures, deleting messages, the blacklist, voice files and the static files these answers point
 * to. addMessengerRoutes registers every route on the RouteTable. Routes under an account first
 * check that the bearer token's seller owns the :user_id in the path. Routes for one chat also go
 * through perChat, which then finds the chat in the ChatStore and passes it to the handler. JSON
 * answers that carry addresses go through localJson so that they point back at the address the
 * request came in on.
 */
#include "chat_store.h"
#include "routes.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <functional>
#include <variant>

namespace sandbox {

namespace {

constexpr int kMaxLimit = 100;
constexpr int kMaxOffset = 1000;
constexpr int kMaxTextLength = 1000;

// Every validation failure has the same shape: code 400 in the error object and in the HTTP
// status, with one offending field mapped to its problem text.
ApiResponse validationError(const QString& field, const QString& problem) {
    return jsonAnswer(QJsonObject{{"error", QJsonObject{{"code", 400},
                                                        {"message", "Validation error"},
                                                        {"fields", QJsonObject{{field, problem}}}}}},
                      400);
}

// An integer query parameter within [min, max]; the default when absent.
std::optional<int> intParam(const QUrlQuery& query, const QString& name, int fallback, int min, int max) {
    if (!query.hasQueryItem(name))
        return fallback;
    bool ok = false;
    // A value such as "abc" or an empty "limit=" fails toInt and counts as invalid, not as absent.
    const int value = query.queryItemValue(name).toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// Paging taken from the query; the defaults apply when the parameters are missing.
struct Window {
    int limit = kMaxLimit;
    int offset = 0;
};

// Holds either the validated window or the 400 answer to send back, so a caller returns the error
// without checking each field itself.
std::variant<Window, ApiResponse> windowOf(const QUrlQuery& query) {
    Window w;
    const std::optional<int> limit = intParam(query, "limit", kMaxLimit, 1, kMaxLimit);
    if (!limit)
        return validationError("limit", QStringLiteral("must be between 1 and %1").arg(kMaxLimit));
    const std::optional<int> offset = intParam(query, "offset", 0, 0, kMaxOffset);
    if (!offset)
        return validationError("offset", QStringLiteral("must be between 0 and %1").arg(kMaxOffset));
    w.limit = *limit;
    w.offset = *offset;
    return w;
}

// The token's seller must own the account in the path.
bool owns(const SandboxServer::Seller* seller, const ApiRequest& request) {
    // The check compares strings, so the path id must be written exactly as QString::number writes
    // it: "007" does not match seller id 7.
    return request.params.value("user_id") == QString::number(seller->profile.value("id").toInteger());
}

ApiResponse forbidden() {
    return jsonError(403, QStringLiteral("Forbidden"));
}
ApiResponse chatNotFound() {
    return jsonError(404, QStringLiteral("Chat not found"));
}

// Answers whose body carries addresses are rewritten against request.baseUrl, so a client sees
// links to the host and port it actually called.
ApiResponse localJson(const QJsonObject& o, const ApiRequest& request, int status = 200) {
    ApiResponse answer = jsonAnswer(o, status);
    answer.body = withLocalAddresses(answer.body, request.baseUrl);
    return answer;
}

ApiResponse listChats(const ApiRequest& request, const SandboxServer::Seller& seller, ChatStore& store) {
    const auto window = windowOf(request.query);
    if (const auto* error = std::get_if<ApiResponse>(&window))
        return *error;
    const auto [limit, offset] = std::get<Window>(window);

    // The marketplace lists listing chats only unless asked for more.
    QSet<QString> types{QStringLiteral("u2i")};
    if (request.query.hasQueryItem("chat_types")) {
        types.clear();
        for (const QString& t :
             request.query.queryItemValue("chat_types").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Any name outside these three rejects the whole request rather than being ignored.
            if (t != QLatin1String("u2i") && t != QLatin1String("u2u") && t != QLatin1String("a2u"))
                return validationError("chat_types", QStringLiteral("unknown chat type \"%1\"").arg(t));
            types.insert(t);
        }
    }
    const bool unreadOnly = request.query.queryItemValue("unread_only") == QLatin1String("true");
    QSet<qint64> itemIds;
    for (const QString& id :
         request.query.queryItemValue("item_ids").split(QLatin1Char(','), Qt::SkipEmptyParts))
        itemIds.insert(id.toLongLong());

    QJsonArray page;
    int skipped = 0;
    // The loop below classifies each chat only as "u2u" or "u2i", so a chat_types list holding
    // only "a2u" matches no chat.
    for (const SandboxChat& chat : store.chatsOf(seller)) {
        if (!types.contains(ChatStore::isU2u(chat) ? QStringLiteral("u2u") : QStringLiteral("u2i")))
            continue;
        if (unreadOnly && !ChatStore::hasUnread(chat))
            continue;
        // The item filter reads the listing id from context.value.id; chats without one read as 0
        // and match only an explicit id 0.
        if (!itemIds.isEmpty() &&
            !itemIds.contains(chat.context.value("value").toObject().value("id").toInteger()))
            continue;
        // Only chats that pass every filter count toward the offset. With offset 2 and limit 1,
        // the first two matches are skipped, the third is returned and the fourth breaks the loop.
        if (skipped++ < offset)
            continue;
        if (page.size() >= limit)
            break;
        page.append(ChatStore::chatJson(chat));
    }
    return localJson(QJsonObject{{"chats", page}}, request);
}

ApiResponse history(const ApiRequest& request, const SandboxChat& chat) {
    const auto window = windowOf(request.query);
    if (const auto* error = std::get_if<ApiResponse>(&window))
        return *error;
    const auto [limit, offset] = std::get<Window>(window);
    // Newest first, as the marketplace answers.
    QJsonArray messages;
    // The walk starts offset messages back from the newest. With 5 messages, offset 1 and limit 2,
    // it takes indexes 3 and 2. An offset at or beyond the message count starts below 0 and gives
    // an empty list.
    for (qsizetype i = chat.messages.size() - 1 - offset; i >= 0 && messages.size() < limit; --i)
        messages.append(chat.messages[i]);
    return localJson(QJsonObject{{"messages", messages}}, request);
}

// Only {"message":{"text":"..."},"type":"text"} with 1 to 1000 characters is accepted.
ApiResponse sendText(const ApiRequest& request, const SandboxServer::Seller& seller, ChatStore& store,
                     SandboxChat& chat) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return jsonError(400, QStringLiteral("Bad Request: the body must be a JSON object"));
    const QJsonObject body = doc.object();
    const QJsonValue text = body.value("message").toObject().value("text");
    if (!body.value("message").isObject() || !text.isString())
        return validationError("message.text", QStringLiteral("is required"));
    if (body.value("type") != QLatin1String("text"))
        return validationError("type", QStringLiteral("must be \"text\""));
    // Text made only of whitespace is rejected, but text that passes is stored untrimmed.
    if (text.toString().trimmed().isEmpty())
        return validationError("message.text", QStringLiteral("must not be empty"));
    // The length is counted in code points, so an emoji written as a surrogate pair counts as one
    // character, not two.
    if (text.toString().toUcs4().size() > kMaxTextLength)
        return validationError("message.text",
                               QStringLiteral("must be at most %1 characters").arg(kMaxTextLength));

    const QJsonObject stored = store.addMessage(seller, chat, false, text.toString());
    QJsonObject answer;
    // The answer echoes only these five fields of the stored message.
    for (const char* key : {"content", "created", "direction", "id", "type"})
        answer.insert(QLatin1String(key), stored.value(QLatin1String(key)));
    return jsonAnswer(answer);
}

// The marketplace takes single pictures up to 24 MB.
constexpr qsizetype kMaxUploadBytes = 24LL * 1024 * 1024;

// One part of a multipart body. Each field holds raw bytes, and the name and file name have their
// quotes stripped.
struct Part {
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray data;
};

// The parts of a multipart/form-data body; none when the body is not one.
QList<Part> multipartParts(const ApiRequest& request) {
    const QString type = request.header("content-type");
    const qsizetype at = type.indexOf(QLatin1String("boundary="));
    if (!type.startsWith(QLatin1String("multipart/form-data")) || at < 0)
        return {};
    // The boundary is the text after "boundary=" up to the next ';'. A quoted boundary such as
    // "\"xyz\"" loses its quotes below.
    QByteArray boundary = type.mid(at + 9).section(QLatin1Char(';'), 0, 0).trimmed().toLatin1();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() > 1)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<Part> parts;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // A delimiter followed by "--" is the closing delimiter, which ends the parsing.
        if (request.body.mid(pos, 2) == "--")
            break;
        const qsizetype headEnd = request.body.indexOf("\r\n\r\n", pos);
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, pos);
        // A part whose headers do not end before the next delimiter stops the parsing, and the
        // parts found so far are returned.
        if (headEnd < 0 || next < 0 || headEnd > next)
            break;
        Part part;
        // Splitting on '\n' and trimming also drops the '\r' of each header line. Header names are
        // matched in any case.
        for (const QByteArray& line : request.body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-type:"))
                part.contentType = l.mid(13).trimmed();
            if (!l.toLower().startsWith("content-disposition:"))
                continue;
            for (const QByteArray& field : l.split(';')) {
                const QByteArray f = field.trimmed();
                if (f.startsWith("name="))
                    part.name = f.mid(5).replace('"', "");
                else if (f.startsWith("filename="))
                    part.fileName = f.mid(9).replace('"', "");
            }
        }
        // The data runs from just after the blank line to just before the CRLF that precedes the
        // next delimiter, so the bytes of the file are kept exactly.
        part.data = request.body.mid(headEnd + 4, next - headEnd - 4);
        parts << part;
        // pos now points at the next delimiter, which the loop head steps over.
        pos = next + 2;
    }
    return parts;
}

// uploadfile[]: one picture (JPEG, HEIC, GIF, BMP or PNG); the answer names it by its new id
// with the sizes it is offered in.
ApiResponse uploadImage(const ApiRequest& request, ChatStore& store) {
    const QList<Part> parts = multipartParts(request);
    const Part* file = nullptr;
    // If several parts share the name, the last one is used.
    for (const Part& p : parts) {
        if (p.name == "uploadfile[]")
            file = &p;
    }
    if (!file)
        return validationError("uploadfile[]", QStringLiteral("is required (multipart/form-data)"));
    // The size is checked before decoding, so an oversized upload is never handed to QImage.
    if (file->data.size() > kMaxUploadBytes)
        return validationError("uploadfile[]", QStringLiteral("must be at most 24 MB"));
    // Decoding the data is the format check: any data QImage cannot read is rejected, whatever its
    // declared content type.
    const QImage picture = QImage::fromData(file->data);
    if (picture.isNull())
        return validationError("uploadfile[]",
                               QStringLiteral("must be a JPEG, HEIC, GIF, BMP or PNG picture"));
    const QString id =
        store.storeImage(file->data, file->contentType.isEmpty() ? "image/png" : file->contentType);
    return localJson(QJsonObject{{id, ChatStore::uploadedSizes(id)}}, request);
}

ApiResponse sendImage(const ApiRequest& request, const SandboxServer::Seller& seller, ChatStore& store,
                      SandboxChat& chat) {
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonValue id = doc.object().value("image_id");
    if (!doc.isObject() || !id.isString() || id.toString().isEmpty())
        return validationError("image_id", QStringLiteral("is required"));
    // Only a picture uploaded earlier can be sent. An empty byte array from the store means no
    // such id.
    if (store.image(id.toString()).first.isEmpty())
        return jsonError(404, QStringLiteral("Image not found"));
    const QJsonObject stored = store.addSellerMessage(
        seller, chat, QStringLiteral("image"),
        QJsonObject{{"image", QJsonObject{{"sizes", ChatStore::uploadedSizes(id.toString())}}}});
    QJsonObject answer;
    for (const char* key : {"author_id", "content", "created", "direction", "id", "type"})
        answer.insert(QLatin1String(key), stored.value(QLatin1String(key)));
    return localJson(answer, request);
}

// Only the seller's own messages, and within an hour of sending: the message stays in the
// history as "deleted".
ApiResponse deleteMessage(const ApiRequest& request, const SandboxServer::Seller& seller, SandboxChat& chat) {
    const QString id = request.params.value("message_id");
    for (QJsonObject& m : chat.messages) {
        if (m.value("id").toString() != id)
            continue;
        // Only the author may delete. A message with no author_id reads as 0 and fails this test
        // for any seller with a nonzero id.
        if (m.value("author_id").toInteger() != seller.profile.value("id").toInteger())
            return forbidden();
        // created is compared in seconds. A message sent 3601 seconds ago is refused, and one sent
        // 3600 seconds ago is still deleted.
        if (QDateTime::currentSecsSinceEpoch() - m.value("created").toInteger() > 3600)
            return jsonError(400, QStringLiteral("Message can be deleted within an hour only"));
        // The message keeps its id and place in the history. Only its type and content change, in
        // place in chat.messages.
        m.insert("type", "deleted");
        m.insert("content", QJsonObject{});
        return jsonAnswer(QJsonObject{});
    }
    return jsonError(404, QStringLiteral("Message not found"));
}

ApiResponse blacklist(const ApiRequest& request, const SandboxServer::Seller& seller, ChatStore& store) {
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonArray users = doc.object().value("users").toArray();
    if (!doc.isObject() || users.isEmpty())
        return validationError("users", QStringLiteral("is required"));
    // Entries are checked and stored one by one, so an invalid entry returns an error after the
    // earlier entries have already been blacklisted.
    for (const QJsonValue& u : users) {
        const qint64 userId = u.toObject().value("user_id").toInteger();
        const QJsonValue reason = u.toObject().value("context").toObject().value("reason_id");
        if (userId <= 0)
            return validationError("users.user_id", QStringLiteral("is required"));
        // reason_id is optional. When present, a non-number reads as 0 and is rejected like any
        // value outside 1 to 4.
        if (!reason.isUndefined() && (reason.toInt() < 1 || reason.toInt() > 4))
            return validationError("users.context.reason_id", QStringLiteral("must be 1, 2, 3 or 4"));
        store.blacklist(seller.profile.value("id").toInteger(), userId);
    }
    return jsonAnswer(QJsonObject{});
}

// Short generated audio for every voice id: a rising tone, about a second and a half.
QByteArray voiceWav() {
    constexpr int kRate = 8000;
    // 8000 samples a second for 1.5 seconds gives 12000 16-bit samples, so 24000 bytes of PCM.
    constexpr int kSamples = kRate * 3 / 2;
    QByteArray pcm(kSamples * 2, Qt::Uninitialized);
    for (int i = 0; i < kSamples; ++i) {
        const double t = double(i) / kRate;
        // The envelope ramps up over the first 0.05 s and down over the last 0.05 s (t*20 reaches
        // 1 at t = 0.05), which avoids clicks at both ends.
        const double envelope = std::min(1.0, std::min(t * 20, (1.5 - t) * 20));
        // The frequency term rises with t, from 330 Hz at the start. An amplitude of 9000 stays
        // well inside the 16-bit range.
        const auto sample = qint16(9000 * envelope * std::sin(2 * std::numbers::pi * (330 + 110 * t) * t));
        qToLittleEndian(sample, pcm.data() + 2 * i);
    }
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav += "RIFF";
    // The RIFF size counts everything after this field: 36 header bytes plus the PCM, so the whole
    // file is 44 + 24000 bytes.
    u32(quint32(36 + pcm.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kRate);
    // The byte rate is the sample rate times 2 bytes per mono 16-bit sample, and the block
    // alignment below is those 2 bytes.
    u32(kRate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(quint32(pcm.size()));
    return wav + pcm;
}

ApiResponse voiceFiles(const ApiRequest& request) {
    QStringList ids;
    // Both "voice_ids=a,b" and repeated "voice_ids[]=a" forms are accepted and merged.
    for (const auto& [key, value] : request.query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("voice_ids") || key == QLatin1String("voice_ids[]"))
            ids << value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    if (ids.isEmpty())
        return validationError("voice_ids", QStringLiteral("is required"));
    QJsonObject urls;
    for (const QString& id : ids)
        urls.insert(
            id, QStringLiteral("/static/voice/%1.wav").arg(QString::fromLatin1(QUrl::toPercentEncoding(id))));
    return localJson(QJsonObject{{"voices_urls", urls}}, request);
}

using ChatHandler = std::function<ApiResponse(const ApiRequest&, const SandboxServer::Seller&, SandboxChat&)>;

// The owner check and the chat look-up every per-chat route starts with.
RouteTable::Handler perChat(ChatStore& store, ChatHandler handler) {
    // The store is captured by reference, so it must outlive the route table.
    return [&store, handler = std::move(handler)](const ApiRequest& request,
                                                  const SandboxServer::Seller* seller) {
        // Ownership is checked before the look-up, so a request under another seller's account
        // gets 403 and never learns whether the chat exists.
        if (!owns(seller, request))
            return forbidden();
        SandboxChat* chat = store.find(*seller, request.params.value("chat_id"));
        return chat ? handler(request, *seller, *chat) : chatNotFound();
    };
}

} // namespace

void addMessengerRoutes(RouteTable& routes, ChatStore& store) {
    const auto bearer = RouteTable::Access::Bearer;
    routes.add("GET", "/messenger/v2/accounts/:user_id/chats", bearer,
               [&store](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   return owns(seller, request) ? listChats(request, *seller, store) : forbidden();
               });
    routes.add("GET", "/messenger/v2/accounts/:user_id/chats/:chat_id", bearer,
               perChat(store, [](const ApiRequest& request, const SandboxServer::Seller&, SandboxChat& chat) {
                   return localJson(ChatStore::chatJson(chat), request);
               }));
    routes.add(
        "GET", "/messenger/v3/accounts/:user_id/chats/:chat_id/messages", bearer,
        perChat(store, [&store](const ApiRequest& request, const SandboxServer::Seller&, SandboxChat& chat) {
            // Reading the history first settles reads in the chat, then answers with the settled
            // messages.
            store.settleReads(chat);
            return history(request, chat);
        }));
    // The marketplace documents v1; v2 answers the same, for clients that try it.
    for (const char* version : {"v1", "v2"}) {
        routes.add(
            "POST", QStringLiteral("/messenger/%1/accounts/:user_id/chats/:chat_id/messages").arg(version),
            bearer,
            perChat(store, [&store](const ApiRequest& request, const SandboxServer::Seller& seller,
                                    SandboxChat& chat) { return sendText(request, seller, store, chat); }));
    }
    // The upload is not tied to a chat, so it checks ownership without perChat.
    routes.add("POST", "/messenger/v1/accounts/:user_id/uploadImages", bearer,
               [&store](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   return owns(seller, request) ? uploadImage(request, store) : forbidden();
               });
    routes.add(
        "POST", "/messenger/v1/accounts/:user_id/chats/:chat_id/messages/image", bearer,
        perChat(store, [&store](const ApiRequest& request, const SandboxServer::Seller& seller,
                                SandboxChat& chat) { return sendImage(request, seller, store, chat); }));
    routes.add("POST", "/messenger/v1/accounts/:user_id/chats/:chat_id/messages/:message_id", bearer,
               perChat(store, [](const ApiRequest& request, const SandboxServer::Seller& seller,
                                 SandboxChat& chat) { return deleteMessage(request, seller, chat); }));
    routes.add("POST", "/messenger/v2/accounts/:user_id/blacklist", bearer,
               [&store](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   return owns(seller, request) ? blacklist(request, *seller, store) : forbidden();
               });
    routes.add("GET", "/messenger/v1/accounts/:user_id/getVoiceFiles", bearer,
               [](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   return owns(seller, request) ? voiceFiles(request) : forbidden();
               });
    // Public, so an image link from an answer opens without a token. Any holder of the id can
    // fetch the image.
    routes.add("GET", "/static/upload/:id", RouteTable::Access::Public,
               [&store](const ApiRequest& request, const SandboxServer::Seller*) {
                   const auto [bytes, type] = store.image(request.params.value("id"));
                   if (bytes.isEmpty())
                       return jsonError(404, QStringLiteral("Not found"));
                   return ApiResponse{200, bytes, type, {}};
               });
    routes.add("GET", "/static/voice/:file", RouteTable::Access::Public,
               [](const ApiRequest&, const SandboxServer::Seller*) {
                   // The WAV is built once, on the first request, and is shared by every later
                   // answer.
                   static const QByteArray wav = voiceWav();
                   return ApiResponse{200, wav, "audio/wav", {}};
               });
    // Marks the chat read directly, unlike the history route, which settles reads as it reads.
    routes.add("POST", "/messenger/v1/accounts/:user_id/chats/:chat_id/read", bearer,
               perChat(store, [](const ApiRequest&, const SandboxServer::Seller&, SandboxChat& chat) {
                   ChatStore::markRead(chat);
                   return jsonAnswer(QJsonObject{{"ok", true}});
               }));
}

} // namespace sandbox
