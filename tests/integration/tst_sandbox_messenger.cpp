// The sandbox's messenger answers as the marketplace gives them: limits, owners, bodies,
// the seeded chats, and the hooks tests and the demo use to make buyers write.
#include "chat_store.h"
#include "core/avito/http.h"
#include "core/avito/transfer.h"
#include "sandbox_server.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

QByteArray textBody(const QString& text) {
    return QJsonDocument(QJsonObject{{"message", QJsonObject{{"text", text}}}, {"type", "text"}})
        .toJson(QJsonDocument::Compact);
}

struct Answer {
    int status = 0;
    QJsonObject json;
    QByteArray body;
};

} // namespace

// Every slot shares this one server, and QTest runs the slots in declaration order, so state
// carries over between them. seededSellers and seededContentCoversEveryKind run before any write
// and can expect the seeded counts. Later slots send messages that move chats to the top, so they
// read list positions again instead of assuming seed order.
class TestSandboxMessenger : public QObject {
    Q_OBJECT

    SandboxServer server;
    // mariaToken is fetched once in initTestCase. call uses it whenever no token is passed, and
    // the tests pair it with account 10000001.
    QString mariaToken;

    // This uses the client-credentials grant with id "<client>_client" and secret
    // "<client>_secret"; for example, "demo_maria" sends demo_maria_client and demo_maria_secret.
    // If the answer has no access_token, the result is an empty string, which call would then
    // replace with mariaToken.
    QString tokenOf(const QString& client) {
        const QByteArray form = "grant_type=client_credentials&client_id=" + client.toUtf8() +
                                "_client&client_secret=" + client.toUtf8() + "_secret";
        // QCoro::waitFor runs a nested event loop until the request finishes, which lets the
        // in-process server answer while the test thread waits.
        const http::Response r = QCoro::waitFor(http::post(
            server.baseUrl() + "/token", {{"Content-Type", "application/x-www-form-urlencoded"}}, form));
        return QJsonDocument::fromJson(r.body).object().value("access_token").toString();
    }

    // An empty token falls back to mariaToken, so a missing token cannot be tested through call;
    // the 401 case passes "not-a-token" instead.
    Answer call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                const QString& token = {}) {
        http::Headers headers = http::bearer(token.isEmpty() ? mariaToken : token);
        // The JSON content type is sent on every request, including bodiless GETs and the "text=x"
        // row. The sendBody rows therefore differ from the accepted one only in their body.
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        const http::Response r =
            QCoro::waitFor(http::send(method, server.baseUrl() + pathAndQuery, headers, body));
        // If the body is not a JSON object, json is an empty object, so status stays the only
        // reliable field on such answers.
        return {r.status, QJsonDocument::fromJson(r.body).object(), r.body};
    }

    // The query is appended raw after "?", so an empty query leaves a bare "?". A failed request
    // gives an empty array here rather than failing the test at this point.
    QJsonArray chats(const QString& query, const QString& token = {}, const QString& userId = "10000001") {
        return call("GET", "/messenger/v2/accounts/" + userId + "/chats?" + query, {}, token)
            .json.value("chats")
            .toArray();
    }

private slots:
    void initTestCase() {
        // Every other slot depends on the server listening and on mariaToken, so both are set up
        // before any test runs.
        QVERIFY(server.start());
        mariaToken = tokenOf("demo_maria");
    }

    void seededSellers() {
        // The seeded sizes per client are 37, 1300 and 0. The noname client has no chats at all,
        // which covers the empty account.
        QCOMPARE(server.chatCount("demo_maria_client"), 37);
        QCOMPARE(server.chatCount("demo_alexey_client"), 1300);
        QCOMPARE(server.chatCount("demo_noname_client"), 0);
        // Listing chats only by default, as the marketplace does.
        QCOMPARE(chats("").size(), 34);
        // With u2u added, the list grows by exactly the 3 u2u chats: 34 + 3 = 37.
        QCOMPARE(chats("chat_types=u2i,u2u").size(), 37);
        QCOMPARE(chats("chat_types=u2u").size(), 3);
        // The same seed gives the same chats.
        SandboxServer other;
        // A second, independently built server yields the same counts, which shows that seeding
        // does not depend on run or instance.
        QCOMPARE(other.chatCount("demo_maria_client"), 37);
        // Index 36 is the last of maria's 37 chats. The chat that the other server's
        // addBuyerMessage names for that index equals the chat this server lists at offset 36, so
        // the index follows the full list order.
        QVERIFY(other.addBuyerMessage("demo_maria_client", 36, "x").value("chat_id") ==
                chats("chat_types=u2i,u2u&offset=36").at(0).toObject().value("id"));
    }

    void seededContentCoversEveryKind() {
        QSet<QString> types;
        int unread = 0, nameless = 0, withoutListing = 0, linkOnly = 0;
        // The tally covers all 37 chats, including u2u, and uses only each chat's last message and
        // its users.
        for (const QJsonValue& v : chats("chat_types=u2i,u2u")) {
            const QJsonObject chat = v.toObject();
            const QJsonObject last = chat.value("last_message").toObject();
            types.insert(last.value("type").toString());
            // Only last messages with direction "in" count as unread here, and the seed has 30 of
            // them before any test writes.
            unread += last.value("direction") == QLatin1String("in");
            withoutListing += !chat.contains("context");
            linkOnly += last.value("content").toObject().value("text").toString().startsWith("https://");
            // Nameless users are counted over every user entry of every chat, so the expected 1
            // means exactly one entry in the whole account lacks a name.
            for (const QJsonValue& u : chat.value("users").toArray())
                nameless += !u.toObject().contains("name");
        }
        QCOMPARE(types, (QSet<QString>{"text", "image", "item", "voice", "call", "deleted", "location",
                                       "link", "system"}));
        QCOMPARE(withoutListing, 3);
        QCOMPARE(nameless, 1);
        QCOMPARE(unread, 30);
        QCOMPARE(linkOnly, 3);
    }

    // These rows run against demo_alexey, whose 1300 chats let a window fill completely. Offset
    // 1000 still returns 100 chats, while offset 1001 is rejected even though 300 chats lie beyond
    // it, so the bound is on the offset value itself.
    void chatsWindow_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("count");
        QTest::newRow("offset 1000") << "chat_types=u2i,u2u&offset=1000" << 200 << 100;
        QTest::newRow("offset 1001") << "offset=1001" << 400 << 0;
        QTest::newRow("limit 101") << "limit=101" << 400 << 0;
        QTest::newRow("limit not a number") << "limit=ten" << 400 << 0;
        QTest::newRow("unknown chat type") << "chat_types=u2i,zzz" << 400 << 0;
        // The "page and per_page" row still returns 100 chats, so those parameters do not narrow
        // the window.
        QTest::newRow("page and per_page ignored") << "page=3&per_page=5" << 200 << 100;
    }
    void chatsWindow() {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(int, count);
        const QString token = tokenOf("demo_alexey");
        const Answer a = call("GET", "/messenger/v2/accounts/10000002/chats?" + query, {}, token);
        QCOMPARE(a.status, status);
        QCOMPARE(a.json.value("chats").toArray().size(), count);
        // Rejected queries answer with error.code 400 and a non-empty fields object, and their
        // chats array is empty.
        if (status == 400) {
            QCOMPARE(a.json.value("error").toObject().value("code").toInt(), 400);
            QVERIFY(!a.json.value("error").toObject().value("fields").toObject().isEmpty());
        }
    }

    void tokenMustOwnTheAccount() {
        // Maria's token on alexey's account 10000002 is refused with 403. This holds for the chat
        // list and, on the next lines, for the messages of a chat id that maria does own.
        QCOMPARE(call("GET", "/messenger/v2/accounts/10000002/chats").status, 403);
        const QString chatId = chats("").at(0).toObject().value("id").toString();
        QCOMPARE(call("GET", "/messenger/v3/accounts/10000002/chats/" + chatId + "/messages/").status, 403);
        QCOMPARE(call("GET", "/messenger/v2/accounts/10000001/chats", {}, "not-a-token").status, 401);
    }

    void oneChatAndHistory() {
        const QJsonObject first = chats("chat_types=u2i,u2u").at(0).toObject();
        const QString id = first.value("id").toString();
        // The single-chat answer must carry the same last_message as the list entry for that chat.
        const Answer one = call("GET", "/messenger/v2/accounts/10000001/chats/" + id);
        QCOMPARE(one.json.value("last_message"), first.value("last_message"));

        const QJsonArray all = call("GET", "/messenger/v3/accounts/10000001/chats/" + id + "/messages/")
                                   .json.value("messages")
                                   .toArray();
        QVERIFY(all.size() >= 2);
        // The history lists newest first, because its element 0 is the chat's last message. The
        // limit=1, offset=1 window is therefore exactly the second message.
        QCOMPARE(all.at(0).toObject().value("id"), first.value("last_message").toObject().value("id"));
        const QJsonArray window =
            call("GET", "/messenger/v3/accounts/10000001/chats/" + id + "/messages/?limit=1&offset=1")
                .json.value("messages")
                .toArray();
        QCOMPARE(window, QJsonArray{all.at(1)});
        QCOMPARE(call("GET", "/messenger/v2/accounts/10000001/chats/no-such").status, 404);
    }

    void sendBody_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QString emoji;
        // Each 🙂 takes two UTF-16 units, so this text is 2000 QString units long. It is accepted
        // while 1001 'a' characters are rejected, which means the length limit counts characters,
        // not UTF-16 units.
        for (int i = 0; i < 1000; ++i)
            emoji += QStringLiteral("🙂");
        QTest::newRow("the marketplace's body")
            << QByteArray(R"({"message":{"text":"Да, актуально 👍"},"type":"text"})") << 200;
        QTest::newRow("1000 emoji") << textBody(emoji) << 200;
        QTest::newRow("content instead of message")
            << QByteArray(R"({"content":{"text":"x"},"type":"text"})") << 400;
        QTest::newRow("other type") << QByteArray(R"({"message":{"text":"x"},"type":"image"})") << 400;
        // A text of only whitespace is rejected as empty.
        QTest::newRow("empty text") << QByteArray(R"({"message":{"text":" "},"type":"text"})") << 400;
        QTest::newRow("1001 characters") << textBody(QString(1001, QLatin1Char('a'))) << 400;
        QTest::newRow("not JSON") << QByteArray("text=x") << 400;
    }
    void sendBody() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // A successful send moves this chat to the top and shifts the five above it down by one.
        // Each row may therefore pick a different chat, and any chat serves for the check.
        const QString id = chats("").at(5).toObject().value("id").toString();
        const int before = server.chatCount("demo_maria_client");
        const Answer a = call("POST", "/messenger/v1/accounts/10000001/chats/" + id + "/messages", body);
        QCOMPARE(a.status, status);
        // The chat count is unchanged for every row, whether the send succeeds or fails, so
        // sending never creates a chat.
        QCOMPARE(server.chatCount("demo_maria_client"), before);
        if (status == 200) {
            QCOMPARE(a.json.value("direction").toString(), QStringLiteral("out"));
            // Stored: the chat moved to the top, its last message is this one.
            QCOMPARE(chats("").at(0).toObject().value("last_message").toObject().value("id"),
                     a.json.value("id"));
        }
    }

    void buyerWritesAndSellerReads() {
        // The spy is attached before the write so that it catches the signal's single emission.
        QSignalSpy spy(&server, &SandboxServer::buyerMessageAdded);
        const QJsonObject written =
            server.addBuyerMessage("demo_maria_client", 10, QStringLiteral("Ещё продаёте? 🙂"));
        const QString chatId = written.value("chat_id").toString();
        QVERIFY(!chatId.isEmpty());
        QCOMPARE(spy.size(), 1);
        // The signal's second argument carries the chat id that the call returned.
        QCOMPARE(spy.at(0).at(1).toString(), chatId);

        // The new incoming message puts its chat at the top of the unread_only list, with
        // direction "in".
        const QJsonObject top = chats("chat_types=u2i,u2u&unread_only=true").at(0).toObject();
        QCOMPARE(top.value("id").toString(), chatId);
        QCOMPARE(top.value("last_message").toObject().value("direction").toString(), QStringLiteral("in"));

        // Marking the chat read answers exactly {"ok": true} and drops it from the unread_only
        // list.
        QCOMPARE(call("POST", "/messenger/v1/accounts/10000001/chats/" + chatId + "/read").json,
                 (QJsonObject{{"ok", true}}));
        for (const QJsonValue& v : chats("chat_types=u2i,u2u&unread_only=true"))
            QVERIFY(v.toObject().value("id").toString() != chatId);

        // Index 37 is one past maria's 37 chats, and "nobody" is an unknown client. Both give an
        // empty object instead of a message.
        QVERIFY(server.addBuyerMessage("demo_maria_client", 37, "x").isEmpty());
        QVERIFY(server.addBuyerMessage("nobody", 0, "x").isEmpty());
    }

    void pictures() {
        const http::Response photo =
            QCoro::waitFor(http::get(server.baseUrl() + "/static/photo/4711/640x480.png"));
        QCOMPARE(photo.status, 200);
        // Photos are drawn at the size in the path, here 640x480, and a size the server does not
        // offer, such as 4000x3000, answers 404.
        QCOMPARE(QImage::fromData(photo.body, "PNG").size(), QSize(640, 480));
        QCOMPARE(QCoro::waitFor(http::get(server.baseUrl() + "/static/photo/4711/4000x3000.png")).status,
                 404);
        // Addresses in answers point at this server.
        const QString avatar = chats("")
                                   .at(0)
                                   .toObject()
                                   .value("users")
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value("public_user_profile")
                                   .toObject()
                                   .value("avatar")
                                   .toObject()
                                   .value("default")
                                   .toString();
        // Avatar URLs in the answers begin with this server's base URL, so clients fetch them from
        // the sandbox itself.
        QVERIFY(avatar.startsWith(server.baseUrl() + "/static/avatar/"));
    }

    // Deleting: only the seller's own message, which stays in the history as "deleted";
    // blocking: users named with a known reason; read marks set by the scripted buyer.
    void deleteBlacklistAndReadMarks() {
        const QString chat = chats("chat_types=u2i,u2u").at(0).toObject().value("id").toString();
        const QString base = "/messenger/v1/accounts/10000001/chats/" + chat;
        // The seller first sends its own message so that one message exists which may be deleted.
        const Answer sent = call("POST", base + "/messages", textBody("Удалю через минуту"));
        QCOMPARE(sent.status, 200);
        const QString own = sent.json.value("id").toString();
        const QJsonArray history = call("GET", "/messenger/v3/accounts/10000001/chats/" + chat + "/messages")
                                       .json.value("messages")
                                       .toArray();
        QString buyers;
        // The history is newest first, so this loop ends holding the oldest incoming message's id.
        // Any buyer message works for the 403 check.
        for (const QJsonValue& m : history) {
            if (m.toObject().value("direction") == "in")
                buyers = m.toObject().value("id").toString();
        }
        QVERIFY(!buyers.isEmpty());
        // Deleting is a bodiless POST to messages/<id>. A buyer's message gives 403, an unknown id
        // gives 404, and the seller's own message gives 200.
        QCOMPARE(call("POST", base + "/messages/" + buyers).status, 403);
        QCOMPARE(call("POST", base + "/messages/nope").status, 404);
        QCOMPARE(call("POST", base + "/messages/" + own).status, 200);
        // The buyer's read mark comes a scaled moment after the message (QUILLO_TIME_SCALE).
        QTest::qWait(int(3000 * qEnvironmentVariable("QUILLO_TIME_SCALE", "1").toDouble()) + 50);
        // The wait above is 3000 ms times QUILLO_TIME_SCALE, plus a 50 ms margin; for example, a
        // scale of 0.1 waits 350 ms.
        const QJsonArray after = call("GET", "/messenger/v3/accounts/10000001/chats/" + chat + "/messages")
                                     .json.value("messages")
                                     .toArray();
        // The deleted message stays in the history as its newest entry, now with type "deleted".
        QCOMPARE(after.first().toObject().value("id").toString(), own);
        QCOMPARE(after.first().toObject().value("type").toString(), QString("deleted"));
        // Its read mark is no earlier than the time it was sent.
        QVERIFY(after.first().toObject().value("read").toInteger() >= sent.json.value("created").toInteger());

        const QString blacklist = "/messenger/v2/accounts/10000001/blacklist";
        // reason_id 2 is accepted and 9 is rejected. An empty users array is rejected, and
        // blocking through another account's path gives 403.
        QCOMPARE(call("POST", blacklist, R"({"users":[{"user_id":5,"context":{"reason_id":2}}]})").status,
                 200);
        QCOMPARE(call("POST", blacklist, R"({"users":[{"user_id":5,"context":{"reason_id":9}}]})").status,
                 400);
        QCOMPARE(call("POST", blacklist, R"({"users":[]})").status, 400);
        QCOMPARE(
            call("POST", "/messenger/v2/accounts/10000002/blacklist", R"({"users":[{"user_id":5}]})").status,
            403);
    }

    // uploadImages takes one picture as multipart; messages/image sends it by its id.
    void imageUploadAndSend() {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        // The upload lambda varies only the multipart field name and the file bytes. multipartFile
        // returns the body together with the Content-Type value that must go with it.
        const auto upload = [this](const QByteArray& field, const QByteArray& data) {
            const auto [body, type] = http::multipartFile(field, "x.png", "image/png", data);
            http::Headers headers = http::bearer(mariaToken);
            headers.append({"Content-Type", type});
            return QCoro::waitFor(
                http::post(server.baseUrl() + "/messenger/v1/accounts/10000001/uploadImages", headers, body));
        };
        // Only the field "uploadfile[]" is accepted; "file" gets 400, and so do bytes that are not
        // an image.
        QCOMPARE(upload("file", png).status, 400);
        QCOMPARE(upload("uploadfile[]", "not a picture").status, 400);
        const http::Response ok = upload("uploadfile[]", png);
        QCOMPARE(ok.status, 200);
        const QJsonObject answer = QJsonDocument::fromJson(ok.body).object();
        // The answer is an object with a single key, the new image id, which maps size names to
        // URLs.
        QCOMPARE(answer.size(), 1);
        const QString id = answer.keys().first();
        const QString picture = answer.value(id).toObject().value("640x480").toString();
        QVERIFY(picture.startsWith(server.baseUrl()));
        const http::Response served = QCoro::waitFor(http::get(picture));
        // The served picture is byte-for-byte the uploaded PNG, not a re-encoded copy.
        QCOMPARE(served.body, png);

        const QString chat = chats("chat_types=u2i,u2u").at(1).toObject().value("id").toString();
        const QString send = "/messenger/v1/accounts/10000001/chats/" + chat + "/messages/image";
        // An unknown image_id gives 404 and a missing one gives 400.
        QCOMPARE(call("POST", send, R"({"image_id":"unknown"})").status, 404);
        QCOMPARE(call("POST", send, R"({})").status, 400);
        const Answer sent = call("POST", send, QJsonDocument(QJsonObject{{"image_id", id}}).toJson());
        QCOMPARE(sent.status, 200);
        QCOMPARE(sent.json.value("type").toString(), QString("image"));
        // The sent message's 640x480 size points at the same URL that the upload returned.
        QCOMPARE(sent.json.value("content")
                     .toObject()
                     .value("image")
                     .toObject()
                     .value("sizes")
                     .toObject()
                     .value("640x480")
                     .toString(),
                 picture);
        // Sending the picture moves its chat from second place to the top.
        QCOMPARE(chats("chat_types=u2i,u2u").at(0).toObject().value("id").toString(), chat);
    }

    // A picture sent to a chat stays in that chat wherever the chat stood in the list (the
    // chat moves to the top as it is stored).
    void sentPictureStaysInItsChat_data() {
        // The rows cover the top chat, the one just below it, and a chat deep in the list, so the
        // move is tested from several starting places.
        QTest::addColumn<int>("position");
        QTest::newRow("first") << 0;
        QTest::newRow("second") << 1;
        QTest::newRow("deep") << 30;
    }
    void sentPictureStaysInItsChat() {
        QFETCH(int, position);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        const auto [body, type] = http::multipartFile("uploadfile[]", "x.png", "image/png", png);
        http::Headers headers = http::bearer(mariaToken);
        headers.append({"Content-Type", type});
        const http::Response uploaded = QCoro::waitFor(
            http::post(server.baseUrl() + "/messenger/v1/accounts/10000001/uploadImages", headers, body));
        // keys().value(0) returns an empty string when the answer has no keys, so a failed upload
        // fails the QVERIFY below instead of indexing out of range.
        const QString id = QJsonDocument::fromJson(uploaded.body).object().keys().value(0);
        QVERIFY(!id.isEmpty());

        const QJsonArray before = chats("chat_types=u2i,u2u");
        const QString chat = before.at(position).toObject().value("id").toString();
        // The neighbour is the chat just above the target, or the second chat when the target is
        // first. Its last message must not change.
        const QString neighbour =
            before.at(position == 0 ? 1 : position - 1).toObject().value("id").toString();
        const QString lastOfNeighbour = before.at(position == 0 ? 1 : position - 1)
                                            .toObject()
                                            .value("last_message")
                                            .toObject()
                                            .value("id")
                                            .toString();
        const QString send = "/messenger/v1/accounts/10000001/chats/" + chat + "/messages/image";
        const Answer sent = call("POST", send, QJsonDocument(QJsonObject{{"image_id", id}}).toJson());
        QCOMPARE(sent.status, 200);

        const QJsonArray after = chats("chat_types=u2i,u2u");
        QCOMPARE(after.at(0).toObject().value("id").toString(), chat);
        QCOMPARE(after.at(0).toObject().value("last_message").toObject().value("type").toString(),
                 QString("image"));
        // Only the neighbour is checked, because its last message would be the first place a
        // misplaced picture shows up.
        for (const QJsonValue& c : after) {
            if (c.toObject().value("id").toString() == neighbour)
                QCOMPARE(c.toObject().value("last_message").toObject().value("id").toString(),
                         lastOfNeighbour);
        }
        const auto historyOf = [this](const QString& id) {
            return call("GET", "/messenger/v3/accounts/10000001/chats/" + id + "/messages/")
                .json.value("messages")
                .toArray();
        };
        // The picture must appear exactly once in its own chat's history and never in the
        // neighbour's.
        int pictures = 0;
        for (const QJsonValue& m : historyOf(chat))
            pictures += m.toObject().value("id").toString() == sent.json.value("id").toString() ? 1 : 0;
        QCOMPARE(pictures, 1);
        for (const QJsonValue& m : historyOf(neighbour))
            QVERIFY(m.toObject().value("id").toString() != sent.json.value("id").toString());
    }

    void voiceFiles() {
        // voice_ids is repeated once per id, and the answer maps each id to its URL.
        const Answer files =
            call("GET", "/messenger/v1/accounts/10000001/getVoiceFiles?voice_ids=abc&voice_ids=def");
        QCOMPARE(files.status, 200);
        const QJsonObject urls = files.json.value("voices_urls").toObject();
        QCOMPARE(urls.keys(), QStringList({"abc", "def"}));
        const http::Response wav = QCoro::waitFor(http::get(urls.value("abc").toString()));
        QCOMPARE(wav.status, 200);
        // The file is a WAV: "RIFF" at byte 0 and "WAVE" at bytes 8 to 11, and larger than 8000
        // bytes.
        QVERIFY(wav.body.startsWith("RIFF") && wav.body.mid(8, 4) == "WAVE");
        QVERIFY(wav.body.size() > 8000);
        // A request without voice_ids is rejected with 400.
        QCOMPARE(call("GET", "/messenger/v1/accounts/10000001/getVoiceFiles").status, 400);
    }

    // A chat keeps only its newest messages; paging through the history walks exactly those,
    // newest first, and the chats answer's last message is the newest of them.
    void historyKeepsTheNewestMessages() {
        const qsizetype cap = sandbox::ChatStore::kMaxMessagesPerChat;
        const QString chat = chats("chat_types=u2i,u2u").at(3).toObject().value("id").toString();
        // Writing cap + 30 buyer messages, numbered 1 to written, forces the chat past its cap.
        const int written = int(cap) + 30;
        // This overload of addBuyerMessage targets the chat by id, and each call must return a
        // non-empty message.
        for (int k = 1; k <= written; ++k)
            QVERIFY(!server.addBuyerMessage("demo_maria_client", chat, QString::number(k)).isEmpty());

        const QString path = "/messenger/v3/accounts/10000001/chats/" + chat + "/messages?limit=100&offset=";
        QStringList texts;
        QString newestId;
        // The loop pages 100 at a time until it gets an empty page.
        for (int offset = 0;; offset += 100) {
            const QJsonArray page =
                call("GET", path + QString::number(offset)).json.value("messages").toArray();
            if (page.isEmpty())
                break;
            if (offset == 0)
                newestId = page.first().toObject().value("id").toString();
            for (const QJsonValue& m : page)
                texts.append(m.toObject().value("content").toObject().value("text").toString());
            // Once offset exceeds cap, this check fails, which stops a server that keeps returning
            // pages from looping forever.
            QVERIFY(offset <= cap);
        }
        QCOMPARE(texts.size(), cap);
        // The texts run newest first, so the first is written and the last is written - cap + 1,
        // which is 31. Messages 1 to 30 were dropped.
        QCOMPARE(texts.first(), QString::number(written));
        QCOMPARE(texts.last(), QString::number(written - cap + 1));
        for (qsizetype i = 1; i < texts.size(); ++i)
            QCOMPARE(texts[i].toInt(), texts[i - 1].toInt() - 1);

        // The buyer messages leave this chat unread and on top, and its last_message is the newest
        // message seen on page one.
        const QJsonObject top = chats("chat_types=u2i,u2u&unread_only=true").at(0).toObject();
        QCOMPARE(top.value("id").toString(), chat);
        QCOMPARE(top.value("last_message").toObject().value("id").toString(), newestId);
    }
};

// The test runs under a QCoreApplication without a GUI. The .moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSandboxMessenger)
#include "tst_sandbox_messenger.moc"
